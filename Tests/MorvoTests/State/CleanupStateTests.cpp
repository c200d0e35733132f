/*
 * Drives CleanupState end to end against a real Trash service wrapped in a gate, a mover that
 * renames into a fixture folder, and fakes for running applications, the desktop and the app's own
 * location. The tests follow the state's order of use: candidates join the queue, prepareReview
 * builds a review on a worker and selects movable rows, togglePreviewItem changes the selection,
 * and confirmTrash moves the ticked rows and records results. Between these steps they check
 * announced changes, busy rules while preparing or moving, cancellation, application data
 * dependencies, protected items, teardown mid-work and logging.
 */
#include "Morvo/State/CleanupState.h"
#include "Support/ChangeLog.h"
#include "Support/Fakes.h"

#include <QLoggingCategory>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

using namespace morvo;
using namespace morvo::testing;

namespace {

// A fixture home with a real Trash service whose mover renames into a folder of the fixture.
struct CleanupFixture {
    // Owns the temporary tree and is declared first, so home, the trash folder and the state built
    // from them are initialised after it exists and destroyed before it.
    FixtureTree folder;
    std::string home = folder.folder("home");
    std::shared_ptr<FolderMover> mover = std::make_shared<FolderMover>(folder.path("trash"));
    // The service is gated so tests can hold and release its preparation; it shares the mover, so
    // failures and pauses set on the mover reach real moves.
    std::shared_ptr<GatedTrashService> service =
        std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(home, true)), mover);
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // Declared last so every shared service above exists when the state is built; the app location
    // points outside home so tests can check it is handed over as protected.
    CleanupState state{service,
                       CleanupStateServices{running, home, desktop,
                                            std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};

    // Creates a file under the fixture home and returns its absolute path, which the tests also
    // use as the candidate id.
    std::string file(const std::string& relative, std::int64_t size = 10) {
        return folder.file("home/" + relative, size);
    }

    CleanupCandidate candidate(const std::string& path, std::optional<std::int64_t> size = std::nullopt,
                               std::optional<std::string> owner = std::nullopt,
                               CleanupKind kind = CleanupKinds::File{}) {
        // URL and id both come from the path, and the title defaults to its last component, which
        // is why titles such as "a" appear in the assertions.
        return CleanupCandidate{Url::file(path), Url::file(path).lastPathComponent(), "Because", kind, size, owner};
    }

    // prepareReview returns at once; the wait polls isPreparing for up to five seconds and fails
    // the test if preparation never ends.
    void prepareAndWait() {
        state.prepareReview();
        ASSERT_TRUE(waitUntil([&] { return !state.isPreparing(); }, 5000));
    }
    void confirmAndWait() {
        state.confirmTrash();
        ASSERT_TRUE(waitUntil([&] { return !state.isTrashing(); }, 5000));
    }
};

// Lists queue ids in order, so assertions check both membership and position.
std::vector<std::string> ids(const CleanupQueue& queue) {
    std::vector<std::string> out;
    for (const auto& c : queue) out.push_back(c.id());
    return out;
}

}  // namespace

