// The root window: top bar, status banner, footer, sheets and the scan-error alert.
#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Shell/AboutView.h"
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/InspectorView.h"
#include "Morvo/Shell/ScanDetailsView.h"
#include "Morvo/Shell/SidebarView.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/ReviewSheetParts.h"
#include "Support/ShellTestSupport.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace morvo;
using morvo::testing::review;
using namespace morvo::shelltest;

namespace {

// Each test gets a fresh AppState built on the fixture's services and a shown ContentView over it,
// so every state change can be read back through the view's accessors.
class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pins the default locale so counts, durations and plurals in the expected strings, such
        // as "2 files · 3.2s scan", format the same way on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        state = std::make_unique<AppState>(fixture.services());
        view = std::make_unique<ContentView>(*state);
        view->resize(1340, 860);
        view->show();
    }
    void TearDown() override {
        // The view is destroyed before the state because it was built over *state and keeps
        // working with it; the reverse order would leave the view with a dead state.
        view.reset();
        state.reset();
        settleViews();
    }
    // Shorthand for a file candidate made by the fixture, used to fill the cleanup queue.
    CleanupCandidate candidate(const std::string& name) { return fileCandidate(fixture, name); }

    Fixture fixture;
    std::unique_ptr<AppState> state;
    std::unique_ptr<ContentView> view;
};

// The banner shows one row at a time, by priority: a running scan beats a notice, a notice beats a
// partial snapshot, and the partial row only shows in sections that have the inspector.
TEST_F(ContentViewTest, BannerPrefersScanningThenNoticeThenPartial) {
    auto partial = makeSnapshot(fixture.home.root(), /*partial*/ true);
    ASSERT_TRUE(publish(*state, fixture, partial));
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::partial);
    EXPECT_TRUE(showsText(view.get(), "Some locations couldn't be included. These results are partial."));

    state->setSection(AppSection::caches);
    settleViews();
    // Caches hides the inspector (see FooterAndTitleFollowTheSection), so the partial row goes
    // away there even though the snapshot is still partial.
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::none) << "partial row only beside the inspector";
    state->setSection(AppSection::overview);
    settleViews();

    state->setNotice(std::string("Scan cancelled. Your previous results are still here."));
    settleViews();
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::notice);
    EXPECT_TRUE(showsText(view.get(), "Scan cancelled. Your previous results are still here."));

    // A scan that never finishes on its own: the panel-free start with a blocking scan function.
    *fixture.nextSnapshot = nullptr;
    state->startScan(Url::file(fixture.home.root(), true), true);
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::scanning);
    // A snapshot is already published, so the detail promises the old results instead of the
    // "building your storage map" wording used before any scan.
    EXPECT_EQ(view->scanningDetail(), "0 files found · previous results shown until complete");
    state->cancelScan();
    settleViews();
    // isScanning does not have to drop as soon as cancelScan returns, so the check polls until the
    // scan has really ended.
    ASSERT_TRUE(waitFor([&] { return !state->isScanning(); }));
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::notice) << "the notice returns after the scan";

    QAbstractButton* dismiss = buttonLabelled(view.get(), "Dismiss");
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(state->notice());
    // Dismissing the notice falls back one level to the partial row, not to no banner, because the
    // partial snapshot is still current.
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::partial);
    buttonLabelled(view.get(), "View details")->click();
    EXPECT_EQ(state->sheet(), AppSheet::scanDetails);
}

// With no scan the headline names the disk; a folder scan names the last path component, so a root
// ending in "/home" gives "Scanning home…".
TEST_F(ContentViewTest, ScanningHeadlineNamesTheFolderOrDisk) {
    EXPECT_EQ(view->scanningHeadline(), "Scanning disk…");
    EXPECT_EQ(view->scanningDetail(), "0 files found · building your storage map");
    state->startScan(Url::file(fixture.home.root(), true), true);
    EXPECT_EQ(
        view->scanningHeadline(),
        QString::fromStdString("Scanning " + std::filesystem::path(fixture.home.root()).filename().string() + "…"));
    // Waits for the scan to end so it does not outlive the view and state that TearDown destroys.
    ASSERT_TRUE(waitFor([&] { return !state->isScanning(); }));
}

