/*
 * Exercises DiskSearch::find against small in-memory snapshots assembled with DiskSnapshotBuilder.
 * It checks which nodes a folded query matches, how category and minimum-size filters, sort keys
 * and the page limit shape the result, and that totals count every match whatever the page size.
 * The helpers build trees from relative paths so each test only states its layout; home() is the
 * shared fixture, with seven searchable nodes totalling 1075 bytes. Later tests cross-check find
 * against a brute-force fold of every full path, race first searches on one snapshot, and search a
 * chain 100,000 folders deep built without recursion.
 */
#include "MorvoCore/DiskSearch.h"
#include "MorvoCore/Platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace morvo;
using namespace std::chrono_literals;

namespace {

// folder() sets the first flag and link() the second; fifo() sets neither, so a pipe is searched
// like a zero-byte file and appears in the home() results.
NodeFacts folder() { return NodeFacts{true, false, 0, 0, 0, std::nullopt, FileCategory::other}; }
NodeFacts file(std::int64_t size, FileCategory category = FileCategory::other,
               std::optional<Date> date = std::nullopt) {
    // Both size slots take the same value, so the byte totals the tests expect are plain sums of
    // the sizes passed here.
    return NodeFacts{false, false, size, size, 1, date, category};
}
NodeFacts link() { return NodeFacts{false, true, 0, 0, 0, std::nullopt, FileCategory::other}; }
NodeFacts fifo() { return NodeFacts{false, false, 0, 0, 0, std::nullopt, FileCategory::other}; }

// Builds a snapshot from paths relative to the root; missing folders are made on the way.
class Tree {
public:
    // A root of "/" gets its own display name; the root node always carries folder facts.
    explicit Tree(std::string root) : builder_(root, std::string(root == "/" ? "Macintosh HD" : "root"), folder()) {
        // The empty relative path stands for the root, so top-level entries find a parent index.
        index_[""] = 0;
    }
    // The parent is everything before the last slash, and a missing parent is added first as a
    // folder, recursively. For example, adding "Music/Live/take1.wav" to an empty tree creates
    // "Music", then "Music/Live", then the file. The node's name is the part after that slash, or
    // the whole string when there is none.
    Tree& add(const std::string& relative, const NodeFacts& facts) {
        const auto slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
        if (!index_.count(parent)) add(parent, folder());
        index_[relative] =
            builder_.add(index_[parent], relative.substr(slash == std::string::npos ? 0 : slash + 1), facts);
        return *this;
    }
    // Totals are accumulated before finish so folder sizes are filled in the snapshot.
    std::shared_ptr<const DiskSnapshot> finish() {
        builder_.accumulateTotals();
        return builder_.finish({}, {}, {}, 0, 0, false);
    }

private:
    DiskSnapshotBuilder builder_;
    // Maps each relative path to its builder index so later adds can attach children.
    std::map<std::string, DiskSnapshot::Index> index_;
};

// ids keeps the page order, while idSet is for order-insensitive comparisons.
std::vector<std::string> ids(const FileSearchResult& r) {
    std::vector<std::string> out;
    for (const auto& n : r.files) out.push_back(n.id);
    return out;
}

std::set<std::string> idSet(const FileSearchResult& r) {
    auto v = ids(r);
    return {v.begin(), v.end()};
}

// The fixture mixes a precomposed accented folder, a name that is not UTF-8, a link, a pipe and an
// empty folder, so matching and exclusion rules can each be probed.
std::shared_ptr<const DiskSnapshot> home() {
    return Tree("/Users/a")
        .add("Music/song.mp3", file(400, FileCategory::media))
        .add("Music/Live/take1.wav", file(300, FileCategory::media))
        .add("Music/shortcut", link())
        .add("Documents/RESUME.pdf", file(200, FileCategory::documents))
        .add("Documents/notes.txt", file(100, FileCategory::documents))
        .add("Caf\xC3\xA9/menu.txt", file(50, FileCategory::documents))  // Café, precomposed
        .add("bad\xFFname.bin", file(25))                                // not UTF-8
        .add("pipe", fifo())
        .add("empty", folder())
        .finish();
}

// A limit of 1000 exceeds any fixture here, so the page always holds every match.
FileSearchResult search(const DiskSnapshot& s, std::string_view query) {
    return DiskSearch::find(s, query, std::nullopt, 0, FileSort::size, 1000);
}

}  // namespace

