// The cleanup workspace over a real CleanupState: queue rows and removal, the header metrics, the
// empty state, the footer while busy, and the results of a move.

#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Cleanup/CleanupWorkspaceView.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/State/CleanupState.h"
#include "MorvoCore/Platform/Text.h"
#include "Support/CleanupWorkspaceParts.h"
#include "Support/Fakes.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Wires a real CleanupState to a gated trash service and a folder mover that moves into the
// fixture tree's "trash" folder. A fake desktop records reveal requests, and the view's two find
// callbacks only count clicks. Members are initialised in declaration order, so home, mover,
// service and desktop exist before state, and state exists before the view built on it.
struct WorkspaceFixture {
    FixtureTree folder;
    std::string home = folder.folder("home");
    // The mover is shared with the service so tests can hold it, make it fail for a path and
    // release it.
    std::shared_ptr<FolderMover> mover = std::make_shared<FolderMover>(folder.path("trash"));
    std::shared_ptr<GatedTrashService> service =
        std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(home, true)), mover);
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    CleanupState state{service,
                       CleanupStateServices{std::make_shared<FakeRunningApplications>(), home, desktop,
                                            std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};
    int findFiles = 0;
    int findApplications = 0;
    CleanupWorkspaceView view{state, [this] { ++findFiles; }, [this] { ++findApplications; }};

    // The fixed 900×700 size gives the page a definite width to lay out its rows at.
    WorkspaceFixture() { view.resize(900, 700); }

    // Candidates are files named after their last path component, with the reason "Because". The
    // size defaults to unknown, which the header shows as a dash.
    CleanupCandidate candidate(const std::string& path, std::optional<std::int64_t> size = std::nullopt) {
        return CleanupCandidate{
            Url::file(path), Url::file(path).lastPathComponent(), "Because", CleanupKinds::File{}, size, {}};
    }
    // Creates a real file of the given size under home and returns its path. Review and move tests
    // use these; tests about the queue alone use paths such as "/x/a" that do not exist.
    std::string file(const std::string& name, std::int64_t size = 10) { return folder.file("home/" + name, size); }
};

}  // namespace