// While a first scan of a missing path is being announced, the footer, the sidebar card and the
// main area all say work is underway; once it fails and the error is cleared, none of those claims
// may remain, and everything reads as never scanned.
TEST_F(ContentViewTest, AfterAFailedFirstScanNoLineClaimsWorkInProgress) {
    const QString waiting = "Waiting for your scan to finish", indexing = "Your files are being indexed",
                  reading = "Reading the files on your Mac. Everything here comes from your storage.";
    state->startScan(Url::file("/no/such/path", true), false);
    // Only the state's announcement, not the scan's failure, which may be ready already.
    QCoreApplication::sendPostedEvents(state.get(), QEvent::MetaCall);
    ASSERT_TRUE(state->isScanning());
    EXPECT_EQ(view->footerStatus(), waiting);
    EXPECT_EQ(view->sidebar()->scanCard()->footerText(), indexing);
    EXPECT_TRUE(showsTextNow(view.get(), reading));

    ASSERT_TRUE(waitFor([&] { return state->errorMessage().has_value(); }));
    // The error is cleared directly, as the alert's OK button does (see
    // ScanErrorAlertClearsTheMessage), so the view is checked in its resting state.
    state->setErrorMessage(std::nullopt);
    settleViews();
    ASSERT_FALSE(state->isScanning());
    ASSERT_FALSE(state->hasScannedFolder());
    // Each claim is checked both as visible text and as the footer status, including the sidebar's
    // uppercase status words.
    for (const QString& claim : {waiting, indexing, reading, QString("SCANNING"), QString("SCANNED")})
        EXPECT_FALSE(showsText(view.get(), claim) || view->footerStatus() == claim) << claim.toStdString();
    EXPECT_EQ(view->footerStatus(), "Choose a folder to begin scanning.");
    EXPECT_EQ(view->sidebar()->scanCard()->footerText(), "Not scanned");
    EXPECT_EQ(view->sidebar()->scanCard()->statusWord(), "YOUR MAC");
    EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::none);
}

TEST_F(ContentViewTest, FooterAndTitleFollowTheSection) {
    EXPECT_EQ(view->footerStatus(), "Choose a folder to begin scanning.") << "no scan has started";
    ASSERT_TRUE(publish(*state, fixture, makeSnapshot(fixture.home.root())));
    // The footer reports the file count and scan time of the default snapshot from makeSnapshot,
    // and the title becomes the scanned folder's name.
    EXPECT_EQ(view->footerStatus(), "2 files · 3.2s scan");
    EXPECT_EQ(view->titleText(),
              QString::fromStdString(std::filesystem::path(fixture.home.root()).filename().string()));

    struct Case {
        AppSection section;
        const char* footer;
    } cases[] = {
        {AppSection::cleanup, "Your selection · your confirmation"},
        {AppSection::caches, "Local caches · review before removal"},
    };
    // Cleanup and caches each show a fixed footer, the app name instead of the folder as title,
    // and no inspector.
    for (const auto& c : cases) {
        state->setSection(c.section);
        settleViews();
        EXPECT_EQ(view->footerStatus(), c.footer);
        EXPECT_TRUE(showsText(view.get(), c.footer));
        EXPECT_EQ(view->titleText(), "Morvo");
        EXPECT_TRUE(view->inspector()->isHidden());
    }
    state->setSection(AppSection::applications);
    settleViews();
    // The inventory loads after the section switch; while it loads the footer says so, and
    // afterwards the result's isComplete flag picks between the two "0 applications" wordings.
    state->inventory().load();
    EXPECT_EQ(view->footerStatus(), "Checking this Mac’s applications…");
    ASSERT_TRUE(waitFor([&] { return !state->inventory().isLoading(); }));
    EXPECT_EQ(view->footerStatus(), state->inventory().result().isComplete
                                        ? "0 applications · scanned locations checked"
                                        : "0 applications · see scan notes");
    state->setSection(AppSection::largeFiles);
    settleViews();
    // Large files is one of the sections that has the inspector.
    EXPECT_FALSE(view->inspector()->isHidden());
}

