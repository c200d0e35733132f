// The Applications screen against real InventoryState and CleanupState objects; the inventory scan
// returns results built in code.

#include "Morvo/Applications/ApplicationsWorkspaceView.h"
#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/State/CleanupState.h"
#include "Support/ApplicationsWorkspaceParts.h"
#include "Support/InventoryScreenFixture.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Builds the fixture over `sampleAppsResult()`. `select` writes the selection straight into the
// state, so a test can pick an app without clicking its row.
struct Screen : InventoryScreen {
    Screen() : InventoryScreen(sampleAppsResult()) {}
    void select(const std::string& bundlePath) { state.setSelectedAppID(bundlePath); }
};

// Collects the app IDs of the rows in the order the page lists them. Callers compare whole
// vectors, so both order and count matter.
std::vector<std::string> rowIDs(const ApplicationsWorkspaceView& view) {
    std::vector<std::string> out;
    for (auto* row : applicationsPage(view).rows()) out.push_back(row->appID());
    return out;
}

// Searches every `InventoryRelatedRow` under `view` by file path and returns the first match. It
// returns nullptr when no row has that path, which tests use to assert that a row is absent.
InventoryRelatedRow* relatedRow(QWidget* view, const std::string& path) {
    for (auto* row : view->findChildren<InventoryRelatedRow*>())
        if (row->file().url.path == path) return row;
    return nullptr;
}

// Counts a note only if it is visible within `view`. A hidden note with the same text still yields
// nullptr, so "the note is gone" covers both a removed note and a hidden one.
InlineNote* noteWithText(QWidget* view, const QString& text) {
    for (auto* note : view->findChildren<InlineNote*>())
        if (note->text() == text && note->isVisibleTo(view)) return note;
    return nullptr;
}

// Clears the field first so the new text replaces the old query rather than extending it.
// `keyClicks` then sends one key event per character, so the query reaches the state through the
// field as if typed. `settleViews` lets the views catch up before the caller checks them.
void typeQuery(ApplicationsWorkspaceView& view, const QString& text) {
    applicationsPage(view).searchField()->clear();
    QTest::keyClicks(applicationsPage(view).searchField(), text);
    settleViews();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(ApplicationsEmptyText, DependsOnTheScanAndTheQueryAsTyped) {
    // One row of expectations: the two scan flags, the query as typed, and the title and message
    // that should come back.
    struct Case {
        bool hasLoaded, isLoading;
        std::string query;
        const char* title;
        const char* message;
    };
    // A query of a single space still counts as a search, so it is not trimmed. A loaded result
    // wins over a running load: {true, true, ""} gets the loaded message. Before any load, the
    // query is ignored: {false, true, "zz"} shows the checking text.
    const std::vector<Case> cases = {
        {true, false, "zz", "Find a familiar face.", "No applications match this search."},
        {true, false, " ", "Find a familiar face.", "No applications match this search."},
        {true, false, "", "Find a familiar face.", "No removable applications were found in the checked folders."},
        {true, true, "", "Find a familiar face.", "No removable applications were found in the checked folders."},
        {false, true, "zz", "Scan applications", "Checking the applications installed on this Mac…"},
        {false, false, "", "Scan applications", "Scan your applications to see what’s installed on this Mac."},
    };
    for (const auto& c : cases) {
        const auto text = applicationsEmptyText(c.hasLoaded, c.isLoading, c.query);
        // Streams the query into the failure message so a failing case can be told apart from the
        // others.
        EXPECT_EQ(text.title, QString::fromUtf8(c.title)) << c.query;
        EXPECT_EQ(text.message, QString::fromUtf8(c.message)) << c.query;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ApplicationsWorkspace, FirstShowStartsTheLoadOnceAndTheDetailFollowsIt) {
    Screen w;
    // Held so that the load started by the first show stays in progress while the empty state is
    // checked.
    w.hold();
    auto view = std::make_unique<ApplicationsWorkspaceView>(w.state, w.cleanup);
    EXPECT_EQ(view->objectName(), "applications-workspace");
    // Constructing the view alone does not start the load; only showing it does.
    EXPECT_FALSE(w.state.hasStartedInitialLoad());
    view->show();
    settleViews();
    ASSERT_TRUE(w.state.isLoading());
    ASSERT_NE(applicationsPage(*view).emptyState(), nullptr);
    EXPECT_EQ(applicationsPage(*view).emptyState()->symbol(), "app.dashed");
    EXPECT_EQ(applicationsPage(*view).emptyState()->title(), "Scan applications");
    EXPECT_EQ(applicationsPage(*view).emptyState()->message(), "Checking the applications installed on this Mac…");

    // Cancelled before it completes.
    w.state.cancel();
    settleViews();
    EXPECT_EQ(applicationsPage(*view).emptyState()->message(),
              "Scan your applications to see what’s installed on this Mac.");

    // A later view does not scan again.
    w.release();
    settleViews();
    view.reset();
    auto again = std::make_unique<ApplicationsWorkspaceView>(w.state, w.cleanup);
    again->show();
    settleViews();
    // The second show starts no load, because the state has already made its initial load once.
    EXPECT_FALSE(w.state.isLoading());

    // An explicit load. Once it completes, the empty state goes away and the selection falls to
    // the first listed app, Editor.
    ASSERT_TRUE(w.load());
    settleViews();
    EXPECT_EQ(applicationsPage(*again).emptyState(), nullptr);
    ASSERT_NE(again->selectedApp(), nullptr);
    EXPECT_EQ(again->selectedApp()->name, "Editor");
    // The count text is "5", matching the five rows of the sample result.
    EXPECT_EQ(applicationsPage(*again).listCountText(), "5");
}

TEST(ApplicationsWorkspace, RowsNameTheirAppAndSelectItOnClick) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    // Both Notes copies appear as separate rows, because each row is keyed by its bundle path
    // rather than by name.
    ASSERT_EQ(rowIDs(view), (std::vector<std::string>{"/Applications/Editor.app", "/Applications/Notes.app",
                                                      "/Users/ann/Applications/Notes.app", "/Applications/Tool.app",
                                                      "/Applications/Viewer.app"}));
    // A row's objectName is "application-" followed by its bundle path.
    auto* viewer = view.findChild<ApplicationRow*>("application-/Applications/Viewer.app");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->toolTip(), "/Applications/Viewer.app");
    // The accessible name joins the app name and its path; a running app gets a further suffix
    // (see the running-app test).
    EXPECT_EQ(viewer->accessibleName(), "Viewer, /Applications/Viewer.app");
    EXPECT_EQ(viewer->subtitleText(), "com.example.viewer");
    EXPECT_FALSE(viewer->isSelectedRow());
    // With no selection made yet, the first row is shown as selected once the view is built.
    EXPECT_TRUE(applicationsPage(view).rows()[0]->isSelectedRow());

    viewer->click();
    settleViews();
    EXPECT_EQ(w.state.selectedAppID(), "/Applications/Viewer.app");
    EXPECT_TRUE(viewer->isSelectedRow());
    EXPECT_FALSE(applicationsPage(view).rows()[0]->isSelectedRow());
    ASSERT_NE(view.selectedApp(), nullptr);
    EXPECT_EQ(view.selectedApp()->name, "Viewer");
}