TEST(CleanupQueue, AddAppendsOncePerPathAndMergesOnlyANewOwner) {
    CleanupFixture f;
    ChangeLog log(f.state);
    f.state.add(f.candidate("/x/a", 5));
    f.state.add(f.candidate("/x/b"));
    ASSERT_EQ(ids(f.state.queue()), (std::vector<std::string>{"/x/a", "/x/b"}));
    EXPECT_EQ(log.count(StateChange::queue), 1);  // both in one turn, said once

    // Same path, no owner: nothing changes, no notification.
    auto again = f.candidate("/x/a", 99);
    // The title is changed so the check below shows the existing entry was kept, not overwritten.
    again.title = "Other";
    f.state.add(again);
    EXPECT_EQ(f.state.queue()[0].title, "a");
    EXPECT_EQ(log.count(StateChange::queue), 1);

    // Same path with an owner replaces the entry in place, keeping the known size.
    auto owned = f.candidate("/x/a", 99, "com.example.app", CleanupKinds::Application{});
    owned.title = "Example";
    f.state.add(owned);
    ASSERT_EQ(ids(f.state.queue()), (std::vector<std::string>{"/x/a", "/x/b"}));
    EXPECT_EQ(f.state.queue()[0].title, "Example");
    EXPECT_EQ(f.state.queue()[0].kind, CleanupKind{CleanupKinds::Application{}});
    // The original size 5 survives the newcomer's 99, because only an unknown size is filled in.
    EXPECT_EQ(f.state.queue()[0].logicalSize, 5);
    EXPECT_EQ(f.state.queue()[0].ownerBundleID, "com.example.app");

    // An unknown size is taken from the newcomer.
    f.state.add(f.candidate("/x/b", 7, "com.example.other"));
    EXPECT_EQ(f.state.queue()[1].logicalSize, 7);

    // Once owned, an entry is never replaced again.
    f.state.add(f.candidate("/x/a", 1, "com.example.third"));
    EXPECT_EQ(f.state.queue()[0].ownerBundleID, "com.example.app");

    EXPECT_TRUE(f.state.contains(Url::file("/x/b")));
    // Lookup is exact by path: a path differing only in case is a different item.
    EXPECT_FALSE(f.state.contains(Url::file("/x/B")));
    // Worked: 5 from /x/a plus 7 taken into /x/b gives 12.
    EXPECT_EQ(f.state.queueBytes(), 12);
}

TEST(CleanupQueue, DerivedValuesAndRemoval) {
    CleanupFixture f;
    EXPECT_EQ(f.state.queueBytes(), 0);
    EXPECT_FALSE(f.state.canPrepare());
    f.state.add(f.candidate("/x/a"));
    f.state.add(f.candidate("/x/b"));
    EXPECT_EQ(f.state.queueBytes(), 0);  // unknown sizes count 0
    EXPECT_TRUE(f.state.canPrepare());
    // A queue with no prepared review cannot be confirmed.
    EXPECT_FALSE(f.state.canConfirm());

    f.state.remove("/x/a");
    EXPECT_EQ(ids(f.state.queue()), (std::vector<std::string>{"/x/b"}));
    f.state.clear();
    EXPECT_TRUE(f.state.queue().empty());
}

TEST(CleanupQueue, AnyQueueChangeDropsThePreparedReview) {
    CleanupFixture f;
    f.state.add(f.candidate(f.file("a.txt"), 10));
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());

    // Removing an id that is not queued still drops the review.
    f.state.remove("/not/queued");
    EXPECT_FALSE(f.state.review());
    EXPECT_TRUE(f.state.selectedPreviewIDs().empty());
    EXPECT_FALSE(f.state.canConfirm());

    // Adding an already-queued path without a new owner keeps a review.
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());
    // Re-adding the same file path without an owner changes nothing, so the review survives; a new
    // path on the next line discards it.
    f.state.add(f.candidate(f.folder.path("home/a.txt")));
    EXPECT_TRUE(f.state.review());
    f.state.add(f.candidate(f.file("b.txt")));
    EXPECT_FALSE(f.state.review());
}

TEST(CleanupQueue, BusyRulesWhilePreparing) {
    CleanupFixture f;
    const std::string a = f.file("a.txt");
    f.state.add(f.candidate(a, 10));
    // hold keeps the service from finishing its preview, so the state stays in its preparing phase
    // for the checks below.
    f.service->hold();
    f.state.prepareReview();
    ASSERT_TRUE(f.state.isPreparing());
    EXPECT_FALSE(f.state.canPrepare());

    f.state.add(f.candidate("/x/new"));
    f.state.remove(a);
    // Both the add and the remove were ignored while preparing, so the queue still holds only the
    // first file.
    EXPECT_EQ(ids(f.state.queue()), (std::vector<std::string>{a}));

    // Cancelling ends the preparation with its message; the late preview is dropped.
    ChangeWatch<bool> hasReview(f.state, StateChange::review, [&] { return f.state.review().has_value(); });
    f.state.cancelOperation();
    EXPECT_FALSE(f.state.isPreparing());
    EXPECT_EQ(f.state.statusMessage(), "Preview cancelled. No files were moved.");
    f.service->open();
    // Gives the released preview time to arrive, so the check below shows a stale result is
    // dropped, not merely late.
    QTest::qWait(100);
    EXPECT_FALSE(f.state.review());
    // The watch saw no review change at all, not even a brief one.
    EXPECT_TRUE(hasReview.seen.empty());

    // With nothing running, cancelling changes nothing visible.
    ChangeLog log(f.state);
    f.state.cancelOperation();
    EXPECT_EQ(log.count(StateChange::queue) + log.count(StateChange::review), 0);
}