// A folder may hold hundreds of thousands of entries: nothing the window redraws on a change may
// spell out the ids of a folder's children (DiskSnapshot::node does, AppState::mapRoot and the
// other node-valued members with it).
TEST_F(ContentViewTest, NoChangeMakesTheWindowSpellOutAFoldersChildren) {
    // The snapshot has a root holding 300 files and a "big" folder holding 300 more, with distinct
    // sizes from 1000 to 1299, so that any walk over a folder's children would be large and would
    // be counted.
    NodeFacts dir;
    dir.isDirectory = true;
    NodeFacts file;
    file.fileCount = 1;
    const std::string root = fixture.home.root();
    DiskSnapshotBuilder builder(root, "home", dir);
    const auto big = builder.add(0, "big", dir);
    for (int i = 0; i < 300; ++i) {
        file.logicalSize = file.allocatedSize = 1000 + i;
        builder.add(0, "f" + std::to_string(i), file);
        builder.add(big, "g" + std::to_string(i), file);
    }
    builder.accumulateTotals();
    const auto now = std::chrono::system_clock::now();
    auto snapshot = builder.finish(now, now, {}, 600, 0, true);
    ASSERT_TRUE(publish(*state, fixture, snapshot));
    // Waits for the search to finish and the overview list to fill, so that work is also covered
    // by the final count.
    ASSERT_TRUE(waitFor([&] { return !state->isSearching() && !state->overviewFiles().empty(); }));

    // A short wait lets timers and deferred redraws run, which settleViews alone may not reach.
    auto settle = [] { QTest::qWait(5); };
    // Visits every section once, so each section's view redraws over the large snapshot.
    for (AppSection section : allAppSections) {
        state->setSection(section);
        settleViews();
        settle();
    }
    state->setSection(AppSection::overview);
    settleViews();
    state->navigate(root);  // the scanned folder, selected: the inspector and the map show it
    settle();
    state->navigate(root + "/big");
    settleViews();
    settle();
    // Selects a file two levels down, inside "big", so the inspector and map show a nested item.
    state->setSelectedID(root + "/big/g7");
    settleViews();
    state->setSheet(AppSheet::scanDetails);
    settleViews();
    settle();
    state->setSheet(std::nullopt);
    settleViews();
    for (AppSection section : {AppSection::overview, AppSection::cleanup}) {
        state->setSection(section);
        settleViews();
        for (int i = 0; i < 3; ++i)
            state->cleanup().add(candidate("q" + std::to_string(i) + rawValue(section).front()));
        settle();
    }
    state->setSection(AppSection::largeFiles);
    settleViews();
    state->navigate(root);
    settleViews();
    // The resize and the notice force a relayout and a banner change as two more kinds of redraw.
    view->resize(1200, 800);
    state->setNotice("A notice");
    settleViews();
    settle();
    EXPECT_EQ(view->titleText(), "home");
    // Any count above zero means that some redraw spelled out a folder's children.
    EXPECT_EQ(snapshot->spelledOutChildIDs(), 0u);
}

