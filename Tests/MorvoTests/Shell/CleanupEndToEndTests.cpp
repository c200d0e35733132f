// The cleanup road through the real core: a scanned fixture folder, items queued from the scan,
// the review sheet presented by the root window, one item unticked, the confirmation, and the
// freedesktop Trash under a temporary XDG_DATA_HOME. Also renders the screens to PNG files when
// MORVO_SCREENSHOT_DIR names a folder.

#include "Morvo/Cleanup/CacheWorkspaceView.h"
#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Cleanup/CleanupWorkspaceView.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/SectionHost.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "Support/AppStateTestSupport.h"
#include "Support/CleanupWorkspaceParts.h"
#include "Support/Fakes.h"
#include "Support/ReviewSheetParts.h"

#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace morvo;
using namespace morvo::testing;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    // Keeps any earlier value so the destructor can put it back; setenv's last argument 1
    // overwrites an existing value.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before construction is unset again rather than left empty.
    ~ScopedEnvironment() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> previous_;
};

// Looks the path up in the latest scan snapshot; nullopt means the scanned tree has no such node.
// It is used only after a scan has finished.
std::optional<DiskNode> nodeAt(const AppState& state, const std::string& path) { return state.snapshot()->node(path); }

}  // namespace

TEST(CleanupEndToEnd, ExactlyTheTickedItemsReachTheTrashAndTheScanFollows) {
    FixtureTree folder;
    const std::string home = folder.folder("home");
    const std::string dataHome = folder.folder("data");
    // XDG_DATA_HOME points at the temporary data folder, so the freedesktop Trash is
    // data/Trash/files. It is declared before state, so it is restored only after state is
    // destroyed.
    ScopedEnvironment xdg("XDG_DATA_HOME", dataHome);
    // Two files of 4000 and 5000 bytes and a folder with one 300-byte file: a and the folder will
    // be ticked, b unticked.
    const std::string a = folder.file("home/files/a.bin", 4000);
    const std::string b = folder.file("home/files/b.bin", 5000);
    const std::string dir = folder.folder("home/files/old");
    folder.file("home/files/old/inner.txt", 300);

    // The freedesktop mover, over the temporary data folder and a state folder of its own.
    FreedesktopTrashMover::Options options;
    options.dataHome = dataHome;
    options.uid = ::getuid();
    options.stateHome = folder.folder("state");
    // Fakes stand in for the desktop, folder panel, pasteboard, app location and running
    // applications; only the trash mover is real.
    AppState state(AppServices{
        .desktop = std::make_shared<FakeDesktop>(),
        .folderPanel = std::make_shared<FakeFolderPanel>(),
        .pasteboard = std::make_shared<FakePasteboard>(),
        .appLocation = std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true)),
        .runningApplications = std::make_shared<FakeRunningApplications>(),
        .trashMover = std::make_shared<FreedesktopTrashMover>(options),
        .homeDirectory = home,
        .scan = {},
        .applicationRoots = std::vector<Url>{},
    });
    const std::string root = folder.path("home/files");
    state.startScan(Url::file(root, true), false);
    settleViews();
    // nodeAt needs the scan's snapshot, so this waits up to 10 seconds for the scan to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!state.isScanning() && state.hasScannedFolder(), 10000);
    settleViews();

    ContentView content(state);
    content.resize(1340, 860);
    content.show();
    settleViews();
    state.setSection(AppSection::cleanup);
    settleViews();
    // qobject_cast gives null if the cleanup section has not put a CleanupWorkspaceView in the
    // host.
    auto* workspace = qobject_cast<CleanupWorkspaceView*>(content.sectionHost()->currentWorkspace());
    ASSERT_NE(workspace, nullptr);

    // Each item is queued from its scan node, so the queue ends with 3 rows.
    for (const std::string& path : {a, b, dir}) {
        auto node = nodeAt(state, path);
        ASSERT_TRUE(node) << path;
        state.queueForCleanup(*node);
        settleViews();
    }
    ASSERT_EQ(cleanupPage(*workspace).queueRowCount(), 3u);
    EXPECT_EQ(cleanupPage(*workspace).shownQueueCount(), QStringLiteral("3 items"));

    QTest::mouseClick(cleanupPage(*workspace).reviewButton(), Qt::LeftButton);
    settleViews();
    // The sheet is not yet presented when the click returns, so this waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(content.presentedReviewSheet() != nullptr, 5000);
    settleViews();
    // The review sheet sits inside the dialog the root window presents.
    auto* sheet = content.presentedReviewSheet()->findChild<CleanupReviewSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(review(*sheet).selectedCountText(), QStringLiteral("3 selected"));
    // Unticking b leaves 2 of the 3 ticked, and the move button's label follows that count.
    QTest::mouseClick(review(*sheet).row(b)->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(review(*sheet).moveButton()->labelText(), QStringLiteral("Move 2 items to Trash…"));
    // The move button brings up the confirmation, whose button carries the same count without the
    // ellipsis.
    QTest::mouseClick(review(*sheet).moveButton(), Qt::LeftButton);
    settleViews();
    ASSERT_NE(sheet->confirmButton(), nullptr);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Move 2 items to Trash"));
    sheet->confirmButton()->click();
    settleViews();
    // Waits up to 10 seconds until trashing has ended and produced results.
    QTRY_VERIFY_WITH_TIMEOUT(!state.cleanup().isTrashing() && !state.cleanup().results().empty(), 10000);
    settleViews();

    // The Trash holds exactly the two ticked items; the unticked one is where it was.
    std::set<std::string> trashed;
    // Collects the names in data/Trash/files; the folder keeps its name "old".
    for (const auto& item : fs::directory_iterator(dataHome + "/Trash/files")) trashed.insert(item.path().filename());
    EXPECT_EQ(trashed, (std::set<std::string>{"a.bin", "old"}));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(dir));

    // Outcomes are keyed by item id, which here is the item's path.
    std::map<std::string, CleanupOutcomeStatus> outcomes;
    for (const auto& outcome : state.cleanup().results()) outcomes[outcome.id] = outcome.status;
    EXPECT_EQ(outcomes[a], CleanupOutcomeStatus::moved);
    EXPECT_EQ(outcomes[dir], CleanupOutcomeStatus::moved);
    // b may have no outcome at all, or one other than moved.
    EXPECT_TRUE(!outcomes.count(b) || outcomes[b] != CleanupOutcomeStatus::moved);
    // Only the first 7 characters are compared, so the rest of the summary is not checked.
    EXPECT_EQ(cleanupPage(*workspace).shownResultSummary().left(7), QStringLiteral("2 moved"));
    ASSERT_NE(cleanupPage(*workspace).resultRow(a), nullptr);
    EXPECT_NE(cleanupPage(*workspace).resultRow(a)->revealButton(), nullptr);
    // The unticked b stays queued, so the count drops from 3 items to 1.
    EXPECT_EQ(cleanupPage(*workspace).shownQueueCount(), QStringLiteral("1 item"));
    ASSERT_NE(cleanupPage(*workspace).queueRow(b), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(content.presentedReviewSheet() == nullptr, 5000);
    settleViews();

    // The storage view scans the folder again: the moved items are gone from it, b stays.
    QTRY_VERIFY_WITH_TIMEOUT(!state.isScanning() && !nodeAt(state, a).has_value(), 10000);
    settleViews();
    EXPECT_FALSE(nodeAt(state, dir).has_value());
    EXPECT_TRUE(nodeAt(state, b).has_value());
}

