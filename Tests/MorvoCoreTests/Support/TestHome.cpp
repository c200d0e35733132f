/*
 * Gives the test process a home of its own: it makes a temporary folder with home and runtime
 * folders, points HOME and the XDG variables into it, and marks it with kTestHomeVariable so that
 * child processes keep it. Only the process that made the folder removes it at exit, through
 * removeRoot, and any failure aborts.
 */
#include "Support/TestHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace morvo::test {

namespace {

// Set once by isolateHome; removeRoot uses them to act only in the process that made the folder.
std::string madeRoot;
pid_t madeBy = 0;

void removeRoot() {
    // Forked children end with _exit, but one that returns from main must not take the folder.
    if (madeRoot.empty() || ::getpid() != madeBy) return;
    std::error_code ignored;
    std::filesystem::remove_all(madeRoot, ignored);
}

[[noreturn]] void giveUp(const char* what, const std::string& path) {
    std::fprintf(stderr, "cannot make the tests' own home (%s %s: %s)\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

void makeFolder(const std::string& path, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        errno = error.value();
        giveUp("mkdir", path);
    }
    // create_directories obeys the umask, so chmod sets the exact mode afterwards.
    if (::chmod(path.c_str(), mode) != 0) giveUp("chmod", path);
}

void set(const char* name, const std::string& value) {
    if (::setenv(name, value.c_str(), 1) != 0) giveUp("setenv", name);
}

}  // namespace

std::string isolateHome() {
    const char* home = std::getenv("HOME");
    const char* marked = std::getenv(kTestHomeVariable);
    // A marked home is kept only when it is absolute and equal to the marker.
    if (home && marked && *home == '/' && std::strcmp(home, marked) == 0) return home;

    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/morvo-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) giveUp("mkdtemp", pattern);
    madeRoot = pattern;
    madeBy = ::getpid();
    // Registered only after madeRoot is set, so the handler has a path to remove.
    std::atexit(removeRoot);

    const std::string ownHome = madeRoot + "/home";
    const std::string runtime = madeRoot + "/runtime";
    for (const char* folder : {"", "/.config", "/.local/share", "/.local/state", "/.cache"})
        makeFolder(ownHome + folder, 0755);
    makeFolder(runtime, 0700);  // private to its user, as desktops expect of a runtime folder
    set("HOME", ownHome);
    set("XDG_CONFIG_HOME", ownHome + "/.config");
    set("XDG_DATA_HOME", ownHome + "/.local/share");
    set("XDG_STATE_HOME", ownHome + "/.local/state");
    set("XDG_CACHE_HOME", ownHome + "/.cache");
    set("XDG_RUNTIME_DIR", runtime);
    set(kTestHomeVariable, ownHome);
    return ownHome;
}

}  // namespace morvo::test
