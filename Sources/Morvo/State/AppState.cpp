/*
 * Holds the shell's state and turns user operations into background tasks whose results are
 * applied back on the GUI thread. The constructor wraps the desktop service so that refused
 * hand-overs become notices. It builds the inventory, trash, cleanup and cache-discovery objects
 * from the same services. It starts from a one-node snapshot of the home folder. Scans and
 * searches each carry a fresh Uuid revision, and category totals carry a snapshot generation; a
 * result whose revision or generation no longer matches is dropped, so cancelling or starting over
 * only has to replace it. Every setter marks changes_ with the kind of change it belongs to.
 */
#include "Morvo/State/AppState.h"

#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/FolderPanel.h"
#include "Morvo/Platform/Pasteboard.h"
#include "Morvo/State/CleanupCandidates.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"
#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/PropertyList.h"
#include "MorvoCore/Platform/Text.h"
#include "MorvoCore/TrashService.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

namespace morvo {

namespace {

// The cancelled notice is set both by cancelScan and by a scan whose task ends with a cancellation
// error; either way the previous snapshot stays.
constexpr const char* cancelledNotice = "Scan cancelled. Your previous results are still here.";
constexpr const char* movedRootIssue = "This scanned folder was moved to Trash. Choose another folder to continue.";
constexpr const char* movedRootNotice = "The scanned folder was moved to Trash. Choose another folder to continue.";
// ReportingDesktop compares opened URLs against this exact string, and openPrivacySettings parses
// it.
constexpr const char* privacySettingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
// Upper bound, in bytes, for an app bundle's Info.plist: a larger file is not read when looking up
// the bundle identifier.
constexpr std::int64_t infoPlistSizeLimit = 1999999;

// Whether a move of `moved` touches the folder at `scanned`: the same path, inside it, or around it.
bool touches(const std::string& moved, const std::string& scanned) {
    // Example: with a scanned folder of /home/a/Music, a moved /home/a/Music/x.mp3 is below it and
    // a moved /home/a is around it, so both touch it.
    return moved == scanned || path::isBelow(moved, scanned) || path::isBelow(scanned, moved);
}

bool touchesAny(const std::vector<Url>& moved, const std::string& scanned) {
    return std::any_of(moved.begin(), moved.end(), [&](const Url& url) { return touches(url.path, scanned); });
}

// Any PosixError from statPath counts as absent, not only a missing file, so refreshAfterCleanup
// treats an unreadable root as gone.
bool existsAt(const std::string& path) {
    try {
        statPath(path);
        return true;
    } catch (const PosixError&) {
        return false;
    }
}

// Every hand-over to the desktop goes through this wrapper, so that one the desktop cannot take
// is said in the window's status line (the notice) instead of passing in silence. `begin` is
// called as each hand-over starts and gives what says its failure when the answer comes.
class ReportingDesktop : public Desktop {
public:
    using Reporter = std::function<void(std::string failure)>;

    // `begin` is called once per hand-over while relay builds the answer, before the inner desktop
    // is asked, so what it captures describes the moment the hand-over started.
    ReportingDesktop(std::shared_ptr<Desktop> inner, std::function<Reporter()> begin)
        : inner_(std::move(inner)), begin_(std::move(begin)) {}

