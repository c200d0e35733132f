/*
 * Exercises CleanupDiscoveryState across a full scan cycle: loading results, deciding which
 * entries are blocked, filtering and ordering them, totalling sizes, and moving ticked entries
 * into a CleanupState queue. One test uses the real scanner over a fixture home folder. The others
 * go through FakeScanFixture, whose scan function each test replaces with setNext, either before a
 * load or while a worker may still be running. Gated scans, driven by a Gate and by the stop
 * token, check cancellation and that only the newest load is applied. ChangeWatch records what the
 * state published under StateChange::cacheDiscovery.
 */
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Support/ChangeLog.h"
#include "Support/Fakes.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Builds a one-file entry whose title is the last path component. The area defaults to caches, and
// no owner is set unless one is given.
CleanupDiscoveryEntry entry(std::string path, std::int64_t size, CleanupArea area = CleanupArea::caches,
                            std::optional<std::string> owner = std::nullopt) {
    CleanupDiscoveryEntry e;
    e.url = Url::file(path, true);
    e.title = e.url.lastPathComponent();
    e.area = area;
    e.logicalSize = size;
    e.fileCount = 1;
    e.ownerBundleIdentifier = std::move(owner);
    return e;
}

// Wraps entries into a result with no warnings and the given completeness flag.
CleanupDiscoveryResult resultOf(std::vector<CleanupDiscoveryEntry> entries, bool complete = true) {
    return CleanupDiscoveryResult{std::move(entries), {}, complete};
}

// A discovery state over a fake scan that runs what the test sets (copied under a lock, as a
// worker may still be inside the previous one).
struct FakeScanFixture {
    using Next = std::function<CleanupDiscoveryResult(std::stop_token)>;
    // Shared with the state, so tests can change the running applications after it is built.
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::mutex mutex;
    Next nextScan = [](std::stop_token) { return CleanupDiscoveryResult{}; };
    // The scan closure copies nextScan under the mutex and runs it after the lock is released. A
    // scan blocked on a gate therefore never holds the mutex that setNext needs.
    CleanupDiscoveryState state{CleanupDiscoveryStateServices{
        running, "/Users/ann", [this](const Url&, std::int64_t, std::int64_t, std::stop_token stop) {
            Next run;
            {
                std::lock_guard lock(mutex);
                run = nextScan;
            }
            return run(stop);
        }}};

    // Waits for background work before the members are destroyed, because a running scan still
    // reads mutex and nextScan through this.
    ~FakeScanFixture() { (void)waitForBackgroundTasks(); }

    void setNext(Next next) {
        std::lock_guard lock(mutex);
        nextScan = std::move(next);
    }
    // Any failed ASSERT only returns from loadWith; the 5000 ms wait fails the test if loading
    // never ends.
    void loadWith(CleanupDiscoveryResult result) {
        setNext([result](std::stop_token) { return result; });
        state.load();
        ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, 5000));
    }
};

std::vector<std::string> ids(const std::vector<CleanupDiscoveryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id());
    return out;
}

// A CleanupState rooted in a fixture folder, so queueSelected has a real queue to fill.
struct QueueTarget {
    FixtureTree folder;
    CleanupState cleanup{std::make_shared<TrashService>(TrashPolicy({}, 100, 900, Url::file(folder.root(), true)),
                                                        std::make_shared<FolderMover>(folder.path("trash"))),
                         CleanupStateServices{std::make_shared<FakeRunningApplications>(), folder.root(),
                                              std::make_shared<FakeDesktop>(),
                                              std::make_shared<FakeAppLocation>(Url::file("/opt/M.app", true))}};
};

}  // namespace

