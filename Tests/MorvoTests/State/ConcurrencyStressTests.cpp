// The state objects with their work overlapping on the task pools: scans superseded by new scans,
// searches scheduled while scans run, a cache discovery, the application inventory, the review of a cleanup and its move to
// a scratch Trash, and each round ended differently: by letting everything finish, by quitting
// the event loop in the middle (the application's quit: every task is asked to stop), or by
// destroying the state while its work runs. Whatever the order, nothing is lost: each file is
// where it was or in the Trash with its restore record. The race detector (the tsan preset) runs
// this with every access checked.

#include "Morvo/Platform/TaskRunner.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/AppStateTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace morvo::appstatetest {
namespace {

enum class RoundEnd { settle, quit, destroy };

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// Runs the event loop for `ms` milliseconds, as the application's would.
void spin(int ms) { QTest::qWait(ms); }

TEST(ConcurrencyStress, ScansSearchesReviewsMovesAndQuitsOverlapAndLoseNothing) {
    FixtureTree root;
    const fs::path home = root.path("home");
    const fs::path dataHome = home / ".local/share";
    const fs::path trash = dataHome / "Trash";
    fs::create_directories(home / "Library/Caches/com.example.cache");
    writeFile(home / "Library/Caches/com.example.cache/blob", 4096);
    writeText(home / "Applications/Tool.app/Contents/Info.plist", infoPlist("com.example.tool"));
    for (int k = 0; k < 40; ++k) writeFile(home / "kept" / ("kept-" + std::to_string(k) + ".bin"), 100 + k);

    FreedesktopTrashMover::Options options;
    options.dataHome = dataHome.string();
    options.stateHome = (home / ".local/state").string();
    options.uid = ::getuid();
    // A short wait before each rename, as on a slow disk, so that moves overlap the rest.
    options.beforeRename = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };

    constexpr int filesPerRound = 24;
    const RoundEnd ends[] = {RoundEnd::settle, RoundEnd::quit,    RoundEnd::destroy,
                             RoundEnd::quit,   RoundEnd::destroy, RoundEnd::settle};
    std::set<std::string> allNames;
    for (std::size_t round = 0; round < std::size(ends); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path items = home / ("round-" + std::to_string(round));
        std::vector<fs::path> files;
        for (int k = 0; k < filesPerRound; ++k) {
            const std::string name = "r" + std::to_string(round) + "-file-" + std::to_string(k) + ".txt";
            files.push_back(items / ("folder-" + std::to_string(k % 3)) / name);
            writeText(files.back(), "the file " + name + "\n");
            allNames.insert(name);
        }

        TestServices services;
        services.mover = std::make_shared<FreedesktopTrashMover>(options);
        AppServices appServices = services.make(home.string());
        appServices.applicationRoots = std::vector<Url>{Url::file((home / "Applications").string(), true)};
        auto state = std::make_unique<AppState>(std::move(appServices));
        CleanupState& cleanup = state->cleanup();

        // Scans, each superseding the last, with searches scheduled between them.
        state->startScan(Url::file(home.string(), true), false);
        state->setQuery("file");
        state->cacheDiscovery().load();
        state->inventory().load();
        state->startScan(Url::file(items.string(), true), false);
        state->setMinimumSize(10);
        state->startScan(Url::file(home.string(), true), true);
        state->setSort(FileSort::name);

        // The review of this round's files while the scan runs, then their move.
        for (const fs::path& file : files)
            cleanup.add(CleanupCandidate{Url::file(file.string()), file.filename().string(),
                                         "Selected from your storage scan", CleanupKinds::File{}, std::nullopt,
                                         std::nullopt});
        cleanup.prepareReview();
        state->setQuery("r" + std::to_string(round));
        ASSERT_TRUE(waitFor([&] { return cleanup.review().has_value() || !cleanup.isPreparing(); }));
        ASSERT_TRUE(cleanup.review().has_value());
        cleanup.confirmTrash();
        ASSERT_TRUE(cleanup.isTrashing());
        state->startScan(Url::file(home.string(), true), true);
        state->setQuery("kept");
        state->cacheDiscovery().load();
        state->inventory().load();

        switch (ends[round]) {
        case RoundEnd::settle:
            EXPECT_TRUE(waitFor([&] { return !cleanup.isTrashing(); }));
            EXPECT_TRUE(settle(*state));
            break;
        case RoundEnd::quit:
            // Quitting ends the event loop while the move and a scan run; the state goes after.
            spin(5);
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            state.reset();
            break;
        case RoundEnd::destroy:
            spin(5);
            state.reset();
            break;
        }
        state.reset();
        // Late results find their state gone and are dropped.
        ASSERT_TRUE(taskPool(TaskPriority::userInitiated).waitForDone(30000));
        ASSERT_TRUE(taskPool(TaskPriority::utility).waitForDone(30000));
        spin(10);

        // Nothing lost: each file in place or in the Trash with its record, the contents intact.
        const std::set<std::string> trashed = namesIn(trash / "files");
        for (const fs::path& file : files) {
            const std::string name = file.filename().string();
            const bool inPlace = fs::exists(file);
            const bool inTrash = trashed.contains(name);
            EXPECT_NE(inPlace, inTrash) << name << " is in exactly one place";
            if (inTrash) {
                EXPECT_TRUE(fs::exists(trash / "info" / (name + ".trashinfo"))) << name;
            }
        }
        if (ends[round] == RoundEnd::settle) {
            for (const fs::path& file : files) EXPECT_FALSE(fs::exists(file)) << file << " was moved";
        }
    }
    // The Trash holds the rounds' files and nothing else; the files that were never queued stay.
    for (const std::string& name : namesIn(trash / "files")) EXPECT_TRUE(allNames.contains(name)) << name;
    EXPECT_EQ(namesIn(home / "kept").size(), 40u);
}

}  // namespace
}  // namespace morvo::appstatetest
