#pragma once
// The core's diagnostic lines. The core prints nothing itself: the application installs a sink
// that hands each line to its own logging. With no sink, or at a level the sink turns away, a
// line costs one check and its text is never made.

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace morvo::log {

enum class Level { debug, warning };

// The category every line of the core belongs to.
inline constexpr const char* coreCategory = "morvo.core";

struct Sink {
    bool (*enabled)(Level level);  // asked before a line is made
    void (*write)(Level level, std::string_view line);
};

// `sink` must outlive every thread that may log (a static object); null removes it.
void installSink(const Sink* sink);

namespace detail {
extern std::atomic<const Sink*> sink;
}  // namespace detail

// Makes the line with `make()` only when the sink wants it:
//     log::debug([&] { return "measured " + path; });
template <class Make>
void line(Level level, Make&& make) {
    const Sink* sink = detail::sink.load(std::memory_order_acquire);
    if (sink && sink->enabled(level)) sink->write(level, std::string(make()));
}
template <class Make>
void debug(Make&& make) {
    line(Level::debug, std::forward<Make>(make));
}
template <class Make>
void warning(Make&& make) {
    line(Level::warning, std::forward<Make>(make));
}

}  // namespace morvo::log