TEST(CleanupQueue, ClearDuringPreparationEndsItSilently) {
    CleanupFixture f;
    f.state.add(f.candidate(f.file("a.txt"), 10));
    f.service->hold();
    f.state.prepareReview();
    // Unlike cancelOperation, clearing during preparation leaves no status message, as the last
    // check shows.
    f.state.clear();
    EXPECT_FALSE(f.state.isPreparing());
    EXPECT_TRUE(f.state.queue().empty());
    f.service->open();
    QTest::qWait(100);
    EXPECT_FALSE(f.state.review());
    EXPECT_EQ(f.state.statusMessage(), std::nullopt);
}

TEST(CleanupReview, RowsComeFromTheQueueAndMovableOnesStartSelected) {
    CleanupFixture f;
    const std::string a = f.file("a.txt", 10);
    const std::string b = f.file("Downloads/b.bin", 20);
    auto first = f.candidate(a, 10);
    first.title = "Alpha";
    first.reason = "Selected from your storage scan";
    f.state.add(first);
    f.state.add(f.candidate(b));
    // This path was never created: it is reviewed but blocked.
    f.state.add(f.candidate(f.folder.path("home/missing")));

    ChangeWatch<bool> hasReview(f.state, StateChange::review, [&] { return f.state.review().has_value(); });
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());
    const auto& review = *f.state.review();
    ASSERT_EQ(review.items.size(), 3u);
    EXPECT_EQ(review.notes,
              (std::vector<std::string>{
                  "Morvo checks each item again before moving it. Changed or unavailable items stay in place."}));
    EXPECT_EQ(review.items[0].title, "Alpha");
    EXPECT_EQ(review.items[0].reason, "Selected from your storage scan");
    EXPECT_EQ(review.items[0].logicalSize, 10);
    EXPECT_EQ(review.items[0].fileCount, 1);
    EXPECT_EQ(review.items[1].logicalSize, 20);
    EXPECT_TRUE(review.items[2].blockedReason);  // vanished: blocked, unselected
    // Only the two existing files are selected; the blocked row starts unticked.
    EXPECT_EQ(f.state.selectedPreviewIDs(), (CleanupIDSet{a, b}));
    EXPECT_EQ(f.state.statusMessage(), std::nullopt);
    // Lets queued notifications reach views before the watch is read, so a single true shows the
    // review appeared once.
    settleViews();
    EXPECT_EQ(hasReview.seen, std::vector<bool>{true});

    // Blocked and unknown rows cannot be toggled; movable ones can.
    f.state.togglePreviewItem(review.items[2].id);
    // Toggling a blocked row or an unknown id is ignored, so the selection below is unchanged.
    f.state.togglePreviewItem("/not/in/review");
    EXPECT_EQ(f.state.selectedPreviewIDs(), (CleanupIDSet{a, b}));
    f.state.togglePreviewItem(a);
    f.state.togglePreviewItem(b);
    EXPECT_TRUE(f.state.selectedRows().empty());
    EXPECT_FALSE(f.state.canConfirm());
    // Re-ticking one row is enough to make confirmation possible again.
    f.state.togglePreviewItem(b);
    ASSERT_EQ(f.state.selectedRows().size(), 1u);
    EXPECT_TRUE(f.state.canConfirm());
}

