/*
 * Turns statx results into FileMetadata records without following a final symbolic link. statAt
 * and statFd return an errno value, while statPath resolves against the current directory and
 * throws PosixError. All three go through one helper that fills every field.
 */
#include "MorvoCore/Platform/FileMetadata.h"

#include "MorvoCore/Platform/Errors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace morvo {

// type() keeps only the format bits of mode, so these compare against whole S_IF constants.
bool FileMetadata::isRegular() const { return type() == S_IFREG; }
bool FileMetadata::isDirectory() const { return type() == S_IFDIR; }
bool FileMetadata::isSymbolicLink() const { return type() == S_IFLNK; }

namespace {

int statxInto(int directoryFd, const char* name, int flags, FileMetadata& out, bool withBirthTime) {
    struct statx sx;  // the kernel writes all of it on success; clearing it first cost every entry of a scan
    const unsigned mask = withBirthTime ? (STATX_BASIC_STATS | STATX_BTIME) : STATX_BASIC_STATS;
    if (statx(directoryFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) return errno;
    out.mode = sx.stx_mode;
    // The major number goes in the high 32 bits and the minor in the low, so major 8 and minor 17
    // give 0x800000011.
    out.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out.inode = sx.stx_ino;
    out.linkCount = sx.stx_nlink;
    out.uid = sx.stx_uid;
    out.gid = sx.stx_gid;
    out.size = static_cast<std::int64_t>(sx.stx_size);
    out.blocks = static_cast<std::int64_t>(sx.stx_blocks);
    out.modification = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    out.statusChange = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // stx_mask tells whether the kernel filled btime; when it did not, birth stays zero.
    out.birth =
        (sx.stx_mask & STATX_BTIME) ? FileTimestamp{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec} : FileTimestamp{};
    out.mountRootKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    out.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
}

}  // namespace

int statAt(int directoryFd, const char* name, FileMetadata& out, bool withBirthTime) {
    return statxInto(directoryFd, name, 0, out, withBirthTime);
}

int statFd(int fd, FileMetadata& out, bool withBirthTime) {
    return statxInto(fd, "", AT_EMPTY_PATH, out, withBirthTime);
}

FileMetadata statPath(const std::string& path) {
    FileMetadata m;
    // An empty path is reported as ENOENT before statx is asked.
    if (path.empty()) throw PosixError(ENOENT, path);
    int rc = statAt(AT_FDCWD, path.c_str(), m);
    if (rc != 0) throw PosixError(rc, path);
    return m;
}

}  // namespace morvo
