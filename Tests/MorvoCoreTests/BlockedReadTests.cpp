// Scans, discovery and inventory over a folder served through FUSE that stops answering: a stop
// ends each of them at once, and a folder that does not answer holds no scan.

#include "MorvoCore/AppInventory.h"
#include "MorvoCore/CleanupDiscovery.h"
#include "MorvoCore/DiskScanner.h"
#include "MorvoCore/DiskScannerInternal.h"
#include "MorvoCore/Platform/Errors.h"
#include "Support/FixtureTree.h"
#include "Support/StallingMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace morvo;
using morvo::testing::FixtureTree;
using morvo::testing::StallingMount;
using Stall = StallingMount::Stall;
using namespace std::chrono_literals;

namespace {

// What a test waits for a call that should end by itself: far more than it needs.
constexpr auto kBound = 10s;

// `tree` holds the mirrored folder "source" and the mount's folder `at`.
std::unique_ptr<StallingMount> mountSource(FixtureTree& tree, const std::string& at, std::string& whyNot) {
    tree.folder(at);
    // A server that fails to come up under a loaded machine is given a second chance.
    auto mount = StallingMount::start(tree.path("source"), tree.path(at), whyNot);
    return mount ? std::move(mount) : StallingMount::start(tree.path("source"), tree.path(at), whyNot);
}

// Runs `call` on a thread of its own; the future shows whether it ended.
template <class Call>
auto launch(Call call) {
    return std::async(std::launch::async, std::move(call));
}

}  // namespace

// A stop while a listing or a lookup blocks in the kernel ends the scan, the discovery and the
// inventory at once with a cancellation, however long the read goes on.
TEST(BlockedRead, AStopEndsEveryScanWhileAReadBlocks) {
    enum class Work { scan, discovery, inventory };
    struct Case {
        Work work;
        Stall stall;
        const char* path;  // in the mount
    };
    const Case cases[] = {
        {Work::scan, Stall::listing, "/deep/dead"}, {Work::scan, Stall::lookup, "/deep/dead/file"},
        {Work::discovery, Stall::listing, "/"},     {Work::discovery, Stall::lookup, "/deep"},
        {Work::inventory, Stall::listing, "/"},     {Work::inventory, Stall::lookup, "/deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << static_cast<int>(c.work) << " " << c.path);
        FixtureTree tree;
        tree.file("source/deep/dead/file", 10);
        tree.file("source/deep/live", 10);
        for (int i = 0; i < 20; ++i) tree.file("source/wide/f" + std::to_string(i), 1);
        // Where the scanned folder, the home's cache folder or the applications folder is.
        const std::string at = c.work == Work::scan        ? "scanned"
                               : c.work == Work::discovery ? "home/Library/Caches/stuck"
                                                           : "Applications";
        std::string whyNot;
        auto mount = mountSource(tree, at, whyNot);
        if (!mount) GTEST_SKIP() << whyNot;
        tree.folder("home/Library/Logs");
        mount->stall(c.stall, c.path);

        std::stop_source stop;
        auto run = [&, work = c.work, token = stop.get_token()] {
            switch (work) {
            case Work::scan:
                DiskScanner(100000, 100).scan(Url::file(tree.path(at), true), {}, token);
                break;
            case Work::discovery:
                CleanupDiscoveryScanner::scan(Url::file(tree.path("home"), true), 100000, 2000, token);
                break;
            case Work::inventory:
                AppInventoryScanner::scan({Url::file(tree.path(at), true)}, Url::file(tree.path("home/Library"), true),
                                          token);
                break;
            }
        };
        auto done = launch(run);
        ASSERT_TRUE(mount->waitUntilStalled(c.stall, c.path));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        const bool ended = done.wait_for(kBound) == std::future_status::ready;
        const auto took = std::chrono::steady_clock::now() - stopped;
        if (!ended) mount->releaseAll();  // lets the stuck call end, so that the test can
        ASSERT_TRUE(ended) << "still running " << kBound.count() << " s after the stop";
        EXPECT_THROW(done.get(), CancellationError);
        EXPECT_LT(took, 3s);
    }
}

// A folder that does not answer is left behind with a note once it has not answered for a while:
// the scan ends partial with every live file counted, whether the dead folder's listing blocks
// or the lookup of a mount point inside the scanned folder does.
TEST(BlockedRead, AScanGoesOnPastAFolderThatDoesNotAnswer) {
    struct Case {
        Stall stall;
        const char* path;        // in the mount
        const char* deadPath;    // what the note names, below the scanned folder
        std::int64_t liveFiles;  // counted in the scan
    };
    const Case cases[] = {
        {Stall::listing, "/dead", "mnt/dead", 4 + 3},
        {Stall::lookup, "/", "mnt", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FixtureTree tree;
        for (const char* f : {"source/a/one", "source/dead/gone", "source/z/two", "source/z/deep/three"})
            tree.file(f, 100);
        for (const char* f : {"scanned/b/one", "scanned/c/two", "scanned/c/d/three", "scanned/zz/four"})
            tree.file(f, 10);
        std::string whyNot;
        auto mount = mountSource(tree, "scanned/mnt", whyNot);
        if (!mount) GTEST_SKIP() << whyNot;
        mount->stall(c.stall, c.path);

        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            detail::ScanSettings settings{100000, 100, threads};
            settings.givesUpAfter = 300ms;
            auto done = launch([&] {
                return detail::scanWith(settings, DirectoryReader::system(), Url::file(tree.path("scanned"), true), {},
                                        {});
            });
            const bool ended = done.wait_for(kBound) == std::future_status::ready;
            if (!ended) mount->releaseAll();
            ASSERT_TRUE(ended) << "the scan waited for the dead folder";
            const auto snapshot = done.get();
            EXPECT_TRUE(snapshot->isPartial);
            EXPECT_EQ(snapshot->visitedFileCount, c.liveFiles);
            ASSERT_EQ(snapshot->issues.size(), 1u);
            EXPECT_EQ(snapshot->issues[0].path, tree.path(std::string("scanned/") + c.deadPath));
            EXPECT_NE(snapshot->issues[0].message.find("did not respond"), std::string::npos)
                << snapshot->issues[0].message;
        }
        mount.reset();
    }
}

// A scan of a folder that does not answer at all ends with that as its error, not held.
TEST(BlockedRead, AScanOfAFolderThatDoesNotAnswerEndsWithThatError) {
    FixtureTree tree;
    tree.file("source/file", 10);
    std::string whyNot;
    auto mount = mountSource(tree, "mnt", whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    mount->stall(Stall::lookup, "/");
    detail::ScanSettings settings{100000, 100, 4};
    settings.givesUpAfter = 300ms;
    auto done = launch([&]() -> std::string {
        try {
            detail::scanWith(settings, DirectoryReader::system(), Url::file(tree.path("mnt"), true), {}, {});
            return "scanned";
        } catch (const MorvoError& error) {
            return error.description();
        }
    });
    const bool ended = done.wait_for(kBound) == std::future_status::ready;
    if (!ended) mount->releaseAll();
    ASSERT_TRUE(ended) << "the scan waited for its root";
    EXPECT_EQ(done.get(), "The disk did not respond.");
    mount.reset();
}

// Discovery measures each location with the scanner: a location holding a folder that does not
// answer is shown partial (and so not offered for cleanup) after the scanner's wait, not held; a
// location that does not answer at all is left out with a warning, and the others are measured.
TEST(BlockedRead, DiscoveryGoesOnPastALocationThatDoesNotAnswer) {
    for (const Stall stall : {Stall::listing, Stall::lookup}) {
        SCOPED_TRACE(static_cast<int>(stall));
        FixtureTree tree;
        tree.file("source/live", 10);
        tree.file("source/dead/gone", 10);
        tree.file("home/Library/Caches/other/file", 5);
        tree.folder("home/Library/Logs");
        std::string whyNot;
        auto mount = mountSource(tree, "home/Library/Caches/stuck", whyNot);
        if (!mount) GTEST_SKIP() << whyNot;
        mount->stall(stall, stall == Stall::listing ? "/dead" : "/");

        auto done =
            launch([&] { return CleanupDiscoveryScanner::scan(Url::file(tree.path("home"), true), 100000, 2000); });
        const bool ended = done.wait_for(kBound) == std::future_status::ready;
        if (!ended) mount->releaseAll();
        ASSERT_TRUE(ended) << "the discovery waited for the dead folder";
        const CleanupDiscoveryResult result = done.get();
        std::map<std::string, CleanupDiscoveryEntry> entries;
        for (const auto& e : result.entries) entries.emplace(e.url.path, e);
        EXPECT_FALSE(entries.at(tree.path("home/Library/Caches/other")).isPartial);
        EXPECT_FALSE(result.isComplete);
        const std::string stuckPath = tree.path("home/Library/Caches/stuck");
        if (stall == Stall::listing) {
            ASSERT_TRUE(entries.contains(stuckPath));
            const auto& stuck = entries.at(stuckPath);
            EXPECT_TRUE(stuck.isPartial);
            EXPECT_EQ(stuck.logicalSize, 10);
            EXPECT_TRUE(stuck.blockedReason.has_value());
        } else {
            EXPECT_FALSE(entries.contains(stuckPath));
            const std::string warning = "Could not inspect " + stuckPath + ": The disk did not respond.";
            EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), warning), result.warnings.end())
                << warning;
        }
        mount.reset();
    }
}