TEST(CleanupReview, ConfirmMovesTheTickedRowsAndPrunesTheQueue) {
    CleanupFixture f;
    // Four queued items: a folder, a file inside it, and two separate files.
    const std::string folder = f.folder.folder("home/Project");
    const std::string inside = f.file("Project/build.log", 5);
    const std::string kept = f.file("kept.txt", 3);
    const std::string other = f.file("other.txt", 4);
    f.state.add(f.candidate(folder));
    f.state.add(f.candidate(inside));
    f.state.add(f.candidate(kept));
    f.state.add(f.candidate(other));

    std::vector<std::vector<Url>> reported;
    f.state.setDidMoveFiles([&](const std::vector<Url>& urls) { reported.push_back(urls); });
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());
    // The nested selection is folded into its folder: three rows.
    ASSERT_EQ(f.state.review()->items.size(), 3u);
    // Unticks kept.txt, so only the folder row and other.txt are moved.
    f.state.togglePreviewItem(kept);

    // Records isTrashing at each review change, expecting exactly the start and the end of the
    // run.
    ChangeWatch<bool> trashing(f.state, StateChange::review, [&] { return f.state.isTrashing(); });
    f.state.confirmTrash();
    EXPECT_TRUE(f.state.isTrashing());
    EXPECT_TRUE(f.state.results().empty());
    // Busy while moving.
    f.state.add(f.candidate("/x/late"));
    f.state.clear();
    // Both the add and the clear were refused during the move, so all four entries remain.
    EXPECT_EQ(f.state.queue().size(), 4u);
    ASSERT_TRUE(waitUntil([&] { return !f.state.isTrashing(); }, 5000));
    settleViews();
    EXPECT_EQ(trashing.seen, (std::vector<bool>{true, false}));

    EXPECT_FALSE(f.folder.exists("home/Project"));
    EXPECT_FALSE(f.folder.exists("home/other.txt"));
    EXPECT_TRUE(f.folder.exists("home/kept.txt"));
    EXPECT_EQ(ids(f.state.queue()), (std::vector<std::string>{kept}));  // the item inside the folder left too
    EXPECT_FALSE(f.state.review());
    // Two moved, the folder row and other.txt; the file inside the folder is not counted on its
    // own.
    EXPECT_EQ(f.state.statusMessage(), "2 items moved to Trash. Your Trash has not been emptied.");

    // One result per review row, three in all, with the unticked row reported as skipped.
    ASSERT_EQ(f.state.results().size(), 3u);
    std::map<std::string, CleanupOutcome> byID;
    for (const auto& r : f.state.results()) byID[r.id] = r;
    EXPECT_EQ(byID[folder].status, CleanupOutcomeStatus::moved);
    EXPECT_EQ(byID[folder].title, "Project");
    ASSERT_TRUE(byID[folder].trashURL);
    // The moved folder keeps its name inside the fixture trash.
    EXPECT_EQ(byID[folder].trashURL->path, f.folder.path("trash/Project"));
    EXPECT_EQ(byID[kept].status, CleanupOutcomeStatus::skipped);
    EXPECT_EQ(byID[kept].message, "This item was not confirmed.");
    EXPECT_FALSE(byID[kept].trashURL);

    ASSERT_EQ(reported.size(), 1u);
    // The callback runs once for the run, with the two moved URLs.
    ASSERT_EQ(reported[0].size(), 2u);

    // Reveal shows a moved item; an outcome without a Trash place does nothing.
    f.state.revealTrash(byID[folder]);
    // This outcome has no trashURL, so nothing is revealed for it.
    f.state.revealTrash(byID[kept]);
    ASSERT_EQ(f.desktop->revealedInTrash.size(), 1u);
    EXPECT_EQ(f.desktop->revealedInTrash[0], *byID[folder].trashURL);
}

