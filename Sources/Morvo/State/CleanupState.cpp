/*
 * Holds the cleanup queue, has the trash service prepare a review of the queued paths, and runs
 * the move for the ticked review rows. add, remove and clear edit the queue and drop any prepared
 * review. prepareReview snapshots the queue and protected paths and calls prepare on a background
 * task; applyPreview turns the preview into rows and ticks every unblocked one. confirmTrash
 * passes the stored preview, the ticks, fresh protection and the dependency map to moveToTrash;
 * applyReport records the outcomes and drops moved paths from the queue. revision_ lets clear,
 * cancelOperation or a newer prepare make a pending preview result be ignored, while a move report
 * is always applied.
 */
#include "Morvo/State/CleanupState.h"

#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"

#include <algorithm>
#include <unordered_map>

namespace morvo {
namespace {

// Shared by the cancel path and by a cancelled preview result, so both read the same.
constexpr const char* previewCancelledMessage = "Preview cancelled. No files were moved.";

std::string lastComponentOf(const Url& url) { return url.lastPathComponent(); }

// On a duplicate path emplace keeps the first entry. The pointers stay valid only while the
// indexed queue lives.
std::unordered_map<std::string, const CleanupCandidate*> indexByPath(const CleanupQueue& queue) {
    std::unordered_map<std::string, const CleanupCandidate*> index;
    for (const auto& candidate : queue) index.emplace(candidate.url.path, &candidate);
    return index;
}

// Each service status lands on the case of the same name.
CleanupOutcomeStatus outcomeStatus(TrashItemStatus status) {
    switch (status) {
    case TrashItemStatus::moved:
        return CleanupOutcomeStatus::moved;
    case TrashItemStatus::failed:
        return CleanupOutcomeStatus::failed;
    case TrashItemStatus::skipped:
        return CleanupOutcomeStatus::skipped;
    }
    // The final return covers a value outside the listed cases.
    return CleanupOutcomeStatus::skipped;
}

}  // namespace

// An empty home folder is rejected, because the protection and dependency rules are built from
// Library paths under it.
CleanupState::CleanupState(Required<TrashService> service, CleanupStateServices services, QObject* parent)
    : QObject(parent), service_(std::move(service)), services_(std::move(services)) {
    requireHomeDirectory(services_.homeDirectory);
}

// Cancels a running preparation or move.
CleanupState::~CleanupState() { operation_.cancel(); }

// --- observed setters -------------------------------------------------------------------------

void CleanupState::setQueue(CleanupQueue queue) {
    // Marked without comparison, so every queue replacement notifies observers.
    queue_ = std::move(queue);
    changes_.mark(StateChange::queue);
}

void CleanupState::setPreparing(bool value) { assignObserved(changes_, isPreparing_, value, StateChange::review); }

void CleanupState::setTrashing(bool value) { assignObserved(changes_, isTrashing_, value, StateChange::review); }

void CleanupState::setStatusMessage(std::optional<std::string> value) {
    assignObserved(changes_, statusMessage_, std::move(value), StateChange::queue);
}

void CleanupState::setReview(std::optional<CleanupReview> value) {
    review_ = std::move(value);
    changes_.mark(StateChange::review);
}

void CleanupState::setSelectedPreviewIDs(CleanupIDSet value) {
    assignObserved(changes_, selectedPreviewIDs_, std::move(value), StateChange::review);
}

void CleanupState::setResults(CleanupOutcomes value) {
    results_ = std::move(value);
    changes_.mark(StateChange::queue);
}

// --- queue ----------------------------------------------------------------------------------------

void CleanupState::add(const CleanupCandidate& candidate) {
    // The queue is frozen while a review is prepared or a move runs. Paths are unique: a repeat
    // only merges into the existing entry.
    if (isTrashing_ || isPreparing_) return;
    auto existing = std::find_if(queue_.begin(), queue_.end(),
                                 [&](const CleanupCandidate& c) { return c.url.path == candidate.url.path; });
    if (existing == queue_.end()) {
        // Appended in place rather than by copying the queue, so queuing items one by one stays linear.
        queue_.push_back(candidate);
        changes_.mark(StateChange::queue);
        invalidatePreview();
        return;
    }
    // Only an owner learnt later improves an entry; anything else leaves it and the review alone.
    if (existing->ownerBundleID || !candidate.ownerBundleID) return;
    // The merge edits a copy, then replaces the queue. Title, reason, kind and owner come from the
    // new candidate. Example: an entry queued from the storage scan without an owner, queued again
    // from discovery with owner com.x, takes the discovery title, reason and kind.
    CleanupQueue next = queue_;
    CleanupCandidate& merged = next[static_cast<std::size_t>(existing - queue_.begin())];
    merged.title = candidate.title;
    merged.reason = candidate.reason;
    merged.kind = candidate.kind;
    // A size already known is kept; the candidate's size only fills an empty one.
    if (!merged.logicalSize) merged.logicalSize = candidate.logicalSize;
    merged.ownerBundleID = candidate.ownerBundleID;
    setQueue(std::move(next));
    invalidatePreview();
}

// Exact path match only: a path inside a queued folder is not counted as queued.
bool CleanupState::contains(const Url& url) const {
    return std::any_of(queue_.begin(), queue_.end(), [&](const CleanupCandidate& c) { return c.url.path == url.path; });
}

// Any call outside a freeze drops the review, even when the id is not in the queue.
void CleanupState::remove(const std::string& id) {
    if (isTrashing_ || isPreparing_) return;
    CleanupQueue next;
    next.reserve(queue_.size());
    for (const auto& candidate : queue_)
        if (candidate.id() != id) next.push_back(candidate);
    setQueue(std::move(next));
    invalidatePreview();
}

// Allowed while a review is being prepared. The new revision makes that preparation's late result
// be ignored.
void CleanupState::clear() {
    if (isTrashing_) return;
    operation_.cancel();
    revision_ = Uuid::make();
    setPreparing(false);
    setQueue({});
    invalidatePreview();
}

// The stored preview goes too, so confirmTrash can never move from a review built for another
// queue.
void CleanupState::invalidatePreview() {
    setReview(std::nullopt);
    setSelectedPreviewIDs({});
    prepared_.reset();
}

// Items with no known size add nothing.
std::int64_t CleanupState::queueBytes() const {
    std::int64_t sum = 0;
    for (const auto& candidate : queue_)
        if (candidate.logicalSize) sum = saturatingAdd(sum, *candidate.logicalSize);
    return sum;
}

bool CleanupState::canPrepare() const { return !queue_.empty() && !isPreparing_ && !isTrashing_; }

bool CleanupState::canConfirm() const {
    return review_.has_value() && !selectedRows().empty() && !isTrashing_ && !isPreparing_;
}

// Rows ticked in the review but blocked are left out, so canConfirm needs at least one unblocked
// ticked row.
std::vector<CleanupPreviewRow> CleanupState::selectedRows() const {
    std::vector<CleanupPreviewRow> rows;
    if (!review_) return rows;
    for (const auto& row : review_->items)
        if (selectedPreviewIDs_.count(row.id) && !row.blockedReason) rows.push_back(row);
    return rows;
}

// Ignored only during a move. A blocked row, or an id that matches no row, cannot be ticked.
void CleanupState::togglePreviewItem(const std::string& id) {
    if (isTrashing_ || !review_) return;
    bool selectable = std::any_of(review_->items.begin(), review_->items.end(),
                                  [&](const CleanupPreviewRow& row) { return row.id == id && !row.blockedReason; });
    if (!selectable) return;
    CleanupIDSet next = selectedPreviewIDs_;
    if (!next.erase(id)) next.insert(id);
    setSelectedPreviewIDs(std::move(next));
}

void CleanupState::cancelOperation() {
    operation_.cancel();
    if (!isPreparing_) return;  // a running move is only asked to stop; its report ends it
    // The new revision makes the cancelled preparation's result be ignored when it arrives.
    revision_ = Uuid::make();
    setPreparing(false);
    setStatusMessage(std::string(previewCancelledMessage));
}

// Only an outcome whose Trash location is known can be revealed.
void CleanupState::revealTrash(const CleanupOutcome& outcome) {
    if (!outcome.trashURL) return;
    services_.desktop->revealInTrash(*outcome.trashURL);
}

// --- protection and dependencies ----------------------------------------------------------------

std::vector<Url> CleanupState::runningAppProtection() const {
    // Gathers every running bundle's URL, the URL from the app-location service, and every data
    // location of each running identifier; the set lists each identifier once.
    std::vector<Url> urls;
    std::set<std::string> identifiers;
    for (const auto& app : services_.runningApplications->runningApplications()) {
        if (app.bundleURL) urls.push_back(*app.bundleURL);
        if (app.bundleIdentifier) identifiers.insert(*app.bundleIdentifier);
    }
    urls.push_back(services_.appLocation->bundleURL());
    for (const auto& identifier : identifiers)
        for (auto& url : CleanupAppDataPaths::urls(identifier, services_.homeDirectory)) urls.push_back(std::move(url));
    // An owner matters only while some application runs under an identifier (often none does):
    // without one, the owners of the queued items' paths are not looked for.
    if (identifiers.empty()) return urls;
    // The owner is the recorded one, or else the one read from the item's Library path.
    for (const auto& candidate : queue_) {
        std::optional<std::string> owner = candidate.ownerBundleID
                                               ? candidate.ownerBundleID
                                               : CleanupAppDataPaths::owner(candidate.url, services_.homeDirectory);
        if (owner && ownerIsRunning(identifiers, owner)) urls.push_back(candidate.url);
    }
    return urls;
}

// For each queued application that is ticked in the review and has an identifier, every other
// queued item that is not an application maps to that application's path when it shares the
// identifier or lies in one of its data locations. Example: queued /Applications/X.app with com.x,
// plus ~/Library/Caches/com.x, gives Caches/com.x to X.app. When two applications claim one item,
// the later one in the queue wins.
std::map<std::string, std::string> CleanupState::dependencyMap() const {
    std::map<std::string, std::string> dependencies;
    for (const auto& app : queue_) {
        if (!isApplication(app.kind) || !selectedPreviewIDs_.count(app.url.path) || !app.ownerBundleID) continue;
        for (const auto& data : queue_) {
            if (data.url.path == app.url.path || isApplication(data.kind)) continue;
            if (data.ownerBundleID == app.ownerBundleID ||
                CleanupAppDataPaths::contains(data.url, *app.ownerBundleID, services_.homeDirectory))
                dependencies[data.url.path] = app.url.path;
        }
    }
    return dependencies;
}

// --- review ---------------------------------------------------------------------------------------

void CleanupState::prepareReview() {
    // A new revision is set before the task starts. Protection is computed now, on this thread,
    // from the running applications of this moment.
    if (!canPrepare()) return;
    setStatusMessage(std::nullopt);
    setPreparing(true);
    const Uuid revision = Uuid::make();
    revision_ = revision;
    std::vector<Url> protectedURLs = runningAppProtection();
    // The snapshot gives row titles and reasons for exactly the paths sent, whatever the queue
    // holds when the result arrives.
    CleanupQueue snapshot = queue_;
    std::vector<Url> urls;
    urls.reserve(snapshot.size());
    for (const auto& candidate : snapshot) urls.push_back(candidate.url);

    auto service = service_;
    auto task = std::make_shared<TaskHandle>();
    *task = runTask<TrashPreview>(
        this, TaskPriority::userInitiated,
        [service, urls = std::move(urls), protectedURLs = std::move(protectedURLs)](std::stop_token stop) {
            return service->prepare(urls, protectedURLs, stop);
        },
        [this, revision, task, snapshot = std::move(snapshot)](TaskResult<TrashPreview> result) mutable {
            // A result from a superseded preparation changes nothing, not even the preparing flag.
            if (revision_ != revision) return;
            setPreparing(false);
            // A cancelled task, a cancellation error and a preview marked cancelled all end the
            // same way, with nothing reviewed.
            if (task->isCancelled() || isCancellationError(result.error) ||
                (result.value && result.value->isCancelled)) {
                setStatusMessage(std::string(previewCancelledMessage));
                return;
            }
            if (!result.value) {
                // The service reports item problems inside the preview; should it fail outright,
                // there is nothing to review and the reason is shown instead.
                qCWarning(logState, "The review could not be prepared: %s", errorDescription(result.error).c_str());
                setStatusMessage(errorDescription(result.error));
                return;
            }
            applyPreview(std::move(*result.value), snapshot);
        });
    operation_ = *task;
}

// Rows follow the preview's order. Paths the preview holds but the snapshot lacks get their last
// component as title and a generic reason. Every unblocked row starts ticked. The review takes the
// preview's id, which confirmTrash checks against the stored preview.
void CleanupState::applyPreview(TrashPreview preview, const CleanupQueue& snapshot) {
    const auto byPath = indexByPath(snapshot);
    CleanupReview review;
    review.id = preview.id;
    CleanupIDSet selected;
    for (const auto& item : preview.items) {
        CleanupPreviewRow row;
        row.id = item.id;
        row.url = item.url;
        auto found = byPath.find(item.id);
        row.title = found != byPath.end() ? found->second->title : lastComponentOf(item.url);
        row.reason = found != byPath.end() ? found->second->reason : std::string("Selected for cleanup");
        row.logicalSize = item.logicalSize;
        row.fileCount = item.fileCount;
        row.blockedReason = item.blockedReason;
        row.warnings = item.warnings;
        if (!row.blockedReason) selected.insert(row.id);
        review.items.push_back(std::move(row));
    }
    review.notes = {std::string(cleanupReviewNote)};
    prepared_ = std::move(preview);
    setSelectedPreviewIDs(std::move(selected));
    setReview(std::move(review));
}

// --- move -------------------------------------------------------------------------------------------

void CleanupState::confirmTrash() {
    // Also refuses to move when the shown review was not built from the stored preview.
    if (!canConfirm()) return;
    if (!prepared_ || !review_ || review_->id != prepared_->id) return;
    setTrashing(true);
    setResults({});
    // Protection is computed again, since applications may have started after the review was
    // prepared.
    std::vector<Url> protectedURLs = runningAppProtection();
    auto dependencies = dependencyMap();
    // The report callback does not compare revisions; the new revision only makes any earlier
    // pending preview result be ignored.
    revision_ = Uuid::make();
    CleanupQueue snapshot = queue_;

    auto service = service_;
    auto task = std::make_shared<TaskHandle>();
    *task = runTask<TrashReport>(
        this, TaskPriority::userInitiated,
        [service, preview = *prepared_, confirmed = selectedPreviewIDs_, protectedURLs = std::move(protectedURLs),
         dependencies = std::move(dependencies)](std::stop_token stop) {
            return service->moveToTrash(preview, confirmed, protectedURLs, dependencies, stop);
        },
        [this, task, snapshot = std::move(snapshot)](TaskResult<TrashReport> result) mutable {
            // Always applied, whatever happened meanwhile: a move that ran must clear isTrashing
            // and show what moved, also after "Stop remaining".
            if (!result.value)
                qCWarning(logState, "The move to the Trash did not run: %s", errorDescription(result.error).c_str());
            applyReport(snapshot, std::move(result.value), task->isCancelled());
        });
    operation_ = *task;
}

// Runs for every move, cancelled or failed, so the trashing flag is always cleared.
void CleanupState::applyReport(const CleanupQueue& snapshot, std::optional<TrashReport> report, bool stopRequested) {
    setTrashing(false);
    // The service reports every problem inside its report; should it fail outright, nothing is
    // known to have moved and the run counts as stopped.
    TrashReport applied = report ? std::move(*report) : TrashReport{{}, stopRequested || !report, false};
    const auto byPath = indexByPath(snapshot);
    CleanupOutcomes outcomes;
    std::vector<Url> moved;
    for (const auto& item : applied.results) {
        CleanupOutcome outcome;
        outcome.id = item.id;
        outcome.url = item.url;
        auto found = byPath.find(item.id);
        outcome.title = found != byPath.end() ? found->second->title : lastComponentOf(item.url);
        outcome.status = outcomeStatus(item.status);
        outcome.message = item.message;
        // A Trash location is kept only for a moved item.
        outcome.trashURL = outcome.status == CleanupOutcomeStatus::moved ? item.trashURL : std::nullopt;
        if (outcome.status == CleanupOutcomeStatus::moved) moved.push_back(item.url);
        outcomes.push_back(std::move(outcome));
    }
    setResults(std::move(outcomes));

    // Filters the current queue, not the snapshot, and drops every path that was moved or lies
    // below a moved path. Example: moving ~/Library/Caches/com.x also drops a queued
    // ~/Library/Caches/com.x/data.
    CleanupQueue remaining;
    for (const auto& candidate : queue_) {
        bool gone = std::any_of(moved.begin(), moved.end(), [&](const Url& m) {
            return candidate.url.path == m.path || path::isBelow(candidate.url.path, m.path);
        });
        if (!gone) remaining.push_back(candidate);
    }
    setQueue(std::move(remaining));
    invalidatePreview();

    const std::string n = std::to_string(moved.size());
    if (applied.wasCancelled)
        setStatusMessage("Stopped remaining items. " + n + " moved to Trash; see each result below.");
    else
        setStatusMessage(n + (moved.size() == 1 ? " item" : " items") +
                         " moved to Trash. Your Trash has not been emptied.");
    // The callback runs only when something moved and one is set, and it receives the moved paths
    // in report order.
    if (!moved.empty() && didMoveFiles_) didMoveFiles_(moved);
}

}  // namespace morvo
