/*
 * Runs the cache-and-log discovery scan of the home folder on a background task, keeps its result
 * and the user's ticks, and hands ticked entries to a CleanupState as queue candidates. load
 * starts a new revision, refreshes the running applications and runs the scan; apply drops any
 * outcome whose revision is no longer current or whose task was cancelled, then replaces the
 * result and clears the ticks. Ticking, counting and queueing all go through blockedReason, which
 * uses the entry's own reason, partial reads and whether its owner is running. The owner check
 * reads a set of running identifiers kept current by a queued connection to the
 * applications-changed signal.
 */
#include "Morvo/State/CleanupDiscoveryState.h"

#include "Morvo/State/CleanupCandidates.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"

#include <algorithm>

namespace morvo {
namespace {

// Before any load finishes, the held result counts as incomplete.
CleanupDiscoveryResult emptyResult() {
    CleanupDiscoveryResult result;
    result.isComplete = false;
    return result;
}

// Entries with a zero or negative size add nothing, so an unmeasured entry never lowers the total.
std::int64_t saturatingSum(const std::vector<CleanupDiscoveryEntry>& entries) {
    std::int64_t sum = 0;
    for (const auto& entry : entries)
        if (entry.logicalSize > 0) sum = saturatingAdd(sum, entry.logicalSize);
    return sum;
}

}  // namespace

// An empty home folder is rejected before anything else is set up. When no scan is injected, the
// scanner's own scan is used. The running set is filled once here, so blockedReason has data
// before the first change signal arrives; later refreshes run from the event loop because the
// connection is queued.
CleanupDiscoveryState::CleanupDiscoveryState(CleanupDiscoveryStateServices services, QObject* parent)
    : LoadState(parent, StateChange::cacheDiscovery), result_(emptyResult()), services_(std::move(services)) {
    requireHomeDirectory(services_.homeDirectory);
    if (!services_.scan)
        services_.scan = [](const Url& home, std::int64_t maxNodes, std::int64_t maxEntries, std::stop_token stop) {
            return CleanupDiscoveryScanner::scan(home, maxNodes, maxEntries, stop);
        };
    refreshRunningApplications();
    connect(services_.runningApplications.get(), &RunningApplications::applicationsChanged, this,
            &CleanupDiscoveryState::refreshRunningApplications, Qt::QueuedConnection);
}

// Cancels the scan in flight and drops the running-applications connection before the members go
// away.
CleanupDiscoveryState::~CleanupDiscoveryState() {
    loadTask_.cancel();
    disconnect(services_.runningApplications.get(), nullptr, this, nullptr);
}

// --- observed setters -------------------------------------------------------------------------

void CleanupDiscoveryState::setResult(CleanupDiscoveryResult value) {
    // Marked as changed without comparing, so every applied scan result notifies observers, even
    // an equal one.
    result_ = std::move(value);
    changes_.mark(domain_);
}

void CleanupDiscoveryState::setQuery(const std::string& value) { assignObserved(changes_, query_, value, domain_); }

void CleanupDiscoveryState::setArea(const std::optional<CleanupArea>& value) {
    assignObserved(changes_, area_, value, domain_);
}

void CleanupDiscoveryState::setSelectedIDs(const DiscoveryIDSet& value) {
    assignObserved(changes_, selectedIDs_, value, domain_);
}

void CleanupDiscoveryState::setRunningBundleIdentifiers(DiscoveryBundleIDSet value) {
    assignObserved(changes_, runningBundleIdentifiers_, std::move(value), domain_);
}

// --- loading ------------------------------------------------------------------------------------

void CleanupDiscoveryState::load() {
    // The revision returned here is the one apply compares against, so only the latest load's
    // outcome is applied.
    const Uuid revision = beginLoad();
    refreshRunningApplications();

    // The scan function and home URL are copied into the lambda, so the background work reads
    // nothing from this object.
    auto scan = services_.scan;
    const Url home = Url::file(services_.homeDirectory, true);
    // The handle is shared so the completion callback can ask whether this very task was
    // cancelled; it is filled only after runTask returns, before the callback can use it.
    auto task = std::make_shared<TaskHandle>();
    *task = runTask<CleanupDiscoveryResult>(
        this, TaskPriority::utility,
        [scan, home](std::stop_token stop) { return scan(home, maxNodesPerRoot, maxEntriesPerRoot, stop); },
        [this, revision, task](TaskResult<CleanupDiscoveryResult> outcome) {
            apply(revision, *task, std::move(outcome));
        });
    // Kept so the destructor can cancel the scan.
    loadTask_ = *task;
}

void CleanupDiscoveryState::apply(const Uuid& revision, const TaskHandle& task,
                                  TaskResult<CleanupDiscoveryResult> outcome) {
    // A stale outcome leaves the loading flag and the held result untouched.
    if (revision_ != revision) return;
    setLoading(false);
    if (outcome.value) {
        // A cancelled task's value is thrown away, although loading has already been switched off.
        if (task.isCancelled()) return;
        const bool complete = outcome.value->isComplete;
        setResult(std::move(*outcome.value));
        setHasLoaded(true);
        // Ticks are cleared because their ids refer to the previous result's entries.
        setSelectedIDs({});
        if (!complete) {
            qCWarning(logState, "Cache and log discovery could not check every location");
            setStatusMessage(std::string("Some locations couldn\u2019t be checked completely. Affected items are "
                                         "unavailable for cleanup; review the scan notes."));
        }
        return;
    }
    // No value: the error is passed on to the shared failure display.
    showFailure(outcome.error);
}

void CleanupDiscoveryState::cancel() {
    // The message depends on whether an earlier result is still shown.
    abandonLoad();
    setStatusMessage(hasLoaded() ? std::string("Scan cancelled. Previous results are still here.")
                                 : std::string("Scan cancelled. Start another scan when you\u2019re ready."));
}

void CleanupDiscoveryState::refreshRunningApplications() {
    DiscoveryBundleIDSet identifiers;
    for (const auto& app : services_.runningApplications->runningApplications())
        if (app.bundleIdentifier) identifiers.insert(*app.bundleIdentifier);
    setRunningBundleIdentifiers(std::move(identifiers));
}

// --- derived ------------------------------------------------------------------------------------

std::vector<CleanupDiscoveryEntry> CleanupDiscoveryState::filteredEntries() const {
    // A blank or all-space query matches every entry; otherwise the title or the path must contain
    // it, ignoring case. The list is then sorted largest first, with equal sizes ordered by path.
    // Example: sizes 5, 9, 9 at /c, /b, /a come out as 9 /a, 9 /b, 5 /c.
    const std::string needle = text::trim(query_);
    std::vector<CleanupDiscoveryEntry> out;
    for (const auto& entry : result_.entries) {
        if (area_ && entry.area != *area_) continue;
        if (!needle.empty() && !text::containsCaseInsensitive(entry.title, needle) &&
            !text::containsCaseInsensitive(entry.url.path, needle))
            continue;
        out.push_back(entry);
    }
    std::stable_sort(out.begin(), out.end(), [](const CleanupDiscoveryEntry& a, const CleanupDiscoveryEntry& b) {
        if (a.logicalSize != b.logicalSize) return a.logicalSize > b.logicalSize;
        return a.url.path < b.url.path;
    });
    return out;
}

// The checks run in a fixed order: the entry's own reason wins, then a partial read, then a
// running owner. An entry without an owner is never blocked because of running applications.
std::optional<std::string> CleanupDiscoveryState::blockedReason(const CleanupDiscoveryEntry& entry) const {
    if (entry.blockedReason) return entry.blockedReason;
    if (entry.isPartial)
        return std::string("This item couldn\u2019t be read completely. Scan again before reviewing it for cleanup.");
    if (!entry.ownerBundleIdentifier) return std::nullopt;
    if (ownerIsRunning(runningBundleIdentifiers_, entry.ownerBundleIdentifier))
        return std::string("The owning application is running. Quit it before adding this item to the queue.");
    return std::nullopt;
}

// Kept in result order. A tick on an entry that became blocked stays in the set but is neither
// counted nor queued.
std::vector<CleanupDiscoveryEntry> CleanupDiscoveryState::selectedEntries() const {
    std::vector<CleanupDiscoveryEntry> out;
    for (const auto& entry : result_.entries)
        if (selectedIDs_.count(entry.id()) && !blockedReason(entry)) out.push_back(entry);
    return out;
}

std::int64_t CleanupDiscoveryState::totalBytes() const { return saturatingSum(result_.entries); }

std::int64_t CleanupDiscoveryState::selectedBytes() const { return saturatingSum(selectedEntries()); }

// --- selection and queueing -------------------------------------------------------------------

void CleanupDiscoveryState::toggle(const std::string& id) {
    // While a scan runs, nothing is toggled. An unknown or blocked id is ignored, so blocked
    // entries can never be ticked.
    if (isLoading()) return;
    auto entry = std::find_if(result_.entries.begin(), result_.entries.end(),
                              [&](const CleanupDiscoveryEntry& e) { return e.id() == id; });
    if (entry == result_.entries.end() || blockedReason(*entry)) return;
    DiscoveryIDSet next = selectedIDs_;
    // erase returns 0 when the id was not ticked, and then it is inserted, so each call flips the
    // tick.
    if (!next.erase(id)) next.insert(id);
    setSelectedIDs(next);
}

// Nothing is queued while a scan runs or while the queue is preparing a review or moving. The
// running set is refreshed first, so an owner started since the last signal blocks its entries
// now. Paths already in the queue are skipped.
void CleanupDiscoveryState::queueSelected(CleanupState& cleanup) {
    if (isLoading() || cleanup.isPreparing() || cleanup.isTrashing()) return;
    refreshRunningApplications();
    std::vector<CleanupDiscoveryEntry> fresh;
    for (auto& entry : selectedEntries())
        if (!cleanup.contains(entry.url)) fresh.push_back(std::move(entry));
    if (fresh.empty()) {
        setStatusMessage(
            std::string("No new items were added. Check the selection and close any running owner applications."));
        return;
    }
    // Only the entries just queued lose their ticks; blocked entries and those that were already
    // queued stay ticked.
    DiscoveryIDSet remaining = selectedIDs_;
    for (const auto& entry : fresh) {
        cleanup.add(discoveredCandidate(entry));
        remaining.erase(entry.id());
    }
    setSelectedIDs(remaining);
    const std::size_t n = fresh.size();
    setStatusMessage("Added " + std::to_string(n) + (n == 1 ? " item" : " items") +
                     " to the cleanup queue. Review the exact selection before moving anything to Trash.");
}

}  // namespace morvo
