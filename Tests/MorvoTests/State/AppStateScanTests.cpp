// Scan life cycle of the application state: start, progress, result, failure, cancellation,
// superseded scans, folder choice, rescan and the refresh after items went to the Trash.

#include "Morvo/Platform/TaskRunner.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/AppStateTestSupport.h"
#include "Support/ChangeLog.h"
#include "Support/StallingMount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace morvo::appstatetest {
namespace {

// Each test gets a fresh home tree whose scanned folder holds three files, one at its top and two
// under a, plus its own fake services.
class AppStateScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<FixtureTree>();
        scanned = home->path("scanned");
        writeFile(scanned / "b.txt", 300);
        writeFile(scanned / "a/c.mp4", 500);
        writeFile(scanned / "a/d.zip", 200);
    }

    // An empty scan function is passed on as it is; tests pass one to hold or replace the scan.
    std::unique_ptr<AppState> makeState(AppServices::ScanFunction scan = {}) {
        return std::make_unique<AppState>(services.make(home->root(), std::move(scan)));
    }

    // Starts a scan and waits for it with settle; preservingSection defaults to false, so the
    // section is not kept.
    bool scanAndWait(AppState& state, const fs::path& folder, bool preservingSection = false) {
        state.startScan(Url::file(folder.string(), true), preservingSection);
        return settle(state);
    }

    TestServices services;
    std::unique_ptr<FixtureTree> home;
    fs::path scanned;
};

// Before any scan the snapshot is a one-node placeholder for the home folder, which is also the
// map root.
TEST_F(AppStateScanTest, ConstructionShowsThePlaceholderOfTheHomeFolder) {
    auto state = makeState();
    const DiskNode root = state->snapshot()->root();
    EXPECT_EQ(root.id, home->root());
    EXPECT_TRUE(root.isDirectory);
    EXPECT_EQ(state->snapshot()->nodeCount(), 1u);
    EXPECT_EQ(state->mapRootID(), home->root());
    EXPECT_EQ(state->mapRoot().id, home->root());
    EXPECT_FALSE(state->hasScannedFolder());
    EXPECT_EQ(state->section(), AppSection::overview);
    EXPECT_TRUE(state->isSearching());  // construction schedules the first search

    // The first search runs on that single node and finds no files and no category totals.
    ASSERT_TRUE(settle(*state));
    EXPECT_TRUE(state->files().empty());
    EXPECT_EQ(state->matchingCount(), 0);
    EXPECT_TRUE(state->categoryTotals().empty());
}

TEST_F(AppStateScanTest, SuccessfulScanPublishesSnapshotAndResetsFilters) {
    auto state = makeState();
    // The section and each filter are changed first so that the scan's reset of them shows; the
    // sort is set too, to show that it is kept.
    state->setSection(AppSection::cleanup);
    state->setQuery("zzz");
    state->setCategory(FileCategory::media);
    state->setMinimumSize(10);
    state->setSort(FileSort::name);
    // Both watches record the value at each scan notification, giving the sequence the scan went
    // through.
    testing::ChangeWatch<std::optional<ScanProgress>> progress(*state, StateChange::scan,
                                                               [&] { return state->progress(); });
    testing::ChangeWatch<bool> scanning(*state, StateChange::scan, [&] { return state->isScanning(); });

    state->startScan(Url::file(scanned.string(), true), false);
    // Scanning turns on and the scan URL is set inside startScan, before any progress arrives.
    EXPECT_TRUE(state->isScanning());
    ASSERT_TRUE(state->scanURL());
    EXPECT_EQ(state->scanURL()->path, scanned.string());
    EXPECT_FALSE(state->progress());
    ASSERT_TRUE(settle(*state));
    settleViews();

    EXPECT_TRUE(state->hasScannedFolder());
    EXPECT_EQ(state->snapshot()->rootID(), scanned.string());
    EXPECT_EQ(state->mapRootID(), scanned.string());
    // The first child in the scanner's order becomes the selection.
    EXPECT_EQ(state->selectedID(), state->snapshot()->root().children.front());
    EXPECT_EQ(state->section(), AppSection::overview);
    EXPECT_EQ(state->query(), "");
    EXPECT_EQ(state->category(), std::nullopt);
    EXPECT_EQ(state->minimumSize(), 0);
    EXPECT_EQ(state->sort(), FileSort::name);                    // the order is kept
    EXPECT_EQ(scanning.seen, (std::vector<bool>{true, false}));  // on, then off
    // Progress arrived and keeps the last report after the scan.
    EXPECT_FALSE(progress.seen.empty());
    ASSERT_TRUE(state->progress());
    // The last report counts the three files from SetUp, and the search with cleared filters
    // matches all three.
    EXPECT_EQ(state->progress()->fileCount, 3);
    EXPECT_EQ(state->matchingCount(), 3);
}

