#include "MorvoCore/Platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace morvo;

namespace {

// A sink that takes warnings only and keeps what it was given.
std::vector<std::pair<log::Level, std::string>> written;
const log::Sink warningsOnly{[](log::Level level) { return level == log::Level::warning; },
                             [](log::Level level, std::string_view line) { written.emplace_back(level, line); }};

}  // namespace

// A line is made only when a sink wants its level: without a sink, or at a level the sink turns
// away, its text is never formatted.
TEST(Log, ALineIsMadeOnlyForALevelTheSinkWants) {
    written.clear();
    int made = 0;
    auto make = [&made](const char* text) {
        return [&made, text] {
            ++made;
            return std::string(text);
        };
    };

    log::installSink(nullptr);
    log::warning(make("no sink"));
    log::debug(make("no sink"));
    EXPECT_EQ(made, 0);

    log::installSink(&warningsOnly);
    log::debug(make("turned away"));
    EXPECT_EQ(made, 0);
    log::warning(make("kept"));
    EXPECT_EQ(made, 1);
    log::installSink(nullptr);

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, log::Level::warning);
    EXPECT_EQ(written[0].second, "kept");
}
