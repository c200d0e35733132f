/*
 * Turns four sources into cleanup-queue candidates: a node from the storage scan, a discovered
 * cleanup entry, an installed app's bundle and chosen related files, and an inventory's leftover
 * files. The overloads that take InventoryState and CleanupState only gather running state,
 * selections and queue membership from those states, then call the versions that take plain
 * inputs. The application and leftover builders drop what is already queued. The scanned and
 * discovered builders do not.
 */
#include "Morvo/State/CleanupCandidates.h"

#include "Morvo/State/CleanupState.h"

#include <algorithm>

namespace morvo {

namespace {

// An empty identifier means "no owner"; any other string is wrapped unchanged.
std::optional<std::string> ownerOf(const std::string& identifier) {
    return identifier.empty() ? std::nullopt : std::optional<std::string>{identifier};
}

// Related or leftover data of an application: sized by the review; the space after the reason
// stays when there is no caution.
CleanupCandidate dataCandidate(const AppRelatedFile& file) {
    return CleanupCandidate{file.url,  file.title,   file.reason + " " + file.caution,
                            file.kind, std::nullopt, file.ownerBundleIdentifier};
}

std::string_view areaReason(CleanupArea area) {
    switch (area) {
    case CleanupArea::caches:
        return "App cache selected for review. The app may download or rebuild this data on its next launch.";
    case CleanupArea::logs:
        return "Log files selected for review. Removing them discards diagnostic history that may be useful for "
               "troubleshooting.";
    case CleanupArea::developer:
        return "Developer cache selected for review. Tools may rebuild or download data on the next run; close "
               "active builds first.";
    }
    // Reached only for an area outside the three cases. The reason then starts empty, so an
    // appended note begins with a space.
    return "";
}

}  // namespace

CleanupCandidate scannedCandidate(const DiskNode& node, const std::optional<std::string>& owner) {
    // An owner outranks the directory flag: a folder with an owner becomes Application, and only
    // an unowned folder becomes Folder.
    CleanupKind kind = CleanupKinds::File{node.category};
    if (owner) kind = CleanupKinds::Application{};
    else if (node.isDirectory) kind = CleanupKinds::Folder{};
    return CleanupCandidate{node.url, node.name, "Selected from your storage scan", kind, node.logicalSize, owner};
}

CleanupCandidate discoveredCandidate(const CleanupDiscoveryEntry& entry) {
    std::string reason(areaReason(entry.area));
    // The note is joined after one space; with an empty note the reason is the area text alone.
    if (!entry.note.empty()) reason += " " + entry.note;
    return CleanupCandidate{entry.url,  entry.title,       std::move(reason),
                            entry.area, entry.logicalSize, entry.ownerBundleIdentifier};
}

std::vector<CleanupCandidate> applicationCandidates(const InstalledApp& app, const ApplicationCandidateInputs& inputs) {
    std::vector<CleanupCandidate> out;
    // A running app yields nothing, not even its bundle.
    if (inputs.isRunning) return out;
    if (inputs.includeBundle)
        out.push_back(CleanupCandidate{app.bundleURL, app.name, "Application bundle explicitly selected for review.",
                                       CleanupKinds::Application{}, std::nullopt, ownerOf(app.bundleIdentifier)});
    // Both copies may use the data of a shared identifier, so none of it is offered.
    if (!inputs.hasOtherCopy) {
        // Related files are matched by their URL path against the selected IDs. A file whose path
        // is not selected is skipped.
        for (const auto& file : app.relatedFiles)
            if (inputs.selectedRelatedIDs.count(file.url.path)) out.push_back(dataCandidate(file));
    }
    // The queue filter runs last, so it also removes the bundle when it is already queued. Without
    // a callback, everything is kept.
    if (inputs.isQueued)
        out.erase(
            std::remove_if(out.begin(), out.end(), [&](const CleanupCandidate& c) { return inputs.isQueued(c.url); }),
            out.end());
    return out;
}

std::vector<CleanupCandidate> applicationCandidates(const InstalledApp& app, const InventoryState& inventory,
                                                    const CleanupState& cleanup) {
    ApplicationCandidateInputs inputs;
    inputs.isRunning = inventory.isRunning(app);
    inputs.includeBundle = inventory.includeSelectedApp();
    inputs.hasOtherCopy = inventory.hasOtherCopy(app);
    inputs.selectedRelatedIDs = inventory.selectedRelatedIDs();
    inputs.isQueued = [&cleanup](const Url& url) { return cleanup.contains(url); };
    return applicationCandidates(app, inputs);
}

std::vector<CleanupCandidate> leftoverCandidates(const AppInventoryResult& result, const InventoryIDSet& selectedIDs,
                                                 const std::function<bool(const std::string& owner)>& isRunning,
                                                 const std::function<bool(const Url&)>& isQueued) {
    std::vector<CleanupCandidate> out;
    // Suggestions from an incomplete scan are not trustworthy enough to queue.
    if (!result.isComplete) return out;
    for (const auto& group : result.leftovers) {
        for (const auto& file : group.files) {
            // Selection is keyed by the file's URL path, as for related files.
            if (!selectedIDs.count(file.url.path)) continue;
            // An empty callback skips that check rather than rejecting the file.
            if (isRunning && isRunning(file.ownerBundleIdentifier)) continue;
            if (isQueued && isQueued(file.url)) continue;
            out.push_back(dataCandidate(file));
        }
    }
    return out;
}

std::vector<CleanupCandidate> leftoverCandidates(const InventoryState& inventory, const CleanupState& cleanup) {
    return leftoverCandidates(
        inventory.result(), inventory.selectedLeftoverIDs(),
        [&inventory](const std::string& owner) { return inventory.isRunning(ownerOf(owner)); },
        [&cleanup](const Url& url) { return cleanup.contains(url); });
}

}  // namespace morvo