TEST_F(ContentViewTest, TopBarButtonsFollowQueueSectionAndWork) {
    // The queue button exists only while the queue is not empty, and its accessible name
    // pluralises the count: 1 item, then 2 items.
    EXPECT_EQ(buttonLabelled(view.get(), "Open cleanup queue"), nullptr) << "hidden while the queue is empty";
    state->cleanup().add(candidate("a.log"));
    settleViews();
    QAbstractButton* queue = buttonLabelled(view.get(), "Open cleanup queue");
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->accessibleName(), "Cleanup queue, 1 item");
    state->cleanup().add(candidate("b.log"));
    settleViews();
    EXPECT_EQ(queue->accessibleName(), "Cleanup queue, 2 items");

    state->setCategory(FileCategory::media);
    settleViews();
    // Clicking the queue switches to Cleanup and also clears the category filter set just before.
    queue->click();
    EXPECT_EQ(state->section(), AppSection::cleanup);
    EXPECT_FALSE(state->category());
    EXPECT_EQ(buttonLabelled(view.get(), "Refresh this view (Ctrl+R)"), nullptr) << "no refresh in Cleanup";

    state->setSection(AppSection::overview);
    settleViews();
    QAbstractButton* refresh = buttonLabelled(view.get(), "Refresh this view (Ctrl+R)");
    auto* scan = byIdentifier(view.get(), "scan-folder");
    ASSERT_TRUE(refresh && scan);
    EXPECT_EQ(refresh->accessibleName(), "Refresh this view") << "a symbol alone says nothing to a screen reader";
    state->startScan(Url::file(fixture.home.root(), true), true);
    // Only the state's announcement, not the scan's result, which may be ready already.
    QCoreApplication::sendPostedEvents(state.get(), QEvent::MetaCall);
    // While a scan runs, refresh is disabled but Scan folder stays enabled.
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(scan->isEnabled()) << "a running scan leaves Scan folder enabled";
    ASSERT_TRUE(waitFor([&] { return !state->isScanning(); }));
    EXPECT_TRUE(refresh->isEnabled());

    scan->click();
    // The fixture's folder panel records each request, so one click yields exactly one shown
    // panel.
    EXPECT_EQ(fixture.folderPanel->shown.size(), 1u);

    auto* contact = byIdentifier(view.get(), "contact-email");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->toolTip(), "Email " + ContentView::supportAddress());
    EXPECT_EQ(contact->accessibleDescription(), "Opens your email app to contact Morvo support.");
    contact->click();
    ASSERT_EQ(fixture.desktop->opened.size(), 1u);
    // Only the URL scheme is checked, not the address in it.
    EXPECT_EQ(fixture.desktop->opened[0].scheme, "mailto");
}

// With the desktop marked unavailable, each hand-over must leave its own notice in the banner
// instead of failing silently.
TEST_F(ContentViewTest, HandOversTheDesktopCannotTakeAreSaidInTheStatusLine) {
    ASSERT_TRUE(publish(*state, fixture, makeSnapshot(fixture.home.root())));
    state->setSelectedID(fixture.home.path("notes.txt"));
    settleViews();
    fixture.desktop->available = false;
    CleanupOutcome moved;
    moved.id = fixture.home.path("old.log");
    moved.status = CleanupOutcomeStatus::moved;
    moved.trashURL = Url::file(fixture.home.path(".local/share/Trash/files/old.log"));
    struct Case {
        const char* name;
        std::function<void()> act;
        QString notice;
    } cases[] = {
        {"contact", [&] { byIdentifier(view.get(), "contact-email")->click(); },
         "No email app is set up on this desktop. You can write to " + ContentView::supportAddress() + "."},
        {"reveal", [&] { buttonLabelled(view->inspector(), "Reveal in Finder")->click(); },
         "No file manager on this desktop could show the item."},
        {"reveal in Trash", [&] { state->cleanup().revealTrash(moved); },
         "No file manager on this desktop could show the Trash."},
    };
    for (const Case& c : cases) {
        // The notice is cleared before each case, so the notice that is checked can only come from
        // that case's action.
        state->setNotice(std::nullopt);
        settleViews();
        c.act();
        EXPECT_EQ(QString::fromStdString(state->notice().value_or("")), c.notice) << c.name;
        EXPECT_EQ(view->bannerRow(), ContentView::BannerRow::notice) << c.name;
        EXPECT_TRUE(showsText(view.get(), c.notice)) << c.name;
    }
    // A moved item is revealed through its Trash URL, not its original path.
    ASSERT_EQ(fixture.desktop->revealedInTrash.size(), 1u) << "a moved item is shown through the Trash";
    EXPECT_EQ(fixture.desktop->revealedInTrash[0], *moved.trashURL);

    fixture.desktop->available = true;
    state->setNotice(std::nullopt);
    settleViews();
    byIdentifier(view.get(), "contact-email")->click();
    // Once the desktop is available again, a hand-over that succeeds leaves no notice.
    EXPECT_FALSE(state->notice()) << "a hand-over that worked says nothing";
}

