#include "MorvoCore/UntilStopped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace morvo;

TEST(UntilStopped, ReturnsWhatTheCallReturnsOrThrows) {
    std::stop_source source;
    EXPECT_EQ(callUntilStopped(source.get_token(), [] { return 42; }), 42);
    EXPECT_THROW(callUntilStopped(source.get_token(), []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    auto owned = std::make_shared<int>(0);
    callUntilStopped(source.get_token(), [owned] { ++*owned; });
    EXPECT_EQ(*owned, 1);
}

// A call that never returns (a read from a disk that stopped answering) holds only its own thread:
// the stop reaches the caller at once, later calls run on other threads, and the call's end, when
// it comes, is dropped.
TEST(UntilStopped, AStopEndsTheWaitForACallThatDoesNotReturn) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> hasStarted = started->get_future();
    std::stop_source source;

    auto waiter = std::async(std::launch::async, [&] {
        return callUntilStopped(source.get_token(), [released, started] {
            started->set_value();
            released.wait();
            return 1;
        });
    });
    hasStarted.wait();
    source.request_stop();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_THROW(waiter.get(), CancellationError);

    // Stopped before it starts: nothing runs.
    std::atomic<bool> ran{false};
    EXPECT_THROW(callUntilStopped(source.get_token(), [&ran] { ran = true; }), CancellationError);
    EXPECT_FALSE(ran);

    // Many calls while the first is still stuck each get a thread.
    std::stop_source fresh;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(callUntilStopped(fresh.get_token(), [i] { return i; }), i);
    release->set_value();
}
