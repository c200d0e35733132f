/*
 * Runs a Python FUSE server that mirrors a source folder at a mountpoint and blocks chosen
 * requests. The test and the server talk through a private control folder: rule files named by
 * ruleFile list the paths to block, and the server appends to a waiting file when a request
 * blocks. start checks that FUSE and the Python module are usable, forks the server, and polls
 * until the mountpoint's device differs from its parent's. The destructor releases every rule,
 * detaches the mount, ends the server and removes the control folder.
 */
#include "Support/StallingMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace morvo::testing {

namespace {

const char* const kPython = "/usr/bin/python3";

// The same names label the lines of the waiting file, as in "list /a".
const char* ruleFile(StallingMount::Stall what) {
    switch (what) {
    case StallingMount::Stall::listing:
        return "list";
    case StallingMount::Stall::lookup:
        return "lookup";
    case StallingMount::Stall::read:
        return "read";
    }
    return "";
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    // "/mnt" gives "/", and "/a/b" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isMounted(const std::string& mountpoint) {
    struct stat here {
    }, above{};
    // A mount shows up as a device number that differs from that of the parent folder.
    return ::stat(mountpoint.c_str(), &here) == 0 && ::stat(parentOf(mountpoint).c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

}  // namespace

std::unique_ptr<StallingMount> StallingMount::start(const std::string& source, const std::string& mountpoint,
                                                    std::string& whyNot) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot = "FUSE is not available here (/dev/fuse is missing or not usable)";
        return nullptr;
    }
    // Runs through the shell; a non-zero status means the module could not be imported.
    std::string check = std::string(kPython) + " -c 'import fusepy' >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0) {
        whyNot = "FUSE tests need Debian's python3-fusepy";
        return nullptr;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvo-stall-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!::mkdtemp(buffer.data())) {
        whyNot = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    std::string control = buffer.data();
    std::string log = control + "/server.log";

    pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, the server's output goes to server.log, so a failed start can be reported
        // with its text.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(kPython, kPython, MORVO_STALLING_FS, source.c_str(), mountpoint.c_str(), control.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        whyNot = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    // Made before the wait so that every null return below still runs the destructor, which
    // unmounts and clears the control folder.
    std::unique_ptr<StallingMount> mount(new StallingMount(mountpoint, control, pid));
    // Polls up to 500 times at 10 ms, about 5 s in all.
    for (int i = 0; i < 500 && !isMounted(mountpoint); ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already reaped the child, so the destructor must neither signal it nor
            // wait for it.
            mount->server_ = -1;
            std::ifstream said(log);
            std::stringstream text;
            text << said.rdbuf();
            whyNot = "the FUSE server could not mount here: " + text.str();
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!isMounted(mountpoint)) {
        whyNot = "the FUSE mount did not appear within 5 s";
        return nullptr;
    }
    return mount;
}

StallingMount::StallingMount(std::string mountpoint, std::string control, pid_t server)
    : mountpoint_(std::move(mountpoint)), control_(std::move(control)), server_(server) {}

StallingMount::~StallingMount() {
    // Releasing first lets any blocked request return before the mount is detached.
    releaseAll();
    ::umount2(mountpoint_.c_str(), MNT_DETACH);
    // server_ is -1 when the server ended during start.
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        int status = 0;
        bool ended = false;
        // After SIGTERM, up to 300 polls of 10 ms, about 3 s, then SIGKILL and a blocking wait.
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = ::waitpid(server_, &status, WNOHANG) == server_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, &status, 0);
        }
    }
    // A request the server never answered ends with the server: the kernel fails every request
    // still open on a connection whose server is gone. (Aborting the connection by its number
    // instead could hit another test's mount that took the number since.)
    for (const char* name : {"list", "lookup", "read", "waiting", "server.log"})
        ::unlink((control_ + "/" + name).c_str());
    ::rmdir(control_.c_str());
}

void StallingMount::writeRules(Stall what) const {
    std::string path = control_ + "/" + ruleFile(what);
    // Written to a side file and then renamed over the rule file, so the server reads either the
    // old list or the new one, never a partial one.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        // One path per line; the std::set keeps the paths sorted and without duplicates.
        for (const auto& rule : rules_[static_cast<int>(what)]) out << rule << "\n";
    }
    ::rename(temporary.c_str(), path.c_str());
}

void StallingMount::stall(Stall what, std::string_view path) {
    // Stalling the same path twice leaves one rule.
    rules_[static_cast<int>(what)].insert(std::string(path));
    writeRules(what);
}

void StallingMount::release(Stall what, std::string_view path) {
    // Releasing a path that holds no rule still rewrites the file.
    rules_[static_cast<int>(what)].erase(std::string(path));
    writeRules(what);
}

void StallingMount::releaseAll() {
    for (auto what : {Stall::listing, Stall::lookup, Stall::read}) {
        rules_[static_cast<int>(what)].clear();
        writeRules(what);
    }
}

bool StallingMount::waitUntilStalled(Stall what, std::string_view path, std::chrono::milliseconds timeout) const {
    // Matches a whole line, such as "lookup /a/b".
    std::string wanted = std::string(ruleFile(what)) + " " + std::string(path);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The do/while reads the file at least once, even with a zero timeout.
    do {
        // Reopened on each pass to see the lines the server has appended since.
        std::ifstream log(control_ + "/waiting");
        for (std::string line; std::getline(log, line);)
            if (line == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace morvo::testing