// The presented sheet follows state->sheet(); dismissing it clears the state at once, while the
// dialog itself goes away only after the event loop turns.
TEST_F(ContentViewTest, SheetsFollowTheStateAndDismissalClearsIt) {
    state->setSheet(AppSheet::about);
    settleViews();
    ASSERT_NE(view->presentedSheet(), nullptr);
    EXPECT_NE(view->presentedSheet()->findChild<AboutView*>(), nullptr);
    EXPECT_TRUE(showsText(view->presentedSheet(), "Version 0.4.1 · Build 9"));

    state->setSheet(AppSheet::scanDetails);
    settleViews();
    ASSERT_NE(view->presentedSheet(), nullptr);
    EXPECT_NE(view->presentedSheet()->findChild<ScanDetailsView*>(), nullptr);
    // The dialog keeps the focus itself, so no control shows a focus ring until a key is pressed.
    EXPECT_EQ(view->presentedSheet()->focusWidget(), view->presentedSheet()) << "no control's ring before a key";
    view->presentedSheet()->reject();  // Escape
    EXPECT_FALSE(state->sheet());
    // One turn of the event loop lets the dismissed dialog be torn down before presentedSheet is
    // checked.
    QTest::qWait(1);
    EXPECT_EQ(view->presentedSheet(), nullptr);

    state->setSheet(AppSheet::about);
    settleViews();
    buttonLabelled(view->presentedSheet(), "Keep exploring")->click();
    EXPECT_FALSE(state->sheet());
}

// An error message raises a one-button alert, and pressing OK clears the message from the state.
TEST_F(ContentViewTest, ScanErrorAlertClearsTheMessage) {
    state->setErrorMessage(std::string("Choose a folder or volume on this Mac."));
    settleViews();
    QMessageBox* alert = view->presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Couldn't finish the scan");
    EXPECT_EQ(alert->informativeText(), "Choose a folder or volume on this Mac.");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    alert->buttons()[0]->click();
    EXPECT_FALSE(state->errorMessage());
}

// While a review is being prepared, neither Escape nor the close button may dismiss its sheet;
// once preparation is over, dismissal clears the review as usual.
TEST_F(ContentViewTest, TheReviewSheetStaysWhileItsReviewIsBeingPrepared) {
    state->cleanup().add(candidate("old.log"));
    settleViews();
    state->cleanup().prepareReview();
    settleViews();
    ASSERT_TRUE(waitFor([&] { return state->cleanup().review().has_value(); }));
    QDialog* sheet = view->presentedReviewSheet();
    ASSERT_NE(sheet, nullptr);

    // Preparing again: busy until the worker's result is applied on the next turn of the event loop.
    state->cleanup().prepareReview();
    ASSERT_TRUE(state->cleanup().isPreparing());
    sheet->reject();  // Escape
    // close() returns false when the close was refused, so the sheet stays up.
    EXPECT_FALSE(sheet->close()) << "the window's close button";
    EXPECT_TRUE(state->cleanup().review().has_value());
    EXPECT_TRUE(state->cleanup().isPreparing()) << "the preparation was not dropped";
    ASSERT_TRUE(waitFor([&] { return !state->cleanup().isPreparing(); }));
    ASSERT_NE(view->presentedReviewSheet(), nullptr);
    view->presentedReviewSheet()->reject();
    EXPECT_FALSE(state->cleanup().review()) << "dismissal works again once nothing is busy";
}

