#pragma once
// Calls that may block in the kernel for good, waited for only until a stop is requested.
//
// A read from a disk that stops answering (a network share whose server went away, a hung FUSE
// server) blocks its thread in the kernel, and nothing, not even a signal, ends the wait before the
// server answers. No thread that someone waits on (the GUI, a task the user can stop) may make
// such a call itself: it hands the call to a spare thread and waits for it or for the stop,
// whichever comes first. On a stop the caller goes on at once and the call is abandoned: its
// thread finishes whenever the kernel lets it go, and its result is dropped, never used.
//
// So the work must own everything it touches (capture by value or by shared_ptr): once abandoned
// it outlives its caller. It should look at the same stop token itself and end early once it can.

#include "MorvoCore/Platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace morvo {

namespace detail {
// Runs `job` on a thread that is not joined: one that an earlier job left idle, or a new one.
// A thread whose job never returns is never waited for; one whose job returns idles a while for
// the next job.
void runOnSpareThread(std::function<void()> job);
}  // namespace detail

// A call that did not answer within its time: the disk behind `path` stopped answering.
class NoAnswerError : public PosixError {
public:
    explicit NoAnswerError(std::string path) : PosixError(ETIMEDOUT, std::move(path)) {}
    std::string description() const override { return "The disk did not respond."; }
};

// When a read of many steps last moved on. A read of a large folder on a slow but answering disk
// takes long in all, yet each of its steps returns: it marks each step done here, and whoever
// waits for it gives up only after a time without a step, never after a time in all.
class ReadProgress {
public:
    ReadProgress() noexcept { advanced(); }
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // One step is done: the time without an answer starts over.
    void advanced() noexcept {
        last_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    std::chrono::steady_clock::time_point last() const noexcept {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(last_.load(std::memory_order_relaxed)));
    }

private:
    std::atomic<std::chrono::steady_clock::rep> last_{0};
};

namespace detail {
// Runs `work(progress)` on a spare thread and waits for it until the stop, or, with a `limit`,
// until it has not moved on for that long (then throws NoAnswerError for `path`).
template <class Work>
std::invoke_result_t<Work&, ReadProgress&> awaitOnSpareThread(std::stop_token stop,
                                                              std::optional<std::chrono::milliseconds> limit,
                                                              const std::string& path, Work work) {
    using Result = std::invoke_result_t<Work&, ReadProgress&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    struct Call {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        ReadProgress progress;  // the call's, so that an abandoned work still owns it
    };
    if (stop.stop_requested()) throw CancellationError();
    auto call = std::make_shared<Call>();
    runOnSpareThread([call, work = std::move(work)]() mutable {
        std::optional<Stored> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<Result>) {
                work(call->progress);
                value.emplace(true);
            } else {
                value.emplace(work(call->progress));
            }
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Moved, not copied: this thread keeps no share of the result or the exception once
            // the caller may have it.
            std::lock_guard lock(call->mutex);
            call->value = std::move(value);
            call->error = std::move(error);
            call->done = true;
        }
        call->ended.notify_all();
    });
    std::unique_lock lock(call->mutex);
    const auto done = [&] { return call->done; };
    if (limit) {
        while (!call->ended.wait_until(lock, stop, call->progress.last() + *limit, done)) {
            if (stop.stop_requested()) throw CancellationError();
            // A step done meanwhile moved the deadline on.
            if (std::chrono::steady_clock::now() >= call->progress.last() + *limit) throw NoAnswerError(path);
        }
    } else if (!call->ended.wait(lock, stop, done)) {
        throw CancellationError();
    }
    // Taken out of the call, whose last owner may be the spare thread.
    if (std::exception_ptr error = std::move(call->error)) {
        lock.unlock();
        std::rethrow_exception(std::move(error));
    }
    if constexpr (!std::is_void_v<Result>) return std::move(*call->value);
}
}  // namespace detail

// Runs `work()` on a spare thread and returns what it returns (or rethrows what it throws). Throws
// CancellationError as soon as `stop` is requested while `work` has not returned (or before it
// starts), whatever `work` is doing then.
template <class Work>
std::invoke_result_t<Work&> callUntilStopped(std::stop_token stop, Work work) {
    return detail::awaitOnSpareThread(std::move(stop), std::nullopt, {},
                                      [work = std::move(work)](ReadProgress&) mutable { return work(); });
}

// The same, and a call that has not returned after `limit` is given up too: NoAnswerError for
// `path`, the item it reads. For reads of many items where one that does not answer must not hold
// the rest.
template <class Work>
std::invoke_result_t<Work&> callWithin(std::stop_token stop, std::chrono::milliseconds limit, const std::string& path,
                                       Work work) {
    return detail::awaitOnSpareThread(std::move(stop), limit, path,
                                      [work = std::move(work)](ReadProgress&) mutable { return work(); });
}

// The same for a read of many steps, run as `work(progress)`: it calls `progress.advanced()` as
// each step is done, and is given up only once `limit` passed without one.
template <class Work>
std::invoke_result_t<Work&, ReadProgress&> callWhileAnswering(std::stop_token stop, std::chrono::milliseconds limit,
                                                              const std::string& path, Work work) {
    return detail::awaitOnSpareThread(std::move(stop), limit, path, std::move(work));
}

}  // namespace morvo
