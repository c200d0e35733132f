// The section and sheet enumerations and the real desktop services behind the application state:
// the folder dialog, the clipboard and the application's own location.

#include "Morvo/Platform/AppearanceStore.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/AppStateTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace morvo::appstatetest {
namespace {

TEST(AppModelsTest, RawValuesAndSidebarOrder) {
    const std::pair<AppSection, const char*> sections[] = {
        {AppSection::overview, "Overview"},         {AppSection::largeFiles, "Large files"},
        {AppSection::cleanup, "Cleanup"},           {AppSection::caches, "Caches & logs"},
        {AppSection::applications, "Applications"}, {AppSection::leftovers, "Leftovers"},
    };
    // The table's order is the sidebar order: allAppSections[i] must match entry i, and only the
    // first two entries, Overview and Large files, show the inspector.
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        EXPECT_EQ(allAppSections[i], sections[i].first);  // sidebar order
        EXPECT_EQ(rawValue(sections[i].first), sections[i].second);
        EXPECT_EQ(showsInspector(sections[i].first), i < 2);
    }
    // Sheets use their case names as raw values.
    EXPECT_EQ(rawValue(AppSheet::scanDetails), "scanDetails");
    EXPECT_EQ(rawValue(AppSheet::about), "about");
}

// Every state object is given its services and home folder: a null service or an empty home is
// refused as the object is made, so that nothing reaches for a real desktop service instead.
TEST(RequiredServicesTest, ANullServiceOrAnEmptyHomeIsRefused) {
    // Every service comes from fakes, so for the state objects below the empty home string is what
    // is refused.
    TestServices fakes;
    // An empty shared pointer is refused by Required itself, before any state object receives it.
    EXPECT_THROW(Required<Desktop>{std::shared_ptr<Desktop>{}}, std::invalid_argument);
    EXPECT_THROW(AppearanceStore{nullptr}, std::invalid_argument);
    EXPECT_THROW(AppState{fakes.make("")}, std::invalid_argument);
    EXPECT_THROW((InventoryState{InventoryStateServices{fakes.running, "", {}, {}, {}, fakes.folderPanel}}),
                 std::invalid_argument);
    EXPECT_THROW((CleanupDiscoveryState{CleanupDiscoveryStateServices{fakes.running, "", {}}}), std::invalid_argument);
    // A working TrashService, so that CleanupState can only reject the empty home.
    auto service = std::make_shared<TrashService>(TrashPolicy({}, 10, 900, Url::file("/h", true)), fakes.mover);
    EXPECT_THROW((CleanupState{service, CleanupStateServices{fakes.running, "", fakes.desktop, fakes.appLocation}}),
                 std::invalid_argument);
}

TEST(AppLocationTest, AnExecutableInsideABundleBelongsToTheBundle) {
    struct Case {
        const char* executable;
        const char* bundle;
        bool isDirectory;
    };
    // An executable at Contents/MacOS inside a .app folder maps to that folder, reported as a
    // directory and with the doubled slash removed; any other place, such as Contents/Resources or
    // a folder without .app, gives back the executable path itself as a file.
    const Case cases[] = {
        {"/opt/Morvo.app/Contents/MacOS/morvo", "/opt/Morvo.app", true},
        {"/opt//Morvo.app/Contents/MacOS/morvo", "/opt/Morvo.app", true},
        {"/usr/bin/morvo", "/usr/bin/morvo", false},
        {"/opt/Morvo.app/Contents/Resources/morvo", "/opt/Morvo.app/Contents/Resources/morvo", false},
        {"/opt/Morvo/Contents/MacOS/morvo", "/opt/Morvo/Contents/MacOS/morvo", false},
    };
    for (const Case& c : cases) {
        const Url url = bundleURLForExecutable(c.executable);
        EXPECT_EQ(url.path, c.bundle) << c.executable;
        EXPECT_EQ(url.isDirectory, c.isDirectory) << c.executable;
    }
    // The real process location must give an absolute bundle path and the version strings the
    // build passes as MORVO_VERSION and MORVO_BUILD.
    const auto location = makeProcessAppLocation();
    EXPECT_TRUE(location->bundleURL().path.starts_with("/"));
    EXPECT_EQ(location->shortVersion(), std::string(MORVO_VERSION));
    EXPECT_EQ(location->buildVersion(), std::string(MORVO_BUILD));
}

TEST(AppLocationTest, HomeFolderComesFromTheEnvironment) {
    // HOME is replaced for the check and restored after it; the result has both the doubled slash
    // and the trailing slash removed.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/tmp//someone/");
    EXPECT_EQ(userHomeDirectory(), "/tmp/someone");
    qputenv("HOME", saved);
}

TEST(PasteboardTest, ClipboardReceivesThePath) {
    // The real clipboard-backed pasteboard: the text read back through Qt must equal the path,
    // with its space and non-ASCII letters, decoded as UTF-8.
    auto pasteboard = makeClipboardPasteboard();
    pasteboard->clearContents();
    pasteboard->setString("/tmp/some folder/ünïcode.txt");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("/tmp/some folder/ünïcode.txt"));
}