// Renders the screens for a look by eye: MORVO_SCREENSHOT_DIR=/some/folder.
TEST(CleanupEndToEnd, Screenshots) {
    const char* out = std::getenv("MORVO_SCREENSHOT_DIR");
    // Skips unless the variable names an output folder.
    if (!out) GTEST_SKIP() << "MORVO_SCREENSHOT_DIR not set";
    loadFonts();
    FixtureTree folder;
    const std::string home = folder.folder("home");
    auto mover = std::make_shared<FolderMover>(folder.folder("trash"));
    // Items go to a plain trash folder through FolderMover rather than to the freedesktop Trash.
    auto service = std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(home, true)), mover);
    auto running = std::make_shared<FakeRunningApplications>();
    CleanupState cleanup(service,
                         CleanupStateServices{running, home, std::make_shared<FakeDesktop>(),
                                              std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))});
    // The file holds 734000 bytes, the same size its queue item claims.
    const std::string video = folder.file("home/Movies/Holiday edit final (2).mov", 734000000 / 1000);
    const std::string logs = folder.file("home/Library/Logs/Some Tool/session.log", 52000);
    const std::string cache = folder.folder("home/Library/Caches/com.example.viewer");
    folder.file("home/Library/Caches/com.example.viewer/a", 120000);
    folder.file("home/Library/Caches/com.example.viewer/b", 80000);
    cleanup.add({Url::file("/usr", true), "usr", "Selected from your storage scan", CleanupKinds::Folder{}, {}, {}});
    settleViews();
    cleanup.add({Url::file(video),
                 "Holiday edit final (2).mov",
                 "Selected from your storage scan",
                 CleanupKinds::File{FileCategory::media},
                 734000,
                 {}});
    cleanup.add({Url::file(cache, true),
                 "com.example.viewer",
                 "App cache that the app rebuilds when needed",
                 CleanupArea::caches,
                 200000,
                 {}});
    // The log item is added with no size.
    cleanup.add({Url::file(logs), "session.log", "Diagnostic log", CleanupArea::logs, std::nullopt, {}});
    settleViews();

    CleanupDiscoveryResult discovery;
    // Builds a folder entry with the given size in bytes and file count.
    auto e = [](std::string path, std::string title, CleanupArea area, std::int64_t size, std::int64_t files) {
        CleanupDiscoveryEntry entry;
        entry.url = Url::file(path, true);
        entry.title = std::move(title);
        entry.area = area;
        entry.logicalSize = size;
        entry.fileCount = files;
        return entry;
    };
    discovery.entries = {
        e(cache, "com.example.viewer", CleanupArea::caches, 2400000000, 18234),
        e(home + "/Library/Developer/Xcode/DerivedData", "Xcode DerivedData", CleanupArea::developer, 912000000, 4400),
        e(home + "/Library/Logs/Some Tool", "Some Tool", CleanupArea::logs, 52000, 1)};
    discovery.entries[1].note = "Build products; rebuilt by the next build.";
    discovery.entries[1].documentationURL = Url::parse("https://developer.example.com/derived-data");
    discovery.entries.push_back(
        e(home + "/Library/Caches/com.example.partial", "com.example.partial", CleanupArea::caches, 4000, 12));
    // The fourth entry is marked partial, and the warning gives the view a message to show.
    discovery.entries.back().isPartial = true;
    discovery.warnings = {"Couldn’t read Library/Caches/com.locked: Permission denied"};
    CleanupDiscoveryState caches(CleanupDiscoveryStateServices{
        running, home, [discovery](const Url&, std::int64_t, std::int64_t, std::stop_token) { return discovery; }});
    caches.load();
    QTRY_VERIFY_WITH_TIMEOUT(caches.hasLoaded(), 5000);
    settleViews();
    // The cache entry is selected and queued into the same cleanup state the workspaces show.
    caches.setSelectedIDs({cache});
    caches.queueSelected(cleanup);

    // Shows the widget and lets events and painting settle for 50 ms. It then saves the widget as
    // <name>.png in the output folder.
    auto grab = [&](QWidget& widget, const std::string& name) {
        widget.show();
        settleViews();
        QCoreApplication::processEvents();
        QTest::qWait(50);
        widget.grab().save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
    };
    // Each appearance gets its own set of PNGs, told apart by the suffix from rawValue.
    for (AppAppearance appearance : allAppAppearances) {
        Theme::current().setAppearance(appearance);
        const std::string suffix = "-" + std::string(rawValue(appearance));
        {
            // Each view lives in its own block, so it is destroyed before the state changes under
            // it.
            CleanupWorkspaceView view(cleanup, {}, {});
            view.setAutoFillBackground(true);
            QPalette palette;
            palette.setColor(QPalette::Window, Theme::background());
            view.setPalette(palette);
            view.resize(1000, 760);
            grab(view, "cleanup-workspace" + suffix);
        }
        // The review is prepared without blocking, and the sheet needs it, so this waits for it.
        cleanup.prepareReview();
        settleViews();
        QTRY_VERIFY_WITH_TIMEOUT(cleanup.review().has_value(), 5000);
        settleViews();
        {
            CleanupReviewSheet sheet(cleanup);
            sheet.adjustSize();
            grab(sheet, "cleanup-review-sheet" + suffix);
        }
        // The log is left out of the move and the mover is set to fail for the cache, so the
        // results include a failure.
        cleanup.togglePreviewItem(logs);
        settleViews();
        mover->failFor(cache);
        cleanup.confirmTrash();
        settleViews();
        QTRY_VERIFY_WITH_TIMEOUT(!cleanup.isTrashing(), 5000);
        settleViews();
        {
            CleanupWorkspaceView view(cleanup, {}, {});
            view.setAutoFillBackground(true);
            QPalette palette;
            palette.setColor(QPalette::Window, Theme::background());
            view.setPalette(palette);
            view.resize(1000, 900);
            view.show();
            settleViews();
            QCoreApplication::processEvents();
            // Scrolls every scroll area to its end so the last results are in view.
            for (auto* scroll : view.findChildren<QScrollArea*>())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            grab(view, "cleanup-results" + suffix);
        }
        {
            CacheWorkspaceView view(caches, cleanup);
            view.setAutoFillBackground(true);
            QPalette palette;
            palette.setColor(QPalette::Window, Theme::background());
            view.setPalette(palette);
            view.resize(1100, 900);
            grab(view, "cache-workspace" + suffix);
        }
        // Put the moved file back for the second appearance's run.
        if (!fs::exists(video)) folder.file("home/Movies/Holiday edit final (2).mov", 734000);
        cleanup.add({Url::file(video),
                     "Holiday edit final (2).mov",
                     "Selected from your storage scan",
                     CleanupKinds::File{FileCategory::media},
                     734000,
                     {}});
    }
}