TEST_F(AppStateScanTest, PreservingTheSectionAndEmptyRoot) {
    auto state = makeState();
    // An empty folder has no children, so nothing is selected, and passing true keeps Large files
    // as the section.
    fs::create_directories(home->path("empty"));
    state->setSection(AppSection::largeFiles);
    ASSERT_TRUE(scanAndWait(*state, home->path("empty"), true));
    EXPECT_EQ(state->section(), AppSection::largeFiles);
    EXPECT_EQ(state->selectedID(), std::nullopt);
}

TEST_F(AppStateScanTest, FailuresBecomeTheAlertMessageAndKeepPreviousResults) {
    auto state = makeState();
    ASSERT_TRUE(scanAndWait(*state, scanned));
    const SnapshotPtr before = state->snapshot();

    struct Case {
        Url url;
        std::string message;
    };
    // A missing folder fails with the system's error text; a URL that is not a file URL is refused
    // with a fixed message.
    const Case cases[] = {
        {Url::file(home->root() + "/missing", true), "No such file or directory"},
        {Url::parse("https://example.com/folder"), "Choose a folder or volume on this Mac."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.absoluteString());
        state->startScan(c.url, false);
        ASSERT_TRUE(waitFor([&] { return !state->isScanning(); }));
        // Each failure ends the scan, leaves no notice and keeps the earlier snapshot, compared by
        // pointer.
        EXPECT_EQ(state->errorMessage(), c.message);
        EXPECT_EQ(state->notice(), std::nullopt);
        EXPECT_EQ(state->snapshot(), before);
        EXPECT_TRUE(state->hasScannedFolder());
    }

    // A new scan clears the message at once.
    state->startScan(Url::file(scanned.string(), true), false);
    // The message is cleared inside startScan, before the new scan has done anything.
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    ASSERT_TRUE(settle(*state));
}

TEST_F(AppStateScanTest, CancelKeepsResultsAndDropsTheLateOutcome) {
    auto gate = std::make_shared<GatedScan>(scanned.string());
    auto state = makeState(gate->function());
    state->startScan(Url::file(scanned.string(), true), false);
    // Progress equal to gate->early shows that the gated scan has started and is being held.
    ASSERT_TRUE(waitFor([&] { return state->progress() == gate->early; }));
    const SnapshotPtr before = state->snapshot();

    // cancelScan ends the scan for the state at once: not scanning, no progress and the notice
    // set, while the gated task is still held.
    state->cancelScan();
    EXPECT_FALSE(state->isScanning());
    EXPECT_EQ(state->progress(), std::nullopt);
    EXPECT_EQ(state->notice(), "Scan cancelled. Your previous results are still here.");

    testing::ChangeLog log(*state);
    // Only now is the cancelled task let go; its late progress and result must post no scan
    // change.
    gate->release();
    gate->waitUntilFinished();
    QTest::qWait(50);  // let the late report and result reach the event loop
    EXPECT_EQ(log.count(StateChange::scan), 0);
    EXPECT_EQ(state->snapshot(), before);
    // The cancelled scan was the first one, so there is still no scanned folder, only the
    // placeholder.
    EXPECT_FALSE(state->hasScannedFolder());
    EXPECT_FALSE(state->isScanning());
}

