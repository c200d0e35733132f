// The Leftovers screen against real InventoryState and CleanupState objects; the inventory scan
// returns results built in code.

#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/Applications/LeftoversWorkspaceView.h"
#include "Morvo/State/CleanupState.h"
#include "Support/InventoryScreenFixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Fixture seeded with sampleLeftoversResult. path(group, file) reads from whatever result the
// state holds now, so after another load it indexes that result instead; .at throws
// std::out_of_range for an index past the groups or files.
struct Screen : InventoryScreen {
    Screen() : InventoryScreen(sampleLeftoversResult()) {}
    std::string path(std::size_t group, std::size_t file) const {
        return state.result().leftovers.at(group).files.at(file).url.path;
    }
};

// Linear scan over the view's rows, matching on the file's URL path. Returns the first match or
// null; callers that dereference the result straight away rely on the path being shown.
InventoryRelatedRow* rowFor(const LeftoversWorkspaceView& view, const std::string& path) {
    for (auto* row : view.rows())
        if (row->file().url.path == path) return row;
    return nullptr;
}

// True only if some descendant QLabel has exactly this text and is visible relative to root.
// isVisibleTo ignores whether root itself is on screen, so this also works on views that were
// never shown.
bool showsLabel(QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root)) return true;
    return false;
}

// Same test as showsLabel, but over InlineNote widgets, which carry the cautions and the
// running-owner note.
bool showsNote(QWidget* root, const QString& text) {
    for (auto* note : root->findChildren<InlineNote*>())
        if (note->text() == text && note->isVisibleTo(root)) return true;
    return false;
}

// Compared by exact equality, so any change to the card's running-owner wording has to be copied
// here.
const QString runningNote =
    "An application using this identifier is running. Quit it before adding this data to the queue.";

}  // namespace

// Steps the empty state through each phase: before any scan, while a held scan runs, after the
// sample result, after an empty complete result, and after an incomplete result.
TEST(LeftoversWorkspace, EmptyStatesFollowTheScan) {
    Screen s;
    // Held before the view exists, so the scan started by the first show stays loading until
    // release() is called.
    s.hold();
    auto view = std::make_unique<LeftoversWorkspaceView>(s.state, s.cleanup);
    EXPECT_EQ(view->objectName(), "leftovers-workspace");
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->symbol(), "sparkle.magnifyingglass");
    EXPECT_EQ(view->emptyState()->title(), "Scan applications");
    EXPECT_EQ(view->emptyState()->message(), "Scan installed applications before reviewing possible leftover data.");
    EXPECT_TRUE(showsNote(view.get(),
                          "Possible leftovers are suggestions. An app may live outside the folders checked, "
                          "and these files may contain settings or personal data. Nothing is selected "
                          "automatically."));
    EXPECT_EQ(view->readyText(), "0 ready to add");
    EXPECT_FALSE(view->addButton()->isEnabled());

    // Shown for the first time: the first scan starts.
    view->show();
    // The first show triggers the scan; settleViews lets the view react before isLoading is
    // checked.
    settleViews();
    ASSERT_TRUE(s.state.isLoading());
    EXPECT_EQ(view->emptyState()->message(),
              "Checking installed applications and their Library locations on this Mac…");
    s.release();
    settleViews();
    // The scan finishes asynchronously. qWaitFor processes events for up to 5000 ms, and the
    // settle afterwards lets the view rebuild from the final state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.state.isLoading(); }, 5000));
    settleViews();
    EXPECT_EQ(view->emptyState(), nullptr);
    // The sample result has two groups, so the empty state is gone and one card is built per
    // group.
    EXPECT_EQ(view->groupCards().size(), 2u);

    // A complete scan without leftovers.
    ASSERT_TRUE(s.load(AppInventoryResult{}));
    settleViews();
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->title(), "A little less to wonder about.");
    EXPECT_EQ(view->emptyState()->message(), "No possible leftovers were found in the checked locations.");

    // An incomplete one: no suggestions and nothing to add, whatever is ticked.
    AppInventoryResult incomplete;
    incomplete.isComplete = false;
    incomplete.warnings = {"Couldn’t read ~/Library/Containers"};
    ASSERT_TRUE(s.load(incomplete));
    settleViews();
    EXPECT_EQ(view->emptyState()->title(), "More context is needed.");
    EXPECT_EQ(view->emptyState()->message(),
              "Leftover suggestions are hidden because some app or Library locations couldn’t be checked. Review the "
              "scan notes and scan again.");
    // A path is ticked in the state directly, with no row backing it; the ready count still stays
    // 0 because an incomplete scan offers nothing to add.
    s.state.toggleLeftover("/Users/ann/Library/Caches/com.gone.alpha");
    settleViews();
    EXPECT_EQ(view->readyText(), "0 ready to add");
    EXPECT_FALSE(view->addButton()->isEnabled());
}