TEST(FileSort, RawValuesAreTheSortMenuLabels) {
    EXPECT_EQ(rawValue(FileSort::size), "Largest first");
    EXPECT_EQ(rawValue(FileSort::name), "Name");
    EXPECT_EQ(rawValue(FileSort::modified), "Recently modified");
}

TEST(DiskSearch, QueryMatchesFoldedPaths) {
    auto s = home();
    const std::set<std::string> every = {"/Users/a/Music/song.mp3",
                                         "/Users/a/Music/Live/take1.wav",
                                         "/Users/a/Documents/RESUME.pdf",
                                         "/Users/a/Documents/notes.txt",
                                         "/Users/a/Caf\xC3\xA9/menu.txt",
                                         "/Users/a/bad\xFFname.bin",
                                         "/Users/a/pipe"};
    struct Case {
        const char* query;
        std::set<std::string> expected;
    };
    // Queries that fold to nothing or are blank match every file, "users/A" matches everything
    // because the root's path contains it, and "music/song.mp3x" runs past the end of a real path.
    const std::vector<Case> cases = {
        {"", every},
        {" \n\t ", every},
        {"\xCC\x81", every},  // a lone combining acute folds to nothing
        {" \xCC\x81\xCC\x88 ", every},
        {"users/A", every},                                             // only the root's path holds it
        {"r\xC3\xA9sum\xC3\xA9", {"/Users/a/Documents/RESUME.pdf"}},    // résumé, precomposed
        {"re\xCC\x81sume\xCC\x81", {"/Users/a/Documents/RESUME.pdf"}},  // résumé, decomposed
        {"  music ", {"/Users/a/Music/song.mp3", "/Users/a/Music/Live/take1.wav"}},
        {"MUSIC/live/", {"/Users/a/Music/Live/take1.wav"}},  // spans a separator
        {"c/so", {"/Users/a/Music/song.mp3"}},
        {"cafe/", {"/Users/a/Caf\xC3\xA9/menu.txt"}},
        {"CAF\xC3\x89", {"/Users/a/Caf\xC3\xA9/menu.txt"}},  // CAFÉ
        {"bad", {"/Users/a/bad\xFFname.bin"}},
        {"shortcut", {}},  // links never appear
        {"empty", {}},     // nor folders
        {"music/song.mp3x", {}},
    };
    for (const Case& c : cases) {
        const auto r = search(*s, c.query);
        EXPECT_EQ(idSet(r), c.expected) << "query '" << c.query << "'";
        // With no page cut, totalCount equals the number of matches.
        EXPECT_EQ(r.totalCount, static_cast<std::int64_t>(c.expected.size())) << c.query;
    }
}

TEST(DiskSearch, FiltersByCategoryAndMinimumSize) {
    auto s = home();
    struct Case {
        std::optional<FileCategory> category;
        std::int64_t minimum;
        std::vector<std::string> expected;
        std::int64_t bytes;
    };
    // Worked totals: media is 400+300=700; documents of at least 100 keep 200 and 100 but drop the
    // 50-byte menu, so the minimum is inclusive; a minimum of 300 keeps 400 and 300.
    const std::vector<Case> cases = {
        {FileCategory::media, 0, {"/Users/a/Music/song.mp3", "/Users/a/Music/Live/take1.wav"}, 700},
        {FileCategory::documents, 100, {"/Users/a/Documents/RESUME.pdf", "/Users/a/Documents/notes.txt"}, 300},
        {std::nullopt, 300, {"/Users/a/Music/song.mp3", "/Users/a/Music/Live/take1.wav"}, 700},
        {FileCategory::applications, 0, {}, 0},
    };
    for (const Case& c : cases) {
        const auto r = DiskSearch::find(*s, "", c.category, c.minimum, FileSort::size, 10);
        // The expected vectors are in size order, largest first.
        EXPECT_EQ(ids(r), c.expected) << c.minimum;
        EXPECT_EQ(r.totalBytes, c.bytes);
    }
}