// The inventory leaves out, with a warning, an application folder or a Library folder that does
// not answer, and lists everything else.
TEST(BlockedRead, TheInventoryGoesOnPastAFolderThatDoesNotAnswer) {
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.editor</string></dict></plist>)";
    struct Case {
        const char* mountAt;  // in the tree
        const char* warning;  // after the folder's path
    };
    const Case cases[] = {
        {"apps/Share", "Could not read application folder "},
        {"home/Library/Caches", "Could not read related-data folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountAt);
        FixtureTree tree;
        tree.file("apps/Editor.app/Contents/Info.plist", plist);
        tree.file("source/Other.app/Contents/Info.plist", plist);
        tree.folder("home/Library/Preferences");
        tree.file("home/Library/Application Support/org.example.editor/data", 5);
        std::string whyNot;
        auto mount = mountSource(tree, c.mountAt, whyNot);
        if (!mount) GTEST_SKIP() << whyNot;
        mount->stall(Stall::listing, "/");

        AppInventoryScanner::Environment environment;
        environment.givesUpAfter = 300ms;
        auto done = launch([&] {
            return AppInventoryScanner::scan({Url::file(tree.path("apps"), true)},
                                             Url::file(tree.path("home/Library"), true), {}, environment);
        });
        const bool ended = done.wait_for(kBound) == std::future_status::ready;
        if (!ended) mount->releaseAll();
        ASSERT_TRUE(ended) << "the inventory waited for the dead folder";
        const AppInventoryResult result = done.get();
        ASSERT_EQ(result.apps.size(), 1u);
        EXPECT_EQ(result.apps[0].bundleURL.path, tree.path("apps/Editor.app"));
        EXPECT_EQ(result.apps[0].relatedFiles.size(), 1u);
        EXPECT_FALSE(result.isComplete);
        const std::string expected = c.warning + tree.path(c.mountAt) + ": The disk did not respond.";
        EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), expected), result.warnings.end())
            << expected;
        mount.reset();
    }
}
