// The application entry: start-up arguments, the start-up task, menu commands, appearance
// storage and switching. (The pictures of every window are ScreenshotTests.cpp.)
#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Platform/AppearanceStore.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Shell/AppearanceSettingsView.h"
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/MorvoApp.h"
#include "Morvo/Shell/SidebarView.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/ReviewSheetParts.h"
#include "Support/ShellTestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace morvo;
using morvo::testing::review;
using namespace morvo::shelltest;

namespace {

// Only the argument right after the first exact, case-sensitive "--scan" is taken, whatever it
// reads, and the first element is the program itself and is skipped: {"morvo", "--scan", "/a",
// "--scan", "/b"} gives "/a", {"morvo", "--scan", "--scan"} gives "--scan", and a "--scan" with
// nothing after it gives no path.
TEST(StartupArguments, OnlyTheArgumentAfterTheFirstScanCounts) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> path;
    } cases[] = {
        {{"morvo"}, std::nullopt},
        {{"morvo", "--scan", "/data"}, "/data"},
        {{"morvo", "--scan"}, std::nullopt},
        {{"morvo", "--scan", "--scan"}, "--scan"},
        {{"morvo", "--scan", "/a", "--scan", "/b"}, "/a"},
        {{"morvo", "--SCAN", "/a"}, std::nullopt},
        {{"--scan", "/exe-is-not-an-argument"}, std::nullopt},
    };
    // A failure is labelled with the argument count, which shows which row of the table went
    // wrong.
    for (const auto& c : cases) EXPECT_EQ(MorvoApp::startupScanPath(c.args), c.path) << c.args.size();
}

// Builds one MorvoApp per test on the fixture's services and on settings of its own, kept as a
// member so a test can read back what the app stored.
class MorvoAppTest : public ::testing::Test {
protected:
    // The temporary folder has to exist before the ini path inside it is taken, so it is made
    // first; a second call would replace the folder and with it the settings the previous app
    // used.
    std::unique_ptr<MorvoApp> make(std::vector<std::string> args) {
        settingsDir = std::make_unique<QTemporaryDir>();
        settings = std::make_shared<QSettings>(settingsDir->filePath("morvo.ini"), QSettings::IniFormat);
        return std::make_unique<MorvoApp>(MorvoApp::Options{std::move(args), fixture.services(), settings});
    }
    Fixture fixture;
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::shared_ptr<QSettings> settings;
};

TEST_F(MorvoAppTest, StartupScansTheHomeFolderAndLoadsTheInventory) {
    // The cleanup section starts no work of its own when shown (the caches section would start
    // its own discovery), so what runs here is the start-up task's doing alone.
    auto app = make({"morvo"});
    // The section is set before the window is shown, so whatever it holds afterwards is what the
    // start-up task left.
    app->state().setSection(AppSection::cleanup);
    app->show();
    // The start-up scan runs in the background; everything below depends on its finished snapshot.
    ASSERT_TRUE(waitFor([&] { return app->state().hasScannedFolder(); }));
    EXPECT_EQ(app->state().snapshot()->rootID(), fixture.home.root());
    EXPECT_EQ(app->state().section(), AppSection::cleanup) << "the home scan preserves the section";
    EXPECT_TRUE(app->state().inventory().hasStartedInitialLoad());
    // Nothing showed the caches section, so its discovery must not have started; the inventory
    // load is the start-up task's own.
    EXPECT_FALSE(app->state().cacheDiscovery().hasStartedInitialLoad());
    EXPECT_EQ(app->mainWindow()->windowTitle(), "Morvo");

    // Shown again with something scanned: the home folder is not scanned again.
    app->mainWindow()->hide();
    // The second show runs the start-up path again with a snapshot already present; the short wait
    // gives a scan time to begin if one were going to.
    app->show();
    QTest::qWait(20);
    EXPECT_FALSE(app->state().isScanning());
}

