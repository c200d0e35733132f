#pragma once
// Reaching a path without following links: every folder on the way is opened relative to the one
// above it, from "/" down, and a component that is a link ends the walk. What a caller then does
// at that path it does through the descriptor the walk returns, so that the folder it checked and
// the folder it uses are one object, whatever is renamed or replaced meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace morvo {

struct FileMetadata;

// An owned file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller.
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_ = -1;
};

// How far a walk from "/" got.
struct LinkFreeWalk {
    Fd folder;            // the last folder opened ("/" at least, unless that failed), as O_PATH
    std::string reached;  // its path
    // Where the walk stopped short of the end, and why: ELOOP for a symbolic link, ENOTDIR for
    // another object that is not a folder, EINVAL for a "." or ".." component, else the errno of
    // the open. 0 when every component was opened.
    std::string stoppedAt;
    int error = 0;
    bool complete() const { return error == 0; }
};

// Opens the folder `name` in the open folder `parent` without following a link, as O_PATH;
// invalid with `error` set when it cannot be (ELOOP for a link, ENOTDIR for another non-folder).
Fd openFolderAt(int parent, const char* name, int& error);

// Called with the path and the descriptor of every folder the walk opens, "/" first.
using LinkFreeStep = std::function<void(const std::string& path, int fd)>;

// Opens every folder of the absolute path `path` ("//" and a trailing "/" allowed), one component
// at a time, each with O_NOFOLLOW relative to the one before.
LinkFreeWalk walkWithoutLinks(std::string_view path, const LinkFreeStep& step = nullptr);

// The folder at `path` reached without links: an O_PATH descriptor, or with `readable` one that
// can be listed and synced. Throws PosixError with the walk's error and the component where it
// stopped. Uses openat2(RESOLVE_NO_SYMLINKS) where the kernel has it, and the walk above to name
// what stopped it.
Fd openFolderWithoutLinks(std::string_view path, bool readable = false);

// lstat of the absolute `path`, its folders reached without links: 0 or an errno value (ELOOP
// when a folder above it is a link).
int statWithoutLinks(std::string_view path, FileMetadata& out);

// The device of the object open as `fd`; 0 when it cannot be read.
std::uint64_t deviceOf(int fd);

// A readable descriptor of the folder open as `fd` (O_PATH ones included): what fsync and syncfs
// take. Invalid when it cannot be opened.
Fd readableFolder(int fd);

// Writes all of `content` to `fd`; false when a write fails.
bool writeAll(int fd, const std::string& content);

// Removes the file this process created in `folder` and still holds open as `createdFd`, and
// nothing else: when the name now points at another object, it is left alone.
void removeOwnEntry(int folder, const std::string& name, int createdFd);

}  // namespace morvo
