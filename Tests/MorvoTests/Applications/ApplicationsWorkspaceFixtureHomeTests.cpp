// Both applications screens over the real inventory scanner and a fixture home laid out like a
// macOS home. When MORVO_SCREENSHOT_DIR is set, each screen is also saved there in the dark and
// the light appearance.

#include "Morvo/Applications/ApplicationsWorkspaceView.h"
#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/Applications/LeftoversWorkspaceView.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Shell/MorvoApp.h"
#include "Morvo/State/CleanupState.h"
#include "MorvoCore/Platform/FileMetadata.h"
#include "Support/ApplicationsWorkspaceParts.h"
#include "Support/Fakes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Builds a temporary home with application bundles and Library data, plus inventory and cleanup
// states over it. Each test constructs a view, waits for the scan and inspects widgets.
class FixtureHome : public ::testing::Test {
protected:
    void SetUp() override {
        // Style and font are set before any view is built so every screen renders with the same
        // metrics.
        loadFonts();
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
        QApplication::setFont(systemFont(13));

        home.bundle("Applications/Editor.app", "com.example.editor", "Editor");
        home.bundle("Applications/Viewer.app", "com.example.viewer", "Viewer");
        home.bundle("Applications/Sketch Pad.app", "com.example.sketchpad", "Sketch Pad");
        home.bundle("Applications/Notes.app", "com.example.notes", "Notes");
        // A second Notes bundle with the same identifier lives in another folder, so the scan sees
        // two apps sharing one bundle identifier.
        home.bundle("More Apps/Notes.app", "com.example.notes", "Notes");
        home.file("Library/Caches/com.example.editor/Cache.db", 4096);
        home.file("Library/Preferences/com.example.editor.plist", 300);
        home.file("Library/Containers/com.example.editor/Data/Documents/draft.txt", 1200);
        home.file("Library/Saved Application State/com.example.editor.savedState/windows.plist", 80);
        home.file("Library/Caches/com.example.viewer/thumbs.db", 2048);
        // Data under installed identifiers; Editor has four kinds, which the applications test
        // expects in order.
        home.file("Library/Caches/com.example.notes/index", 10);
        // Identifiers no installed application has.
        home.file("Library/Caches/com.gone.oldtool/data", 900);
        // Data for identifiers no bundle declares, which the leftovers test expects as two groups.
        home.file("Library/Preferences/com.gone.oldtool.plist", 120);
        home.file("Library/Containers/com.gone.photoapp/Data/library.db", 5000);
        home.file("Library/Application Support/com.gone.photoapp/settings.json", 64);

        // Viewer is marked running, so its row reads "Running" and it offers nothing to add.
        running->set({FakeRunningApplications::app("com.example.viewer")});
        // App roots are the two bundle folders. The scan slot is left empty here; the
        // unreadable-library test fills it with its own scan.
        state = std::make_unique<InventoryState>(InventoryStateServices{
            running,
            home.root(),
            std::vector<Url>{Url::file(home.path("Applications"), true), Url::file(home.path("More Apps"), true)},
            std::nullopt,
            {},
            std::make_shared<FakeFolderPanel>()});
        // The cleanup state shares the same running-apps fake and library root as the inventory
        // state.
        cleanup = std::make_unique<CleanupState>(
            service, CleanupStateServices{running, home.root(), std::make_shared<FakeDesktop>(),
                                          std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))});
    }
    void TearDown() override {
        // capture leaves the last appearance in the loop active in global theme and palette state,
        // so dark is restored for the next test.
        Theme::current().setAppearance(AppAppearance::dark);
        QApplication::setPalette(MorvoApp::palette(AppAppearance::dark));
    }

    // Saves `view` as <dir>/<name>-<appearance>.png in both appearances when asked to.
    void capture(QWidget& view, const QString& name) {
        // With the variable unset, each appearance is still grabbed and checked but nothing is
        // written.
        const QString dir = qEnvironmentVariable("MORVO_SCREENSHOT_DIR");
        for (AppAppearance appearance : allAppAppearances) {
            Theme::current().setAppearance(appearance);
            QApplication::setPalette(MorvoApp::palette(appearance));
            // The short wait lets widgets repaint after the palette change before the grab.
            QTest::qWait(30);
            const QPixmap shot = view.grab();
            EXPECT_FALSE(shot.isNull());
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                const auto raw = rawValue(appearance);
                shot.save(dir + "/" + name + "-" + QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())) +
                          ".png");
            }
        }
    }

    FixtureTree home;
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    // The trash service is given paths that do not exist.
    std::shared_ptr<TrashService> service =
        std::make_shared<TrashService>(TrashPolicy({}, 100000, 900, Url::file("/nonexistent-home", true)),
                                       std::make_shared<FolderMover>("/nonexistent-trash"));
    // Built in SetUp; the unreadable-library test replaces it before creating its view.
    std::unique_ptr<InventoryState> state;
    std::unique_ptr<CleanupState> cleanup;
};

}  // namespace