// The real discovery scanner over a fixture home.
TEST(CleanupDiscoveryState, LoadsTheHomeFolderAndBlocksWhatMayNotBeQueued) {
    // The five entries total 100 + 50 + 20 + 30 + 10 = 210 bytes.
    FixtureTree home;
    home.file("Library/Caches/com.example.editor/data", 100);
    home.file("Library/Caches/Thing/x", 50);
    home.file("Library/Logs/Reports/a.log", 20);
    home.file("Library/Developer/Xcode/DerivedData/Proj-abc/out.o", 30);
    home.file(".cache/uv/wheel", 10);
    auto running = std::make_shared<FakeRunningApplications>();
    // The helper runs under com.example.editor. com.apple.dt.Xcodex only shares its first letters
    // with com.apple.dt.Xcode.
    running->set({FakeRunningApplications::app("com.example.editor.helper"),
                  FakeRunningApplications::app("com.apple.dt.Xcodex")});
    // No scan function is passed, so the real scanner reads the fixture home.
    CleanupDiscoveryState state(CleanupDiscoveryStateServices{running, home.root(), {}});
    // Before any load, the state reports no start and an incomplete result.
    EXPECT_FALSE(state.hasStartedInitialLoad());
    EXPECT_FALSE(state.result().isComplete);

    ChangeWatch<bool> loading(state, StateChange::cacheDiscovery, [&] { return state.isLoading(); });
    state.load();
    EXPECT_TRUE(state.hasStartedInitialLoad());
    EXPECT_TRUE(state.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, 10000));
    settleViews();
    // Loading turns on once and off once.
    EXPECT_EQ(loading.seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(state.hasLoaded());
    EXPECT_EQ(state.statusMessage(), std::nullopt);
    EXPECT_EQ(state.errorMessage(), std::nullopt);

    std::map<std::string, CleanupDiscoveryEntry> byTitle;
    for (const auto& e : state.result().entries) byTitle[e.title] = e;
    // If the count is off, the message shows how many scan warnings there were.
    ASSERT_EQ(byTitle.size(), 5u) << state.result().warnings.size();
    EXPECT_EQ(state.totalBytes(), 210);
    // Owner com.example.editor runs as a helper below it.
    EXPECT_EQ(state.blockedReason(byTitle["com.example.editor"]),
              "The owning application is running. Quit it before adding this item to the queue.");
    EXPECT_EQ(state.blockedReason(byTitle["Thing"]), std::nullopt);
    // "com.apple.dt.Xcodex" merely begins with the owner's letters.
    EXPECT_EQ(state.blockedReason(byTitle["Proj-abc"]), std::nullopt);
    // The uv cache carries its own blocked reason, which the state passes on unchanged.
    EXPECT_EQ(state.blockedReason(byTitle["uv package cache"]), byTitle["uv package cache"].blockedReason);
    ASSERT_TRUE(state.blockedReason(byTitle["uv package cache"]));

    // A vendor-managed or running-owner entry cannot be ticked.
    state.toggle(byTitle["uv package cache"].id());
    state.toggle(byTitle["com.example.editor"].id());
    state.toggle("/no/such/entry");
    EXPECT_TRUE(state.selectedIDs().empty());
    state.toggle(byTitle["Proj-abc"].id());
    // Only Proj-abc's 30 bytes are selected.
    EXPECT_EQ(state.selectedBytes(), 30);

    // When Xcode itself starts, the ticked entry drops out of the selection but stays ticked.
    running->set({FakeRunningApplications::app("com.apple.dt.Xcode")});
    // Polls until the state has taken in the new running list.
    ASSERT_TRUE(waitUntil([&] { return state.runningBundleIdentifiers().count("com.apple.dt.Xcode"); }));
    EXPECT_TRUE(state.selectedEntries().empty());
    EXPECT_EQ(state.selectedBytes(), 0);
    EXPECT_EQ(state.selectedIDs().size(), 1u);
}

TEST(CleanupDiscoveryState, PartialEntriesAreBlockedAndAnIncompleteScanSaysSo) {
    FakeScanFixture f;
    auto partial = entry("/h/Library/Caches/big", 5);
    partial.isPartial = true;
    // An incomplete result sets the status message, and the partial entry gets the generic
    // unreadable reason.
    f.loadWith(resultOf({partial}, false));
    EXPECT_EQ(f.state.statusMessage(),
              "Some locations couldn\u2019t be checked completely. Affected items are unavailable "
              "for cleanup; review the scan notes.");
    EXPECT_EQ(f.state.blockedReason(partial),
              "This item couldn\u2019t be read completely. Scan again before reviewing it for cleanup.");
    auto own = partial;
    own.blockedReason = "Its own reason";
    // An entry's own reason takes precedence over the partial-entry reason.
    EXPECT_EQ(f.state.blockedReason(own), "Its own reason");
}

TEST(CleanupDiscoveryState, FilteringAndOrder) {
    FakeScanFixture f;
    // Expected order is by size, descending. The three 50-byte entries are ordered by path byte by
    // byte: "AZ" comes before "aZ" because 'A' sorts before 'a', and both come before
    // ".../Logs/zeta" because 'C' sorts before 'L'.
    f.loadWith(resultOf({
        entry("/h/Library/Caches/b-small", 10),
        entry("/h/Library/Caches/a-big", 300),
        entry("/h/Library/Logs/zeta", 50, CleanupArea::logs),
        entry("/h/Library/Caches/aZ", 50),
        entry("/h/Library/Caches/AZ", 50),
    }));
    // Equal sizes in plain path order: upper-case before lower-case.
    EXPECT_EQ(ids(f.state.filteredEntries()),
              (std::vector<std::string>{"/h/Library/Caches/a-big", "/h/Library/Caches/AZ", "/h/Library/Caches/aZ",
                                        "/h/Library/Logs/zeta", "/h/Library/Caches/b-small"}));
    f.state.setArea(CleanupArea::logs);
    EXPECT_EQ(ids(f.state.filteredEntries()), (std::vector<std::string>{"/h/Library/Logs/zeta"}));
    f.state.setArea(std::nullopt);
    // A query of only whitespace applies no filter, so all five entries show.
    f.state.setQuery("  \n ");
    EXPECT_EQ(f.state.filteredEntries().size(), 5u);
    // The match ignores case: "A-BIG" finds a-big.
    f.state.setQuery("A-BIG");
    EXPECT_EQ(ids(f.state.filteredEntries()), (std::vector<std::string>{"/h/Library/Caches/a-big"}));
    f.state.setQuery("library/logs");  // only the path matches
    EXPECT_EQ(ids(f.state.filteredEntries()), (std::vector<std::string>{"/h/Library/Logs/zeta"}));

    // Setting the query it already holds publishes no change.
    ChangeLog log(f.state);
    f.state.setQuery("library/logs");
    EXPECT_EQ(log.count(StateChange::cacheDiscovery), 0);
}

