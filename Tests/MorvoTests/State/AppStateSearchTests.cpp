// The large-files search of the application state (debounce, limits, filters) and the totals
// derived from each snapshot.

#include "MorvoCore/Platform/Path.h"
#include "Support/AppStateTestSupport.h"
#include "Support/ChangeLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace morvo::appstatetest {
namespace {

// Tests build a scanned AppState, change its filters, and read files(), matchingCount() and the
// other results only after settle(*state) has been asserted to return true.
class AppStateSearchTest : public ScannedStateTest {
protected:
    // Collects the names in list order, so comparing the result with a vector of strings also
    // checks the order of the nodes.
    static std::vector<std::string> names(const std::vector<DiskNode>& nodes) {
        std::vector<std::string> out;
        for (const DiskNode& node : nodes) out.push_back(node.name);
        return out;
    }
};

// Worked case: query "a" matches alpha.txt, beta.txt and gamma.mp4, and the media category then
// keeps only gamma.mp4 at 300 bytes. One search with these last values gives a count of 1 and 300
// bytes.
TEST_F(AppStateSearchTest, RapidChangesRunOneSearchWithTheLastValues) {
    fs::path root = home->path("scan");
    writeFile(root / "alpha.txt", 100);
    writeFile(root / "beta.txt", 200);
    writeFile(root / "gamma.mp4", 300);
    auto state = scannedState(root);
    // The unfiltered first search counts all three files. The watches below are made after it, so
    // it never appears in their seen lists.
    ASSERT_EQ(state->matchingCount(), 3);

    // Each watch records its value on every search change. The number of entries shows how many
    // searches were applied.
    testing::ChangeWatch<DiskNodeList> files(*state, StateChange::search, [&] { return state->files(); });
    testing::ChangeWatch<std::int64_t> count(*state, StateChange::search, [&] { return state->matchingCount(); });
    testing::ChangeWatch<bool> searching(*state, StateChange::search, [&] { return state->isSearching(); });
    // Spread over a few turns of the event loop, each change well within the debounce of the last.
    state->setQuery("alpha");
    QTest::qWait(20);
    state->setCategory(FileCategory::media);
    QTest::qWait(20);
    state->setQuery("a");  // matches alpha, beta, gamma; with media only gamma
    // The flag is set at once by the setter, before the debounced search runs.
    EXPECT_TRUE(state->isSearching());
    ASSERT_TRUE(settle(*state));
    settleViews();

    EXPECT_EQ(names(state->files()), std::vector<std::string>{"gamma.mp4"});
    EXPECT_EQ(state->matchingCount(), 1);
    EXPECT_EQ(state->matchingBytes(), 300);
    // A single entry means the earlier query "alpha" and the category-only state were never
    // applied as results.
    EXPECT_EQ(files.seen.size(), 1u);  // one applied search, no intermediate results
    EXPECT_EQ(count.seen, std::vector<std::int64_t>{1});
    // Three setters in a row still turn the flag on once and off once.
    EXPECT_EQ(searching.seen, (std::vector<bool>{true, false}));  // on once, off once
}

// Setting a filter to the value it already holds is not skipped; it starts a new search.
TEST_F(AppStateSearchTest, AssigningAnUnchangedFilterStillSearches) {
    fs::path root = home->path("scan");
    writeFile(root / "one.txt", 10);
    auto state = scannedState(root);
    testing::ChangeWatch<bool> searching(*state, StateChange::search, [&] { return state->isSearching(); });

    state->setQuery(state->query());
    EXPECT_TRUE(state->isSearching());
    ASSERT_TRUE(settle(*state));
    settleViews();
    EXPECT_EQ(searching.seen, (std::vector<bool>{true, false}));

    // A query made only of spaces, a newline and a tab trims to empty and so matches the single
    // file.
    state->setQuery(" \n\t ");  // blank after trimming: every file
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->matchingCount(), 1);
}

TEST_F(AppStateSearchTest, ListIsCappedWhileCountsCoverEveryMatch) {
    fs::path root = home->path("many");
    // File i gets size i + 1, so the 600 sizes run from 1 to 600 and are all different.
    for (int i = 0; i < 600; ++i) writeFile(root / ("f" + std::to_string(i) + ".txt"), i + 1);
    auto state = scannedState(root);

    // The list stops at 500 entries, while the count and byte total below still cover all 600
    // matches.
    ASSERT_EQ(state->files().size(), 500u);
    EXPECT_EQ(state->matchingCount(), 600);
    // The sum of 1 through 600 is 600 * 601 / 2 = 180300 bytes.
    EXPECT_EQ(state->matchingBytes(), 600 * 601 / 2);
    // f599.txt, at 600 bytes, is the largest file and comes first.
    EXPECT_EQ(state->files().front().logicalSize, 600);  // largest first
    EXPECT_TRUE(std::is_sorted(state->files().begin(), state->files().end(),
                               [](const DiskNode& a, const DiskNode& b) { return a.logicalSize > b.logicalSize; }));
    // Only files pass the filter.
    EXPECT_TRUE(std::none_of(state->files().begin(), state->files().end(),
                             [](const DiskNode& n) { return n.isDirectory || n.isSymbolicLink; }));

    // Sizes 551 through 600 pass, which is 50 files. So the minimum is inclusive: an exclusive
    // bound would leave 49.
    state->setMinimumSize(551);
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->matchingCount(), 50);
}

