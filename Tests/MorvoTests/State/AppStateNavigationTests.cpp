// Navigation through the scanned tree and the actions on one node: breadcrumbs, navigate,
// showFiles, copying a path, queueing a node with its owning application, privacy settings.

#include "Morvo/State/CleanupState.h"
#include "Support/AppStateTestSupport.h"
#include "Support/ChangeLog.h"

#include <gtest/gtest.h>

namespace morvo::appstatetest {
namespace {

class AppStateNavigationTest : public ScannedStateTest {};

// Seventy nested folders put the leaf 70 levels below the root, so the path from root to leaf has
// 71 nodes, more than the 64 that the breadcrumbs keep.
TEST_F(AppStateNavigationTest, BreadcrumbsFollowParentsUpToSixtyFourNodes) {
    fs::path root = home->path("deep");
    fs::path leaf = root;
    for (int i = 0; i < 70; ++i) leaf /= "d";
    writeFile(leaf / "f.txt", 1);
    auto state = scannedState(root);

    // At the root, and with a map root the snapshot lacks: the root alone.
    EXPECT_EQ(state->breadcrumbs().size(), 1u);
    // A map root id that the snapshot lacks is not kept as the map root: mapRoot() falls back to
    // the scanned root, and the breadcrumbs hold only that root.
    state->setMapRootID("/not/in/the/snapshot");
    EXPECT_EQ(state->mapRoot().id, root.string());
    ASSERT_EQ(state->breadcrumbs().size(), 1u);
    EXPECT_EQ(state->breadcrumbs()[0].id, root.string());

    state->navigate(leaf.string());
    const auto crumbs = state->breadcrumbs();
    // Of the 71 nodes from root to leaf only the last 64 remain, so the trail ends at the leaf and
    // starts below the root.
    ASSERT_EQ(crumbs.size(), 64u);
    EXPECT_EQ(crumbs.back().id, leaf.string());
    EXPECT_NE(crumbs.front().id, root.string());
    // Each crumb's parent is the crumb before it, so the dropped nodes are all at the top and the
    // trail has no gaps.
    for (std::size_t i = 1; i < crumbs.size(); ++i) EXPECT_EQ(crumbs[i].parentID, crumbs[i - 1].id);
}

TEST_F(AppStateNavigationTest, NavigateSelectsAndFoldersBecomeTheMapRoot) {
    fs::path root = home->path("scan");
    writeFile(root / "sub/f.txt", 5);
    auto state = scannedState(root);
    const std::string sub = (root / "sub").string();
    const std::string file = (root / "sub/f.txt").string();

    // Starting in Cleanup shows that navigating to a folder also switches the section to Overview.
    state->setSection(AppSection::cleanup);
    state->navigate(sub);
    EXPECT_EQ(state->selectedID(), sub);
    EXPECT_EQ(state->mapRootID(), sub);
    EXPECT_EQ(state->section(), AppSection::overview);
    // The root and sub: two crumbs.
    ASSERT_EQ(state->breadcrumbs().size(), 2u);

    // From Large files, navigating to a file selects it but leaves the map root on the folder and
    // the section as it was, since only folders become the map root.
    state->setSection(AppSection::largeFiles);
    state->navigate(file);
    EXPECT_EQ(state->selectedID(), file);
    EXPECT_EQ(state->selectedNode()->id, file);
    EXPECT_EQ(state->mapRootID(), sub);
    EXPECT_EQ(state->section(), AppSection::largeFiles);

    // ChangeLog counts notifications from here on: an id outside the snapshot and a selection
    // equal to the current one both post no navigation change and leave the selection on the file.
    testing::ChangeLog log(*state);
    state->navigate("/elsewhere");
    state->setSelectedID(file);  // unchanged: no notification
    EXPECT_EQ(log.count(StateChange::navigation), 0);
    EXPECT_EQ(state->selectedID(), file);

    // For an id that the snapshot lacks, selectedNode() returns nullopt.
    state->setSelectedID(std::string("/gone"));
    EXPECT_EQ(state->selectedNode(), std::nullopt);
}

TEST_F(AppStateNavigationTest, ShowFilesSetsTheFilterAndTheSection) {
    auto state = std::make_unique<AppState>(services.make(home->root()));
    // Construction schedules a search and setting a category starts another; each is settled, so
    // the category is set before showFiles runs.
    ASSERT_TRUE(settle(*state));
    state->setCategory(FileCategory::media);
    ASSERT_TRUE(settle(*state));

    // Passing nullopt clears the category filter, switches to Large files and starts a new search
    // at once; the last settle waits for that search to finish.
    state->showFiles(std::nullopt);
    EXPECT_EQ(state->category(), std::nullopt);
    EXPECT_EQ(state->section(), AppSection::largeFiles);
    EXPECT_TRUE(state->isSearching());
    ASSERT_TRUE(settle(*state));
}

TEST_F(AppStateNavigationTest, CopyPathClearsThenPutsThePath) {
    auto state = std::make_unique<AppState>(services.make(home->root()));
    // Without a scan the snapshot root is the placeholder of the home folder, so its path is
    // home->root(); the fake pasteboard records the clear before the set.
    state->copyPath(state->snapshot()->root());
    EXPECT_EQ(services.pasteboard->operations, (std::vector<std::string>{"clear", "set:" + home->root()}));
}

TEST_F(AppStateNavigationTest, PrivacySettingsOpenTheFullDiskAccessPage) {
    auto state = std::make_unique<AppState>(services.make(home->root()));
    // The fake desktop records each URL it is asked to open; exactly one must arrive, compared by
    // its absolute string.
    state->openPrivacySettings();
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].absoluteString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

// Which nodes are queued as an application with an owner, and with what kind and symbol.
TEST_F(AppStateNavigationTest, QueueForCleanupGuessesTheOwningApplication) {
    fs::path root = home->path("scan");
    // makeApp writes only Contents/Info.plist with the given identifier into the bundle folder.
    auto makeApp = [](const fs::path& bundle, const std::string& identifier) {
        writeText(bundle / "Contents/Info.plist", infoPlist(identifier));
    };
    // The one bundle that the case table expects as an Application owned by its identifier; its
    // extension is upper case.
    makeApp(root / "Tools/Editor.APP", "com.example.editor");
    // Bundles under the home Library, in either letter case, are expected in the queue as plain
    // folders with no owner.
    makeApp(home->path("Library/Application Support/Helper.app"), "com.example.helper");
    makeApp(home->path("LIBRARY/Other.app"), "com.example.other");
    // Plain.app has no Info.plist, Nameless.app an empty identifier and Linked.app a symbolic link
    // as its Info.plist; each is expected as a folder without owner.
    writeText(root / "Tools/Plain.app/Contents/readme.txt", "no plist");
    makeApp(root / "Tools/Nameless.app", "");
    fs::create_directories(root / "Tools/Linked.app/Contents");
    writeText(root / "real-Info.plist", infoPlist("com.example.linked"));
    fs::create_symlink(root / "real-Info.plist", root / "Tools/Linked.app/Contents/Info.plist");
    fs::create_directories(root / "Tools/Huge.app/Contents");
    {
        std::string plist = infoPlist("com.example.huge");
        // Spaces inserted before the closing tag pad the plist to exactly 2,000,000 bytes, as
        // checked below; this bundle is also expected as a folder without owner.
        plist.insert(plist.find("</plist>"), std::string(2000000 - plist.size(), ' '));
        writeText(root / "Tools/Huge.app/Contents/Info.plist", plist);
        ASSERT_EQ(fs::file_size(root / "Tools/Huge.app/Contents/Info.plist"), 2000000u);
    }
    fs::create_directories(root / "Folder");
    // A link to a folder is expected as a File of category other, not as a Folder.
    fs::create_symlink(root / "Folder", root / "FolderLink");
    // A plain .mp4 file is expected as a File of category media.
    writeFile(root / "movie.mp4", 10);

    auto state = std::make_unique<AppState>(services.make(home->root()));
    struct Case {
        fs::path scanRoot;
        fs::path item;
        CleanupKind kind;
        std::optional<std::string> owner;
    };
    const Case cases[] = {
        {root, root / "Tools/Editor.APP", CleanupKinds::Application{}, "com.example.editor"},
        {home->path("Library"), home->path("Library/Application Support/Helper.app"), CleanupKinds::Folder{},
         std::nullopt},
        {home->path("LIBRARY"), home->path("LIBRARY/Other.app"), CleanupKinds::Folder{}, std::nullopt},
        {root, root / "Tools/Plain.app", CleanupKinds::Folder{}, std::nullopt},
        {root, root / "Tools/Nameless.app", CleanupKinds::Folder{}, std::nullopt},
        {root, root / "Tools/Linked.app", CleanupKinds::Folder{}, std::nullopt},
        {root, root / "Tools/Huge.app", CleanupKinds::Folder{}, std::nullopt},
        {root, root / "FolderLink", CleanupKinds::File{FileCategory::other}, std::nullopt},
        {root, root / "movie.mp4", CleanupKinds::File{FileCategory::media}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.string());
        // Only a case whose scan root differs from the current one rescans, so the cases under
        // root share one scan while the two Library cases each get their own.
        if (state->snapshot()->rootID() != c.scanRoot.string()) {
            state->startScan(Url::file(c.scanRoot.string(), true), false);
            ASSERT_TRUE(settle(*state));
        }
        const auto node = state->snapshot()->node(c.item.string());
        ASSERT_TRUE(node);
        // The queue may already hold the items of earlier cases, so this case's candidate is
        // looked up by its path.
        state->queueForCleanup(*node);
        const CleanupQueue& queue = state->cleanup().queue();
        auto it = std::find_if(queue.begin(), queue.end(),
                               [&](const CleanupCandidate& q) { return q.url.path == c.item.string(); });
        ASSERT_NE(it, queue.end());
        EXPECT_EQ(it->kind, c.kind);
        EXPECT_EQ(it->ownerBundleID, c.owner);
        // Title and logical size come from the node; the reason text is the same for each case
        // here.
        EXPECT_EQ(it->title, node->name);
        EXPECT_EQ(it->reason, "Selected from your storage scan");
        EXPECT_EQ(it->logicalSize, node->logicalSize);
    }
}

}  // namespace
}  // namespace morvo::appstatetest