// Stop while a folder of the scan never answers: the status says so at once, the scan's task
// returns (its pool thread is free again), and the next scan runs to its end.
TEST_F(AppStateScanTest, StopWhileAFolderDoesNotAnswerEndsTheScanTask) {
    using Stall = testing::StallingMount::Stall;
    // source holds a folder dead with one file and a file live; it is mounted at stuck so that
    // reads of chosen paths can be made to stall.
    writeFile(home->path("source/dead/file"), 10);
    writeFile(home->path("source/live"), 10);
    const fs::path stuck = home->path("stuck");
    fs::create_directories(stuck);
    std::string whyNot;
    auto mount = testing::StallingMount::start(home->path("source"), stuck.string(), whyNot);
    // Where the mount cannot be made, the test is skipped with the reason that start() gave.
    if (!mount) GTEST_SKIP() << whyNot;
    // Listing /dead stalls, so the scan blocks inside that folder.
    mount->stall(Stall::listing, "/dead");
    auto state = makeState();
    state->startScan(Url::file(stuck.string(), true), false);
    // The cancel comes only once the scan is known to be blocked there.
    ASSERT_TRUE(mount->waitUntilStalled(Stall::listing, "/dead"));

    state->cancelScan();
    EXPECT_FALSE(state->isScanning());
    EXPECT_EQ(state->notice(), "Scan cancelled. Your previous results are still here.");
    // The user-initiated pool finishes within 5 s only if the scan's task returned while the
    // folder still does not answer.
    const bool returned = taskPool(TaskPriority::userInitiated).waitForDone(5000);
    if (!returned) mount->releaseAll();  // so that the test can end
    EXPECT_TRUE(returned) << "the scan's task still waits for the folder";
    // The task's return did not replace the cancel notice.
    EXPECT_EQ(state->notice(), "Scan cancelled. Your previous results are still here.");

    // A later scan of another folder runs to its end and counts its three files.
    ASSERT_TRUE(scanAndWait(*state, scanned));
    EXPECT_EQ(state->snapshot()->rootID(), scanned.string());
    EXPECT_EQ(state->snapshot()->root().fileCount, 3);
}

// Cancel with nothing running still sets the notice and leaves progress empty.
TEST_F(AppStateScanTest, CancelWithoutAScanStillShowsTheNotice) {
    auto state = makeState();
    state->cancelScan();
    EXPECT_EQ(state->notice(), "Scan cancelled. Your previous results are still here.");
    EXPECT_EQ(state->progress(), std::nullopt);
    EXPECT_FALSE(state->isScanning());
}

TEST_F(AppStateScanTest, SupersededScanAndItsLateProgressAreDropped) {
    fs::path other = home->path("other");
    writeFile(other / "x.pdf", 700);
    auto gate = std::make_shared<GatedScan>(scanned.string());
    auto state = makeState(gate->function());

    state->startScan(Url::file(scanned.string(), true), false);
    ASSERT_TRUE(waitFor([&] { return state->progress() == gate->early; }));
    // The second scan starts while the first is held at its early report and takes its place.
    state->startScan(Url::file(other.string(), true), false);
    ASSERT_TRUE(settle(*state));
    ASSERT_EQ(state->snapshot()->rootID(), other.string());

    // The watches start after the second scan settled, so anything they record would come from the
    // first.
    testing::ChangeWatch<std::optional<ScanProgress>> progress(*state, StateChange::scan,
                                                               [&] { return state->progress(); });
    testing::ChangeWatch<SnapshotPtr> snapshot(*state, StateChange::scan, [&] { return state->snapshot(); });
    // Releasing the first scan must change neither the progress nor the snapshot.
    gate->release();
    gate->waitUntilFinished();
    QTest::qWait(50);
    EXPECT_TRUE(progress.seen.empty());
    EXPECT_TRUE(snapshot.seen.empty());
    EXPECT_EQ(state->snapshot()->rootID(), other.string());
}