TEST(LeftoversWorkspace, CardsShowTheirItemsCautionAndRunningOwner) {
    Screen s;
    ASSERT_TRUE(s.load());
    settleViews();
    LeftoversWorkspaceView view(s.state, s.cleanup);
    ASSERT_EQ(view.groupCards().size(), 2u);
    QWidget* alpha = view.groupCards()[0];
    QWidget* beta = view.groupCards()[1];
    EXPECT_TRUE(showsLabel(alpha, "POSSIBLE LEFTOVERS"));
    EXPECT_TRUE(showsLabel(alpha, "Check before removing."));
    EXPECT_EQ(alpha->findChildren<InventoryRelatedRow*>().size(), 2u);
    EXPECT_EQ(beta->findChildren<InventoryRelatedRow*>().size(), 1u);
    // Nothing is ticked by the screen.
    for (auto* row : view.rows()) EXPECT_FALSE(row->isSelected());
    EXPECT_FALSE(showsNote(alpha, runningNote));
    EXPECT_FALSE(showsNote(beta, runningNote));

    // A running application with a child identifier of alpha blocks alpha's items only.
    s.state.toggleLeftover(s.path(0, 0));
    settleViews();
    // "com.gone.alpha.agent" extends alpha's identifier with a dotted suffix. The change reaches
    // the view by a signal, hence the 2000 ms wait for the note.
    s.running->set({FakeRunningApplications::app("com.gone.alpha.agent")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsNote(alpha, runningNote); }, 2000));
    settleViews();
    EXPECT_FALSE(showsNote(beta, runningNote));
    // Only alpha's rows lose their checkbox; beta's first row stays usable.
    EXPECT_FALSE(rowFor(view, s.path(0, 0))->checkBox()->isEnabled());
    EXPECT_TRUE(rowFor(view, s.path(1, 0))->checkBox()->isEnabled());
    // Ticked before it started, it still does not count.
    EXPECT_TRUE(rowFor(view, s.path(0, 0))->isSelected());
    EXPECT_EQ(view.readyText(), "0 ready to add");
    EXPECT_FALSE(view.addButton()->isEnabled());
}

TEST(LeftoversWorkspace, AddingQueuesTheTickedItemsAndReportsIt) {
    Screen s;
    ASSERT_TRUE(s.load());
    settleViews();
    LeftoversWorkspaceView view(s.state, s.cleanup);

    // The click goes through the row into the state's selection, which is keyed by the file's URL
    // path.
    rowFor(view, s.path(1, 0))->checkBox()->click();
    settleViews();
    EXPECT_TRUE(s.state.selectedLeftoverIDs().count(s.path(1, 0)));
    EXPECT_EQ(view.readyText(), "1 ready to add");
    ASSERT_TRUE(view.addButton()->isEnabled());
    view.addButton()->click();
    settleViews();
    ASSERT_EQ(s.cleanup.queue().size(), 1u);
    // The queued candidate keeps the group's bundle identifier as its owner.
    EXPECT_EQ(s.cleanup.queue()[0].ownerBundleID, "com.gone.beta");
    EXPECT_EQ(s.state.statusMessage(), "Added 1 item to your cleanup queue. Review the queue before anything moves.");
    // The tick stays; the item now shows as queued and no longer counts.
    EXPECT_TRUE(s.state.selectedLeftoverIDs().count(s.path(1, 0)));
    EXPECT_EQ(rowFor(view, s.path(1, 0))->trailingText(), "Queued");
    EXPECT_EQ(view.readyText(), "0 ready to add");
    EXPECT_FALSE(view.addButton()->isEnabled());

    // Both alpha items are ticked: 1 queued before + 2 new = 3, and the message switches to the
    // plural "items".
    s.state.toggleLeftover(s.path(0, 0));
    settleViews();
    s.state.toggleLeftover(s.path(0, 1));
    settleViews();
    view.addButton()->click();
    settleViews();
    EXPECT_EQ(s.cleanup.queue().size(), 3u);
    EXPECT_EQ(s.state.statusMessage(), "Added 2 items to your cleanup queue. Review the queue before anything moves.");

    // Tapped with nothing left to add.
    view.addSelectedToQueue();
    settleViews();
    EXPECT_EQ(s.state.statusMessage(), "No new items were added. Review the selection and running applications.");
    EXPECT_EQ(view.notice()->shown(), InventoryScanNotice::Shown::status);
}