TEST(DiskSearch, OrdersBreakTiesOnPath) {
    const Date early = Date(1000s), late = Date(2000s);
    auto s = Tree("/r")
                 .add("b/file10", file(5, FileCategory::other, early))
                 .add("b/file2", file(5, FileCategory::other, late))
                 .add("a/file10", file(9))
                 .add("a/File2", file(5, FileCategory::other, early))
                 .add("c/x", file(1))
                 .finish();
    struct Case {
        FileSort sort;
        std::vector<std::string> expected;
    };
    // For size, the 9-byte a/file10 leads, the three 5-byte files fall back to path order, and the
    // 1-byte c/x is last. For modified, the late b/file2 leads, the two early files follow in path
    // order, and the undated a/file10 and c/x come last.
    const std::vector<Case> cases = {
        {FileSort::size, {"/r/a/file10", "/r/a/File2", "/r/b/file10", "/r/b/file2", "/r/c/x"}},
        // Digit runs by value, case ignored; equal names by path.
        {FileSort::name, {"/r/a/File2", "/r/b/file2", "/r/a/file10", "/r/b/file10", "/r/c/x"}},
        // Latest first; no date counts as the distant past, those by path.
        {FileSort::modified, {"/r/b/file2", "/r/a/File2", "/r/b/file10", "/r/a/file10", "/r/c/x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(DiskSearch::find(*s, "", std::nullopt, 0, c.sort, 100)), c.expected) << rawValue(c.sort);
        // A page is the head of the whole order.
        const std::vector<std::string> head(c.expected.begin(), c.expected.begin() + 2);
        // A limit of 2 must return exactly the first two of the full order, not some other two.
        EXPECT_EQ(ids(DiskSearch::find(*s, "", std::nullopt, 0, c.sort, 2)), head) << rawValue(c.sort);
    }
}

TEST(DiskSearch, LimitCapsThePageButNotTheTotals) {
    auto s = home();
    // Zero and negative limits give an empty page, but totalCount and totalBytes still cover all
    // seven matches.
    for (std::int64_t limit : {0, -5}) {
        const auto r = DiskSearch::find(*s, "", std::nullopt, 0, FileSort::size, limit);
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(r.totalCount, 7);
        EXPECT_EQ(r.totalBytes, 1075);
    }
    const auto r = DiskSearch::find(*s, "music", std::nullopt, 0, FileSort::size, 1);
    EXPECT_EQ(ids(r), std::vector<std::string>{"/Users/a/Music/song.mp3"});
    EXPECT_EQ(r.totalCount, 2);
    EXPECT_EQ(r.totalBytes, 700);
    // The page carries whole nodes.
    const DiskNode& song = r.files.at(0);
    // The page entry equals the snapshot's node, including its parent id and category.
    EXPECT_EQ(song, *s->node("/Users/a/Music/song.mp3"));
    EXPECT_EQ(song.parentID, "/Users/a/Music");
    EXPECT_EQ(song.category, FileCategory::media);
}

TEST(DiskSearch, TotalBytesSaturate) {
    // Each of a and b holds 2^62 bytes, so together they exceed INT64_MAX by one; the expected
    // total stays clamped at INT64_MAX even after c's 7 bytes.
    auto s = Tree("/r").add("a", file(INT64_MAX / 2 + 1)).add("b", file(INT64_MAX / 2 + 1)).add("c", file(7)).finish();
    const auto r = DiskSearch::find(*s, "", std::nullopt, 0, FileSort::size, 10);
    EXPECT_EQ(r.totalCount, 3);
    EXPECT_EQ(r.totalBytes, INT64_MAX);
}

TEST(DiskSearch, StoppedSearchReturnsTheEmptyResult) {
    auto s = home();
    std::stop_source source;
    // The stop is requested before the call, so even the match-everything query must come back as
    // a default-constructed result.
    source.request_stop();
    for (std::string_view query : {"", "music"}) {
        const auto r = DiskSearch::find(*s, query, std::nullopt, 0, FileSort::size, 10, source.get_token());
        EXPECT_EQ(r, FileSearchResult{}) << query;
    }
}

TEST(DiskSearch, RootedAtSlashAndSingleFileSnapshots) {
    auto root = Tree("/").add("etc/hosts", file(3)).add("Home/x", file(4)).finish();
    // Under a "/" root, paths carry a single leading slash: "/etc/" matches /etc/hosts, "/home/x"
    // matches /Home/x after case folding, and "/" matches both files.
    EXPECT_EQ(ids(search(*root, "/etc/")), std::vector<std::string>{"/etc/hosts"});
    EXPECT_EQ(ids(search(*root, "/home/x")), std::vector<std::string>{"/Home/x"});
    EXPECT_EQ(search(*root, "/").totalCount, 2);

    // Here the root itself is a file, and it is the one searchable node.
    auto lone = makeSingleNodeSnapshot("/tmp/One.iso", "One.iso", file(9), {}, {}, {}, false);
    EXPECT_EQ(ids(search(*lone, "one")), std::vector<std::string>{"/tmp/One.iso"});
    EXPECT_EQ(search(*lone, "two").totalCount, 0);
}

// Random trees and queries: the per-node incremental match agrees with folding every full path
// and searching it, including queries that cross separators or reach into the root's path, and
// names and queries long enough to take several blocks or to span several folders.
TEST(DiskSearch, AgreesWithFoldingWholePaths) {
    // The fixed seed makes every run build the same trees and queries.
    std::mt19937 random(11);
    const std::vector<std::string> parts = {"a",  "B", "ab",   "\xC3\xA9", "E\xCC\x81",
                                            "x1", "/", "\xFF", "Ab",       "LongerPartOfAName-0123456789"};
    auto randomName = [&] {
        std::string name;
        const int k = 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < k; ++j) {
            std::string p = parts[random() % parts.size()];
            // "/" is dropped from names but kept in queries built from parts, so those queries can
            // cross separators.
            if (p != "/") name += p;
        }
        return name.empty() ? std::string("z") : name;
    };
    for (const std::string rootPath : {"/", "/Ab/e", "/x"}) {
        Tree tree(rootPath);
        std::vector<std::string> folders = {""};
        std::set<std::string> used;
        for (int k = 0; k < 300; ++k) {
            const std::string& parent = folders[random() % folders.size()];
            const std::string rel = (parent.empty() ? "" : parent + "/") + randomName();
            // A repeated relative path is skipped so no path is added twice.
            if (!used.insert(rel).second) continue;
            // About one node in three becomes a folder and joins the pool of parents.
            if (random() % 3 == 0) {
                tree.add(rel, folder());
                folders.push_back(rel);
            } else {
                tree.add(rel, file(1 + random() % 50));
            }
        }
        auto s = tree.finish();
        for (int q = 0; q < 160; ++q) {
            std::string query;
            if (q % 2 == 0) {
                const int k = 1 + static_cast<int>(random() % 4);
                for (int j = 0; j < k; ++j) query += parts[random() % parts.size()];
            } else {
                // A piece of some node's folded path: it matches somewhere, often across folders.
                const std::string path = text::foldForSearch(s->path(random() % s->nodeCount()));
                // The length is between 1 and the smaller of the path size and 100, and the start
                // is chosen so the slice stays inside the path.
                const std::size_t length = 1 + random() % std::min<std::size_t>(path.size(), 100);
                query = path.substr(random() % (path.size() - length + 1), length);
            }
            const std::string needle = text::foldForSearch(query);
            // Blank queries are skipped; QueryMatchesFoldedPaths already shows they match every
            // file.
            if (text::trim(query).empty()) continue;
            std::set<std::string> expected;
            // The reference set is every non-folder node whose folded full path contains the
            // folded query; these trees hold no links, so testing for folders is enough.
            for (DiskSnapshot::Index i = 0; i < s->nodeCount(); ++i)
                if (!s->isDirectory(i) && text::foldForSearch(s->path(i)).find(needle) != std::string::npos)
                    expected.insert(std::string(s->path(i)));
            // The limit far exceeds the node count, so the page holds the whole match set.
            const auto r = DiskSearch::find(*s, query, std::nullopt, 0, FileSort::name, 100000);
            EXPECT_EQ(idSet(r), expected) << "root " << rootPath << " query '" << query << "'";
        }
    }
}

TEST(DiskSearch, ConcurrentFirstSearchesAgree) {
    Tree tree("/big");
    std::int64_t expectedCount = 0;
    for (int k = 0; k < 2000; ++k) {
        // The 2000 files are spread over folders d0 to d36. "D3/fe" needs the slash right after
        // "d3", so d30 to d36 are excluded and only k with k % 37 == 3 count: 3, 40, up to 1964,
        // which makes 54 files.
        tree.add("d" + std::to_string(k % 37) + "/F\xC3\xA9" + std::to_string(k), file(k));
        expectedCount += k % 37 == 3;
    }
    auto s = tree.finish();
    // Every thread may be the one that builds the folded index.
    std::vector<FileSearchResult> results(8);
    {
        // The jthreads join when this block ends, so every result is written before it is read.
        std::vector<std::jthread> threads;
        for (auto& r : results)
            threads.emplace_back([&] { r = DiskSearch::find(*s, "D3/fe", std::nullopt, 0, FileSort::size, 5); });
    }
    for (const auto& r : results) {
        // Every thread must see the same page and the same total, whichever thread did the first
        // search.
        EXPECT_EQ(r, results[0]);
        EXPECT_EQ(r.totalCount, expectedCount);
    }
}

namespace {

// A chain of `depth` folders named "d" below /chain, with two files in the deepest one and one
// halfway down.
std::shared_ptr<const DiskSnapshot> deepChain(int depth) {
    // The builder is driven directly, passing each node's PathHash, instead of going through Tree,
    // which would rebuild long relative strings at every level.
    DiskSnapshotBuilder builder("/chain", "chain", folder());
    DiskSnapshot::Index at = DiskSnapshot::rootIndex;
    // Each path's hash from its folder's, as a walk gives them: spelling every path out would
    // take as long as the depth squared.
    PathHash hash("/chain");
    for (int level = 0; level < depth; ++level) {
        // The child's hash is taken from the current folder's hash before descending, so each
        // node's hash is derived from its parent's.
        at = builder.add(at, "d", folder(), hash.child("d"));
        hash = hash.descend("d");
        // At depth 100000, half.dat goes into the folder added at level 50000, which is the
        // 50001st "d" below /chain.
        if (level == depth / 2) builder.add(at, "half.dat", file(10), hash.child("half.dat"));
    }
    builder.add(at, "b.dat", file(20), hash.child("b.dat"));
    builder.add(at, "a.dat", file(20), hash.child("a.dat"));
    builder.accumulateTotals();
    const Date now = std::chrono::system_clock::now();
    return builder.finish(now, now, {}, 3, 0, false);
}

}  // namespace

// A chain 100,000 folders deep: nothing the window asks of a snapshot walks the tree by
// recursion (which would overflow the stack), and every answer is the exact one.
TEST(DiskSearch, AChain100000FoldersDeepIsSearchedAndSortedExactly) {
    const auto snapshot = deepChain(100000);
    std::string deepest = "/chain";
    // Spelling out the deepest folder's path means appending 100,000 "/d" segments, giving 6 +
    // 200,000 characters.
    for (int level = 0; level < 100000; ++level) deepest += "/d";
    for (FileSort sort : allFileSorts) {
        const FileSearchResult all = DiskSearch::find(*snapshot, "", std::nullopt, 0, sort, 500);
        // All three files are returned, with 20 + 20 + 10 = 50 bytes between them.
        ASSERT_EQ(all.files.size(), 3u);
        EXPECT_EQ(all.totalBytes, 50);
        if (sort == FileSort::name) {
            EXPECT_EQ(all.files[0].id, deepest + "/a.dat");
            EXPECT_EQ(all.files[1].id, deepest + "/b.dat");
        } else {
            // Ties on the key go to the smaller path: a.dat before b.dat.
            EXPECT_EQ(all.files[0].id, deepest + "/a.dat") << rawValue(sort);
        }
    }
    const FileSearchResult half = DiskSearch::find(*snapshot, "HALF", std::nullopt, 0, FileSort::size, 500);
    ASSERT_EQ(half.files.size(), 1u);
    // The parent of half.dat is "/chain" (6 characters) followed by 50001 segments of "/d" (2
    // characters each).
    EXPECT_EQ(half.files[0].parentID->size(), 6 + 2 * 50001u);
    const auto index = snapshot->indexOf(deepest + "/b.dat");
    ASSERT_TRUE(index.has_value());
    // A lookup by full path at the greatest depth must report the deepest folder as the parent.
    EXPECT_EQ(snapshot->nodeWithoutChildren(*index).parentID, deepest);
    // accumulateTotals must carry the 50 bytes up through every level to the root.
    EXPECT_EQ(snapshot->logicalSize(DiskSnapshot::rootIndex), 50);
}