TEST(ApplicationsWorkspace, SearchKeepsAListedSelectionElsePicksTheFirstMatch) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    EXPECT_TRUE(applicationsPage(view).clearSearchButton()->isHidden());
    // Viewer is selected and the path "/x" ticked, so the checks below can see whether both
    // survive a change of query.
    w.select("/Applications/Viewer.app");
    settleViews();
    w.state.toggleRelated("/x");
    settleViews();

    // Still matching: kept, with its choices.
    typeQuery(view, "view");
    EXPECT_EQ(w.state.query(), "view");
    // "view" matches only Viewer, so the selection and the "/x" tick are kept.
    EXPECT_EQ(rowIDs(view), std::vector<std::string>{"/Applications/Viewer.app"});
    EXPECT_EQ(w.state.selectedAppID(), "/Applications/Viewer.app");
    EXPECT_EQ(w.state.selectedRelatedIDs(), InventoryIDSet{"/x"});
    EXPECT_FALSE(applicationsPage(view).clearSearchButton()->isHidden());

    // No longer matching: the first match (here by bundle identifier).
    typeQuery(view, "example.n");
    EXPECT_EQ(w.state.selectedAppID(), "/Applications/Notes.app");
    // The new selection is the first of two matches, and the count text follows the filtered list.
    EXPECT_EQ(applicationsPage(view).listCountText(), "2");

    // Nothing matches: no selection and the search's empty state.
    typeQuery(view, "zzz");
    EXPECT_TRUE(applicationsPage(view).rows().empty());
    // With no rows left, the selection is cleared rather than left pointing at a hidden app.
    EXPECT_EQ(w.state.selectedAppID(), std::nullopt);
    ASSERT_NE(applicationsPage(view).emptyState(), nullptr);
    EXPECT_EQ(applicationsPage(view).emptyState()->title(), "Find a familiar face.");
    EXPECT_EQ(applicationsPage(view).emptyState()->message(), "No applications match this search.");

    // Clearing restores the list and, with no selection, picks the first application.
    applicationsPage(view).clearSearchButton()->click();
    // Clearing resets both the state's query and the field's text; the checks below confirm that
    // each was emptied.
    settleViews();
    EXPECT_EQ(w.state.query(), "");
    EXPECT_EQ(applicationsPage(view).searchField()->text(), "");
    EXPECT_EQ(applicationsPage(view).rows().size(), 5u);
    EXPECT_EQ(w.state.selectedAppID(), "/Applications/Editor.app");
    EXPECT_EQ(applicationsPage(view).emptyState(), nullptr);
}

