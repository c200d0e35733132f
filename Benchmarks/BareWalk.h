#pragma once
// The bare parallel walk the benchmarks measure the scanner against: threads take folders off one
// shared stack, list each with getdents64 and statx every entry without following links. What a
// walk keeps of an entry, and how it opens a folder, is its caller's.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace morvo::bench {

struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Calls onEntry(name, statx) for every entry of the open folder `fd` but "." and "..", in the
// order its listing holds them; an entry whose statx fails is skipped.
template <class OnEntry>
void forEachEntry(int fd, OnEntry&& onEntry) {
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long offset = 0; offset < n;) {
            const auto* d = reinterpret_cast<const Dirent64*>(buffer + offset);
            offset += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct statx sx {};
            if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) continue;
            onEntry(name, sx);
        }
    }
}

// Walks from `root` on `threads` threads: visit(thread, folder, found) reads one folder (its
// thread's index from 0) and appends the subfolders it finds to `found`. Returns once every
// folder is visited.
template <class Folder, class Visit>
void walkInParallel(long threads, Folder root, Visit visit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<Folder> stack;
        int busy = 0;
        bool done = false;
    } shared;
    shared.stack.push_back(std::move(root));
    auto worker = [&](std::size_t thread) {
        std::vector<Folder> found;
        for (;;) {
            Folder folder;
            {
                std::unique_lock lock(shared.mutex);
                shared.wake.wait(lock, [&] { return shared.done || !shared.stack.empty(); });
                if (shared.stack.empty()) return;
                folder = std::move(shared.stack.back());
                shared.stack.pop_back();
                ++shared.busy;
            }
            found.clear();
            visit(thread, folder, found);
            folder = {};  // what it holds (an open parent) goes before the next one is taken
            const std::size_t more = found.size();
            bool finished = false;
            {
                std::lock_guard lock(shared.mutex);
                for (auto& f : found) shared.stack.push_back(std::move(f));
                --shared.busy;
                finished = shared.done = shared.busy == 0 && shared.stack.empty();
            }
            found.clear();
            if (finished || more > 1) shared.wake.notify_all();
            else if (more == 1) shared.wake.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (long t = 0; t < threads; ++t) pool.emplace_back(worker, static_cast<std::size_t>(t));
    for (auto& t : pool) t.join();
}

}  // namespace morvo::bench