// The first window asks for 1340×860 and takes what the screen's free area (less the frame)
// allows; where nothing else places it, it is centred; once its frame is known, a frame past an
// edge is moved by the least that brings it inside. (On real screens: WindowFitTests.cpp.)
TEST(WindowPlacement, SizeFitsTheRoomAndFramesAreMovedInside) {
    // Each room is paired with the size the first window gets: 1340×860 is wanted and each side is
    // cut to the room, so {1364, 745} gives 1340 wide by 745 high and {1024, 600} takes the whole
    // room.
    const std::pair<QSize, QSize> sizes[] = {
        {{1920, 1050}, {1340, 860}},
        {{1364, 745}, {1340, 745}},
        {{1024, 600}, {1024, 600}},
    };
    for (const auto& [room, expected] : sizes) EXPECT_EQ(MorvoApp::initialWindowSize(room), expected) << room.height();

    // (1920 − 1340) / 2 = 290 and (1080 − 860) / 2 = 110.
    EXPECT_EQ(MorvoApp::centredIn({0, 0, 1920, 1080}, {1340, 860}), QPoint(290, 110));
    // The area starts at x 1920, so x is 1920 + (2560 − 1340) / 2 = 2530 and y is (1440 − 860) / 2
    // = 290.
    EXPECT_EQ(MorvoApp::centredIn({1920, 0, 2560, 1440}, {1340, 860}), QPoint(2530, 290));
    // A window larger than the area on both sides, 1100 > 1024 and 764 > 573, goes to the area's
    // top-left corner rather than to a negative offset.
    EXPECT_EQ(MorvoApp::centredIn({0, 27, 1024, 573}, {1100, 764}), QPoint(0, 27));

    // The free area runs from y 32 down to y 768, the bottom of the 1366×768 screen.
    const QRect laptop(0, 32, 1366, 736);  // under a 32-pixel top panel
    // Each frame's expected place follows from the laptop area: past the right and bottom edges, x
    // becomes 1366 − 1342 = 24 and y becomes 768 − 736 = 32; a frame bigger than the area keeps
    // its size and is pinned to the area's top-left corner, (0, 32).
    const struct {
        const char* where;
        QRect frame, expected;
    } frames[] = {
        {"inside", {10, 40, 1000, 600}, {10, 40, 1000, 600}},
        {"title bar above the top", {13, 0, 1342, 736}, {13, 32, 1342, 736}},
        {"past the right and bottom edges", {300, 200, 1342, 736}, {24, 32, 1342, 736}},
        {"past the left edge", {-40, 50, 800, 600}, {0, 50, 800, 600}},
        {"larger than the area", {100, 100, 1500, 900}, {0, 32, 1500, 900}},
    };
    for (const auto& c : frames) EXPECT_EQ(MorvoApp::movedInside(c.frame, laptop), c.expected) << c.where;
}

// A Wayland client is told the whole screen as its free area (the compositor keeps its panels to
// itself): the first window leaves a tenth of it each way for them. Elsewhere, and wherever the
// free area is less than the screen, it is taken as told.
TEST(WindowPlacement, WaylandLeavesRoomForPanelsItIsNotToldOf) {
    // With the free area equal to the screen, Wayland's area keeps the screen's origin and is cut
    // to nine tenths: 1366 × 0.9 gives 1229 and 768 × 0.9 gives 691; the 1920×1080 screen at x
    // 1366 gives 1728×972.
    const QRect laptop(0, 0, 1366, 768), belowPanel(0, 32, 1366, 736), second(1366, 0, 1920, 1080);
    const struct {
        const char* platform;
        QRect screen, available, expected;
        bool guessed;
    } cases[] = {
        {"wayland", laptop, laptop, {0, 0, 1229, 691}, true},
        {"wayland-egl", second, second, {1366, 0, 1728, 972}, true},
        {"wayland", laptop, belowPanel, belowPanel, false},
        {"xcb", laptop, laptop, laptop, false},
        {"xcb", laptop, belowPanel, belowPanel, false},
        {"offscreen", laptop, laptop, laptop, false},
    };
    for (const auto& c : cases) {
        // The flag starts out as the opposite of the expected answer, so each case proves that the
        // function writes it.
        bool guessed = !c.guessed;
        EXPECT_EQ(MorvoApp::firstWindowArea(QString::fromLatin1(c.platform), c.screen, c.available, &guessed),
                  c.expected)
            << c.platform;
        EXPECT_EQ(guessed, c.guessed) << c.platform;
    }
}

// The real window (ctest gives this binary a 1366×768 screen): where the screen has room for it,
// the window's minimum is the content's 1100×740 under the menu bar, and the content never gets
// smaller than that.
TEST_F(MorvoAppTest, TheMinimumIsTheContentsWhereTheScreenHasRoom) {
    auto app = make({"morvo"});
    QMainWindow* window = app->mainWindow();
    // The menu bar's height is read before showing, from its size hint; the expected minimum adds
    // it to the content's 740.
    const int menuBar = window->menuBar()->sizeHint().height();
    ASSERT_GT(menuBar, 0);
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    // The frame is what the window manager adds around the window, found as the frame's size minus
    // the window's.
    const QSize frame = window->frameGeometry().size() - window->size();
    // On a screen too short for the minimum the test stops here, because the sizes checked below
    // would not apply.
    ASSERT_GE(available.height() - frame.height(), 740 + menuBar) << "the screen has room for the minimum";
    EXPECT_EQ(window->minimumSizeHint(), QSize(1100, 740 + menuBar));
    EXPECT_TRUE(available.contains(window->frameGeometry()));

    // Asking for less than the minimum must leave the content at its 1100×740.
    window->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(app->contentView()->size(), QSize(1100, 740)) << "the content never gets smaller";
    // The test ends only once the start-up scan and the inventory load have both finished.
    ASSERT_TRUE(waitFor([&] { return !app->state().isScanning() && !app->state().inventory().isLoading(); }));
}