TEST(ApplicationsWorkspace, ANewlyPickedAppStartsWithItsBundleOnlyAndTicksFollowTheState) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    // Editor is the first app and the one selected when the view is built.
    const auto& editor = w.state.result().apps[0];
    ASSERT_NE(applicationsPage(view).includeBundleCheckBox(), nullptr);
    EXPECT_EQ(applicationsPage(view).includeBundleCheckBox()->objectName(), "application-include-bundle");
    EXPECT_EQ(applicationsPage(view).includeBundleCheckBox()->accessibleName(), "Include Editor application bundle");
    // The bundle starts ticked, so one item is ready before anything else is chosen.
    EXPECT_TRUE(applicationsPage(view).includeBundleCheckBox()->isSelected());
    EXPECT_EQ(applicationsPage(view).readyText(), "1 ready to add");

    // Related checkboxes are found by objectName, "inventory-include-" followed by the file path.
    // `relatedFiles[1]` is the file whose trailing text reads "App container" in the adding test.
    auto* container = view.findChild<QAbstractButton*>(
        QString::fromStdString("inventory-include-" + editor.relatedFiles[1].url.path));
    ASSERT_NE(container, nullptr);
    // The click goes through the state. The row then shows the state's value, and the ready count
    // rises from 1 to 2.
    container->click();
    settleViews();
    EXPECT_TRUE(w.state.selectedRelatedIDs().count(editor.relatedFiles[1].url.path));
    EXPECT_TRUE(relatedRow(&view, editor.relatedFiles[1].url.path)->isSelected());
    EXPECT_EQ(applicationsPage(view).readyText(), "2 ready to add");

    // Unticking the bundle and the item leaves nothing to add.
    applicationsPage(view).includeBundleCheckBox()->click();
    settleViews();
    EXPECT_FALSE(w.state.includeSelectedApp());
    // A second click on the same box unticks the item, leaving neither the bundle nor the item, so
    // the count is 0.
    container->click();
    settleViews();
    EXPECT_EQ(applicationsPage(view).readyText(), "0 ready to add");
    EXPECT_FALSE(applicationsPage(view).addButton()->isEnabled());

    // Picking another app starts over with its bundle ticked.
    view.findChild<ApplicationRow*>("application-/Applications/Viewer.app")->click();
    settleViews();
    EXPECT_TRUE(w.state.includeSelectedApp());
    EXPECT_TRUE(applicationsPage(view).includeBundleCheckBox()->isSelected());
    EXPECT_TRUE(w.state.selectedRelatedIDs().empty());
    // After switching to Viewer, the detail holds no related rows, so Editor's rows were not left
    // behind.
    EXPECT_TRUE(applicationsPage(view).detail()->findChildren<InventoryRelatedRow*>().empty());
}

TEST(ApplicationsWorkspace, ARunningAppCanQueueNothing) {
    Screen w;
    // The only running entry has the identifier "com.example.editor.helper", and the test expects
    // that to mark Editor as running.
    w.running->set({FakeRunningApplications::app("com.example.editor.helper")});
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    // A tick made before the view is checked. It stays in the state while blocked, and it is
    // counted again once the app quits.
    w.state.toggleRelated(w.state.result().apps[0].relatedFiles[0].url.path);
    settleViews();

    auto* row = view.findChild<ApplicationRow*>("application-/Applications/Editor.app");
    EXPECT_EQ(row->subtitleText(), "Running");
    EXPECT_EQ(row->accessibleName(), "Editor, /Applications/Editor.app, running");
    EXPECT_NE(noteWithText(&view, "Quit Editor before adding this application or its data to the cleanup queue."),
              nullptr);
    EXPECT_FALSE(applicationsPage(view).includeBundleCheckBox()->isEnabled());
    for (auto* related : view.findChildren<InventoryRelatedRow*>()) EXPECT_FALSE(related->checkBox()->isEnabled());
    // Both the bundle and the ticked file are held back while Editor runs, so nothing is ready.
    EXPECT_EQ(applicationsPage(view).readyText(), "0 ready to add");
    EXPECT_FALSE(applicationsPage(view).addButton()->isEnabled());

    // Quitting it frees the rows again.
    w.running->set({});
    // The change in running apps reaches the view asynchronously, so the test waits up to 2000 ms
    // for the bundle box to be enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return applicationsPage(view).includeBundleCheckBox()->isEnabled(); }, 2000));
    settleViews();
    EXPECT_EQ(row->subtitleText(), "com.example.editor");
    EXPECT_EQ(noteWithText(&view, "Quit Editor before adding this application or its data to the cleanup queue."),
              nullptr);
    // Two items are ready again, the bundle plus the file ticked at the start, so the earlier
    // ticks were kept.
    EXPECT_EQ(applicationsPage(view).readyText(), "2 ready to add");
}