TEST(CleanupDiscoveryState, TotalsSaturate) {
    FakeScanFixture f;
    // With no result loaded, the total is 0.
    EXPECT_EQ(f.state.totalBytes(), 0);
    // The exact sum is (INT64_MAX - 5) + 10 - 4 = INT64_MAX + 1, which does not fit. The total is
    // held at INT64_MAX instead of wrapping.
    f.loadWith(resultOf({entry("/h/a", INT64_MAX - 5), entry("/h/b", 10), entry("/h/c", -4)}));
    EXPECT_EQ(f.state.totalBytes(), INT64_MAX);
}

TEST(CleanupDiscoveryState, QueueingSelectedEntries) {
    FakeScanFixture f;
    QueueTarget target;
    auto xcode = entry("/h/Library/Developer/Xcode/DerivedData/P", 30, CleanupArea::developer, "com.apple.dt.Xcode");
    xcode.note = "Quit Xcode first.";
    f.loadWith(
        resultOf({entry("/h/Library/Caches/one", 10), entry("/h/Library/Logs/two", 5, CleanupArea::logs), xcode}));

    // With nothing ticked, the state reports that no items were added.
    f.state.queueSelected(target.cleanup);
    EXPECT_EQ(f.state.statusMessage(),
              "No new items were added. Check the selection and close any running owner applications.");

    f.state.toggle("/h/Library/Caches/one");
    f.state.queueSelected(target.cleanup);
    EXPECT_EQ(f.state.statusMessage(),
              "Added 1 item to the cleanup queue. Review the exact selection before moving anything to Trash.");
    // Queued entries are unticked after a successful add.
    EXPECT_TRUE(f.state.selectedIDs().empty());
    ASSERT_EQ(target.cleanup.queue().size(), 1u);
    const auto& cache = target.cleanup.queue()[0];
    EXPECT_EQ(cache.kind, CleanupKind{CleanupArea::caches});
    EXPECT_EQ(cache.reason,
              "App cache selected for review. The app may download or rebuild this data on its next launch.");
    EXPECT_EQ(cache.logicalSize, 10);

    // One already queued, two new: only the new ones are added and counted; the queued one stays ticked.
    f.state.setSelectedIDs({"/h/Library/Caches/one", "/h/Library/Logs/two", xcode.id()});
    f.state.queueSelected(target.cleanup);
    EXPECT_EQ(f.state.statusMessage(),
              "Added 2 items to the cleanup queue. Review the exact selection before moving anything to Trash.");
    EXPECT_EQ(f.state.selectedIDs(), (DiscoveryIDSet{"/h/Library/Caches/one"}));
    ASSERT_EQ(target.cleanup.queue().size(), 3u);
    EXPECT_EQ(target.cleanup.queue()[1].kind, CleanupKind{CleanupArea::logs});
    const auto& developer = target.cleanup.queue()[2];
    EXPECT_EQ(developer.kind, CleanupKind{CleanupArea::developer});
    // The entry's note is appended after the area's standard reason.
    EXPECT_EQ(developer.reason, "Developer cache selected for review. Tools may rebuild or download data on the next "
                                "run; close active builds first. Quit Xcode first.");
    EXPECT_EQ(developer.ownerBundleID, "com.apple.dt.Xcode");
}