TEST_F(MorvoAppTest, StartupScansTheScanArgumentWithoutPreservingTheSection) {
    // A 5000-byte file gives the target folder something on disk to scan.
    writeFile(fixture.home.path("target/file.bin"), 5000);
    auto app = make({"morvo", "--scan", fixture.home.path("target")});
    app->state().setSection(AppSection::caches);
    app->show();
    ASSERT_TRUE(waitFor([&] { return app->state().hasScannedFolder(); }));
    EXPECT_EQ(app->state().snapshot()->rootID(), fixture.home.path("target"));
    // Unlike the home scan, a scan of the --scan argument moves the section from caches to the
    // overview.
    EXPECT_EQ(app->state().section(), AppSection::overview);
    EXPECT_TRUE(app->state().inventory().hasStartedInitialLoad());
}

TEST_F(MorvoAppTest, MenuCommandsDriveTheState) {
    auto app = make({"morvo"});
    AppState& state = app->state();
    // Every title is asserted first, so the triggers below never go through a missing action.
    for (const char* title : {"Scan Folder…", "Scan Home Folder", "Rescan", "Review Cleanup Queue", "Scan Applications",
                              "Scan Caches and Logs", "About Morvo", "Dark", "Light"})
        ASSERT_NE(app->menuAction(title), nullptr) << title;
    EXPECT_EQ(app->menuAction("Scan Folder…")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(app->menuAction("Rescan")->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(app->menuAction("Review Cleanup Queue")->shortcut(), QKeySequence("Ctrl+Shift+K"));

    state.setSection(AppSection::cleanup);
    state.setCategory(FileCategory::media);
    // Reviewing the queue shows the cleanup section and clears the media category that was set
    // just before.
    app->menuAction("Review Cleanup Queue")->trigger();
    EXPECT_EQ(state.section(), AppSection::cleanup);
    EXPECT_FALSE(state.category());

    app->menuAction("Scan Applications")->trigger();
    EXPECT_EQ(state.section(), AppSection::applications);
    EXPECT_TRUE(state.inventory().hasStartedInitialLoad());

    app->menuAction("Scan Caches and Logs")->trigger();
    EXPECT_EQ(state.section(), AppSection::caches);
    EXPECT_TRUE(state.cacheDiscovery().hasStartedInitialLoad());

    app->menuAction("About Morvo")->trigger();
    EXPECT_EQ(state.sheet(), AppSheet::about);
    state.setSheet(std::nullopt);

    app->menuAction("Scan Folder…")->trigger();
    // The fixture's folder panel records each time it is shown; one trigger gives one entry.
    EXPECT_EQ(fixture.folderPanel->shown.size(), 1u);

    state.setSection(AppSection::largeFiles);
    // The home scan starts at once, so scanning is already true straight after the trigger, and
    // when it ends the section has gone back to the overview.
    app->menuAction("Scan Home Folder")->trigger();
    EXPECT_TRUE(state.isScanning());
    EXPECT_EQ(state.scanURL()->path, fixture.home.root());
    ASSERT_TRUE(waitFor([&] { return !state.isScanning(); }));
    EXPECT_EQ(state.section(), AppSection::overview) << "not preserving the section";
    // The scan sets off inventory and cache loads, and the test waits for both to finish before it
    // ends.
    ASSERT_TRUE(waitFor([&] { return !state.inventory().isLoading() && !state.cacheDiscovery().isLoading(); }));
}

TEST_F(MorvoAppTest, MenusAndShortcutsStayAvailableWhileASheetOrTheAlertIsShown) {
    auto app = make({"morvo"});
    AppState& state = app->state();
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));
    // The start-up scan must be over before a sheet is shown, so that its finishing cannot change
    // the section during a case.
    ASSERT_TRUE(waitFor([&] { return state.hasScannedFolder() && !state.isScanning(); }));
    // A small real file is queued so that the review has a candidate and can reach its
    // confirmation.
    writeFile(fixture.home.path("old.log"), 10);
    CleanupCandidate queued;
    queued.url = Url::file(fixture.home.path("old.log"));
    queued.title = "old.log";
    state.cleanup().add(queued);
    ContentView* content = app->contentView();
    QMenuBar* bar = app->mainWindow()->menuBar();

    // Looks the review sheet up again on every call, because its dialog comes and goes with each
    // case; it gives null while no review is up.
    auto reviewSheet = [&]() -> CleanupReviewSheet* {
        QDialog* dialog = content->presentedReviewSheet();
        return dialog ? dialog->findChild<CleanupReviewSheet*>() : nullptr;
    };

    // A case shows a window, gives the widget that must be up, and closes it again.
    struct Case {
        const char* name;
        std::function<void()> present, close;
        std::function<QWidget*()> shown;
    } cases[] = {
        {"about", [&] { state.setSheet(AppSheet::about); }, [&] { state.setSheet(std::nullopt); },
         [&] { return content->presentedSheet(); }},
        {"scan details", [&] { state.setSheet(AppSheet::scanDetails); }, [&] { state.setSheet(std::nullopt); },
         [&] { return content->presentedSheet(); }},
        {"alert", [&] { state.setErrorMessage(std::string("Choose a folder or volume on this Mac.")); },
         [&] { state.setErrorMessage(std::nullopt); }, [&] { return content->presentedAlert(); }},
        {"review", [&] { state.cleanup().prepareReview(); }, [&] { state.cleanup().invalidatePreview(); },
         [&] { return content->presentedReviewSheet(); }},
        {"move confirmation",
         [&] {
             // The confirmation can only be asked for once the review is up and the queue can be
             // confirmed; an ASSERT here ends only this lambda.
             state.cleanup().prepareReview();
             ASSERT_TRUE(waitFor([&] { return reviewSheet() && state.cleanup().canConfirm(); }));
             reviewSheet()->setShowsConfirmation(true);
         },
         [&] { state.cleanup().invalidatePreview(); },
         [&]() -> QWidget* { return reviewSheet() ? reviewSheet()->confirmationDialog() : nullptr; }},
    };
    for (const Case& c : cases) {
        // Each case starts on the overview, so a working shortcut is seen as the change to
        // cleanup.
        state.setSection(AppSection::overview);
        c.present();
        ASSERT_TRUE(waitFor([&] { return c.shown() && c.shown()->isVisible(); })) << c.name;
        QWidget* shown = c.shown();
        // The shown window is made active so that the key press and clicks meet it as the front
        // window.
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown)) << c.name;

        // The shortcut of "Review Cleanup Queue", typed in the sheet.
        QTest::keyClick(shown, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // The shortcut belongs to the main window's menu, yet it must still work while the sheet
        // has focus.
        EXPECT_EQ(state.section(), AppSection::cleanup) << c.name << ": the shortcut did nothing";

        // The menu bar takes a click through the window system and opens the File menu.
        const QPoint file = bar->actionGeometry(bar->actions().value(1)).center();
        // The click is sent to the main window's window handle, at the item's centre mapped into
        // that window, so it goes through the window system rather than straight to a widget.
        QTest::mouseClick(app->mainWindow()->windowHandle(), Qt::LeftButton, {}, bar->mapTo(app->mainWindow(), file));
        EXPECT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 1000))
            << c.name << ": the menu did not open";
        // An open popup is closed so that it does not take the next click.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

        // The window's own content still waits for the sheet.
        QAbstractButton* overview = content->sidebar()->sectionRow(AppSection::overview);
        QTest::mouseClick(app->mainWindow()->windowHandle(), Qt::LeftButton, {},
                          overview->mapTo(app->mainWindow(), overview->rect().center()));
        // The click on the overview row lands behind the sheet; the section staying at cleanup
        // shows it was held back.
        EXPECT_EQ(state.section(), AppSection::cleanup) << c.name << ": the content took a click behind the sheet";
        // Only in the confirmation case is there a review sheet showing its confirmation.
        if (CleanupReviewSheet* sheet = reviewSheet(); sheet && sheet->showsConfirmation()) {
            // Nor does the review sheet behind its confirmation take one.
            QWidget* back = review(*sheet).backButton();
            QTest::mouseClick(back->window()->windowHandle(), Qt::LeftButton, {},
                              back->mapTo(back->window(), back->rect().center()));
            // The click on Back to queue must leave both the confirmation and the review in place.
            EXPECT_TRUE(sheet->showsConfirmation() && state.cleanup().review()) << "the review left its confirmation";
        }
        // The next case starts only once this window is gone.
        c.close();
        ASSERT_TRUE(waitFor([&] { return !c.shown(); })) << c.name;
    }
}