TEST(ApplicationsWorkspace, RelatedSectionShowsTheOtherCopyNoteOrNoMatches) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    const QString otherCopy = "Another copy of this application is installed. Related data stays out of this selection "
                              "because both copies may use it.";

    // The sample also holds "/Users/ann/Applications/Notes.app", a second copy of this app.
    w.select("/Applications/Notes.app");
    settleViews();
    EXPECT_NE(noteWithText(&view, otherCopy), nullptr);
    // With another copy present, Notes' first related file gets no row in the detail.
    EXPECT_EQ(relatedRow(applicationsPage(view).detail(), w.state.result().apps[1].relatedFiles[0].url.path), nullptr);
    // Even a tick made elsewhere does not count: only the bundle.
    w.state.toggleRelated(w.state.result().apps[1].relatedFiles[0].url.path);
    settleViews();
    // The count stays at 1, the bundle alone, even though the state holds a tick for that file.
    EXPECT_EQ(applicationsPage(view).readyText(), "1 ready to add");

    // No identifier: never another copy, and no related data.
    w.select("/Applications/Tool.app");
    settleViews();
    EXPECT_EQ(noteWithText(&view, otherCopy), nullptr);
    // ORs together a match for each label, so the test passes if any label in the detail carries
    // the no-matches text.
    bool noMatches = false;
    for (auto* label : applicationsPage(view).detail()->findChildren<QLabel*>())
        noMatches |= label->text() == "No exact matches found in the checked Library locations.";
    EXPECT_TRUE(noMatches);
}

// A later scan that finds or loses a second copy of the selected application changes what its
// related data offers, though the application itself is the same.
TEST(ApplicationsWorkspace, ASecondCopyFoundOrLostByALaterScanChangesTheRelatedSection) {
    Screen w;
    ASSERT_TRUE(w.load());
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    const QString otherCopy = "Another copy of this application is installed. Related data stays out of this selection "
                              "because both copies may use it.";
    w.select("/Applications/Editor.app");
    // Editor's first related file shows a row only while Editor has no second copy.
    const std::string caches = w.state.result().apps[0].relatedFiles[0].url.path;
    ASSERT_NE(relatedRow(applicationsPage(view).detail(), caches), nullptr);

    AppInventoryResult twoCopies = sampleAppsResult();
    // A second Editor under the user's Applications folder.
    twoCopies.apps.push_back(sampleApp("Editor", "com.example.editor", "/Users/ann/Applications/Editor.app"));
    ASSERT_TRUE(w.load(twoCopies));
    // The selection survives the reload because it is keyed by the same bundle path.
    ASSERT_EQ(w.state.selectedAppID(), std::optional<std::string>("/Applications/Editor.app"));
    EXPECT_NE(noteWithText(&view, otherCopy), nullptr);
    EXPECT_EQ(relatedRow(applicationsPage(view).detail(), caches), nullptr);

    // Reloading the original sample removes the second copy, and the related row comes back.
    ASSERT_TRUE(w.load(sampleAppsResult()));
    EXPECT_EQ(noteWithText(&view, otherCopy), nullptr);
    EXPECT_NE(relatedRow(applicationsPage(view).detail(), caches), nullptr);
}

