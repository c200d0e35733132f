/*
 * Opens folders along absolute paths without following symbolic links, each relative to the
 * descriptor of the folder above it, starting at "/". openFolderWithoutLinks first tries a single
 * openat2 call that refuses links. On any failure it walks again one component at a time with
 * walkWithoutLinks, whose stop point and errno become the PosixError. statWithoutLinks builds on
 * it. The only shared state is an atomic flag, cleared after the kernel answers ENOSYS, so later
 * calls skip openat2.
 */
#include "MorvoCore/Platform/SafePath.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/FileMetadata.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace morvo {

namespace {

// O_PATH lets a folder serve as the base of openat without read permission, and O_NOFOLLOW makes a
// final link fail instead of being followed.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether openat2 may be tried: cleared once the kernel says it has none.
std::atomic<bool> kernelHasOpenat2{true};

// The components of `path`, in order; false when one is "." or "..", which a walk refuses.
bool plainComponents(std::string_view path) {
    // Empty parts from "//" or a trailing "/" pass: "/a/../b" splits into "", "a", "..", and
    // returns false at "..".
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(position, end - position);
        if (part == "." || part == "..") return false;
        position = end + 1;
    }
    return true;
}

}  // namespace

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Fd openFolderAt(int parent, const char* name, int& error) {
    Fd opened(::openat(parent, name, kFolderFlags));
    // errno is saved here because the statAt below may overwrite it.
    error = opened.valid() ? 0 : errno;
    // A link met with O_DIRECTORY and O_NOFOLLOW says ENOTDIR: tell the two apart.
    FileMetadata m;
    // ENOTDIR becomes ELOOP only when the entry itself is a symbolic link; other non-folders keep
    // ENOTDIR.
    if (error == ENOTDIR && statAt(parent, name, m, false) == 0 && m.isSymbolicLink()) error = ELOOP;
    return opened;
}

LinkFreeWalk walkWithoutLinks(std::string_view path, const LinkFreeStep& step) {
    LinkFreeWalk out;
    out.reached = "/";
    out.folder = Fd(::open("/", kFolderFlags));
    if (!out.folder.valid()) {
        out.error = errno;
        out.stoppedAt = "/";
        return out;
    }
    if (step) step(out.reached, out.folder.get());
    std::string name;
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos) end = path.size();
        name.assign(path.substr(position, end - position));
        position = end + 1;
        // Empty names from "//" or a trailing "/" are skipped without opening anything.
        if (name.empty()) continue;
        // `reached` grows by the name in place: spelling each level's path anew would copy as
        // many characters as the depth squared.
        const std::size_t above = out.reached.size();
        // At the root `reached` is "/", so no slash is added: "/" then "/a" then "/a/b".
        if (above > 1) out.reached.push_back('/');
        out.reached.append(name);
        Fd opened;
        if (name == "." || name == "..") out.error = EINVAL;
        else opened = openFolderAt(out.folder.get(), name.c_str(), out.error);
        if (!opened.valid()) {
            out.stoppedAt = out.reached;
            // For "/a/b" with b a link: stoppedAt is "/a/b", reached shrinks back to "/a", error
            // is ELOOP.
            out.reached.resize(above);
            return out;
        }
        out.folder = std::move(opened);
        if (step) step(out.reached, out.folder.get());
    }
    return out;
}

Fd openFolderWithoutLinks(std::string_view path, bool readable) {
    constexpr int kReadableFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Paths with "." or ".." skip openat2 so that the walk reports them with EINVAL.
    if (kernelHasOpenat2.load(std::memory_order_relaxed) && !path.empty() && path.front() == '/' &&
        plainComponents(path)) {
        open_how how{};
        how.flags = readable ? kReadableFlags : kFolderFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string text(path);
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, text.c_str(), &how, sizeof how);
        if (fd >= 0) return Fd(static_cast<int>(fd));
        // Only ENOSYS clears the flag; any other error still tries openat2 next time.
        if (errno == ENOSYS) kernelHasOpenat2.store(false, std::memory_order_relaxed);
        // Any refusal is walked again one step at a time, which names the component.
    }
    LinkFreeWalk walk = walkWithoutLinks(path);
    if (!walk.complete()) throw PosixError(walk.error, walk.stoppedAt);
    if (!readable) return std::move(walk.folder);
    // Reopening "." through the held descriptor makes the same folder readable without resolving
    // the path again.
    Fd opened(::openat(walk.folder.get(), ".", kReadableFlags));
    if (!opened.valid()) throw PosixError(errno, walk.reached);
    return opened;
}

int statWithoutLinks(std::string_view path, FileMetadata& out) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ENOENT;
    std::string name(path.substr(slash + 1));
    // "/" has an empty final name, so it is handled before the empty-name check below.
    if (path == "/") return statAt(AT_FDCWD, "/", out);
    if (name.empty() || name == "." || name == "..") return EINVAL;
    try {
        // For "/x" the folder part is "", which skips openat2 and walks to "/" alone.
        const Fd folder = openFolderWithoutLinks(path.substr(0, slash));
        return statAt(folder.get(), name.c_str(), out);
    } catch (const PosixError& error) {
        return error.code();
    }
}

std::uint64_t deviceOf(int fd) {
    FileMetadata m;
    if (statFd(fd, m, false) != 0) return 0;
    return m.device;
}

Fd readableFolder(int fd) { return Fd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            // An interrupted write is retried; a short write advances `done` and writes the rest.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void removeOwnEntry(int folder, const std::string& name, int createdFd) {
    FileMetadata created, current;
    if (statFd(createdFd, created, false) != 0) return;
    if (statAt(folder, name.c_str(), current, false) != 0) return;
    // Device and inode must both match, so a name replaced since creation is left in place.
    if (created.device != current.device || created.inode != current.inode) return;
    ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace morvo
