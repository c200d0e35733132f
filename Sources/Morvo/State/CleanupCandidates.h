#pragma once
// Every item that reaches the cleanup queue is made here, from what the user picked: a node of the
// storage scan, a cache-discovery entry, an installed application with its related data, or the
// data of a removed application. The rules of what may be offered at all live here too, so the
// screens and the other state objects only hand over the user's choice and queue the result.

#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/InventoryState.h"
#include "MorvoCore/AppInventory.h"
#include "MorvoCore/CleanupDiscovery.h"
#include "MorvoCore/DiskModels.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvo {

class CleanupState;

// A node picked in the storage scan. With an owner (the identifier of the application bundle the
// node is) it is that application; otherwise a folder, or a file of its category.
CleanupCandidate scannedCandidate(const DiskNode& node, const std::optional<std::string>& owner);

// A cache-discovery entry: its area's sentence, then the entry's note when it has one; the owner is
// the entry's.
CleanupCandidate discoveredCandidate(const CleanupDiscoveryEntry& entry);

// What the candidates of one application depend on besides the application itself.
struct ApplicationCandidateInputs {
    bool isRunning = false;
    bool includeBundle = true;
    bool hasOtherCopy = false;
    InventoryIDSet selectedRelatedIDs;
    std::function<bool(const Url&)> isQueued;  // empty: nothing is queued
};

// A running application offers nothing. Otherwise the bundle first (when included), then the
// ticked related items in their order; none of them when another installed copy shares the
// identifier, since both copies may use that data. Already queued paths are dropped. Sizes are
// left for the review to measure.
std::vector<CleanupCandidate> applicationCandidates(const InstalledApp& app, const ApplicationCandidateInputs& inputs);
// The same, with the inputs read from the inventory (running applications, other copies, the
// include flag and the ticks) and from the queue.
std::vector<CleanupCandidate> applicationCandidates(const InstalledApp& app, const InventoryState& inventory,
                                                    const CleanupState& cleanup);

// The ticked leftover items that can be queued now, group after group: nothing for an incomplete
// result; an item whose owner runs or whose path is queued is left out.
std::vector<CleanupCandidate> leftoverCandidates(const AppInventoryResult& result, const InventoryIDSet& selectedIDs,
                                                 const std::function<bool(const std::string& owner)>& isRunning,
                                                 const std::function<bool(const Url&)>& isQueued);
// The same, read from the inventory and the queue.
std::vector<CleanupCandidate> leftoverCandidates(const InventoryState& inventory, const CleanupState& cleanup);

}  // namespace morvo
