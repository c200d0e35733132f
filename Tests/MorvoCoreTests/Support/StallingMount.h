#pragma once
// A folder mirrored through FUSE that stops answering on demand, as a dead network share or a
// hung FUSE server does (Support/stalling_fs.py serves it). A listing, a lookup or a read of a
// chosen path then blocks in the kernel until the test lets it go; nothing the blocked thread
// does (not even a signal) ends the wait before that. The mount is taken down, and every blocked
// request answered, when the object goes.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace morvo::testing {

class StallingMount {
public:
    enum class Stall { listing, lookup, read };

    // Mirrors the folder `source` at the empty folder `mountpoint`. Null, with the reason in
    // `whyNot`, where FUSE can't be used here (no /dev/fuse, no permission to mount, no fusepy).
    static std::unique_ptr<StallingMount> start(const std::string& source, const std::string& mountpoint,
                                                std::string& whyNot);
    ~StallingMount();
    StallingMount(const StallingMount&) = delete;
    StallingMount& operator=(const StallingMount&) = delete;

    const std::string& mountpoint() const { return mountpoint_; }

    // From now on, `what` of `path` ("/" the mount's root, "/a/b" below it) blocks.
    void stall(Stall what, std::string_view path);
    // Lets `what` of `path` go: a request blocked on it returns, and later ones are served.
    void release(Stall what, std::string_view path);
    void releaseAll();
    // Waits until a request for `what` of `path` is blocked; false if none is by `timeout`.
    bool waitUntilStalled(Stall what, std::string_view path,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    StallingMount(std::string mountpoint, std::string control, pid_t server);
    void writeRules(Stall what) const;

    std::string mountpoint_;
    std::string control_;
    pid_t server_;
    std::set<std::string> rules_[3];
};

}  // namespace morvo::testing