TEST(CleanupReview, ARunThatMovesNothingStillEndsTheReview) {
    CleanupFixture f;
    const std::string a = f.file("a.txt");
    // The mover refuses this one path, so the only row fails.
    f.mover->failFor(a);
    f.state.add(f.candidate(a));
    bool called = false;
    f.state.setDidMoveFiles([&](const std::vector<Url>&) { called = true; });
    f.prepareAndWait();
    f.confirmAndWait();
    ASSERT_EQ(f.state.results().size(), 1u);
    EXPECT_EQ(f.state.results()[0].status, CleanupOutcomeStatus::failed);
    // The count message appears even with zero, and the callback is not called because nothing
    // moved.
    EXPECT_EQ(f.state.statusMessage(), "0 items moved to Trash. Your Trash has not been emptied.");
    EXPECT_FALSE(called);
    EXPECT_FALSE(f.state.review());
    // A failed item stays in the queue.
    EXPECT_EQ(ids(f.state.queue()), (std::vector<std::string>{a}));
}

// "Stop remaining" during a move: the report still arrives and ends the run, so isTrashing
// cannot stay set; what moved before the stop leaves the queue.
TEST(CleanupReview, StoppingAMoveAppliesItsReport) {
    CleanupFixture f;
    const std::string a = f.file("a.txt");
    const std::string b = f.file("b.txt");
    f.state.add(f.candidate(a));
    f.state.add(f.candidate(b));
    f.prepareAndWait();
    // Pauses the mover so the run can be caught after it has started moving the first item.
    f.mover->holdMoves();
    f.state.confirmTrash();
    // Waits until the first move is actually held, so the stop lands mid-run and not before it.
    ASSERT_TRUE(f.mover->waitUntilHeld());
    f.state.cancelOperation();
    EXPECT_TRUE(f.state.isTrashing());  // only asked to stop
    f.mover->release();
    ASSERT_TRUE(waitUntil([&] { return !f.state.isTrashing(); }, 5000));
    ASSERT_EQ(f.state.results().size(), 2u);
    EXPECT_EQ(f.state.results()[0].status, CleanupOutcomeStatus::moved);
    // The held item finishes as moved; the one not yet started is reported as skipped.
    EXPECT_EQ(f.state.results()[1].status, CleanupOutcomeStatus::skipped);
    EXPECT_EQ(f.state.statusMessage(), "Stopped remaining items. 1 moved to Trash; see each result below.");
    // Only the moved item leaves the queue.
    EXPECT_EQ(ids(f.state.queue()), (std::vector<std::string>{b}));
}

TEST(CleanupReview, DataOfAQueuedApplicationDependsOnIt) {
    CleanupFixture f;
    const std::string app = f.folder.bundle("home/Apps/Example.app", "com.example.app");
    // Created only so its folder exists on disk; the candidates below queue that folder.
    const std::string cache = f.file("Library/Caches/com.example.app/blob", 8);
    const std::string cacheFolder = f.folder.path("home/Library/Caches/com.example.app");
    const std::string prefs = f.file("Library/Preferences/com.example.app.plist", 4);
    const std::string unrelated = f.file("notes.txt", 2);
    (void)cache;
    f.state.add(f.candidate(app, std::nullopt, "com.example.app", CleanupKinds::Application{}));
    f.state.add(f.candidate(cacheFolder));                                               // tied by its Library location
    f.state.add(f.candidate(prefs, 4, "com.example.app", AppRelatedKind::preferences));  // tied by its owner
    f.state.add(f.candidate(unrelated));
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());
    // On failure, prints the first row's block reason to show why the application was not
    // selectable.
    ASSERT_TRUE(f.state.selectedPreviewIDs().count(app)) << f.state.review()->items[0].blockedReason.value_or("");

    // Each data item maps by id to the application it depends on; the unrelated file has no entry.
    EXPECT_EQ(f.state.dependencyMap(), (std::map<std::string, std::string>{{cacheFolder, app}, {prefs, app}}));
    f.confirmAndWait();
    // The same map reaches the service when the move is confirmed.
    EXPECT_EQ(f.service->lastDependencies(), (std::map<std::string, std::string>{{cacheFolder, app}, {prefs, app}}));
    EXPECT_EQ(f.state.results().size(), 4u);
    for (const auto& r : f.state.results())
        EXPECT_EQ(r.status, CleanupOutcomeStatus::moved) << r.id << ": " << r.message;
    // The application went first.
    EXPECT_EQ(f.mover->movedPaths().front(), app);
}