TEST_F(MorvoAppTest, AppearanceIsStoredAndSwitchesEveryWindow) {
    auto app = make({"morvo"});
    // With nothing stored in the fresh settings, the theme starts dark and the Dark menu item is
    // checked.
    EXPECT_EQ(Theme::current().appearance(), AppAppearance::dark) << "dark when nothing is stored";
    EXPECT_TRUE(app->menuAction("Dark")->isChecked());
    app->openSettings();
    auto* settingsView = app->settingsWindow()->findChild<AppearanceSettingsView*>();
    ASSERT_NE(settingsView, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->settingsWindow()));
    // Focus lands on the settings window itself, so no card shows a focus ring until a key is
    // pressed.
    EXPECT_EQ(QApplication::focusWidget(), app->settingsWindow()) << "no card's ring before a key";

    app->menuAction("Light")->trigger();
    // The menu item stores the lowercase name and sets the theme, the settings cards and the
    // application palette to match.
    EXPECT_EQ(settings->value("morvo.appearance").toString(), "light");
    EXPECT_EQ(Theme::current().appearance(), AppAppearance::light);
    EXPECT_TRUE(settingsView->card(AppAppearance::light)->isChecked());
    EXPECT_FALSE(settingsView->card(AppAppearance::dark)->isChecked());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.resolve(AppAppearance::light));

    // A click on a card goes the other way: it stores the value and checks the Dark menu item.
    settingsView->card(AppAppearance::dark)->click();
    EXPECT_EQ(settings->value("morvo.appearance").toString(), "dark");
    EXPECT_TRUE(app->menuAction("Dark")->isChecked());
    EXPECT_EQ(Theme::current().appearance(), AppAppearance::dark);
}

