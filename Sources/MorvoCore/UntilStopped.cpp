#include "MorvoCore/UntilStopped.h"

#include <pthread.h>

#include <chrono>
#include <deque>
#include <thread>

namespace morvo::detail {

namespace {

// How long a thread with nothing to do waits for a job before it ends.
constexpr auto kIdleLife = std::chrono::seconds(10);

class SpareThreads {
public:
    SpareThreads() {
        // A forked child has none of its parent's threads: it starts with no idle ones, and with
        // the lock free (held across the fork, so that no thread holds it in the middle of a change).
        ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                         [] {
                             SpareThreads& threads = instance();
                             threads.idle_ = 0;
                             threads.jobs_.clear();
                             threads.mutex_.unlock();
                         });
    }

    static SpareThreads& instance() {
        // Never destroyed: its threads are never joined, and one may come back from a read at exit.
        static auto* const threads = new SpareThreads;
        return *threads;
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Every queued job needs a thread of its own that is free now: an idle one may be
        // about to take another job, and a busy one may never be free again.
        if (jobs_.size() > idle_) std::thread([this] { serve(); }).detach();
        else jobAvailable_.notify_one();
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            bool got = jobAvailable_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); });
            --idle_;
            if (!got) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job held goes before the thread idles
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable jobAvailable_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
};

}  // namespace

void runOnSpareThread(std::function<void()> job) { SpareThreads::instance().run(std::move(job)); }

}  // namespace morvo::detail
