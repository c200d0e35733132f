#pragma once
// Where mounts are. The kernel marks a mount's root in statx; on kernels that cannot, the mount
// points of this process's view (/proc/self/mountinfo) answer instead.

#include "MorvoCore/Platform/FileMetadata.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

// The mount points named by mountinfo text, with its octal escapes ("\040" for a space) undone.
std::set<std::string> parseMountPoints(std::string_view mountinfo);

// One mount of a mount table: which folder of which file system is mounted where.
struct MountEntry {
    std::string root;  // the folder of the file system that is mounted; "/" for all of it
    std::string mountPoint;
    std::string type;    // "ext4", "tmpfs", "fuse.sshfs", ...
    std::string source;  // "/dev/sdb1", "tmpfs", "none", ...
    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The mounts named by mountinfo text, in its order (a later mount on the same point covers an
// earlier one), with their escapes undone. A line without all of these fields is passed over.
std::vector<MountEntry> parseMountEntries(std::string_view mountinfo);

// This process's mounts (/proc/self/mountinfo); nullopt when the table cannot be read.
std::optional<std::vector<MountEntry>> currentMountEntries();

// Whether the entry at `path` (an absolute path without links) with record `m` is the root of a
// mount: the kernel's mark when it gives one, else whether mountinfo names the path. A walk that
// asks for many entries passes `cache`, so mountinfo is read at most once for it.
bool isMountRoot(const FileMetadata& m, const std::string& path, std::optional<std::set<std::string>>* cache = nullptr);

}  // namespace morvo