TEST(CleanupDiscoveryState, QueueingIsRefreshedAgainstRunningOwnersAndIgnoredWhileBusy) {
    FakeScanFixture f;
    QueueTarget target;
    f.loadWith(resultOf({entry("/h/Library/Caches/com.example.tool", 10, CleanupArea::caches, "com.example.tool")}));
    f.state.toggle("/h/Library/Caches/com.example.tool");
    // Launched without a notification yet: the refresh before queueing still sees it.
    f.running->blockSignals(true);
    f.running->set({FakeRunningApplications::app("com.example.tool")});
    f.running->blockSignals(false);
    f.state.queueSelected(target.cleanup);
    EXPECT_TRUE(target.cleanup.queue().empty());
    EXPECT_EQ(f.state.statusMessage(),
              "No new items were added. Check the selection and close any running owner applications.");

    f.running->set({});
    // The scan sleeps in 5 ms steps until it is stopped, then throws CancellationError.
    f.setNext([](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw CancellationError();
        return CleanupDiscoveryResult{};
    });
    f.state.load();
    ChangeWatch<std::optional<std::string>> status(f.state, StateChange::cacheDiscovery,
                                                   [&] { return f.state.statusMessage(); });
    // While a load runs, queueing changes neither the queue nor the status message.
    f.state.queueSelected(target.cleanup);  // loading: silent no-op
    settleViews();
    EXPECT_TRUE(status.seen.empty());
    EXPECT_TRUE(target.cleanup.queue().empty());
    // Stops the spinning scan so the fixture's destructor can finish waiting.
    f.state.cancel();
}

TEST(CleanupDiscoveryState, CancelMessagesAndKeptResults) {
    Gate gate;  // outlives the fixture, which waits for the scan that reads it
    FakeScanFixture f;
    f.setNext([&](std::stop_token stop) {
        gate.wait(stop);
        throw CancellationError();
        return CleanupDiscoveryResult{};
    });
    // Cancelling before any result loaded gives the "start another scan" message.
    f.state.load();
    f.state.cancel();
    EXPECT_FALSE(f.state.isLoading());
    EXPECT_EQ(f.state.statusMessage(), "Scan cancelled. Start another scan when you\u2019re ready.");

    // A successful load clears the status.
    f.loadWith(resultOf({entry("/h/a", 1)}));
    EXPECT_EQ(f.state.statusMessage(), std::nullopt);
    f.setNext([&](std::stop_token stop) {
        gate.wait(stop);
        return resultOf({});
    });
    f.state.load();
    f.state.cancel();
    // With earlier results present, the cancel message says they are kept.
    EXPECT_EQ(f.state.statusMessage(), "Scan cancelled. Previous results are still here.");
    QTest::qWait(50);
    // The gated scan returns an empty result after its stop, but the earlier single entry remains.
    EXPECT_EQ(f.state.result().entries.size(), 1u);
}

TEST(CleanupDiscoveryState, OnlyTheNewestOfTwoLoadsIsApplied) {
    Gate gate;  // outlives the fixture, which waits for the scan that reads it
    std::atomic<bool> firstSawStop{false};
    FakeScanFixture f;
    // A superseded scan notices its stop and still returns a result, which must be dropped; the
    // current one finishes when the gate opens.
    f.setNext([&](std::stop_token stop) {
        // In this scan, a false return from gate.wait means the stop was requested before the gate
        // opened.
        if (!gate.wait(stop)) {
            firstSawStop = true;
            return resultOf({entry("/h/first", 1)});
        }
        return resultOf({entry("/h/second", 2)});
    });
    ChangeWatch<std::vector<std::string>> result(f.state, StateChange::cacheDiscovery,
                                                 [&] { return ids(f.state.result().entries); });
    f.state.load();
    // The second load stops the first, whose worker then takes the false branch.
    f.state.load();
    ASSERT_TRUE(waitUntil([&] { return firstSawStop.load(); }));
    QTest::qWait(50);
    EXPECT_TRUE(f.state.isLoading());
    // The first scan's returned result was not applied, and loading continues for the second.
    EXPECT_TRUE(result.seen.empty());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !f.state.isLoading(); }));
    settleViews();
    // Only the newest load's entries were ever published.
    EXPECT_EQ(result.seen, (std::vector<std::vector<std::string>>{{"/h/second"}}));
    EXPECT_EQ(ids(f.state.result().entries), (std::vector<std::string>{"/h/second"}));
}

TEST(CleanupDiscoveryState, AFailedScanKeepsThePreviousResult) {
    FakeScanFixture f;
    f.loadWith(resultOf({entry("/h/a", 1)}));
    f.state.toggle("/h/a");
    // The scan fails with a POSIX I/O error.
    f.setNext([](std::stop_token) -> CleanupDiscoveryResult { throw PosixError(EIO, "/h"); });
    f.state.load();
    ASSERT_TRUE(waitUntil([&] { return !f.state.isLoading(); }));
    // The error message is the text for EIO, while the earlier entries and the tick on "/h/a" are
    // kept.
    EXPECT_EQ(f.state.errorMessage(), "Input/output error");
    EXPECT_EQ(f.state.result().entries.size(), 1u);
    EXPECT_EQ(f.state.selectedIDs(), (DiscoveryIDSet{"/h/a"}));
}
