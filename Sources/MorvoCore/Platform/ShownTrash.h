#pragma once
// Which trash folders of other volumes the desktop shows. The file manager lists the trash folder
// at the top of each of the user's volumes, and leaves out the mounts that belong to the system:
// virtual and memory-backed file systems and the system's own folders. An item moved into a trash folder there could be
// neither found nor restored (and on a memory-backed volume it is gone at the next start), so no
// item goes there.

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/MountTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvo {

inline constexpr const char* kHiddenTrashMessage =
    "Items on system and temporary volumes cannot be moved to Trash: the file manager does not show their Trash.";

// The only Trash an item could go to is one the desktop does not show.
class TrashNotShownError : public MorvoError {
public:
    std::string description() const override { return kHiddenTrashMessage; }
};

// A mount that belongs to the system rather than to the user: by its file-system type, its source
// or its mount point.
bool isSystemInternalMount(const MountEntry& mount);

// Whether the desktop shows a trash folder at `top`, the top folder of a volume, going by `mounts`:
// only when a mount stands at `top` and the last one there is not the system's.
bool desktopShowsTrashAt(const std::vector<MountEntry>& mounts, std::string_view top);
// The same by this process's mounts; true when they cannot be read (nothing to go by).
bool desktopShowsTrashAt(std::string_view top);

}  // namespace morvo
