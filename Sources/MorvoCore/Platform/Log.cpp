/*
 * Stores the sink with release order, pairing with line()'s acquire load.
 */
#include "MorvoCore/Platform/Log.h"

namespace morvo::log {

namespace detail {
std::atomic<const Sink*> sink{nullptr};
}  // namespace detail

void installSink(const Sink* sink) { detail::sink.store(sink, std::memory_order_release); }

}  // namespace morvo::log
