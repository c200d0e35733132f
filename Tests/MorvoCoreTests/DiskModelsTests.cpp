#include "MorvoCore/DiskModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace morvo;

namespace {

NodeFacts folder() { return NodeFacts{true, false, 0, 0, 0, std::nullopt, FileCategory::other}; }
NodeFacts file(std::int64_t size, FileCategory category = FileCategory::other) {
    return NodeFacts{false, false, size, size, 1, std::nullopt, category};
}
NodeFacts link() { return NodeFacts{false, true, 0, 0, 0, std::nullopt, FileCategory::other}; }

// /Users/a { x (10, media), sub { y (30, documents), l -> }, }, plus /Users/ab-like sibling name
std::shared_ptr<const DiskSnapshot> sample() {
    DiskSnapshotBuilder b("/Users/a", "a", folder());
    b.add(0, "x.png", file(10, FileCategory::media));
    auto sub = b.add(0, "sub", folder());
    b.add(sub, "y.txt", file(30, FileCategory::documents));
    b.add(sub, "z.txt", file(10, FileCategory::documents));
    b.add(sub, "l", link());
    b.accumulateTotals();
    return b.finish({}, {}, {}, 3, 1, false);
}

}  // namespace

TEST(DiskSnapshot, BuildsTreeWithTotalsAndIndex) {
    auto s = sample();
    EXPECT_EQ(s->nodeCount(), 6u);
    DiskNode root = s->root();
    EXPECT_EQ(root.id, "/Users/a");
    EXPECT_EQ(root.logicalSize, 50);
    EXPECT_EQ(root.fileCount, 3);
    EXPECT_EQ(root.children, (std::vector<std::string>{"/Users/a/x.png", "/Users/a/sub"}));
    auto sub = s->node("/Users/a/sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->parentID, "/Users/a");
    EXPECT_EQ(sub->logicalSize, 40);
    EXPECT_EQ(sub->children.size(), 3u);
    EXPECT_EQ(sub->url.path, "/Users/a/sub");
    EXPECT_TRUE(sub->url.isDirectory);
    EXPECT_FALSE(s->node("/Users/a/nope"));
    EXPECT_FALSE(s->node("/Users/ab"));
}

TEST(DiskSnapshot, NodeWithoutChildrenHasEveryOtherFieldAndSpellsOutNoChildID) {
    auto s = sample();
    for (DiskSnapshot::Index i = 0; i < s->nodeCount(); ++i) {
        const std::uint64_t before = s->spelledOutChildIDs();
        DiskNode bare = s->nodeWithoutChildren(i);
        EXPECT_EQ(s->spelledOutChildIDs(), before) << s->path(i);
        EXPECT_TRUE(bare.children.empty());
        DiskNode full = s->node(i);
        EXPECT_EQ(s->spelledOutChildIDs(), before + s->children(i).size()) << s->path(i);
        bare.children = full.children;
        EXPECT_EQ(bare, full) << s->path(i);
    }
}

TEST(DiskSnapshot, FoldersClosedBottomUpMatchTheGenericPass) {
    // The same tree as sample(), with the folders closed by a walk instead of summed at the end.
    DiskSnapshotBuilder b("/Users/a", "a", folder());
    auto x = b.add(0, "x.png", file(10, FileCategory::media));
    auto sub = b.add(0, "sub", folder());
    auto y = b.add(sub, "y.txt", file(30, FileCategory::documents));
    auto z = b.add(sub, "z.txt", file(10, FileCategory::documents));
    auto l = b.add(sub, "l", link());
    const DiskSnapshot::Index subChildren[] = {y, z, l}, rootChildren[] = {x, sub};
    b.closeFolder(sub, subChildren);
    b.closeFolder(0, rootChildren);
    b.accumulateTotals();  // must not add the totals a second time
    auto closed = b.finish({}, {}, {}, 3, 1, false);
    auto generic = sample();
    ASSERT_EQ(closed->nodeCount(), generic->nodeCount());
    for (DiskSnapshot::Index i = 0; i < closed->nodeCount(); ++i) {
        EXPECT_EQ(closed->logicalSize(i), generic->logicalSize(i)) << closed->path(i);
        EXPECT_EQ(closed->fileCount(i), generic->fileCount(i)) << closed->path(i);
        EXPECT_TRUE(std::ranges::equal(closed->children(i), generic->children(i))) << closed->path(i);
        EXPECT_EQ(closed->indexOf(closed->path(i)), i);
    }
}

// Nodes entered into the id index ahead of finish() are found like the rest, whether finish()
// keeps the table reserve() made or makes a larger or smaller one, and whether it enters the rest
// on one thread or several.
TEST(DiskSnapshot, IdsIndexedAheadAreFoundWhateverTableFinishUses) {
    struct Case {
        std::size_t reserved, nodes, everyAdds, batch;
    };
    const Case cases[] = {
        {1000, 600, 50, 100},           // the table is kept; every node indexed ahead
        {100, 500, 10, 64},             // outgrown: indexing ahead stops, finish makes a larger table
        {1 << 17, 300, 10, 1000},       // far too large: finish makes a smaller one
        {200000, 150000, 50000, 1000},  // kept, with a large rest entered by several threads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        DiskSnapshotBuilder b("/r", "r", folder());
        b.reserve(c.reserved, c.reserved * 8);
        DiskSnapshot::Index parent = DiskSnapshot::rootIndex;
        for (std::size_t i = 1; i < c.nodes; ++i) {
            if (i % 97 == 0) parent = b.add(DiskSnapshot::rootIndex, "d" + std::to_string(i), folder());
            else b.add(parent, "f" + std::to_string(i), file(1));
            if (i % c.everyAdds == 0) b.indexSome(c.batch);
        }
        b.accumulateTotals();
        auto s = b.finish({}, {}, {}, 0, 0, false);
        ASSERT_EQ(s->nodeCount(), c.nodes);
        std::size_t misses = 0;
        for (DiskSnapshot::Index i = 0; i < s->nodeCount(); ++i)
            if (s->indexOf(s->path(i)) != std::optional<DiskSnapshot::Index>(i)) ++misses;
        EXPECT_EQ(misses, 0u);
        EXPECT_FALSE(s->indexOf("/r/nope"));
    }
}

TEST(PathHash, AgreesWithTheWholePathHash) {
    // Folder and name lengths on both sides of the eight-byte steps, and the root folder.
    const std::string names[] = {"a", "1234567", "12345678", "123456789", std::string(255, 'n'), "caf\xc3\xa9"};
    const std::string folders[] = {"/", "/a", "/abcdef", "/abcdefg", "/abcdefgh/ijklmno", "/Users/someone/Library"};
    for (const auto& f : folders) {
        PathHash hash(f);
        for (const auto& n : names) {
            const std::string path = f == "/" ? "/" + n : f + "/" + n;
            EXPECT_EQ(hash.child(n), DiskSnapshot::hashPath(path)) << path;
        }
    }
}

TEST(DiskSnapshot, CategoryTotalsSkipFoldersAndLinks) {
    auto s = sample();
    auto totals = s->categoryTotals();
    EXPECT_EQ(totals[FileCategory::media], 10);
    EXPECT_EQ(totals[FileCategory::documents], 40);
    EXPECT_EQ(totals[FileCategory::other], 0);

    auto lone = makeSingleNodeSnapshot("/", "Macintosh HD", folder(), {}, {}, {}, false);
    for (FileCategory c : allFileCategories) EXPECT_EQ(lone->categoryTotals()[c], 0);
    EXPECT_EQ(lone->duration(), 0.0);
    EXPECT_EQ(lone->root().name, "Macintosh HD");
}

TEST(DiskSnapshot, FilesMatchingScopesQueriesAndOrders) {
    auto s = sample();
    auto ids = [](const std::vector<DiskNode>& nodes) {
        std::vector<std::string> out;
        for (auto& n : nodes) out.push_back(n.id);
        return out;
    };
    EXPECT_EQ(ids(s->files("  ", 0, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"/Users/a/sub/y.txt", "/Users/a/sub/z.txt", "/Users/a/x.png"}));
    EXPECT_EQ(ids(s->files("Y.TXT", 0, std::nullopt, std::nullopt)), (std::vector<std::string>{"/Users/a/sub/y.txt"}));
    EXPECT_EQ(ids(s->files("", 11, std::nullopt, std::nullopt)), (std::vector<std::string>{"/Users/a/sub/y.txt"}));
    EXPECT_EQ(ids(s->files("", 0, FileCategory::media, std::nullopt)), (std::vector<std::string>{"/Users/a/x.png"}));
    EXPECT_EQ(s->files("", 0, std::nullopt, std::string_view("/Users/a/sub")).size(), 2u);
    EXPECT_EQ(s->files("", 0, std::nullopt, std::string_view("/Users/a/su")).size(), 0u);
    EXPECT_EQ(s->files("", 0, std::nullopt, std::string_view("/")).size(), 3u);
}

// Paths are spelled out from the names; comparing and matching them without spelling them out
// must agree with the spelled-out strings, at "/" and below it, for names that are prefixes of
// one another and for bytes on either side of "/" and above 0x7F.
TEST(DiskSnapshot, PathsComparedAndMatchedWithoutSpellingThemOut) {
    for (const std::string root : {"/", "/x", "/x/y"}) {
        DiskSnapshotBuilder b(root, "root", folder());
        using Index = DiskSnapshot::Index;
        std::vector<Index> nodes = {DiskSnapshot::rootIndex};
        const std::vector<std::string> names = {"ab", "abc", "ab-", "ab.", "ab0", "a", "\xC3\xA9", "b"};
        std::vector<Index> folders = {DiskSnapshot::rootIndex};
        for (int level = 0; level < 2; ++level) {
            std::vector<Index> next;
            for (Index f : folders)
                for (const auto& n : names) {
                    const Index i = b.add(f, n, n.size() == 2 ? folder() : file(1));
                    nodes.push_back(i);
                    if (n.size() == 2) next.push_back(i);
                }
            folders = next;
        }
        b.accumulateTotals();
        auto s = b.finish({}, {}, {}, 0, 0, false);
        EXPECT_EQ(s->path(DiskSnapshot::rootIndex), root);
        EXPECT_EQ(s->path(1), (root == "/" ? "" : root) + "/ab");
        for (Index a : nodes) {
            const std::string pa = s->path(a);
            EXPECT_EQ(s->pathLength(a), pa.size());
            EXPECT_TRUE(s->pathEquals(a, pa)) << pa;
            EXPECT_EQ(s->indexOf(pa), a) << pa;
            for (Index c : nodes) {
                const std::string pc = s->path(c);
                const int expected = pa.compare(pc);
                const int got = s->comparePaths(a, c);
                EXPECT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << pa << " vs " << pc;
                if (pc.size() == pa.size() && pc != pa) {
                    EXPECT_FALSE(s->pathEquals(a, pc)) << pa << " vs " << pc;
                }
            }
        }
        EXPECT_FALSE(s->indexOf(root + "/ab/ab/nothing"));
        EXPECT_FALSE(s->indexOf((root == "/" ? "" : root) + "/ab-ab"));  // same length as "/ab/ab"
    }
}

// Values derived from a snapshot are kept per key: each is made once, by whichever thread asks
// first, and a key never hands out another key's value or another snapshot's.
TEST(DiskSnapshot, DerivedValuesAreMadeOncePerKeyAndSnapshot) {
    auto s = sample();
    auto other = sample();
    std::atomic<int> madeA = 0, madeB = 0;
    auto makeA = [&] {
        ++madeA;
        return std::static_pointer_cast<const void>(std::make_shared<const std::string>("a"));
    };
    auto makeB = [&] {
        ++madeB;
        return std::static_pointer_cast<const void>(std::make_shared<const int>(7));
    };
    std::vector<std::shared_ptr<const void>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = i % 2 ? s->derived("b", makeB) : s->derived("a", makeA); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(madeA, 1);
    EXPECT_EQ(madeB, 1);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]) << i;
    EXPECT_EQ(*static_cast<const std::string*>(s->derived("a", makeA).get()), "a");
    EXPECT_EQ(*static_cast<const int*>(s->derived("b", makeB).get()), 7);
    EXPECT_NE(other->derived("a", makeA), s->derived("a", makeA));
    EXPECT_EQ(madeA, 2);
}

TEST(ScanError, Descriptions) {
    EXPECT_EQ(ScanError::cannotEnumerate("/Volumes/X").description(),
              "Morvo couldn\u2019t read /Volumes/X. Choose another folder or check its access permissions.");
    EXPECT_EQ(ScanError::notAFileURL().description(), "Choose a folder or volume on this Mac.");
}