TEST(CleanupWorkspace, EmptyQueueShowsTheEmptyStateAndAnIdleDisabledFooter) {
    WorkspaceFixture f;
    EXPECT_EQ(f.view.objectName(), QStringLiteral("cleanup-workspace"));
    EXPECT_TRUE(cleanupPage(f.view).isShowingEmptyState());
    EXPECT_EQ(cleanupPage(f.view).shownQueueCount(), QStringLiteral("0 items"));
    EXPECT_EQ(cleanupPage(f.view).shownKnownSize(), QStringLiteral("\u2014"));
    EXPECT_TRUE(cleanupPage(f.view).clearQueueButton()->isHidden());
    EXPECT_FALSE(cleanupPage(f.view).reviewButton()->isHidden());
    EXPECT_FALSE(cleanupPage(f.view).reviewButton()->isEnabled());
    // The cancel button may be hidden itself or sit inside a hidden container, and either counts
    // as not shown.
    EXPECT_TRUE(cleanupPage(f.view).cancelButton()->isHidden() ||
                !cleanupPage(f.view).cancelButton()->isVisibleTo(&f.view));
    EXPECT_EQ(cleanupPage(f.view).reviewButton()->objectName(), QStringLiteral("cleanup-prepare-review"));

    // settleViews after each click lets queued work run before the counters are read.
    QTest::mouseClick(cleanupPage(f.view).findFilesButton(), Qt::LeftButton);
    settleViews();
    QTest::mouseClick(cleanupPage(f.view).findApplicationsButton(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(f.findFiles, 1);
    EXPECT_EQ(f.findApplications, 1);
}

// The count covers every item, but the size sums only known sizes. "/x/a" adds nothing and leaves
// the dash. The 0 of "/x/b" turns the dash into a formatted zero. "/x/c" brings the sum to 0 +
// 1500000 = 1500000.
TEST(CleanupWorkspace, HeaderCountsItemsAndSumsOnlyKnownSizes) {
    WorkspaceFixture f;
    f.state.add(f.candidate("/x/a"));
    settleViews();
    EXPECT_EQ(cleanupPage(f.view).shownQueueCount(), QStringLiteral("1 item"));
    EXPECT_EQ(cleanupPage(f.view).shownKnownSize(), QStringLiteral("\u2014")) << "no candidate has a size";
    f.state.add(f.candidate("/x/b", 0));
    settleViews();
    EXPECT_EQ(cleanupPage(f.view).shownKnownSize(), formatByteCount(0)) << "a known zero is a size";
    f.state.add(f.candidate("/x/c", 1500000));
    settleViews();
    EXPECT_EQ(cleanupPage(f.view).shownQueueCount(), QStringLiteral("3 items"));
    EXPECT_EQ(cleanupPage(f.view).shownKnownSize(), formatByteCount(1500000));
    EXPECT_FALSE(cleanupPage(f.view).isShowingEmptyState());
    EXPECT_FALSE(cleanupPage(f.view).clearQueueButton()->isHidden());
    EXPECT_TRUE(cleanupPage(f.view).reviewButton()->isEnabled());
    // The static helper groups 1250 with the same formatter and uses the plural.
    EXPECT_EQ(CleanupWorkspaceView::queueCountText(1250), QString::fromStdString(text::formatInteger(1250)) + " items");
}

TEST(CleanupWorkspace, RowsFollowTheQueueAreReusedAndRemoveTheirItem) {
    WorkspaceFixture f;
    f.state.add(f.candidate("/x/a", 1));
    settleViews();
    f.state.add(f.candidate("/x/b", 2));
    settleViews();
    // The pointer is taken before a third item is added, so the row for an unchanged item must be
    // the same widget afterwards, not a rebuilt one.
    CleanupQueueRow* a = cleanupPage(f.view).queueRow("/x/a");
    ASSERT_NE(a, nullptr);
    f.state.add(f.candidate("/x/c", 3));
    settleViews();
    EXPECT_EQ(cleanupPage(f.view).queueRow("/x/a"), a) << "an unchanged item keeps its row";
    EXPECT_EQ(cleanupPage(f.view).queueRowCount(), 3u);

    // Remove on a row takes that item out of the state, and its row disappears with it, leaving 2
    // rows.
    QTest::mouseClick(cleanupPage(f.view).queueRow("/x/b")->removeButton(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(f.state.queue().size(), 2u);
    EXPECT_EQ(cleanupPage(f.view).queueRow("/x/b"), nullptr);
    EXPECT_EQ(cleanupPage(f.view).shownQueueCount(), QStringLiteral("2 items"));

    std::unique_ptr<QMenu> menu(cleanupPage(f.view).queueRow("/x/a")->makeContextMenu());
    // The first menu entry reaches the fake desktop, which records one list of URLs per request,
    // so [0][0] is the first URL of the first request.
    menu->actions()[0]->trigger();
    settleViews();
    ASSERT_EQ(f.desktop->revealed.size(), 1u);
    EXPECT_EQ(f.desktop->revealed[0][0].path, "/x/a");

    // Clear empties the state; the view then drops every row and returns to the empty state.
    QTest::mouseClick(cleanupPage(f.view).clearQueueButton(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(f.state.queue().empty());
    EXPECT_TRUE(cleanupPage(f.view).isShowingEmptyState());
    EXPECT_EQ(cleanupPage(f.view).queueRowCount(), 0u);
}

TEST(CleanupWorkspace, FooterWhilePreparingThenCancelShowsTheStatusLine) {
    WorkspaceFixture f;
    f.state.add(f.candidate(f.file("a")));
    settleViews();
    // hold keeps the service from finishing, so the state stays preparing while the footer is
    // checked.
    f.service->hold();
    QTest::mouseClick(cleanupPage(f.view).reviewButton(), Qt::LeftButton);
    settleViews();
    ASSERT_TRUE(f.state.isPreparing());
    EXPECT_EQ(cleanupPage(f.view).busyText(), QStringLiteral("Checking your selection…"));
    EXPECT_EQ(cleanupPage(f.view).cancelButton()->labelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(cleanupPage(f.view).cancelButton()->objectName(), QStringLiteral("cleanup-cancel-operation"));
    EXPECT_FALSE(cleanupPage(f.view).clearQueueButton()->isEnabled());
    // While preparing, the clear button and each row's remove button are disabled, and the review
    // button is not shown.
    EXPECT_FALSE(cleanupPage(f.view).queueRow(f.state.queue()[0].id())->removeButton()->isEnabled());
    EXPECT_FALSE(cleanupPage(f.view).reviewButton()->isVisibleTo(&f.view));

    QTest::mouseClick(cleanupPage(f.view).cancelButton(), Qt::LeftButton);
    settleViews();
    // The service is opened only after the cancel, so held work ends after it. The state must then
    // be idle, with no busy text and the cancelled status line, and removal must be enabled again.
    f.service->open();
    EXPECT_FALSE(f.state.isPreparing());
    EXPECT_EQ(cleanupPage(f.view).busyText(), QString());
    ASSERT_NE(cleanupPage(f.view).statusLine(), nullptr);
    EXPECT_EQ(cleanupPage(f.view).statusLine()->text(), QStringLiteral("Preview cancelled. No files were moved."));
    EXPECT_TRUE(cleanupPage(f.view).queueRow(f.state.queue()[0].id())->removeButton()->isEnabled());
}

TEST(CleanupWorkspace, MoveShowsStopRemainingThenTheResultsWithSummaryAndReveal) {
    WorkspaceFixture f;
    const std::string a = f.file("a");
    const std::string b = f.file("b");
    f.state.add(f.candidate(a));
    settleViews();
    f.state.add(f.candidate(b));
    settleViews();
    // The move of b will fail, giving one moved and one not-moved outcome.
    f.mover->failFor(b);
    f.state.prepareReview();
    settleViews();
    // Preparation finishes asynchronously; QTRY polls for up to 5 seconds while processing events.
    QTRY_VERIFY_WITH_TIMEOUT(f.state.review().has_value(), 5000);
    settleViews();

    // holdMoves stops the mover at its next move, and waitUntilHeld confirms a move has started
    // before the footer is read. That way the moving text and "Stop remaining" are seen mid-move.
    // release then lets both moves end.
    f.mover->holdMoves();
    f.state.confirmTrash();
    settleViews();
    ASSERT_TRUE(f.mover->waitUntilHeld());
    EXPECT_EQ(cleanupPage(f.view).busyText(), QStringLiteral("Moving selected items…"));
    EXPECT_EQ(cleanupPage(f.view).cancelButton()->labelText(), QStringLiteral("Stop remaining"));
    f.mover->release();
    settleViews();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.isTrashing(), 5000);
    settleViews();

    ASSERT_EQ(f.state.results().size(), 2u);
    // a moved, and b's failed move counts as not moved.
    EXPECT_EQ(cleanupPage(f.view).shownResultSummary(), QStringLiteral("1 moved · 1 not moved"));
    EXPECT_TRUE(cleanupPage(f.view).isShowingResults());
    // b failed, so it stays queued and the queue is shown with the results, which then sit 8
    // points down.
    EXPECT_TRUE(cleanupPage(f.view).isShowingQueue()) << "the failed item stays queued";
    EXPECT_EQ(cleanupPage(f.view).resultListTopPadding(), 8);
    ASSERT_NE(cleanupPage(f.view).resultRow(a), nullptr);
    ASSERT_NE(cleanupPage(f.view).resultRow(a)->revealButton(), nullptr);
    // Only a's moved outcome gets a reveal button; b's failed one has none.
    EXPECT_EQ(cleanupPage(f.view).resultRow(b)->revealButton(), nullptr);
    QTest::mouseClick(cleanupPage(f.view).resultRow(a)->revealButton(), Qt::LeftButton);
    settleViews();
    ASSERT_EQ(f.desktop->revealedInTrash.size(), 1u);
    // The path sent to the desktop is the trash URL recorded in the first result, which is a's.
    EXPECT_EQ(f.desktop->revealedInTrash[0].path, f.state.results()[0].trashURL->path);

    // With the queue emptied, the results stand alone at the top.
    f.state.clear();
    settleViews();
    EXPECT_FALSE(cleanupPage(f.view).isShowingEmptyState());
    EXPECT_FALSE(cleanupPage(f.view).isShowingQueue());
    // Once the queue is gone, the results move up to a padding of 0.
    EXPECT_EQ(cleanupPage(f.view).resultListTopPadding(), 0);
}

TEST(CleanupWorkspace, ResultSummaryCountsMovedAndTheRest) {
    // The outcomes differ only in status, so the summary depends on the status alone.
    auto outcome = [](CleanupOutcomeStatus status) {
        return CleanupOutcome{"/p", Url::file("/p"), "p", status, "", {}};
    };
    using S = CleanupOutcomeStatus;
    // "not moved" counts failed and skipped together and is left out when it is zero, while "0
    // moved" is still written.
    const std::pair<std::vector<CleanupOutcome>, QString> cases[] = {
        {{outcome(S::moved), outcome(S::moved), outcome(S::moved)}, QStringLiteral("3 moved")},
        {{outcome(S::failed)}, QStringLiteral("0 moved · 1 not moved")},
        {{outcome(S::moved), outcome(S::skipped), outcome(S::failed)}, QStringLiteral("1 moved · 2 not moved")},
    };
    for (const auto& [results, expected] : cases) EXPECT_EQ(CleanupWorkspaceView::resultSummary(results), expected);
}

// Queuing one more item lays out and paints only what is new: the rows already shown are not
// moved, resized or painted again (else each item takes longer than the last in a long queue).
TEST(CleanupWorkspace, QueuingAnItemLeavesTheRowsAlreadyShownAlone) {
    WorkspaceFixture f;
    f.view.show();
    settleViews();
    // The sizes are 0 to 29, so every row has a known size.
    for (int i = 0; i < 30; ++i) f.state.add(f.candidate("/x/item-" + std::to_string(i), i));
    settleViews();
    // The wait lets the paints of the first layout finish before the filter is installed, so only
    // events caused by the addition are counted.
    QTest::qWait(20);
    // Counts resize, move and paint events that reach the 30 existing rows. It returns false, so
    // the events are still delivered.
    struct Touches : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } touches;
    std::vector<QRect> before;
    for (int i = 0; i < 30; ++i) {
        QWidget* row = cleanupPage(f.view).queueRow("/x/item-" + std::to_string(i));
        row->installEventFilter(&touches);
        before.push_back(row->geometry());
    }
    f.state.add(f.candidate("/x/item-30", 30));
    settleViews();
    QTest::qWait(20);
    EXPECT_EQ(touches.count, 0);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(cleanupPage(f.view).queueRow("/x/item-" + std::to_string(i))->geometry(), before[i]);
    const QRect added = cleanupPage(f.view).queueRow("/x/item-30")->geometry();
    // A QRect's bottom is inclusive, so the row after it starts at bottom + 1, plus the 9 points
    // of spacing.
    EXPECT_EQ(added.top(), before.back().bottom() + 1 + 9) << "the new row comes 9 points below the last";
    EXPECT_EQ(added.width(), before.back().width());
    EXPECT_EQ(added.height(), before.back().height());
}

TEST(CleanupWorkspace, ThousandsOfQueuedItemsKeepTheirRowsOnAChange) {
    // A plain TrashService over paths that do not exist: nothing is ever moved here, only rows are
    // built and removed.
    struct {
        CleanupState state{std::make_shared<TrashService>(TrashPolicy({}, 100000, 900, Url::file("/nonexistent", true)),
                                                          std::make_shared<FolderMover>("/nonexistent-trash")),
                           CleanupStateServices{std::make_shared<FakeRunningApplications>(), "/nonexistent",
                                                std::make_shared<FakeDesktop>(),
                                                std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};
    } f;
    // All 3000 candidates are queued before the view exists, so building the view creates every
    // row at once.
    for (int i = 0; i < 3000; ++i)
        f.state.add(CleanupCandidate{
            Url::file("/q/item-" + std::to_string(i)), "item", "Because", CleanupKinds::File{}, i, {}});
    settleViews();
    // As when the section is shown with a long queue.
    QElapsedTimer timer;
    timer.start();
    // The timer covers construction, showing and settling; restart() then times removing the
    // middle item alone.
    CleanupWorkspaceView view(f.state, {}, {});
    view.resize(900, 700);
    view.show();
    settleViews();
    QCoreApplication::processEvents();
    const auto built = timer.restart();
    ASSERT_EQ(cleanupPage(view).queueRowCount(), 3000u);
    QWidget* first = cleanupPage(view).queueRow("/q/item-0");
    QWidget* last = cleanupPage(view).queueRow("/q/item-2999");
    // Removing item 1500 must leave the widgets of the first and last rows in place.
    f.state.remove("/q/item-1500");
    settleViews();
    QCoreApplication::processEvents();
    const auto removed = timer.elapsed();
    EXPECT_EQ(cleanupPage(view).queueRowCount(), 2999u);
    EXPECT_EQ(cleanupPage(view).queueRow("/q/item-0"), first);
    EXPECT_EQ(cleanupPage(view).queueRow("/q/item-2999"), last);
    // The timings are only recorded and printed, with no threshold asserted, so the test fails
    // only on row count or row identity.
    RecordProperty("build_ms", static_cast<int>(built));
    RecordProperty("remove_ms", static_cast<int>(removed));
    std::printf("3000 rows: built and shown in %lld ms, one removal in %lld ms\n", static_cast<long long>(built),
                static_cast<long long>(removed));
}
