#pragma once
// Where an item goes in the Trash: the home Trash, or the trash folder at the top of the item's
// volume, each opened without links and held open as descriptors of its files/ and info/.

#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/SafePath.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvo::trash {

constexpr std::string_view kInfoSuffix = ".trashinfo";

// A folder reached from "/" one component at a time, none of them a link; when asked for, with
// the device of every folder on the way (for finding the top of the item's volume).
struct OpenedFolder {
    Fd fd;
    std::vector<std::pair<std::string, std::uint64_t>> chain;  // path, device; "/" first
};

// The folder at `folder` reached from "/" without links (a link on the way is ELOOP); with
// `withDevices`, the device of every folder on the way too. Throws PosixError.
OpenedFolder openWithoutLinks(const std::string& folder, bool withDevices = false);

// Makes every missing folder of `path`, private to the user.
void makeParents(const std::string& path);

struct TrashLocation {
    std::string root;          // the trash folder (holding files/ and info/)
    std::string linkFreeRoot;  // the same folder by a path with no link on it: what the journal names
    Fd files;
    Fd info;
    std::string topdir;  // empty for the home trash, whose info holds absolute paths
};

// The home Trash under `dataHome`, made when missing.
TrashLocation homeTrash(const std::string& dataHome, uid_t uid);

// The device of `path` or of its nearest existing ancestor; 0 when none can be read.
std::uint64_t nearestExistingDevice(std::string path);

// The trash of the volume holding the folder `parent` (opened with its devices) for an item on
// `device`: $topdir/.Trash/$uid when .Trash is a real sticky folder, else $topdir/.Trash-$uid.
// Throws TrashNotShownError where the desktop would not show it, PosixError otherwise.
TrashLocation volumeTrash(const OpenedFolder& parent, std::uint64_t device, uid_t uid);

// The home Trash, opened once and used for as long as its folders are still the ones its names
// lead to.
struct OpenHomeTrash {
    TrashLocation location;
    FileMetadata files, info;

    // Whether its names still lead to the folders it holds open.
    bool stillNamed() const;
};

// The Path= value of `path` in a trash whose top folder is `topdir` (empty: the home trash).
std::optional<std::string> originalPathIn(const std::string& path, const std::string& topdir);

}  // namespace morvo::trash