TEST_F(AppStateScanTest, ChooseFolderAsksWithThePanelAndScansTheChoice) {
    auto state = makeState();
    // The fake panel records the options of each request, and finish() answers the pending one.
    state->chooseFolder();
    ASSERT_EQ(services.folderPanel->shown.size(), 1u);
    const FolderPanelOptions& options = services.folderPanel->shown.front();
    EXPECT_EQ(options.title, "Choose a folder or disk to scan");
    EXPECT_EQ(options.prompt, "Scan folder");
    EXPECT_EQ(options.message,
              "Scanning reads file names and sizes. Cleanup is a separate action that always requires your review.");
    // The panel asks for one folder, not files, shows hidden files and opens at the home folder.
    EXPECT_FALSE(options.canChooseFiles);
    EXPECT_TRUE(options.canChooseDirectories);
    EXPECT_FALSE(options.allowsMultipleSelection);
    EXPECT_TRUE(options.showsHiddenFiles);
    EXPECT_EQ(options.directory.path, home->root());

    services.folderPanel->finish(std::nullopt);  // cancelled: nothing happens
    QTest::qWait(20);
    EXPECT_FALSE(state->isScanning());

    // A chosen folder is scanned without keeping the section, so Applications gives way to
    // Overview.
    state->setSection(AppSection::applications);
    state->chooseFolder();
    services.folderPanel->finish(Url::file(scanned.string(), true));
    ASSERT_TRUE(waitFor([&] { return state->hasScannedFolder(); }));
    EXPECT_EQ(state->snapshot()->rootID(), scanned.string());
    EXPECT_EQ(state->section(), AppSection::overview);
}

TEST_F(AppStateScanTest, RescanFollowsTheSection) {
    auto state = makeState();
    ASSERT_TRUE(scanAndWait(*state, scanned));

    // In Cleanup, rescan starts no disk scan.
    state->setSection(AppSection::cleanup);
    state->rescan();
    EXPECT_FALSE(state->isScanning());

    // In Large files it rescans the scanned folder and keeps the section.
    state->setSection(AppSection::largeFiles);
    state->rescan();
    EXPECT_TRUE(state->isScanning());
    EXPECT_EQ(state->scanURL()->path, scanned.string());
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->section(), AppSection::largeFiles);

    // In Applications it reloads the application inventory instead of scanning.
    state->setSection(AppSection::applications);
    state->rescan();
    EXPECT_TRUE(state->inventory().isLoading());
    EXPECT_FALSE(state->isScanning());
    ASSERT_TRUE(waitFor([&] { return !state->inventory().isLoading(); }));
}

// The refresh after a move decides from the moved paths whether the scanned folder is affected.
TEST_F(AppStateScanTest, RefreshAfterCleanupRescansOnlyWhenTheScannedFolderIsTouched) {
    // The scanned folder a/b has a sibling a/bc whose path begins with the same characters.
    fs::path scannedB = home->path("a/b");
    writeFile(scannedB / "x/f.txt", 10);
    fs::create_directories(home->path("a/bc"));
    auto state = makeState();
    ASSERT_TRUE(scanAndWait(*state, scannedB));

    const std::string a = home->path("a");
    const std::string b = scannedB.string();
    struct Case {
        std::string moved;
        bool rescans;
    };
    // a/bc and a/b-other/x share b's string prefix but lie outside it, so they do not rescan; a
    // path inside b, b itself and its parent a all touch it and do.
    const Case cases[] = {
        {a + "/bc", false}, {a + "/b-other/x", false}, {b + "/x", true}, {b, true},  // the folder itself, still there
        {a, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        // The test peer calls the state's refresh directly with the list of moved paths.
        AppStateTestPeer::refreshAfterCleanup(*state, {Url::file(c.moved)});
        EXPECT_EQ(state->isScanning(), c.rescans);
        ASSERT_TRUE(settle(*state));
        // Nothing was really moved, so b stays the root whether or not the case rescanned.
        EXPECT_EQ(state->snapshot()->rootID(), b);
    }
}

TEST_F(AppStateScanTest, RefreshWithTheRootScannedCountsEveryPath) {
    // A stand-in scan of "/" keeps the test fast; the path rule is what is under test.
    auto state = makeState([](const Url& url, const DiskScanner::ProgressHandler&, std::stop_token) {
        NodeFacts facts;
        facts.isDirectory = true;
        return makeSingleNodeSnapshot(url.path, "/", facts, {}, {}, {}, false);
    });
    ASSERT_TRUE(scanAndWait(*state, "/"));
    ASSERT_EQ(state->snapshot()->rootID(), "/");
    // With / as the scanned root every absolute path lies inside it, so this move rescans.
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file("/tmp/anything")});
    EXPECT_TRUE(state->isScanning());
    ASSERT_TRUE(settle(*state));
}