TEST(CleanupReview, DeselectedApplicationPassesNoDependencies) {
    CleanupFixture f;
    const std::string app = f.folder.bundle("home/Apps/Example.app", "com.example.app");
    const std::string cache = f.folder.folder("home/Library/Caches/com.example.app");
    f.state.add(f.candidate(app, std::nullopt, "com.example.app", CleanupKinds::Application{}));
    f.state.add(f.candidate(cache));
    f.prepareAndWait();
    // Unticking the application drops every dependency, so its data is moved alone while the
    // application stays.
    f.state.togglePreviewItem(app);
    EXPECT_TRUE(f.state.dependencyMap().empty());
    f.confirmAndWait();
    EXPECT_TRUE(f.service->lastDependencies().empty());
    EXPECT_TRUE(f.folder.exists("home/Apps/Example.app"));
    EXPECT_FALSE(f.folder.exists("home/Library/Caches/com.example.app"));
}

// Running applications, their data and this application are handed to the service as protected:
// their rows are blocked in the review, which still opens.
TEST(CleanupReview, RunningApplicationsAndTheirDataAreProtected) {
    CleanupFixture f;
    const std::string app = f.folder.bundle("home/Apps/Running.app", "com.example.running");
    const std::string data = f.folder.folder("home/Library/Application Support/com.example.running");
    const std::string helperData = f.folder.folder("home/Library/Caches/com.example.tool");
    const std::string free = f.file("free.txt");
    // The second running app has only an identifier, which extends the cache folder's owner by one
    // component; the checks below show that is enough to protect that folder.
    f.running->set({FakeRunningApplications::app("com.example.running", app),
                    FakeRunningApplications::app("com.example.tool.helper")});
    f.state.add(f.candidate(app, std::nullopt, "com.example.running", CleanupKinds::Application{}));
    f.state.add(f.candidate(data));
    f.state.add(f.candidate(helperData));  // owner guessed from the Library location; its helper runs
    f.state.add(f.candidate(free));
    f.prepareAndWait();
    ASSERT_TRUE(f.state.review());

    // Reads the protected list the service last received during preparation.
    const auto protectedURLs = f.service->lastProtected();
    auto isProtected = [&](const std::string& p) {
        return std::any_of(protectedURLs.begin(), protectedURLs.end(), [&](const Url& u) { return u.path == p; });
    };
    EXPECT_TRUE(isProtected(app));
    // The app's own location is protected even though it was never queued.
    EXPECT_TRUE(isProtected("/opt/Morvo.app"));
    EXPECT_TRUE(isProtected(data));
    EXPECT_TRUE(isProtected(helperData));
    EXPECT_FALSE(isProtected(free));

    for (const auto& row : f.state.review()->items) {
        if (row.id == free) {
            EXPECT_FALSE(row.blockedReason);
        } else {
            EXPECT_EQ(row.blockedReason, "This item contains, or belongs to, a protected or running application.")
                << row.id;
        }
    }
    // Only the unprotected file starts selected.
    EXPECT_EQ(f.state.selectedPreviewIDs(), (CleanupIDSet{free}));
}

TEST(CleanupReview, ASecondConfirmationOfTheSamePreviewIsRefused) {
    CleanupFixture f;
    const std::string a = f.file("a.txt");
    f.state.add(f.candidate(a));
    f.prepareAndWait();
    f.confirmAndWait();
    ASSERT_EQ(f.state.results().size(), 1u);
    // The review is gone after a run, so nothing can be confirmed again from this state.
    f.state.confirmTrash();
    // With no review left, confirmTrash is a no-op, not a second run.
    EXPECT_FALSE(f.state.isTrashing());
}