TEST(LeftoversWorkspace, AnOwnerStartedSinceTheLastLookBlocksTheAdd) {
    Screen s;
    ASSERT_TRUE(s.load());
    settleViews();
    LeftoversWorkspaceView view(s.state, s.cleanup);
    s.state.toggleLeftover(s.path(1, 0));
    settleViews();
    // blockSignals hides the running-apps change from the view, so the add button stays enabled.
    // The add itself still checks running applications at click time and queues nothing.
    const bool blocked = s.running->blockSignals(true);
    s.running->set({FakeRunningApplications::app("com.gone.beta")});
    s.running->blockSignals(blocked);
    ASSERT_TRUE(view.addButton()->isEnabled());
    view.addButton()->click();
    settleViews();
    EXPECT_TRUE(s.cleanup.queue().empty());
    EXPECT_EQ(s.state.statusMessage(), "No new items were added. Review the selection and running applications.");
}

TEST(LeftoversWorkspace, RowsAndTheAddButtonAreDisabledWhileBusy) {
    Screen s;
    ASSERT_TRUE(s.load());
    settleViews();
    LeftoversWorkspaceView view(s.state, s.cleanup);
    s.state.toggleLeftover(s.path(0, 0));
    settleViews();
    ASSERT_TRUE(view.addButton()->isEnabled());

    // A new scan: the previous groups stay, disabled.
    s.hold();
    s.state.load();
    settleViews();
    EXPECT_EQ(view.groupCards().size(), 2u);
    for (auto* row : view.rows()) EXPECT_FALSE(row->checkBox()->isEnabled());
    EXPECT_FALSE(view.addButton()->isEnabled());
    s.release();
    settleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.state.isLoading(); }, 5000));
    settleViews();
    // The new result empties the ticks.
    EXPECT_TRUE(s.state.selectedLeftoverIDs().empty());
    for (auto* row : view.rows()) EXPECT_TRUE(row->checkBox()->isEnabled());

    // A review being prepared.
    s.state.toggleLeftover(s.path(0, 0));
    settleViews();
    // prepareReview is given a queued item to work on. The service is held so that preparation
    // stays in progress and isPreparing can be observed.
    s.cleanup.add(
        CleanupCandidate{Url::file("/Users/ann/old.log"), "old.log", "r", CleanupKinds::File{}, 1, std::nullopt});
    settleViews();
    s.service->hold();
    s.cleanup.prepareReview();
    settleViews();
    ASSERT_TRUE(s.cleanup.isPreparing());
    for (auto* row : view.rows()) EXPECT_FALSE(row->checkBox()->isEnabled());
    EXPECT_FALSE(view.addButton()->isEnabled());
}

// Cards are keyed by their place in the result, so two groups of one bundle identifier each get a
// card, and a file's checkbox ticks that file and no other.
TEST(LeftoversWorkspace, EachCheckboxTicksItsOwnFileWhenIdentifiersRepeat) {
    // Two groups share one bundle identifier and hold three files in all. Each click must select
    // exactly that file's path, and a second click must clear it.
    AppInventoryResult result;
    result.leftovers = {
        LeftoverGroup{"com.gone.alpha",
                      "Alpha",
                      {sampleLeftoverFile("com.gone.alpha", AppRelatedKind::caches, "Caches"),
                       sampleLeftoverFile("com.gone.alpha", AppRelatedKind::logs, "Logs")},
                      ""},
        LeftoverGroup{"com.gone.alpha",
                      "Alpha",
                      {sampleLeftoverFile("com.gone.alpha", AppRelatedKind::preferences, "Preferences")},
                      ""},
    };
    Screen s;
    ASSERT_TRUE(s.load(result));
    settleViews();
    LeftoversWorkspaceView view(s.state, s.cleanup);
    ASSERT_EQ(view.groupCards().size(), 2u);
    ASSERT_EQ(view.rows().size(), 3u);
    for (auto* row : view.rows()) {
        SCOPED_TRACE(row->file().url.path);
        row->checkBox()->click();
        settleViews();
        // The selection must equal the set holding only this path, which shows that no other row
        // shares its key.
        EXPECT_EQ(s.state.selectedLeftoverIDs(), InventoryIDSet{row->file().url.path});
        EXPECT_TRUE(row->isSelected());
        row->checkBox()->click();
        settleViews();
        EXPECT_TRUE(s.state.selectedLeftoverIDs().empty());
    }
}