TEST(ApplicationsWorkspace, AddingQueuesTheChoiceAndReportsIt) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    const auto editor = w.state.result().apps[0];

    // The bundle alone: one item.
    applicationsPage(view).addButton()->click();
    settleViews();
    // With only the bundle ticked, one item enters the queue, and it is the bundle path itself.
    ASSERT_EQ(w.cleanup.queue().size(), 1u);
    EXPECT_EQ(w.cleanup.queue()[0].url.path, "/Applications/Editor.app");
    EXPECT_EQ(w.state.statusMessage(), "Added 1 item to your cleanup queue. Review the queue before anything moves.");
    EXPECT_EQ(view.notice()->shown(), InventoryScanNotice::Shown::status);
    // Once queued, the bundle no longer counts as ready, so the count drops to 0 and Add is
    // disabled.
    EXPECT_EQ(applicationsPage(view).readyText(), "0 ready to add");
    EXPECT_FALSE(applicationsPage(view).addButton()->isEnabled());
    // The selection stays as it was.
    EXPECT_TRUE(w.state.includeSelectedApp());

    // With the bundle queued only the ticked items are added.
    w.state.toggleRelated(editor.relatedFiles[0].url.path);
    settleViews();
    w.state.toggleRelated(editor.relatedFiles[2].url.path);
    settleViews();
    EXPECT_EQ(applicationsPage(view).readyText(), "2 ready to add");
    applicationsPage(view).addButton()->click();
    settleViews();
    // The queue now holds 1 + 2 = 3 items.
    EXPECT_EQ(w.cleanup.queue().size(), 3u);
    EXPECT_EQ(w.state.statusMessage(), "Added 2 items to your cleanup queue. Review the queue before anything moves.");
    // A queued file shows "Queued" in place of its kind. The unticked `relatedFiles[1]` keeps its
    // kind label.
    EXPECT_EQ(relatedRow(&view, editor.relatedFiles[0].url.path)->trailingText(), "Queued");
    EXPECT_EQ(relatedRow(&view, editor.relatedFiles[1].url.path)->trailingText(), "App container");

    // Nothing left to add.
    view.addSelectedToQueue();
    settleViews();
    EXPECT_EQ(w.state.statusMessage(),
              "No new items were added. Check the selection and close the application if it’s running.");
}

TEST(ApplicationsWorkspace, AnAppStartedSinceTheLastLookBlocksTheAdd) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    ASSERT_TRUE(applicationsPage(view).addButton()->isEnabled());
    // Launched, but not yet noticed by the state (the change is delivered later).
    const bool blocked = w.running->blockSignals(true);
    w.running->set({FakeRunningApplications::app(std::nullopt, "/Applications/Editor.app")});
    w.running->blockSignals(blocked);
    // The add checks the running apps itself when clicked, so Editor is refused even though the
    // state has not yet seen the launch.
    applicationsPage(view).addButton()->click();
    settleViews();
    EXPECT_TRUE(w.cleanup.queue().empty());
    EXPECT_EQ(w.state.statusMessage(),
              "No new items were added. Check the selection and close the application if it’s running.");
    // After the refusal, Add is disabled.
    EXPECT_FALSE(applicationsPage(view).addButton()->isEnabled());
}

TEST(ApplicationsWorkspace, ABusyCleanupDisablesEditingButNotTheSearch) {
    Screen w;
    ASSERT_TRUE(w.load());
    settleViews();
    ApplicationsWorkspaceView view(w.state, w.cleanup);
    // One candidate goes into the queue first. The size of 1 later shows that a refused add queued
    // nothing.
    w.cleanup.add(
        CleanupCandidate{Url::file("/Users/ann/old.log"), "old.log", "r", CleanupKinds::File{}, 1, std::nullopt});
    settleViews();
    // Holding the service keeps the review preparation in progress, so the cleanup stays busy.
    w.service->hold();
    w.cleanup.prepareReview();
    settleViews();
    ASSERT_TRUE(w.cleanup.isPreparing());
    EXPECT_TRUE(view.isBusy());
    EXPECT_FALSE(applicationsPage(view).includeBundleCheckBox()->isEnabled());
    EXPECT_FALSE(applicationsPage(view).addButton()->isEnabled());
    for (auto* related : view.findChildren<InventoryRelatedRow*>()) EXPECT_FALSE(related->checkBox()->isEnabled());
    EXPECT_TRUE(applicationsPage(view).searchField()->isEnabled());
    // Refused while busy, without claiming anything was added.
    const auto before = w.state.statusMessage();
    view.addSelectedToQueue();
    settleViews();
    EXPECT_EQ(w.cleanup.queue().size(), 1u);
    EXPECT_EQ(w.state.statusMessage(), before);

    // Opening the service lets preparation finish. The test waits up to 5000 ms, after which
    // editing is enabled again.
    w.service->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.cleanup.isPreparing(); }, 5000));
    settleViews();
    EXPECT_TRUE(applicationsPage(view).addButton()->isEnabled());
}