    void reveal(const std::vector<Url>& urls, Answer answer) override {
        inner_->reveal(urls, relay("No file manager on this desktop could show the item.", std::move(answer)));
    }
    void open(const Url& url, Answer answer) override {
        // The privacy settings page is the Mac's; where nothing opens it, the button does nothing.
        std::string failure =
            url.scheme == "mailto" ? "No email app is set up on this desktop. You can write to " + url.path + "."
            : url.absoluteString() == privacySettingsURL ? ""
                                                         : "No app on this desktop opens " + url.absoluteString() + ".";
        // An empty failure (the privacy settings page) is still logged on refusal but never
        // reaches the notice.
        inner_->open(url, relay(std::move(failure), std::move(answer)));
    }
    void revealInTrash(const Url& trashedItem, Answer answer) override {
        inner_->revealInTrash(trashedItem,
                              relay("No file manager on this desktop could show the Trash.", std::move(answer)));
    }

private:
    // On refusal the wrapper logs, and it reports a non-empty failure through the Reporter made by
    // begin_; in every case it passes the outcome on to the caller's answer, if there is one.
    Answer relay(std::string failure, Answer answer) {
        return [report = begin_ ? begin_() : Reporter(), failure = std::move(failure),
                answer = std::move(answer)](bool taken) {
            if (!taken) qCWarning(logState, "The desktop did not take a hand-over: %s", failure.c_str());
            if (!taken && report && !failure.empty()) report(failure);
            if (answer) answer(taken);
        };
    }
    std::shared_ptr<Desktop> inner_;
    std::function<Reporter()> begin_;
};

// Copies the per-node facts that a DiskSnapshotBuilder needs, so a replacement root keeps the old
// root's kind, date and category.
NodeFacts factsOf(const DiskNode& node) {
    NodeFacts facts;
    facts.isDirectory = node.isDirectory;
    facts.isSymbolicLink = node.isSymbolicLink;
    facts.logicalSize = node.logicalSize;
    facts.allocatedSize = node.allocatedSize;
    facts.fileCount = node.fileCount;
    facts.modificationDate = node.modificationDate;
    facts.category = node.category;
    return facts;
}

}  // namespace

// The home directory must pass requireHomeDirectory first; it is then normalised, so every later
// comparison and join against it uses one spelling.
AppState::AppState(AppServices services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    requireHomeDirectory(services_.homeDirectory);
    services_.homeDirectory = path::normalize(services_.homeDirectory);
    // An empty scan function gets the real scanner with scanNodeLimit and scanIssueLimit.
    if (!services_.scan) {
        services_.scan = [](const Url& url, const DiskScanner::ProgressHandler& progress, std::stop_token stop) {
            return DiskScanner(scanNodeLimit, scanIssueLimit).scan(url, progress, stop);
        };
    }
    const std::string& home = services_.homeDirectory;
    QPointer<AppState> reportTo(this);
    // The desktop is wrapped before cleanup_ receives services_.desktop, so cleanup's hand-overs
    // are reported too. The wrapper holds only a QPointer, so after this object is destroyed begin
    // gives an empty Reporter and nothing is said.
    services_.desktop = std::make_shared<ReportingDesktop>(services_.desktop.shared(), [reportTo]() {
        ReportingDesktop::Reporter report;
        if (!reportTo) return report;
        // Each hand-over takes the next serial and remembers the notice serial and scan revision
        // at its start. Example: hand-over 3 starts, then hand-over 4; when 3 is refused,
        // handOverSerial_ is 4 and its failure is dropped.
        const std::uint64_t handOver = ++reportTo->handOverSerial_;
        const std::uint64_t said = reportTo->noticeSerial_;
        const Uuid scan = reportTo->scanRevision_;
        report = [reportTo, handOver, said, scan](std::string failure) {
            // A newer hand-over answers for itself, and a notice said meanwhile is newer news; so
            // is a scan started meanwhile, which cleared the status line for itself.
            if (!reportTo || reportTo->handOverSerial_ != handOver) return;
            // Only a notice still showing blocks the report: a notice set and cleared since leaves
            // noticeSerial_ changed but notice_ empty, so the failure is still shown.
            if (reportTo->notice_ && reportTo->noticeSerial_ != said) return;
            if (reportTo->scanRevision_ != scan) return;
            reportTo->setNotice(std::move(failure));
        };
        return report;
    });

    scanRevision_ = Uuid::make();
    searchRevision_ = Uuid::make();
    // Single-shot and restarted by every scheduleSearch, so a burst of filter changes runs one
    // search searchDebounceMilliseconds after the last change.
    searchTimer_.setSingleShot(true);
    searchTimer_.setTimerType(Qt::PreciseTimer);  // monotonic, and no coarse slack on 140 ms
    searchTimer_.setInterval(searchDebounceMilliseconds);
    connect(&searchTimer_, &QTimer::timeout, this, &AppState::runPendingSearch);

    // Inventory and cache discovery get the same running-applications service and home folder; in
    // this file they are loaded from rescan and refreshAfterCleanup.
    inventory_ = std::make_unique<InventoryState>(InventoryStateServices{
        .runningApplications = services_.runningApplications,
        .homeDirectory = home,
        .applicationRoots = services_.applicationRoots,
        .userLibrary = std::nullopt,
        .scan = {},
        .folderPanel = services_.folderPanel,
    });

    // The trash service is shared with cleanup_, and its policy is rooted at the home folder.
    TrashPolicy policy({}, 100000, 900.0, Url::file(home, true));
    trashService_ = std::make_shared<TrashService>(policy, services_.trashMover.shared());

    cleanup_ = std::make_unique<CleanupState>(trashService_, CleanupStateServices{
                                                                 .runningApplications = services_.runningApplications,
                                                                 .homeDirectory = home,
                                                                 .desktop = services_.desktop,
                                                                 .appLocation = services_.appLocation,
                                                             });

    cacheDiscovery_ = std::make_unique<CleanupDiscoveryState>(CleanupDiscoveryStateServices{
        .runningApplications = services_.runningApplications,
        .homeDirectory = home,
        .scan = {},
    });

    // Before any scan, the snapshot is a single directory node for the home folder, so the
    // accessors below and rescan find a root while hasScannedFolder_ is still false.
    NodeFacts rootFacts;
    rootFacts.isDirectory = true;
    const Date now = std::chrono::system_clock::now();
    snapshot_ = makeSingleNodeSnapshot(home, std::string(path::lastComponent(home)), rootFacts, now,
                                       std::chrono::system_clock::now(), {}, false);
    // updateCategoryTotals compares against this generation to drop totals computed for an older
    // snapshot.
    ++snapshotGeneration_;
    mapRootID_ = home;

    // Both start background work on the placeholder: the totals task now, and the first search
    // after the debounce.
    updateCategoryTotals();
    scheduleSearch();

    QPointer<AppState> self(this);
    // Cleanup reports the files it moved; the QPointer check drops calls after destruction, and
    // the destructor also clears the callback.
    cleanup_->setDidMoveFiles([self](const std::vector<Url>& moved) {
        if (self) self->refreshAfterCleanup(moved);
    });
}

AppState::~AppState() {
    // Nothing that is still running may apply to this object: the revisions change and the
    // tasks are asked to stop; their results find the object gone and are dropped.
    scanTask_.cancel();
    searchWorker_.cancel();
    searchTimer_.stop();
    if (cleanup_) cleanup_->setDidMoveFiles({});
}

// Assigned without comparison: every new snapshot counts as a change and bumps the generation,
// even one equal to the old.
void AppState::setSnapshot(SnapshotPtr value) {
    snapshot_ = std::move(value);
    ++snapshotGeneration_;
    changes_.mark(StateChange::scan);
}

void AppState::setHasScannedFolder(bool value) {
    assignObserved(changes_, hasScannedFolder_, value, StateChange::scan);
}

void AppState::setSection(AppSection value) { assignObserved(changes_, section_, value, StateChange::navigation); }

void AppState::setMapRootID(const std::string& value) {
    assignObserved(changes_, mapRootID_, value, StateChange::navigation);
}

void AppState::setSelectedID(const std::optional<std::string>& value) {
    assignObserved(changes_, selectedID_, value, StateChange::navigation);
}

void AppState::setQuery(const std::string& value) {
    assignObserved(changes_, query_, value, StateChange::search);
    scheduleSearch();
}

void AppState::setCategory(std::optional<FileCategory> value) {
    assignObserved(changes_, category_, value, StateChange::search);
    scheduleSearch();
}

void AppState::setMinimumSize(std::int64_t value) {
    assignObserved(changes_, minimumSize_, value, StateChange::search);
    scheduleSearch();
}

void AppState::setSort(FileSort value) {
    assignObserved(changes_, sort_, value, StateChange::search);
    scheduleSearch();
}

void AppState::setFiles(std::vector<DiskNode> value) {
    // Compared by value with the current list; an equal result keeps the shared list and marks
    // nothing.
    if (value == *files_) return;
    files_ = std::make_shared<const std::vector<DiskNode>>(std::move(value));
    changes_.mark(StateChange::search);
}

void AppState::setOverviewFiles(std::vector<DiskNode> value) {
    assignObserved(changes_, overviewFiles_, std::move(value), StateChange::search);
}

void AppState::setMatchingCount(std::int64_t value) {
    assignObserved(changes_, matchingCount_, value, StateChange::search);
}

void AppState::setMatchingBytes(std::int64_t value) {
    assignObserved(changes_, matchingBytes_, value, StateChange::search);
}

void AppState::setIsSearching(bool value) { assignObserved(changes_, isSearching_, value, StateChange::search); }

void AppState::setIsScanning(bool value) { assignObserved(changes_, isScanning_, value, StateChange::scan); }

// Always marked, even when equal, so each progress report reaches the observers.
void AppState::setProgress(std::optional<ScanProgress> value) {
    progress_ = std::move(value);
    changes_.mark(StateChange::scan);
}

void AppState::setScanURL(std::optional<Url> value) {
    assignObserved(changes_, scanURL_, std::move(value), StateChange::scan);
}

void AppState::setErrorMessage(const std::optional<std::string>& value) {
    assignObserved(changes_, errorMessage_, value, StateChange::scan);
}

// Only setting a notice advances the serial, and clearing one does not; the hand-over reporter
// relies on this to tell whether a notice was said after its hand-over started.
void AppState::setNotice(const std::optional<std::string>& value) {
    if (value) ++noticeSerial_;
    assignObserved(changes_, notice_, value, StateChange::notice);
}

void AppState::setSheet(std::optional<AppSheet> value) {
    assignObserved(changes_, sheet_, value, StateChange::navigation);
}

void AppState::setCategoryTotals(CategoryTotalsMap value) {
    assignObserved(changes_, categoryTotals_, std::move(value), StateChange::scan);
}

// Refused while cleanup is trashing. The old task is cancelled and a new revision is taken before
// anything else, so a late result or progress report of the old scan no longer matches and is
// dropped. The status line, error and progress are cleared for the new scan.
void AppState::startScan(const Url& url, bool preservingSection) {
    if (cleanup_->isTrashing()) return;
    scanTask_.cancel();
    const Uuid revision = Uuid::make();
    scanRevision_ = revision;
    setIsScanning(true);
    setScanURL(url);
    setProgress(std::nullopt);
    setErrorMessage(std::nullopt);
    setNotice(std::nullopt);
    qCDebug(logState, "scan: %s", url.path.c_str());

    QPointer<QObject> guard(this);
    AppServices::ScanFunction scan = services_.scan;
    // Each report becomes one small task on the GUI thread; a report whose scan is no longer the
    // current one is dropped there.
    DiskScanner::ProgressHandler report = [guard, revision](const ScanProgress& progress) {
        postToGuiThread(guard, [guard, revision, progress] {
            auto* state = static_cast<AppState*>(guard.data());
            if (state->scanRevision_ == revision) state->setProgress(progress);
        });
    };
    // The worker only calls the scan function; the result is applied on the GUI thread by
    // applyScanResult with this scan's revision.
    scanTask_ = runTask<SnapshotPtr>(
        this, TaskPriority::userInitiated,
        [scan, url, report](std::stop_token stop) { return scan(url, report, stop); },
        [this, revision, preservingSection](TaskResult<SnapshotPtr> result) {
            applyScanResult(revision, preservingSection, std::move(result));
        });
}

void AppState::applyScanResult(const Uuid& revision, bool preservingSection, TaskResult<SnapshotPtr> result) {
    // A result from a scan that was replaced or cancelled is dropped whole, whether it failed or
    // not.
    if (scanRevision_ != revision) return;
    if (result.error) {
        setIsScanning(false);
        // A cancellation reported by the task itself also shows the cancelled notice and keeps the
        // previous snapshot; any other error goes to errorMessage.
        if (isCancellationError(result.error)) {
            setNotice(std::string(cancelledNotice));
        } else {
            qCWarning(logState, "A scan failed: %s", errorDescription(result.error).c_str());
            setErrorMessage(errorDescription(result.error));
        }
        return;
    }
    if (scanTask_.isCancelled() || !result.value || !*result.value) return;

    SnapshotPtr snapshot = std::move(*result.value);
    qCDebug(logState, "scan: finished, %zu nodes, %zu notes%s", snapshot->nodeCount(), snapshot->issues.size(),
            snapshot->isPartial ? ", partial" : "");
    // The first child of the new root becomes the selection; a root with no children selects
    // nothing.
    const auto rootChildren = snapshot->children(DiskSnapshot::rootIndex);
    std::optional<std::string> firstChild;
    if (!rootChildren.empty()) firstChild = snapshot->path(rootChildren.front());
    // The snapshot is set before derived results are cleared and navigation and filters are reset.
    // Each filter reset calls scheduleSearch, and the final call restarts it, so one search runs
    // against the new snapshot after the debounce.
    setSnapshot(snapshot);
    setHasScannedFolder(true);
    clearDerivedResults();
    setMapRootID(snapshot->rootID());
    setSelectedID(firstChild);
    setIsScanning(false);
    setQuery("");
    setCategory(std::nullopt);
    setMinimumSize(0);
    // A rescan from the overview or large files keeps the section; a newly chosen folder returns
    // to the overview.
    if (!preservingSection) setSection(AppSection::overview);
    updateCategoryTotals();
    scheduleSearch();
}

// Replacing the revision first drops any result or progress report already queued for the GUI
// thread; the previous snapshot is kept.
void AppState::cancelScan() {
    scanRevision_ = Uuid::make();
    scanTask_.cancel();
    setIsScanning(false);
    setProgress(std::nullopt);
    setNotice(std::string(cancelledNotice));
}

// Refused while trashing, like startScan. The panel opens at the home folder, allows one folder
// and shows hidden files.
void AppState::chooseFolder() {
    if (cleanup_->isTrashing()) return;
    FolderPanelOptions options;
    options.title = "Choose a folder or disk to scan";
    options.prompt = "Scan folder";
    options.message =
        "Scanning reads file names and sizes. Cleanup is a separate action that always requires your review.";
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.showsHiddenFiles = true;
    options.directory = Url::file(services_.homeDirectory, true);
    QPointer<AppState> self(this);
    services_.folderPanel->begin(options, [self](std::optional<Url> chosen) {
        if (!chosen || !self) return;
        // The scan starts from the event loop, not from inside the panel's completion.
        QMetaObject::invokeMethod(
            self.data(),
            [self, url = *chosen] {
                if (self) self->startScan(url, false);
            },
            Qt::QueuedConnection);
    });
}

// Each section reloads its own data. The map sections rescan the current root and keep the
// section. Cleanup has nothing to reload. Applications and leftovers share one inventory load.
void AppState::rescan() {
    switch (section_) {
    case AppSection::overview:
    case AppSection::largeFiles:
        // Before any scan, this rescans the home-folder placeholder.
        startScan(snapshot_->nodeWithoutChildren(DiskSnapshot::rootIndex).url, true);
        break;
    case AppSection::cleanup:
        break;
    case AppSection::caches:
        cacheDiscovery_->load();
        break;
    case AppSection::applications:
    case AppSection::leftovers:
        inventory_->load();
        break;
    }
}

// Called after cleanup moves files. Inventories that have already loaded reload. Then the scan is
// redone, left alone, or replaced by an empty root, depending on whether the move touched the
// scanned folder.
void AppState::refreshAfterCleanup(const std::vector<Url>& movedURLs) {
    if (inventory_->hasLoaded()) inventory_->load();
    if (cacheDiscovery_->hasLoaded()) cacheDiscovery_->load();

    const DiskNode root = snapshot_->nodeWithoutChildren(DiskSnapshot::rootIndex);
    const std::string& rootPath = root.url.path;

    // A scan of another folder that is still running will replace the snapshot anyway: leave it
    // alone unless the move touched the folder it is reading.
    if (isScanning_ && scanURL_ && scanURL_->path != rootPath) {
        if (touchesAny(movedURLs, scanURL_->path)) startScan(*scanURL_, true);
        return;
    }

    // Before any scan the placeholder is left as it is, and a move that touches neither the root
    // nor anything inside or around it needs nothing.
    if (!hasScannedFolder_) return;
    if (!touchesAny(movedURLs, rootPath)) return;

    // The root still exists, because only something inside it moved, so it is rescanned in place
    // and the section is kept. Example: moving /home/a/Music/x from a scan of /home/a/Music lands
    // here; moving /home/a/Music itself goes on below.
    if (existsAt(rootPath)) {
        startScan(root.url, true);
        return;
    }

    // The root is gone. The running scan is stopped and superseded, and the snapshot becomes a
    // lone empty root with the old id and name carrying one issue, so the views show the loss
    // instead of the moved tree. The section and hasScannedFolder_ stay as they were.
    scanTask_.cancel();
    scanRevision_ = Uuid::make();
    setIsScanning(false);
    NodeFacts facts = factsOf(root);
    facts.logicalSize = 0;
    facts.allocatedSize = 0;
    facts.fileCount = 0;
    const Date startedAt = std::chrono::system_clock::now();
    DiskSnapshotBuilder builder(root.id, root.name, facts);
    std::vector<ScanIssue> issues{makeScanIssue(rootPath, movedRootIssue)};
    setSnapshot(builder.finish(startedAt, std::chrono::system_clock::now(), std::move(issues), 0, 0, true));
    setMapRootID(root.id);
    setSelectedID(std::nullopt);
    clearDerivedResults();
    scheduleSearch();
    setNotice(std::string(movedRootNotice));
}

// Brings all four filters to their defaults; each setter reschedules, so one search runs after the
// debounce.
void AppState::resetFilters() {
    setQuery("");
    setCategory(std::nullopt);
    setMinimumSize(0);
    setSort(FileSort::size);
}

// Filter and snapshot changes in this file come through here. The pending timer and any running
// search are dropped, and a new revision makes the old search's late result stale. isSearching_ is
// set until a search with this revision applies its result.
void AppState::scheduleSearch() {
    searchTimer_.stop();
    searchWorker_.cancel();
    searchRevision_ = Uuid::make();
    setIsSearching(true);
    searchTimer_.start();
}

// Runs when the timer fires. It copies the snapshot pointer and the filters, so the worker reads
// no member that the GUI thread may change meanwhile.
void AppState::runPendingSearch() {
    const Uuid revision = searchRevision_;
    SnapshotPtr snapshot = snapshot_;
    std::string query = query_;
    std::optional<FileCategory> category = category_;
    std::int64_t minimumSize = minimumSize_;
    FileSort sort = sort_;
    searchWorker_ = runTask<FileSearchResult>(
        this, TaskPriority::userInitiated,
        [snapshot, query, category, minimumSize, sort](std::stop_token stop) {
            return DiskSearch::find(*snapshot, query, category, minimumSize, sort, fileListLimit, stop);
        },
        [this, revision](TaskResult<FileSearchResult> result) {
            // A superseded or failed search changes nothing here.
            if (searchRevision_ != revision || !result.value) return;
            setFiles(std::move(result.value->files));
            setMatchingCount(result.value->totalCount);
            setMatchingBytes(result.value->totalBytes);
            setIsSearching(false);
        });
}

// Sums logical sizes per category over nodes that are neither directories nor symbolic links. The
// saturating add holds a sum at its limit instead of wrapping. It also collects the overview's
// largest files with no filters.
void AppState::updateCategoryTotals() {
    SnapshotPtr snapshot = snapshot_;
    const std::uint64_t generation = snapshotGeneration_;
    struct Totals {
        CategoryTotalsMap totals;
        std::vector<DiskNode> top;
    };
    runTask<Totals>(
        this, TaskPriority::utility,
        [snapshot](std::stop_token) {
            Totals out;
            for (DiskSnapshot::Index i = 0; i < snapshot->nodeCount(); ++i) {
                if (snapshot->isDirectory(i) || snapshot->isSymbolicLink(i)) continue;
                std::int64_t& sum = out.totals[snapshot->category(i)];
                sum = saturatingAdd(sum, snapshot->logicalSize(i));
            }
            out.top = DiskSearch::find(*snapshot, "", std::nullopt, 0, FileSort::size, overviewFileLimit).files;
            return out;
        },
        [this, generation](TaskResult<Totals> result) {
            // Guarded by the snapshot generation, not a revision: the task is not kept or
            // cancelled, so a result for any older snapshot is simply ignored.
            if (snapshotGeneration_ != generation || !result.value) return;
            setCategoryTotals(std::move(result.value->totals));
            setOverviewFiles(std::move(result.value->top));
        });
}

// Emptied together so that no view shows the old snapshot's files or totals beside the new
// snapshot while they are recomputed.
void AppState::clearDerivedResults() {
    setFiles({});
    setOverviewFiles({});
    setCategoryTotals({});
    setMatchingCount(0);
    setMatchingBytes(0);
}

std::optional<DiskNode> AppState::selectedNode() const {
    if (auto index = selectedIndex()) return snapshot_->node(*index);
    return std::nullopt;
}

DiskNode AppState::mapRoot() const { return snapshot_->node(mapRootIndex()); }

std::vector<DiskNode> AppState::breadcrumbs() const {
    std::vector<DiskNode> chain;
    for (DiskSnapshot::Index i : breadcrumbIndexes()) chain.push_back(snapshot_->node(i));
    return chain;
}

// An id that is not in the current snapshot gives no selection.
std::optional<DiskSnapshot::Index> AppState::selectedIndex() const {
    if (!selectedID_) return std::nullopt;
    return snapshot_->indexOf(*selectedID_);
}

// A map root id missing from the current snapshot falls back to the snapshot's root.
DiskSnapshot::Index AppState::mapRootIndex() const {
    return snapshot_->indexOf(mapRootID_).value_or(DiskSnapshot::rootIndex);
}

// Walks parents upward from the map root, collecting at most breadcrumbLimit nodes, then reverses
// the chain so it reads root first. Example: root R, child D and grandchild G as the map root give
// [R, D, G]. A deeper chain loses its topmost nodes.
std::vector<DiskSnapshot::Index> AppState::breadcrumbIndexes() const {
    std::vector<DiskSnapshot::Index> chain;
    std::optional<DiskSnapshot::Index> current = mapRootIndex();
    while (current && static_cast<int>(chain.size()) < breadcrumbLimit) {
        chain.push_back(*current);
        current = snapshot_->parent(*current);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Unknown ids are ignored. Any node becomes the selection; a directory also becomes the map root
// and switches to the overview.
void AppState::navigate(const std::string& id) {
    const std::optional<DiskSnapshot::Index> index = snapshot_->indexOf(id);
    if (!index) return;
    setSelectedID(id);
    if (snapshot_->isDirectory(*index)) {
        setMapRootID(id);
        setSection(AppSection::overview);
    }
}

void AppState::showFiles(std::optional<FileCategory> category) {
    setCategory(category);
    setSection(AppSection::largeFiles);
}

void AppState::copyPath(const DiskNode& node) {
    services_.pasteboard->clearContents();
    services_.pasteboard->setString(node.url.path);
}

void AppState::queueForCleanup(const DiskNode& node) {
    cleanup_->add(scannedCandidate(node, applicationIdentifierForCleanup(node)));
}

// Gives a bundle identifier only for a real directory with an .app extension (compared
// case-insensitively) outside the user's and the system Library folders, read from its
// Contents/Info.plist. Any failure to stat or read the plist gives none.
std::optional<std::string> AppState::applicationIdentifierForCleanup(const DiskNode& node) const {
    if (!node.isDirectory || node.isSymbolicLink) return std::nullopt;
    if (text::lowercase(node.url.pathExtension()) != "app") return std::nullopt;

    const std::string lowered = text::lowercase(node.url.path);
    // Both sides are lowercased before the containment test, so /Library/X.app and /library/x.app
    // are excluded alike.
    const std::string roots[] = {text::lowercase(path::join(services_.homeDirectory, "Library")), "/library",
                                 "/system/library"};
    for (const std::string& root : roots)
        if (path::isWithin(lowered, root)) return std::nullopt;

    const std::string infoPlist = path::join(path::join(node.url.path, "Contents"), "Info.plist");
    try {
        FileMetadata metadata = statPath(infoPlist);
        // Checked before reading, so a non-regular or oversized plist is never parsed; the read is
        // also capped at the same limit.
        if (!metadata.isRegular() || metadata.size > infoPlistSizeLimit) return std::nullopt;
        PropertyListStrings info = readPropertyListStrings(infoPlist, infoPlistSizeLimit);
        std::optional<std::string> identifier = info.string("CFBundleIdentifier");
        if (!identifier || identifier->empty()) return std::nullopt;
        return identifier;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Goes through the reporting desktop, which stays silent when nothing opens this page; a URL that
// parses without a scheme does nothing.
void AppState::openPrivacySettings() {
    Url url = Url::parse(privacySettingsURL);
    if (url.scheme.empty()) return;
    services_.desktop->open(url);
}

}  // namespace morvo