// Only the exact lowercase "light" reads as light; a missing value, "blue" and "Light" all read as
// dark.
TEST(AppearanceStore, UnknownOrMissingValuesReadAsDark) {
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath("a.ini"), QSettings::IniFormat);
    struct Case {
        std::optional<QString> stored;
        AppAppearance expected;
    } cases[] = {{std::nullopt, AppAppearance::dark},
                 {"blue", AppAppearance::dark},
                 {"Light", AppAppearance::dark},
                 {"light", AppAppearance::light},
                 {"dark", AppAppearance::dark}};
    for (const auto& c : cases) {
        // Each case sets or removes the key, then reads it through a new store over the same
        // settings file.
        if (c.stored) settings->setValue("morvo.appearance", *c.stored);
        else settings->remove("morvo.appearance");
        AppearanceStore store(settings);
        EXPECT_EQ(store.appearance(), c.expected) << (c.stored ? c.stored->toStdString() : "missing");
    }
    // An unknown stored value makes the view open with the dark card checked.
    settings->setValue("morvo.appearance", "blue");
    AppearanceStore store(settings);
    AppearanceSettingsView view(store);
    EXPECT_TRUE(view.card(AppAppearance::dark)->isChecked());
    EXPECT_EQ(view.card(AppAppearance::light)->objectName(), "appearance-light");
    EXPECT_EQ(view.card(AppAppearance::light)->accessibleName(), "Use Light appearance");
    // Gives an empty string when the card has no accessible interface.
    auto value = [&](AppAppearance a) {
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(view.card(a));
        return card ? card->text(QAccessible::Value) : QString();
    };
    auto selected = [&](AppAppearance a) {
        return QAccessible::queryAccessibleInterface(view.card(a))->state().selected;
    };
    EXPECT_EQ(value(AppAppearance::dark), "Selected");
    EXPECT_EQ(value(AppAppearance::light), "Not selected");
    EXPECT_TRUE(selected(AppAppearance::dark));
    EXPECT_FALSE(selected(AppAppearance::light));
    view.card(AppAppearance::light)->click();
    EXPECT_EQ(settings->value("morvo.appearance").toString(), "light");
    // Clicking the card that is already chosen keeps it checked and its accessible value
    // "Selected".
    view.card(AppAppearance::light)->click();
    EXPECT_TRUE(view.card(AppAppearance::light)->isChecked()) << "clicking the chosen card keeps it chosen";
    EXPECT_EQ(value(AppAppearance::light), "Selected");
    EXPECT_EQ(value(AppAppearance::dark), "Not selected");
}

}  // namespace