TEST_F(AppStateScanTest, RefreshBeforeAnyScanChangesNothing) {
    auto state = makeState();
    ASSERT_TRUE(settle(*state));
    // Before any scan the root is the home placeholder; a move of exactly that path neither
    // rescans nor sets a notice.
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file(home->root())});
    EXPECT_FALSE(state->isScanning());
    EXPECT_EQ(state->notice(), std::nullopt);
}

TEST_F(AppStateScanTest, RefreshReloadsOnlyTheListsThatHadLoaded) {
    auto state = makeState();
    // Only the inventory is loaded beforehand; cache discovery never is.
    state->inventory().load();
    ASSERT_TRUE(waitFor([&] { return state->inventory().hasLoaded() && !state->inventory().isLoading(); }));

    // A move outside the scanned root reloads the loaded inventory, leaves the unloaded cache list
    // idle and starts no scan.
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file(home->root() + "/elsewhere")});
    EXPECT_TRUE(state->inventory().isLoading());
    EXPECT_FALSE(state->cacheDiscovery().isLoading());
    EXPECT_FALSE(state->isScanning());
    ASSERT_TRUE(waitFor([&] { return !state->inventory().isLoading(); }));
}

TEST_F(AppStateScanTest, MovedScannedFolderLeavesAOneNodePartialSnapshot) {
    auto state = makeState();
    ASSERT_TRUE(scanAndWait(*state, scanned));
    // Category totals are awaited first, so their later emptiness comes from the refresh.
    ASSERT_TRUE(waitFor([&] { return !state->categoryTotals().empty(); }));
    const DiskNode oldRoot = state->snapshot()->root();

    fs::remove_all(scanned);  // as the Trash move would have left it
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file(scanned.string(), true)});

    // Unlike the cases where the folder still exists, the missing root is not rescanned: the
    // refresh swaps in a partial one-node snapshot that keeps the old root's id and name, with
    // zero sizes and counts and one issue for the path.
    const SnapshotPtr& snapshot = state->snapshot();
    EXPECT_FALSE(state->isScanning());
    EXPECT_EQ(snapshot->nodeCount(), 1u);
    EXPECT_TRUE(snapshot->isPartial);
    const DiskNode root = snapshot->root();
    EXPECT_EQ(root.id, oldRoot.id);
    EXPECT_EQ(root.name, oldRoot.name);
    EXPECT_TRUE(root.isDirectory);
    EXPECT_EQ(root.logicalSize, 0);
    EXPECT_EQ(root.fileCount, 0);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(snapshot->visitedFileCount, 0);
    EXPECT_EQ(snapshot->skippedLinkCount, 0);
    ASSERT_EQ(snapshot->issues.size(), 1u);
    EXPECT_EQ(snapshot->issues[0].path, scanned.string());
    EXPECT_EQ(snapshot->issues[0].message,
              "This scanned folder was moved to Trash. Choose another folder to continue.");
    EXPECT_EQ(state->notice(), "The scanned folder was moved to Trash. Choose another folder to continue.");
    // The map root stays on the old id while the selection is cleared.
    EXPECT_EQ(state->mapRootID(), root.id);
    EXPECT_EQ(state->selectedID(), std::nullopt);
    EXPECT_TRUE(state->hasScannedFolder());
    EXPECT_TRUE(state->overviewFiles().empty());
    EXPECT_TRUE(state->categoryTotals().empty());
    // The lists built from that snapshot come out empty once the search settles.
    ASSERT_TRUE(settle(*state));
    EXPECT_TRUE(state->files().empty());
    EXPECT_EQ(state->matchingCount(), 0);
    QTest::qWait(30);
    EXPECT_TRUE(state->categoryTotals().empty());  // not recomputed

    // Rescanning in Overview tries that path again and fails with the scanner's error.
    state->rescan();
    ASSERT_TRUE(waitFor([&] { return !state->isScanning(); }));
    EXPECT_EQ(state->errorMessage(), "No such file or directory");
}

