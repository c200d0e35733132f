#include "MorvoCore/Platform/ShownTrash.h"

#include <algorithm>
#include <iterator>

namespace morvo {

namespace {

// Kernel interfaces, memory-backed and overlay file systems, automounter and desktop-internal
// mounts, and cluster file systems that are shared rather than the user's.
constexpr std::string_view kSystemTypes[] = {
    // kernel interfaces
    "proc", "sysfs", "devtmpfs", "devpts", "debugfs", "securityfs", "selinuxfs", "configfs", "cgroup", "cgroup2",
    "pstore", "mqueue", "hugetlbfs", "fusectl", "rpc_pipefs", "nfsd", "usbfs", "rootfs", "devfs",
    // in memory, layered over another file system, or encrypted views of one
    "tmpfs", "overlay", "ecryptfs",
    // mounted on demand
    "auto", "autofs", "autofs4",
    // the desktop's own bridges to remote places and sandboxed applications
    "fuse.gvfsd-fuse", "fuse.portal",
    // cluster and distributed file systems
    "afs", "cxfs", "gfs", "gfs2", "gpfs", "lustre", "lustre_lite", "ocfs2", "ncpfs"};

// Sources that name no disk.
constexpr std::string_view kSystemSources[] = {"none", "sunrpc", "devpts", "nfsd"};

// The system's own folders: a volume mounted exactly there is part of the system.
constexpr std::string_view kSystemMountPoints[] = {
    "/",          "/bin",     "/boot",    "/dev",       "/etc",       "/home",    "/lib",
    "/lib64",     "/libexec", "/media",   "/mnt",       "/net",       "/opt",     "/proc",
    "/root",      "/run",     "/sbin",    "/srv",       "/sys",       "/tmp",     "/usr",
    "/usr/local", "/usr/src", "/var",     "/var/crash", "/var/local", "/var/log", "/var/log/audit",
    "/var/mail",  "/var/run", "/var/tmp", "/live/cow",  "/live/image"};

// Whole subtrees of the kernel's interfaces.
constexpr std::string_view kSystemMountPrefixes[] = {"/dev/", "/proc/", "/sys/"};

template <std::size_t N>
bool listed(const std::string_view (&table)[N], std::string_view value) {
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

}  // namespace

bool isSystemInternalMount(const MountEntry& mount) {
    if (listed(kSystemTypes, mount.type) || listed(kSystemSources, mount.source)) return true;
    if (listed(kSystemMountPoints, mount.mountPoint)) return true;
    for (std::string_view prefix : kSystemMountPrefixes)
        if (mount.mountPoint.starts_with(prefix)) return true;
    // A bind mount of a folder or a subvolume counts like the disk it shows: a btrfs disk is often
    // mounted by subvolume, and the desktop lists its Trash like any other.
    return mount.mountPoint.ends_with("/.gvfs");
}

bool desktopShowsTrashAt(const std::vector<MountEntry>& mounts, std::string_view top) {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->mountPoint == top) return !isSystemInternalMount(*it);
    return false;
}

bool desktopShowsTrashAt(std::string_view top) {
    const std::optional<std::vector<MountEntry>> mounts = currentMountEntries();
    return !mounts || desktopShowsTrashAt(*mounts, top);
}

}  // namespace morvo