// The review's sheet is made ahead and waits hidden; the review it opens on is the state's of the
// moment, whatever reviews came and went while it waited.
TEST_F(ContentViewTest, AReviewOpensOnTheSheetMadeAheadWithTheReviewOfTheMoment) {
    CleanupState& cleanup = state->cleanup();
    // The sheet made ahead is the review sheet under the window that is not yet visible.
    auto waiting = [&]() -> CleanupReviewSheet* {
        for (auto* sheet : view->window()->findChildren<CleanupReviewSheet*>())
            if (!sheet->isVisible()) return sheet;
        return nullptr;
    };
    // The sheet on screen is the CleanupReviewSheet inside the dialog that the view is presenting.
    auto shown = [&]() -> CleanupReviewSheet* {
        QDialog* dialog = view->presentedReviewSheet();
        return dialog ? dialog->findChild<CleanupReviewSheet*>() : nullptr;
    };
    cleanup.add(candidate("a.log"));
    cleanup.add(candidate("b.log"));
    ASSERT_TRUE(waitFor([&] { return waiting() != nullptr; }));
    // Two rounds check that a sheet made ahead again after a dismissal works the same way as the
    // first one.
    for (int round = 0; round < 2; ++round) {
        CleanupReviewSheet* ahead = waiting();
        ASSERT_NE(ahead, nullptr) << round;
        // Reviews made and dropped while it waits.
        cleanup.prepareReview();
        cleanup.add(candidate(round == 0 ? "c.log" : "d.log"));
        cleanup.remove(cleanup.queue().front().id());
        cleanup.prepareReview();
        ASSERT_TRUE(waitFor([&] { return shown() && shown()->isVisible() && cleanup.canConfirm(); })) << round;
        EXPECT_EQ(shown(), ahead) << round;
        settleViews();
        // A sheet built now over the same state gives the expected figures, so the waiting sheet
        // must match it row for row and total for total.
        CleanupReviewSheet fresh(cleanup);
        EXPECT_EQ(review(*ahead).rowCount(), review(fresh).rowCount()) << round;
        EXPECT_EQ(review(*ahead).selectedCountText(), review(fresh).selectedCountText()) << round;
        EXPECT_EQ(review(*ahead).selectedBytesText(), review(fresh).selectedBytesText()) << round;
        EXPECT_EQ(review(*ahead).includedFilesText(), review(fresh).includedFilesText()) << round;
        for (const auto& row : cleanup.review()->items) EXPECT_NE(review(*ahead).row(row.id), nullptr) << row.id;
        view->presentedReviewSheet()->reject();
        // After the dismissal the next round needs the dialog gone and a new hidden sheet already
        // made.
        ASSERT_TRUE(waitFor([&] { return !view->presentedReviewSheet() && waiting(); })) << round;
    }
}

// The sheet is shown a turn after its review arrives. A review that ends within that turn never
// shows it, and the next review opens as usual.
TEST_F(ContentViewTest, AReviewEndedBeforeItsSheetShowsNeverShowsIt) {
    CleanupState& cleanup = state->cleanup();
    cleanup.add(candidate("a.log"));
    settleViews();
    // Counts Show events of any QDialog across the whole application, through an app-wide event
    // filter.
    struct ShowWatch : QObject {
        int sheetsShown = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched)) ++sheetsShown;
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    bool ended = false;
    // Connected after the view: it runs in the same turn, once the view has taken the review.
    auto endIt = QObject::connect(&cleanup, &CleanupState::changed, view.get(), [&] {
        // Runs only once, on the first change that carries a finished review, and ends that review
        // in the same turn.
        if (!ended && cleanup.review() && !cleanup.isPreparing()) {
            ended = true;
            cleanup.invalidatePreview();
        }
    });
    cleanup.prepareReview();
    ASSERT_TRUE(waitFor([&] { return ended && !cleanup.review() && !view->presentedReviewSheet(); }));
    settleViews();
    // The review ended before its sheet's turn came, so no dialog was ever shown.
    EXPECT_EQ(watch.sheetsShown, 0);

    // Disconnects the handler so the next review is not ended and opens as usual.
    QObject::disconnect(endIt);
    cleanup.prepareReview();
    ASSERT_TRUE(waitFor([&] { return view->presentedReviewSheet() && view->presentedReviewSheet()->isVisible(); }));
    // Exactly one show, from this second review; the earlier one added none.
    EXPECT_EQ(watch.sheetsShown, 1);
    qApp->removeEventFilter(&watch);
}

// Dismissing the review sheet drops the review from the state at once; the dialog itself goes away
// a turn later.
TEST_F(ContentViewTest, ClosingTheReviewSheetInvalidatesThePreview) {
    state->cleanup().add(candidate("old.log"));
    settleViews();
    state->cleanup().prepareReview();
    settleViews();
    ASSERT_TRUE(waitFor([&] { return state->cleanup().review().has_value(); }));
    ASSERT_NE(view->presentedReviewSheet(), nullptr);
    view->presentedReviewSheet()->reject();
    EXPECT_FALSE(state->cleanup().review());
    QTest::qWait(1);
    EXPECT_EQ(view->presentedReviewSheet(), nullptr);
}

}  // namespace
