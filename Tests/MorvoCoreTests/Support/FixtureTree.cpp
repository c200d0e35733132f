/*
 * Builds a throw-away tree under a fresh temporary folder and makes files, links, pipes and
 * bundles in it by relative path, throwing runtime_error with the failing call's errno text. The
 * constructor picks the root and makes it canonical. Each maker first creates missing parent
 * folders through makeParents and returns the absolute path. The destructor opens the root by
 * descriptor and empties it recursively through emptyFolder before removing it, granting
 * permissions on the way so that locked folders go too. settleFileSystemOf flushes the file system
 * that holds a folder.
 */
#include "Support/FixtureTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace morvo::testing {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    // The message reads errno as it is now, so callers must call this right after the failing
    // call.
    throw std::runtime_error("fixture: " + what + " " + path + ": " + std::strerror(errno));
}

// Removes everything inside the open folder `fd` (and closes it), relative to descriptors so that
// trees deeper than the path limit go too. Folders are opened up first in case a test locked them.
void emptyFolder(int fd) {
    // fdopendir takes over fd, so fd is closed here only on failure; otherwise closedir closes it
    // below.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // All names are collected before any is removed, so the removals do not disturb the running
    // readdir.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    for (const auto& name : names) {
        struct stat st {};
        // Links are not followed: a link to a folder is unlinked as a name rather than entered.
        // Entries that have vanished are skipped.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Best effort: where the folder stays unwritable, the removals below fail.
            [[maybe_unused]] const int writable = ::fchmodat(fd, name.c_str(), 0700, 0);
            // O_NOFOLLOW makes the open fail rather than enter a link.
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The recursive call closes child, and the folder is then removed once it is empty.
            if (child >= 0) emptyFolder(child);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

FixtureTree::FixtureTree() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvo-fixture-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // mkdtemp rewrites the trailing X's in place, so it needs this writable, NUL-terminated copy.
    if (!::mkdtemp(buffer.data())) fail("mkdtemp", pattern);
    char resolved[PATH_MAX];
    // When the temporary folder lies below a link, the root still names the resolved path, so the
    // paths that tests compare match.
    if (!::realpath(buffer.data(), resolved)) fail("realpath", buffer.data());
    root_ = resolved;
}

FixtureTree::~FixtureTree() {
    ::chmod(root_.c_str(), 0700);
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) emptyFolder(fd);
    ::rmdir(root_.c_str());
}

std::string FixtureTree::path(std::string_view relative) const {
    if (relative.empty()) return root_;
    return root_ + "/" + std::string(relative);
}

void FixtureTree::makeParents(std::string_view relative) {
    // Creates each prefix that ends before a slash, but not the last component: "a/b/c" makes
    // root/a and root/a/b. Folders that already exist are accepted.
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        std::string p = path(relative.substr(0, slash));
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir", p);
    }
}

std::string FixtureTree::folder(std::string_view relative) {
    makeParents(relative);
    std::string p = path(relative);
    // EEXIST is accepted, so asking twice for the same folder succeeds.
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir", p);
    return p;
}

std::string FixtureTree::file(std::string_view relative, std::int64_t size, char fill) {
    return file(relative, std::string(static_cast<std::size_t>(size), fill));
}

std::string FixtureTree::file(std::string_view relative, std::string_view contents) {
    makeParents(relative);
    std::string p = path(relative);
    // O_TRUNC replaces the earlier contents when the name already exists.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("open", p);
    // write may write less than asked, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < contents.size();) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) fail("write", p);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return p;
}

std::string FixtureTree::sparseFile(std::string_view relative, std::int64_t logicalSize, std::int64_t dataBytes) {
    // dataBytes bytes of 'x' are written, then truncate sets the size without writing: logicalSize
    // 1048576 with dataBytes 0 gives a 1048576-byte file that is all hole.
    std::string p = file(relative, dataBytes);
    if (::truncate(p.c_str(), logicalSize) != 0) fail("truncate", p);
    return p;
}

std::string FixtureTree::hardLink(std::string_view existing, std::string_view relative) {
    makeParents(relative);
    std::string p = path(relative);
    // existing is resolved under the root as well.
    if (::link(path(existing).c_str(), p.c_str()) != 0) fail("link", p);
    return p;
}

std::string FixtureTree::symlink(std::string_view target, std::string_view relative) {
    makeParents(relative);
    std::string p = path(relative);
    // target is stored as given and is not placed under the root.
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) fail("symlink", p);
    return p;
}

std::string FixtureTree::fifo(std::string_view relative) {
    makeParents(relative);
    std::string p = path(relative);
    if (::mkfifo(p.c_str(), 0644) != 0) fail("mkfifo", p);
    return p;
}

void FixtureTree::chmod(std::string_view relative, mode_t mode) {
    std::string p = path(relative);
    if (::chmod(p.c_str(), mode) != 0) fail("chmod", p);
}

std::string FixtureTree::bundle(std::string_view relative, std::string_view identifier, std::string_view name) {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>" +
                        std::string(identifier) + "</string>";
    if (!name.empty()) plist += "<key>CFBundleName</key><string>" + std::string(name) + "</string>";
    plist += "</dict></plist>\n";
    // file creates Contents on the way, and folder then adds MacOS beside Info.plist.
    file(std::string(relative) + "/Contents/Info.plist", plist);
    folder(std::string(relative) + "/Contents/MacOS");
    return path(relative);
}

bool FixtureTree::exists(std::string_view relative) const {
    // Only a name that is surely absent counts as gone: a check that could not look says it exists.
    struct stat st {};
    // Any lstat error other than ENOENT, such as EACCES, counts as present.
    return ::lstat(path(relative).c_str(), &st) == 0 || errno != ENOENT;
}

void settleFileSystemOf(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open", folder);
    const int rc = ::syncfs(fd);
    // errno is kept across close so that fail reports the error of syncfs, not that of close.
    const int error = errno;
    ::close(fd);
    errno = error;
    if (rc != 0) fail("syncfs", folder);
}

FixtureTree::Stat FixtureTree::stat(std::string_view relative) const {
    std::string p = path(relative);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) fail("lstat", p);
    return Stat{st.st_size, st.st_blocks, st.st_dev, st.st_ino, st.st_nlink};
}

}  // namespace morvo::testing