// A cleanup that finishes while a scan of another folder runs leaves that scan alone unless a
// moved path touches the folder being scanned.
TEST_F(AppStateScanTest, RefreshLeavesARunningScanOfAnotherFolderAlone) {
    fs::path other = home->path("other");
    writeFile(other / "y.txt", 5);
    // The gate holds only the scan of other; the first scan of scanned runs through and settles.
    auto gate = std::make_shared<GatedScan>(other.string());
    auto state = makeState(gate->function());
    ASSERT_TRUE(scanAndWait(*state, scanned));

    state->startScan(Url::file(other.string(), true), false);
    // hasEntered shows the held scan of other has begun.
    ASSERT_TRUE(waitFor([&] { return gate->hasEntered(); }));
    const SnapshotPtr before = state->snapshot();

    // The old scanned folder went to the Trash: the running scan will replace it anyway.
    fs::remove_all(scanned);
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file(scanned.string(), true)});
    EXPECT_TRUE(state->isScanning());
    EXPECT_EQ(state->scanURL()->path, other.string());
    // The running scan, the current snapshot and the notice are all left as they were.
    EXPECT_EQ(state->snapshot(), before);
    EXPECT_EQ(state->notice(), std::nullopt);

    // A move inside the folder being scanned restarts that scan.
    AppStateTestPeer::refreshAfterCleanup(*state, {Url::file((other / "y.txt").string())});
    EXPECT_TRUE(state->isScanning());
    // Releasing the gate lets the restarted scan of other finish.
    gate->release();
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->snapshot()->rootID(), other.string());
}

TEST_F(AppStateScanTest, MoveThroughTheCleanupQueueRefreshesTheScan) {
    FixtureTree trash;
    // Moves go into a files folder of a separate fixture tree; the mover is set before makeState
    // so that the new state takes it.
    services.mover = std::make_shared<FolderMover>(trash.path("files"));
    auto state = makeState();
    ASSERT_TRUE(scanAndWait(*state, scanned));
    const auto file = state->snapshot()->node((scanned / "b.txt").string());
    ASSERT_TRUE(file);

    // b.txt is the only item queued; the review must be ready and confirmable before the move
    // starts.
    state->queueForCleanup(*file);
    CleanupState& cleanup = state->cleanup();
    ASSERT_EQ(cleanup.queue().size(), 1u);
    cleanup.prepareReview();
    ASSERT_TRUE(waitFor([&] { return cleanup.review().has_value(); }));
    ASSERT_TRUE(cleanup.canConfirm());
    // Watched from here, so its records come only from the refresh that follows the move: on, then
    // off.
    testing::ChangeWatch<bool> scanning(*state, StateChange::scan, [&] { return state->isScanning(); });
    cleanup.confirmTrash();
    // While files move, no scan can start.
    state->startScan(Url::file(scanned.string(), true), true);
    EXPECT_FALSE(state->isScanning());

    // Done once the move has ended, the refresh scan has turned on and off, and scanning is off.
    ASSERT_TRUE(waitFor([&] { return !cleanup.isTrashing() && scanning.seen.size() >= 2 && !state->isScanning(); }));
    ASSERT_EQ(cleanup.results().size(), 1u);
    EXPECT_EQ(cleanup.results()[0].status, CleanupOutcomeStatus::moved);
    // The rescan no longer has the moved file but still has the others.
    EXPECT_FALSE(state->snapshot()->contains((scanned / "b.txt").string()));
    EXPECT_TRUE(state->snapshot()->contains((scanned / "a/c.mp4").string()));
}

