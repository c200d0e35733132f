/*
 * Implements the directory reader over Linux system calls. Folders are opened as descriptors with
 * flags that refuse a final link, names are listed through raw getdents64 calls, and metadata
 * comes from morvo::statAt. Paths of PATH_MAX bytes or more are opened or stat'd a piece at a
 * time. The link-free variant overrides only the two calls that take an absolute path, handing
 * them to the SafePath helpers. Both readers keep no state and are shared singletons.
 */
#include "MorvoCore/Platform/DirectoryReader.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/SafePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace morvo {

namespace {

// O_NOFOLLOW makes the open fail when the final component is a link, O_DIRECTORY when it is not a
// folder, and O_CLOEXEC keeps the descriptor out of child processes.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The layout getdents64 fills in; glibc 2.36 has no wrapper for it.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

class SystemDirectoryReader : public DirectoryReader {
public:
    int openDirectory(const std::string& path) const override {
        if (path.empty()) return -ENOENT;
        // open refuses a path of PATH_MAX bytes or more with ENAMETOOLONG, so such a path takes
        // the piecewise route instead.
        if (path.size() < PATH_MAX) {
            int fd = ::open(path.c_str(), kDirectoryFlags);
            return fd >= 0 ? fd : -errno;
        }
        return openLongPath(path);
    }

    int openDirectoryAt(int directory, const char* name) const override {
        int fd = ::openat(directory, name, kDirectoryFlags);
        return fd >= 0 ? fd : -errno;
    }

    int readNames(int directory, std::string& names) const override {
        // An error also sets atEnd, so the loop ends on the first error, and the names appended
        // before it stay.
        for (bool atEnd = false; !atEnd;)
            if (int error = readMoreNames(directory, names, atEnd)) return error;
        return 0;
    }

    // One getdents64 call: a buffer's worth of names, some hundreds of them.
    int readMoreNames(int directory, std::string& names, bool& atEnd) const override {
        // The alignment keeps the 64-bit fields of the first record aligned; the kernel pads every
        // record so that the next one stays aligned too.
        alignas(8) char buffer[32 * 1024];
        atEnd = false;
        long n;
        do n = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        // Zero means the listing is exhausted. An error sets atEnd as well, so a walk stops
        // instead of retrying the same failing read.
        if (n <= 0) {
            atEnd = true;
            return n == 0 ? 0 : errno;
        }
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            // Skipping "." and ".." keeps a walk from entering the folder itself or its parent
            // again.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            // Appending strlen + 1 bytes copies each name's terminating NUL, which is the
            // separator callers rely on.
            names.append(name, std::strlen(name) + 1);
        }
        return 0;
    }

    int duplicate(int directory) const override {
        // The duplicate shares the file offset, so a listing continued through it resumes where
        // the original stopped.
        int fd = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : -errno;
    }

    int statAt(int directory, const char* name, FileMetadata& out) const override {
        return morvo::statAt(directory, name, out);
    }

    int statBasicAt(int directory, const char* name, FileMetadata& out) const override {
        return morvo::statAt(directory, name, out, false);
    }

    int statPath(const std::string& path, FileMetadata& out) const override {
        if (path.empty()) return ENOENT;
        if (path.size() < PATH_MAX) return morvo::statAt(AT_FDCWD, path.c_str(), out);
        auto slash = path.rfind('/');
        // A long path opens its parent and stats the last name relative to it, so the whole path
        // is never passed at once. A slash at index 0 gives "/" as the parent.
        int parent = openDirectory(path.substr(0, slash == 0 ? 1 : slash));
        // This turns the -errno convention of openDirectory into the positive errno that statPath
        // returns.
        if (parent < 0) return -parent;
        int rc = morvo::statAt(parent, path.c_str() + slash + 1, out);
        ::close(parent);
        return rc;
    }

    void closeDirectory(int directory) const override { ::close(directory); }

private:
    // A path longer than the kernel takes in one call is opened a piece at a time, each piece
    // relative to the folder the previous one opened.
    int openLongPath(const std::string& path) const {
        int base = AT_FDCWD;
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t end = path.size();
            if (end - start >= PATH_MAX) {
                // With PATH_MAX 4096, the piece ends at the last '/' at or before start + 4094, so
                // it fits with its NUL. A 6000-byte path is opened in two or more pieces.
                end = path.rfind('/', start + PATH_MAX - 2);
                if (end == std::string::npos || end <= start) {
                    if (base != AT_FDCWD) ::close(base);
                    return -ENAMETOOLONG;
                }
            }
            std::string piece(end > start ? std::string_view(path).substr(start, end - start) : std::string_view("/"));
            const bool last = end == path.size();
            // Pieces before the last are opened with O_PATH, which only gives a base for resolving
            // the next piece.
            int fd = ::openat(base, piece.c_str(), last ? kDirectoryFlags : (O_PATH | O_DIRECTORY | O_CLOEXEC));
            // errno is saved here because the close below may overwrite it.
            int error = errno;
            // Each base is closed once the next piece is tried, so at most two descriptors are
            // ever open.
            if (base != AT_FDCWD) ::close(base);
            if (fd < 0) return -error;
            base = fd;
            start = end + 1;
        }
        return base;
    }
};

class LinkFreeDirectoryReader final : public SystemDirectoryReader {
public:
    int openDirectory(const std::string& path) const override {
        try {
            // release gives the descriptor to the caller, who closes it with closeDirectory.
            return openFolderWithoutLinks(path, true).release();
        } catch (const PosixError& error) {
            return -error.code();
        }
    }

    int statPath(const std::string& path, FileMetadata& out) const override { return statWithoutLinks(path, out); }
};

}  // namespace

const DirectoryReader& DirectoryReader::system() {
    // This function-local static is built once, and the language makes its first initialisation
    // safe across threads.
    static const SystemDirectoryReader reader;
    return reader;
}

const DirectoryReader& DirectoryReader::linkFree() {
    static const LinkFreeDirectoryReader reader;
    return reader;
}

}  // namespace morvo