TEST(CleanupState, DestroyedMidPreparationIsLeftAlone) {
    // Built without the fixture so the state can be destroyed inside a scope while the service
    // outlives it.
    FixtureTree folder;
    const std::string home = folder.folder("home");
    const std::string a = folder.file("home/a.txt", 3);
    auto service = std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(home, true)),
                                                       std::make_shared<FolderMover>(folder.path("trash")));
    // Holds preparation so it is still pending when the state goes away.
    service->hold();
    {
        CleanupState state(service, CleanupStateServices{std::make_shared<FakeRunningApplications>(), home,
                                                         std::make_shared<FakeDesktop>(),
                                                         std::make_shared<FakeAppLocation>(Url::file("/opt/M.app"))});
        state.add(CleanupCandidate{Url::file(a), "a", "r", CleanupKinds::File{}, 3, std::nullopt});
        state.prepareReview();
        // Waits until the service has actually started the one preparation before the state leaves
        // scope.
        ASSERT_TRUE(waitUntil([&] { return service->prepareCalls() == 1; }));
    }
    service->open();
    QTest::qWait(100);  // the late preview finds no state and touches nothing
    // Passing means the late result that follows open did not crash or reach the destroyed state.
    SUCCEED();
}

// Logging is silent by default; with the rules on, a failed move says why as a warning, and the
// Trash road's debug lines name the item. Lines come from the worker thread too.
TEST(CleanupLogging, AFailedMoveIsAWarningOnlyWhenTheRulesTurnLoggingOn) {
    // Skipped when the environment sets logging rules, since those would override the
    // default-silent check.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set outside the test";
    struct Line {
        QtMsgType type;
        QString category, text;
    };
    // Static because a captureless lambda used as a message handler cannot capture; the mutex
    // guards lines because the worker thread logs too.
    static std::mutex mutex;
    static std::vector<Line> lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            const QString category = QString::fromUtf8(context.category ? context.category : "");
            std::lock_guard lock(mutex);
            // Only the program's own morvo categories are recorded; all other categories are
            // ignored.
            if (category.startsWith(QStringLiteral("morvo."))) lines.push_back({type, category, text});
        });
    // Each call builds a fresh fixture and runs one failing move to completion, returning the file
    // path for matching log text.
    auto failOneMove = [] {
        CleanupFixture f;
        const std::string a = f.file("a.txt");
        f.mover->failFor(a);
        f.state.add(f.candidate(a));
        f.prepareAndWait();
        f.confirmAndWait();
        return a;
    };

    auto captured = [] {
        std::lock_guard lock(mutex);
        return lines;
    };

    failOneMove();
    // With no rules set, the first run must produce no morvo lines at all.
    const std::vector<Line> silent = captured();
    EXPECT_TRUE(silent.empty()) << silent.size() << " lines, the first: " << silent.front().text.toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("morvo.*=true"));
    const std::string a = failOneMove();
    // Rules are reset and the previous handler restored before the assertions, so a failing check
    // cannot leave logging changed for later tests.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    const std::vector<Line> logged = captured();
    // A line of "morvo.core" at `type` that holds every one of `texts`.
    auto has = [&logged](QtMsgType type, const QStringList& texts) {
        return std::any_of(logged.begin(), logged.end(), [&](const Line& line) {
            return line.type == type && line.category == QStringLiteral("morvo.core") &&
                   std::all_of(texts.begin(), texts.end(),
                               [&](const QString& text) { return line.text.contains(text); });
        });
    };
    // The warning carries the failed status and the system's text for a permission error.
    EXPECT_TRUE(has(QtWarningMsg,
                    {QStringLiteral("not moved to the Trash (failed): "), QString::fromUtf8(std::strerror(EACCES))}));
    EXPECT_TRUE(has(QtDebugMsg, {QStringLiteral("outcome: failed ") + QString::fromStdString(a)}));
    // Each stage of the Trash path logs a debug line in the core category.
    for (const char* step : {"prepare: ", "measure: ", "re-check: ", "move: "})
        EXPECT_TRUE(has(QtDebugMsg, {QString::fromLatin1(step)})) << step;
}
