/*
 * Finds and opens the trash folder an item goes to: the home Trash under the data folder, or a
 * per-user trash at the top of the item's volume, each with its files/ and info/ made private and
 * held open as descriptors. Folders are reached from "/" one component at a time; when devices are
 * asked for, the walk records each folder's device so that volumeTrash can take the highest folder
 * still on the item's device as the volume's top. For the home Trash it also works out a path to
 * the same folder with no link on it. originalPathIn turns an item's path into the Path= value
 * relative to the chosen trash's top folder.
 */
#include "MorvoCore/Platform/TrashLocation.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/ShownTrash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace morvo::trash {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empty components are dropped: "/a//b/" gives {"a", "b"}, and "" or "/" gives none.
std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> out;
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string::npos) end = path.size();
        if (end > position) out.push_back(path.substr(position, end - position));
        position = end + 1;
    }
    return out;
}

// Opens folder `name` in `parent` without following a link; throws PosixError (ELOOP for a link).
Fd openFolderIn(int parent, const char* name, const std::string& pathForErrors) {
    int error = 0;
    Fd fd = openFolderAt(parent, name, error);
    if (!fd.valid()) throw PosixError(error, pathForErrors);
    return fd;
}

// Creates `name` inside `parent` as a private folder unless it exists, then opens it without
// following a link. The folder must belong to `uid` when `requireOwner`.
Fd makeFolder(int parent, const char* name, const std::string& pathForErrors, uid_t uid, bool requireOwner) {
    // EEXIST is accepted so an existing entry is reused; the open that follows refuses it when it
    // is a link or not a folder.
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) throw PosixError(errno, pathForErrors);
    Fd fd = openFolderIn(parent, name, pathForErrors);
    if (requireOwner) {
        FileMetadata m;
        if (statFd(fd.get(), m, false) != 0) throw PosixError(errno, pathForErrors);
        // Only the volume trashes ask for the owner check; the home Trash passes false.
        if (m.uid != uid) throw PosixError(EPERM, pathForErrors);
    }
    return fd;
}

TrashLocation openTrashFolders(Fd trash, std::string root, uid_t uid, bool requireOwner) {
    TrashLocation location;
    location.files = makeFolder(trash.get(), "files", root + "/files", uid, requireOwner);
    location.info = makeFolder(trash.get(), "info", root + "/info", uid, requireOwner);
    // linkFreeRoot starts as root; homeTrash replaces it with the path it checked.
    location.root = std::move(root);
    location.linkFreeRoot = location.root;
    return location;
}

// A path that leads to the open folder `fd` through no link, for recovery, which follows none:
// what the kernel names the folder, when that path leads to this very folder; else `path`.
std::string linkFreePath(int fd, const std::string& path) {
    std::string candidate;
    char buffer[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), buffer, sizeof buffer);
    // readlink does not add a terminator, and a result that fills the whole buffer may be cut
    // short, so only a shorter one is used; otherwise realpath is tried.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        candidate.assign(buffer, static_cast<std::size_t>(n));
    } else if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        candidate = resolved;
        std::free(resolved);
    }
    FileMetadata opened, reached;
    // A candidate is kept only when it is absolute and opening it without links reaches the same
    // device and inode as `fd`; any doubt falls back to `path`.
    if (candidate.empty() || candidate[0] != '/' || statFd(fd, opened, false) != 0) return path;
    try {
        OpenedFolder folder = openWithoutLinks(candidate);
        if (statFd(folder.fd.get(), reached, false) != 0) return path;
    } catch (const PosixError&) {
        return path;
    }
    return opened.device == reached.device && opened.inode == reached.inode ? candidate : path;
}

}  // namespace

OpenedFolder openWithoutLinks(const std::string& folder, bool withDevices) {
    OpenedFolder out;
    if (!withDevices) {
        out.fd = openFolderWithoutLinks(folder);
        return out;
    }
    int error = 0;
    LinkFreeWalk walk = walkWithoutLinks(folder, [&](const std::string& path, int fd) {
        FileMetadata m;
        // Only the first stat error is kept, but every folder still gets its chain entry.
        if (error == 0 && statFd(fd, m, false) != 0) error = errno;
        out.chain.emplace_back(path, m.device);
    });
    // An incomplete walk reports where it stopped; a failed stat reports the folder reached.
    if (!walk.complete()) throw PosixError(walk.error, walk.stoppedAt);
    if (error != 0) throw PosixError(error, walk.reached);
    out.fd = std::move(walk.folder);
    return out;
}