// The desktop service over a scripted desktop: what it asks for, and whether it reports success
// only when something on the desktop took the request.
TEST(DesktopTest, ReportsSuccessOnlyWhenTheDesktopTookTheRequest) {
    // fileManager is what the file manager call returns, handlers the types that have a handler,
    // and opens what the opener returns.
    struct DesktopScript {
        bool fileManager = false;
        std::set<QString> handlers;
        bool opens = true;
    };
    struct Calls {
        QStringList fileManager, opened;
    };
    // Each bridge hook replays the script and logs its call into the shared Calls, which stays
    // alive for the lambda copies held by the desktop service.
    auto desktopFor = [](const DesktopScript& desktop, std::shared_ptr<Calls> calls) {
        DesktopBridge bridge;
        bridge.callFileManager = [desktop, calls](const QString& method, const QStringList& uris) {
            calls->fileManager << method + " " + uris.join(" ");
            return desktop.fileManager;
        };
        bridge.hasHandler = [desktop](const QString& type) { return desktop.handlers.count(type) > 0; };
        bridge.openUrl = [desktop, calls](const QUrl& url) {
            calls->opened << url.toString();
            return desktop.opens;
        };
        return makeDesktop(std::move(bridge));
    };
    const Url item = Url::file("/home/ann/.local/share/Trash/files/a b.log");
    const Url mail = Url::parse("mailto:hello@morvo.app");
    struct Case {
        const char* name;
        DesktopScript desktop;
        bool revealed, mailed, trashShown;
        QStringList opened;  // what went to the desktop's opener, in order
    };
    // A vector rather than an array: g++ 12 takes the array's unrolled destruction for a read of
    // an uninitialised set (-Wmaybe-uninitialized).
    const std::vector<Case> cases = {
        {"file manager service", {true, {}, true}, true, false, true, {}},
        {"nothing at all", {false, {}, true}, false, false, false, {}},
        {"opener only, with handlers",
         {false, {"inode/directory", "x-scheme-handler/mailto", "x-scheme-handler/trash"}, true},
         true,
         true,
         true,
         {"file:///home/ann/.local/share/Trash/files/", "mailto:hello@morvo.app", "trash:///"}},
        {"no trash handler: the item's folder",
         {false, {"inode/directory"}, true},
         true,
         false,
         true,
         {"file:///home/ann/.local/share/Trash/files/", "file:///home/ann/.local/share/Trash/files/"}},
        {"handlers but the opener fails",
         {false, {"inode/directory", "x-scheme-handler/mailto", "x-scheme-handler/trash"}, false},
         false,
         false,
         false,
         {"file:///home/ann/.local/share/Trash/files/", "mailto:hello@morvo.app", "trash:///",
          "file:///home/ann/.local/share/Trash/files/"}},
    };
    for (const Case& c : cases) {
        auto calls = std::make_shared<Calls>();
        auto desktop = desktopFor(c.desktop, calls);
        std::vector<bool> answers;
        // Answers are collected in the order they come back, and the loop waits until all three
        // have arrived.
        auto record = [&answers](bool taken) { answers.push_back(taken); };
        desktop->reveal({item}, record);
        desktop->open(mail, record);
        desktop->revealInTrash(item, record);
        ASSERT_TRUE(waitFor([&] { return answers.size() == 3; })) << c.name;
        EXPECT_EQ(answers, (std::vector<bool>{c.revealed, c.mailed, c.trashShown})) << c.name << ": answered in order";
        EXPECT_EQ(calls->fileManager.value(0), "ShowItems file:///home/ann/.local/share/Trash/files/a%20b.log")
            << c.name;
        EXPECT_EQ(calls->fileManager.value(1), "ShowFolders trash:///") << c.name << ": the Trash view first";
        EXPECT_EQ(calls->opened, c.opened) << c.name;
    }
}

// Returns the first visible file dialog among the top-level widgets, or nullptr; begin() returns
// while the dialog is still open, so the test finds it this way.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

TEST(FolderPanelTest, DialogShowsTheOptionsAndReportsTheChoiceOnce) {
    FixtureTree home;
    fs::create_directories(home.path("pick"));
    auto panel = makeDialogFolderPanel();
    FolderPanelOptions options;
    options.title = "Choose a folder or disk to scan";
    options.prompt = "Scan folder";
    options.message = "Scanning reads file names and sizes.";
    options.directory = Url::file(home.root(), true);

    // Counts how often the callback runs and keeps the last URL it got, to show that the choice is
    // reported exactly once.
    struct Outcome {
        int calls = 0;
        std::optional<Url> url;
    };
    auto run = [&](bool accept) {
        // Held by shared pointer so that the callback's copy and the test read the same record.
        auto outcome = std::make_shared<Outcome>();
        panel->begin(options, [outcome](std::optional<Url> url) {
            ++outcome->calls;
            outcome->url = std::move(url);
        });
        QFileDialog* dialog = nullptr;
        // Waits up to 10 s for the dialog to show.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }, 10000));
        // With no dialog, the zero-call outcome is returned so that the checks below fail instead
        // of touching a null pointer.
        if (!dialog) return outcome;
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(options.title));
        // The options map onto a non-native dialog in directory mode with hidden files shown, the
        // prompt as the accept label, the start folder, and a message label found by its object
        // name.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Scan folder");
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QString::fromStdString(home.root()));
        auto* message = dialog->findChild<QLabel*>("folder-panel-message");
        EXPECT_TRUE(message && message->text() == QString::fromUtf8(options.message));
        if (accept) {
            dialog->selectFile(QString::fromStdString(home.path("pick")));
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // A short wait lets the dialog's result reach the callback before the outcome is read.
        QTest::qWait(20);
        return outcome;
    };

    // Cancelling reports once, with no URL.
    auto cancelled = run(false);
    EXPECT_EQ(cancelled->calls, 1);
    EXPECT_EQ(cancelled->url, std::nullopt);

    // Accepting reports once, with the selected folder's path.
    auto chosen = run(true);
    EXPECT_EQ(chosen->calls, 1);
    ASSERT_TRUE(chosen->url);
    EXPECT_EQ(chosen->url->path, home.path("pick"));
}

}  // namespace
}  // namespace morvo::appstatetest