// "Stop remaining" ends a move whose check of an item blocks on a disk that stopped answering:
// the window is free for a new scan and a new review at once.
TEST_F(AppStateScanTest, StoppedMoveBlockedOnADeadDiskFreesTheWindow) {
    using morvo::testing::StallingMount;
    const fs::path disk = home->path("disk");
    writeFile(disk / "source/item/a.txt", 100);
    writeFile(disk / "source/keep.txt", 10);
    fs::create_directories(disk / "source/data");
    fs::create_directories(disk / "mount");
    std::string whyNot;
    // source, with item holding a.txt, keep.txt and an empty data folder, is mounted at mount.
    auto mount = StallingMount::start((disk / "source").string(), (disk / "mount").string(), whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    // The home Trash on the disk's volume, so that the Trash rules take its items.
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string oldData = savedData ? savedData : "";
    ::setenv("XDG_DATA_HOME", (disk / "mount/data").c_str(), 1);
    {
        // The state lives in this block, so it is gone before the environment is restored and the
        // mount is removed.
        auto state = makeState();
        ASSERT_TRUE(scanAndWait(*state, disk / "mount"));
        const auto item = state->snapshot()->node((disk / "mount/item").string());
        ASSERT_TRUE(item);
        state->queueForCleanup(*item);
        CleanupState& cleanup = state->cleanup();
        cleanup.prepareReview();
        ASSERT_TRUE(waitFor([&] { return cleanup.review().has_value(); }));
        ASSERT_TRUE(cleanup.canConfirm());

        // The stall is set only after the review, so the review read the item normally and the
        // move's check of it is what blocks.
        mount->stall(StallingMount::Stall::listing, "/item");
        cleanup.confirmTrash();
        // Stop is pressed only once the move is blocked on the item.
        ASSERT_TRUE(mount->waitUntilStalled(StallingMount::Stall::listing, "/item"));
        const auto stopped = std::chrono::steady_clock::now();
        cleanup.cancelOperation();
        const bool ended = waitFor([&] { return !cleanup.isTrashing(); }, 5000);
        // Reports the time from Stop to the end of the move.
        std::printf("Stop remaining to the report: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count());
        if (!ended) mount->releaseAll();  // so that the test can end
        ASSERT_TRUE(ended) << "still moving 5 s after Stop";
        ASSERT_EQ(cleanup.results().size(), 1u);
        // The blocked item is reported as skipped and stays queued, and a new review can be
        // prepared.
        EXPECT_EQ(cleanup.results()[0].status, CleanupOutcomeStatus::skipped);
        EXPECT_EQ(cleanup.results()[0].message, "Cleanup cancelled. This item was not moved.");
        EXPECT_EQ(cleanup.queue().size(), 1u);
        EXPECT_TRUE(cleanup.canPrepare());

        // Another folder scans at once, while the abandoned read still blocks.
        state->startScan(Url::file(scanned.string(), true), false);
        EXPECT_TRUE(state->isScanning());
        ASSERT_TRUE(settle(*state));
        EXPECT_EQ(state->snapshot()->rootID(), scanned.string());
    }
    ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    // The mount is stopped only after the state is gone and XDG_DATA_HOME is restored.
    mount.reset();
}

TEST_F(AppStateScanTest, DestroyingTheStateMidScanIsSafe) {
    auto gate = std::make_shared<GatedScan>(scanned.string());
    auto state = makeState(gate->function());
    state->startScan(Url::file(scanned.string(), true), false);
    ASSERT_TRUE(waitFor([&] { return gate->hasEntered(); }));
    // The state is destroyed while its scan is held; releasing afterwards lets the task finish
    // with no state to report to, and the test passes when nothing crashes.
    state.reset();
    gate->release();
    gate->waitUntilFinished();
    QTest::qWait(50);  // late progress and the result find no state and are dropped
    SUCCEED();
}

}  // namespace
}  // namespace morvo::appstatetest