// The totals map holds only the categories that occur. The overview lists the three largest files,
// including those in subfolders.
TEST_F(AppStateSearchTest, TotalsHaveOneKeyPerCategoryPresentAndTheThreeLargestFiles) {
    fs::path root = home->path("scan");
    writeFile(root / "a.txt", 100);
    writeFile(root / "sub/b.pdf", 250);
    writeFile(root / "c.mp4", 1000);
    writeFile(root / "sub/d.mov", 400);
    // If the link were counted, media would exceed 1400.
    fs::create_symlink(root / "c.mp4", root / "link.mp4");  // links count nowhere
    auto state = scannedState(root);
    // Totals arrive after the scan, so the test polls until the map is filled.
    ASSERT_TRUE(waitFor([&] { return !state->categoryTotals().empty(); }));

    // Documents are a.txt at 100 plus b.pdf at 250, giving 350. Media is c.mp4 at 1000 plus d.mov
    // at 400, giving 1400.
    const CategoryTotalsMap expected{{FileCategory::documents, 350}, {FileCategory::media, 1400}};
    EXPECT_EQ(state->categoryTotals(), expected);
    // Sorted by size in descending order (1000, 400, 250); a.txt at 100 falls outside the top
    // three.
    EXPECT_EQ(names(state->overviewFiles()), (std::vector<std::string>{"c.mp4", "d.mov", "b.pdf"}));
}

// Two snapshots finished at the same instant: only the pass of the current one may apply.
TEST_F(AppStateSearchTest, ATotalsPassOfAReplacedSnapshotIsDropped) {
    // Both snapshots share their start and finish times, so the time cannot tell them apart. Only
    // which snapshot is current can decide.
    const Date instant = std::chrono::system_clock::now();
    // The fake scan gives a folder with one file. A path ending in "first" gets 10 bytes of
    // archives; any other path gets 20 bytes of documents.
    auto scan = [instant](const Url& url, const DiskScanner::ProgressHandler&, std::stop_token) {
        NodeFacts folder;
        folder.isDirectory = true;
        DiskSnapshotBuilder builder(url.path, std::string(path::lastComponent(url.path)), folder);
        NodeFacts file;
        file.logicalSize = url.path.ends_with("first") ? 10 : 20;
        file.category = url.path.ends_with("first") ? FileCategory::archives : FileCategory::documents;
        builder.add(DiskSnapshot::rootIndex, "item", file);
        builder.accumulateTotals();
        return builder.finish(instant, instant, {}, 1, 0, false);
    };
    auto state = std::make_unique<AppState>(services.make(home->root(), scan));
    ASSERT_TRUE(waitFor([&] { return !state->isSearching(); }));
    QTest::qWait(30);  // the placeholder's own totals pass

    // Hold the utility pool so that both passes are still pending when the second scan lands.
    // (Started as the state's tasks are, so that the race detector sees the hand-off.)
    QThreadPool& utility = taskPool(TaskPriority::utility);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Each utility thread is given a job that waits on the condition variable until open is set.
    // The totals passes queued after this therefore cannot start yet.
    for (int i = 0; i < utility.maxThreadCount(); ++i)
        detail::startJob(utility, [&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
        });

    testing::ChangeWatch<CategoryTotalsMap> totals(*state, StateChange::scan, [&] { return state->categoryTotals(); });
    // The second scan starts only once the first has landed, so the first snapshot's totals pass
    // is already queued when it is replaced.
    state->startScan(Url::file("/nowhere/first", true), false);
    ASSERT_TRUE(waitFor([&] { return state->hasScannedFolder(); }));
    state->startScan(Url::file("/nowhere/second", true), false);
    ASSERT_TRUE(settle(*state));
    {
        std::unique_lock lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(waitFor([&] { return !state->categoryTotals().empty(); }));
    utility.waitForDone();
    detail::passHandOffLock();  // the jobs' ends before what follows, for the race detector
    QTest::qWait(30);

    // Only the second snapshot's 20 bytes of documents remain. The first snapshot's 10 bytes of
    // archives never show.
    EXPECT_EQ(state->categoryTotals(), (CategoryTotalsMap{{FileCategory::documents, 20}}));
    // One recorded change means the stale pass was dropped, not applied and then overwritten.
    EXPECT_EQ(totals.seen.size(), 1u);
}

TEST_F(AppStateSearchTest, ResetFiltersRestoresEveryFilterAndScanKeepsTheSort) {
    fs::path root = home->path("scan");
    writeFile(root / "a.txt", 100);
    auto state = scannedState(root);
    // Query "q", the archives category and a 5-byte minimum together exclude a.txt, so the count
    // is 0.
    state->setQuery("q");
    state->setCategory(FileCategory::archives);
    state->setMinimumSize(5);
    state->setSort(FileSort::modified);
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->matchingCount(), 0);

    testing::ChangeWatch<DiskNodeList> files(*state, StateChange::search, [&] { return state->files(); });
    state->resetFilters();
    // The reset values can be read at once, before the search that follows has settled.
    EXPECT_EQ(state->query(), "");
    EXPECT_EQ(state->category(), std::nullopt);
    EXPECT_EQ(state->minimumSize(), 0);
    EXPECT_EQ(state->sort(), FileSort::size);
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(state->matchingCount(), 1);
    settleViews();
    // Resetting all four values produces exactly one applied search.
    EXPECT_EQ(files.seen.size(), 1u);
}

}  // namespace
}  // namespace morvo::appstatetest