TEST_F(FixtureHome, ApplicationsScreenListsTheBundlesWithTheirLibraryData) {
    ApplicationsWorkspaceView view(*state, *cleanup);
    view.resize(1100, 780);
    view.show();
    // The views settle once, the scan is awaited for up to ten seconds, then they settle again so
    // the rows reflect the finished result.
    settleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->hasLoaded() && !state->isLoading(); }, 10000));
    settleViews();
    ASSERT_TRUE(state->result().isComplete) << (state->result().warnings.empty() ? "" : state->result().warnings[0]);

    std::vector<std::string> names;
    for (const auto& app : state->result().apps) names.push_back(app.name);
    // Both Notes copies are listed, in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"Editor", "Notes", "Notes", "Sketch Pad", "Viewer"}));
    EXPECT_EQ(applicationsPage(view).rows().size(), 5u);
    EXPECT_EQ(view.header()->locationsText(), "Locations: ~/Applications, ~/More Apps");
    // Rows are found by the object name "application-" plus the bundle path.
    EXPECT_EQ(
        view.findChild<ApplicationRow*>(QString::fromStdString("application-" + home.path("Applications/Viewer.app")))
            ->subtitleText(),
        "Running");

    // Editor is picked first; its four data items are offered, none ticked.
    ASSERT_NE(view.selectedApp(), nullptr);
    EXPECT_EQ(view.selectedApp()->name, "Editor");
    std::vector<QString> kinds;
    for (auto* row : applicationsPage(view).detail()->findChildren<InventoryRelatedRow*>())
        kinds.push_back(row->trailingText());
    EXPECT_EQ(kinds, (std::vector<QString>{"Caches", "Preferences", "App container", "Saved application state"}));

    // Queue the bundle, then tick the container: the screenshot shows both states.
    applicationsPage(view).addButton()->click();
    settleViews();
    state->toggleRelated(home.path("Library/Containers/com.example.editor"));
    settleViews();
    // The queued bundle no longer counts; only the ticked container is ready.
    EXPECT_EQ(applicationsPage(view).readyText(), "1 ready to add");
    capture(view, "applications");

    // The running Viewer offers nothing; the second Notes keeps its data out.
    state->setSelectedAppID(home.path("Applications/Viewer.app"));
    settleViews();
    EXPECT_EQ(applicationsPage(view).readyText(), "0 ready to add");
    capture(view, "applications-running");
    state->setSelectedAppID(home.path("More Apps/Notes.app"));
    settleViews();
    // The copy in More Apps shows no related rows even though Notes data exists in the library.
    EXPECT_TRUE(applicationsPage(view).detail()->findChildren<InventoryRelatedRow*>().empty());
    EXPECT_EQ(applicationsPage(view).readyText(), "1 ready to add");
    capture(view, "applications-other-copy");
}

TEST_F(FixtureHome, LeftoversScreenGroupsDataOfIdentifiersNoAppHas) {
    LeftoversWorkspaceView view(*state, *cleanup);
    view.resize(1100, 780);
    view.show();
    settleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->hasLoaded() && !state->isLoading(); }, 10000));
    settleViews();
    ASSERT_TRUE(state->result().isComplete);

    std::vector<std::string> groups;
    for (const auto& group : state->result().leftovers) groups.push_back(group.bundleIdentifier);
    EXPECT_EQ(groups, (std::vector<std::string>{"com.gone.oldtool", "com.gone.photoapp"}));
    ASSERT_EQ(view.groupCards().size(), 2u);
    // Four rows, one per top-level data item across the two groups.
    EXPECT_EQ(view.rows().size(), 4u);

    // One item queued, one more ticked.
    state->toggleLeftover(home.path("Library/Caches/com.gone.oldtool"));
    settleViews();
    view.addButton()->click();
    settleViews();
    // Adding moves the ticked item into the cleanup queue.
    EXPECT_EQ(cleanup->queue().size(), 1u);
    state->toggleLeftover(home.path("Library/Containers/com.gone.photoapp"));
    settleViews();
    // Only the item ticked after the add counts as ready.
    EXPECT_EQ(view.readyText(), "1 ready to add");
    capture(view, "leftovers");
}

TEST_F(FixtureHome, AnUnreadableLibraryFolderHidesTheLeftoversAndListsTheScanNotes) {
    const std::string containers = home.path("Library/Containers");
    // Replaces the state with one that scans only Applications through a custom scanner whose
    // lstat hook refuses the Containers folder.
    state = std::make_unique<InventoryState>(InventoryStateServices{
        running, home.root(), std::vector<Url>{Url::file(home.path("Applications"), true)}, std::nullopt,
        [containers](const std::vector<Url>& roots, const Url& library, std::stop_token stop) {
            AppInventoryScanner::Environment environment;
            environment.lstat = [containers](const std::string& path, FileMetadata& out) {
                // Only that exact path is refused; every other path is stat-ed normally, and a
                // failure returns the error's code.
                if (path == containers) return EACCES;
                try {
                    out = statPath(path);
                    return 0;
                } catch (const PosixError& error) {
                    return error.code();
                }
            };
            return AppInventoryScanner::scan(roots, library, stop, environment);
        },
        std::make_shared<FakeFolderPanel>()});
    LeftoversWorkspaceView view(*state, *cleanup);
    view.resize(1100, 780);
    view.show();
    settleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->hasLoaded() && !state->isLoading(); }, 10000));
    settleViews();
    // The refused folder leaves the result incomplete with at least one warning.
    ASSERT_FALSE(state->result().isComplete);
    ASSERT_FALSE(state->result().warnings.empty());

    ASSERT_NE(view.emptyState(), nullptr);
    // The screen shows an empty state instead of leftover groups.
    EXPECT_EQ(view.emptyState()->title(), "More context is needed.");
    EXPECT_EQ(view.notice()->notesTitle(),
              "Scan notes · " + QString::number(static_cast<qsizetype>(state->result().warnings.size())));
    view.notice()->notesToggle()->click();
    settleViews();
    EXPECT_TRUE(view.notice()->notesExpanded());
    // With no groups shown, nothing is ready to add.
    EXPECT_EQ(view.readyText(), "0 ready to add");
    capture(view, "leftovers-incomplete");
}