void makeParents(const std::string& path) {
    std::string soFar;
    for (const std::string& part : splitComponents(path)) {
        // Prefixes are built as absolute paths: "home/u/.local" makes "/home", then "/home/u",
        // then "/home/u/.local", and existing ones are left as they are.
        soFar += "/" + part;
        if (::mkdir(soFar.c_str(), 0700) != 0 && errno != EEXIST) throw PosixError(errno, soFar);
    }
}

TrashLocation homeTrash(const std::string& dataHome, uid_t uid) {
    makeParents(dataHome);
    // dataHome itself is opened by a path that may pass through links; only Trash inside it is
    // opened without following one.
    Fd data(::open(dataHome.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!data.valid()) throw PosixError(errno, dataHome);
    const std::string root = path::join(dataHome, "Trash");
    Fd trash = makeFolder(data.get(), "Trash", root, uid, false);
    // Worked out before `trash` is moved into openTrashFolders.
    const std::string linkFree = linkFreePath(trash.get(), root);
    TrashLocation location = openTrashFolders(std::move(trash), root, uid, false);
    location.linkFreeRoot = linkFree;
    return location;
}

std::uint64_t nearestExistingDevice(std::string path) {
    for (;;) {
        FileMetadata m;
        if (statAt(AT_FDCWD, path.c_str(), m) == 0) return m.device;
        // Climbs one parent at a time: for "/mnt/x/new/file" where only "/mnt/x" exists, that
        // folder's device is returned.
        if (path == "/" || path.empty()) return 0;
        path = std::string(path::parent(path));
    }
}

TrashLocation volumeTrash(const OpenedFolder& parent, std::uint64_t device, uid_t uid) {
    // The top of the volume: the highest folder on the way that is still on the item's device.
    std::string topdir;
    // The chain runs from "/" down, so walking it backwards stops at the first folder on another
    // device. Example: /(1), /mnt(1), /mnt/usb(7), /mnt/usb/docs(7) with device 7 gives /mnt/usb.
    // A parent on another device leaves topdir empty, which gives EXDEV.
    for (auto it = parent.chain.rbegin(); it != parent.chain.rend() && it->second == device; ++it) topdir = it->first;
    if (topdir.empty()) throw PosixError(EXDEV, parent.chain.back().first);
    // Nothing is made, let alone moved, where the desktop would not show it.
    if (!desktopShowsTrashAt(topdir)) throw TrashNotShownError();
    OpenedFolder top = openWithoutLinks(topdir);
    const std::string uidName = std::to_string(uid);

    // $topdir/.Trash/$uid, only when .Trash is a real folder with the sticky bit.
    FileMetadata shared;
    if (statAt(top.fd.get(), ".Trash", shared) == 0 && shared.isDirectory() && (shared.mode & S_ISVTX)) {
        try {
            Fd sharedFd(::openat(top.fd.get(), ".Trash", kDirectoryFlags));
            if (sharedFd.valid()) {
                const std::string root = path::join(path::join(topdir, ".Trash"), uidName);
                // .Trash is shared by every user, so the per-uid folder in it must belong to
                // `uid`.
                Fd own = makeFolder(sharedFd.get(), uidName.c_str(), root, uid, true);
                TrashLocation location = openTrashFolders(std::move(own), root, uid, true);
                location.topdir = topdir;
                return location;
            }
        } catch (const PosixError&) {
            // Not usable: fall back to the per-user folder, as the layout asks.
        }
    }
    const std::string name = ".Trash-" + uidName;
    const std::string root = path::join(topdir, name);
    Fd own = makeFolder(top.fd.get(), name.c_str(), root, uid, true);
    TrashLocation location = openTrashFolders(std::move(own), root, uid, true);
    location.topdir = topdir;
    return location;
}

bool OpenHomeTrash::stillNamed() const {
    auto same = [](const std::string& path, const FileMetadata& opened) {
        FileMetadata now;
        // Each name must still lead to a folder with the same device and inode as the one held
        // open; a folder that was renamed or replaced makes the held Trash stale.
        return statAt(AT_FDCWD, path.c_str(), now, false) == 0 && now.isDirectory() && now.device == opened.device &&
               now.inode == opened.inode;
    };
    return same(location.root + "/files", files) && same(location.root + "/info", info);
}

std::optional<std::string> originalPathIn(const std::string& path, const std::string& topdir) {
    if (topdir.empty()) return path;
    // "/home/a" under "/" becomes "home/a".
    if (topdir == "/") return path.substr(1);
    // The path must lie strictly inside topdir. With topdir "/mnt/usb", "/mnt/usb2/x" fails the
    // '/' check, "/mnt/usb" fails the length check, and "/mnt/usb/a/b" gives "a/b".
    if (path.size() <= topdir.size() + 1 || !path.starts_with(topdir) || path[topdir.size()] != '/')
        return std::nullopt;
    return path.substr(topdir.size() + 1);
}

}  // namespace morvo::trash
