/*
 * Tests StorageMapEntry::make, which turns a folder's children into map entries. Nodes with a size
 * of zero or less are dropped and the rest are sorted largest first, with ties broken by id. When
 * they outnumber a positive limit, the smallest are folded into one group entry so the result
 * fits. The overload that takes snapshot indices must give the same entries as the one that takes
 * nodes, and both are checked against a reference version of the rule kept in this file. The last
 * tests cover byteCount's clamping and the texts formatByteCount produces.
 */
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Storage/StorageMapEntry.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace morvo;

namespace {

// Besides size and category, this helper sets a file count, which becomes the entry's itemCount.
DiskNode node(const std::string& id, std::int64_t size, bool isDirectory = false,
              FileCategory category = FileCategory::other, std::int64_t fileCount = 1) {
    DiskNode n;
    n.id = id;
    n.url = Url::file(id, isDirectory);
    n.name = id.substr(id.rfind('/') + 1);
    n.isDirectory = isDirectory;
    n.logicalSize = size;
    n.fileCount = fileCount;
    n.category = category;
    return n;
}

// Builds count plain files /r/n0, /r/n1, ... with sizes 1000, 1001, ..., so n0 is the smallest and
// the last file the largest.
std::vector<DiskNode> numbered(int count) {
    std::vector<DiskNode> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(node("/r/n" + std::to_string(i), 1000 + i));
    return nodes;
}

std::vector<std::string> ids(const std::vector<StorageMapEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

}  // namespace

TEST(StorageMapEntry, EntryAndGroupCountsFollowTheLimit) {
    struct Case {
        const char* name;
        int nodes;
        int limit;
        std::size_t ownEntries;
        std::int64_t grouped;  // 0: no group
    };
    // With more nodes than the limit, limit - 1 nodes keep their own entry and the rest form the
    // group, so 41 nodes at limit 40 give 39 entries plus a group of 2. A limit of 1 or below
    // leaves no own entries, so 5 nodes at limit 1 become one group of 5. When the nodes fit, as
    // with 40 nodes at limit 40, there is no group.
    const Case cases[] = {
        {"empty", 0, 40, 0, 0},       {"exactly the limit", 40, 40, 40, 0}, {"one past the limit", 41, 40, 39, 2},
        {"limit 2 of 3", 3, 2, 1, 2}, {"limit 2 of 2", 2, 2, 2, 0},         {"limit 1", 5, 1, 0, 5},
        {"limit 0", 3, 0, 0, 3},      {"negative limit", 3, -4, 0, 3},      {"limit 0, nothing", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = StorageMapEntry::make(numbered(c.nodes), c.limit, "group:/r");
        // Own entries come first, and the group, if there is one, comes last.
        const std::size_t total = c.ownEntries + (c.grouped ? 1 : 0);
        ASSERT_EQ(entries.size(), total);
        for (std::size_t i = 0; i < c.ownEntries; ++i) EXPECT_TRUE(entries[i].nodeID.has_value());
        if (c.grouped) {
            const auto& group = entries.back();
            EXPECT_FALSE(group.nodeID.has_value());
            EXPECT_EQ(group.id, "group:/r");
            EXPECT_EQ(group.itemCount, c.grouped);
            EXPECT_EQ(group.name, std::to_string(c.grouped) + " smaller items");
            EXPECT_EQ(group.category, FileCategory::other);
            EXPECT_FALSE(group.isDirectory);
        }
        // Only a positive limit bounds the count; limits of 0 or below still yield the group.
        if (c.limit >= 1) {
            EXPECT_LE(entries.size(), static_cast<std::size_t>(c.limit));
        }
    }
}

TEST(StorageMapEntry, GroupHoldsTheSmallestAndSumsThem) {
    // Given out of order: the rule sorts before it cuts.
    std::vector<DiskNode> nodes = {node("/r/b", 200), node("/r/c", 100),
                                   node("/r/a", 300, true, FileCategory::media, 12)};
    // Three positive nodes exceed limit 2, so only the largest, the folder /r/a at 300 bytes,
    // keeps its entry. The group adds 200 + 100 = 300 bytes over 2 items.
    auto entries = StorageMapEntry::make(nodes, 2, "nested:/r");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "/r/a");
    EXPECT_EQ(entries[0].nodeID, "/r/a");
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].bytes, 300.0);
    EXPECT_EQ(entries[0].category, FileCategory::media);
    EXPECT_TRUE(entries[0].isDirectory);
    // A folder's itemCount is its file count, 12 here, not 1.
    EXPECT_EQ(entries[0].itemCount, 12);
    EXPECT_EQ(entries[1].name, "2 smaller items");
    EXPECT_EQ(entries[1].bytes, 300.0);
    EXPECT_EQ(entries[1].itemCount, 2);

    // 41 children: the group takes the two smallest.
    auto many = StorageMapEntry::make(numbered(41), 40, "group:/r");
    // With sizes 1000 to 1040, the group takes n0 and n1, and the largest node, n40, comes first.
    EXPECT_EQ(many.back().bytes, 1000.0 + 1001.0);
    EXPECT_EQ(many.front().id, "/r/n40");
}

TEST(StorageMapEntry, DropsEmptyAndNegativeSizesEntirely) {
    // When every size is zero, nothing is kept, not even a group.
    EXPECT_TRUE(StorageMapEntry::make({node("/r/a", 0), node("/r/b", 0)}, 40, "group:/r").empty());
    auto entries = StorageMapEntry::make({node("/r/a", 50), node("/r/neg", -1000), node("/r/b", 30), node("/r/c", 20)},
                                         0, "group:/r");
    // The -1000 node is dropped, not subtracted. Limit 0 puts the other three in one group of 50 +
    // 30 + 20 = 100 bytes.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].itemCount, 3);
    EXPECT_EQ(entries[0].bytes, 100.0);
}

TEST(StorageMapEntry, TiesAreOrderedByIdInCodePointOrder) {
    EXPECT_EQ(ids(StorageMapEntry::make({node("/a/y", 5), node("/a/x", 5)}, 40, "g")),
              (std::vector<std::string>{"/a/x", "/a/y"}));
    // A folder and a file of one size are treated alike: the id alone decides.
    EXPECT_EQ(ids(StorageMapEntry::make({node("/a/b", 5, true), node("/a/a", 5)}, 40, "g")),
              (std::vector<std::string>{"/a/a", "/a/b"}));
    // A decomposed "é" compares as the composed U+00E9, which sorts after "f" (its bytes would not).
    const std::string decomposed = "/a/e\xCC\x81";
    EXPECT_EQ(ids(StorageMapEntry::make({node(decomposed, 5), node("/a/f", 5)}, 40, "g")),
              (std::vector<std::string>{"/a/f", decomposed}));
    // Canonically equal but distinct names still get a fixed order.
    const std::string composed = "/a/\xC3\xA9";
    // The sort needs a strict order. For two ids that are canonically equal, exactly one of the
    // two comparisons must hold.
    EXPECT_TRUE(storageMapIDLess(decomposed, composed) != storageMapIDLess(composed, decomposed));
}

TEST(StorageMapEntry, GroupNameUsesDigitGrouping) {
    auto entries = StorageMapEntry::make(numbered(1234), 1, "group:/r");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "1,234 smaller items");
}

TEST(StorageMapEntry, SnapshotIndicesGiveTheSameEntriesAsNodes) {
    NodeFacts folder{true, false, 0, 0, 0, std::nullopt, FileCategory::other};
    auto file = [](std::int64_t size, FileCategory c) {
        return NodeFacts{false, false, size, size, 1, std::nullopt, c};
    };
    DiskSnapshotBuilder b("/r", "r", folder);
    // The root's children are small.txt at 10 bytes, the folder sub whose only file is big.mov at
    // 500 bytes, empty at 0 bytes and zip.zip at 40 bytes.
    b.add(0, "small.txt", file(10, FileCategory::documents));
    auto sub = b.add(0, "sub", folder);
    b.add(sub, "big.mov", file(500, FileCategory::media));
    b.add(0, "empty", file(0, FileCategory::other));
    b.add(0, "zip.zip", file(40, FileCategory::archives));
    b.accumulateTotals();
    auto snapshot = b.finish({}, {}, {}, 4, 0, false);

    // The same children are looked up by id as DiskNode values for the node overload.
    std::vector<DiskNode> nodes;
    for (const auto& id : snapshot->root().children) nodes.push_back(*snapshot->node(id));
    // Limits 40, 2 and 0 cover no group, a partial group and everything grouped.
    for (int limit : {40, 2, 0}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(StorageMapEntry::make(*snapshot, snapshot->children(DiskSnapshot::rootIndex), limit, "group:/r"),
                  StorageMapEntry::make(nodes, limit, "group:/r"));
    }
}

namespace {

// The rule as first written, kept as the reference: every kept node sorted with the composed ids
// compared inside the comparator, the group summed in that order.
bool referenceLess(const DiskNode& a, const DiskNode& b) {
    if (a.logicalSize != b.logicalSize) return a.logicalSize > b.logicalSize;
    auto ascii = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // When both ids are ASCII, composition cannot change them, so plain byte order is used.
    if (ascii(a.id) && ascii(b.id)) return a.id < b.id;
    auto composed = [](const std::string& s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))
            .normalized(QString::NormalizationForm_C)
            .toUtf8();
    };
    // Otherwise both ids are converted to NFC and compared as UTF-8 bytes.
    const QByteArray ca = composed(a.id), cb = composed(b.id);
    const int order = std::string_view(ca.constData(), ca.size()).compare(std::string_view(cb.constData(), cb.size()));
    if (order != 0) return order < 0;
    // Ids that are equal after composition fall back to their raw bytes, which keeps the order
    // strict.
    return a.id < b.id;
}

std::vector<StorageMapEntry> referenceEntries(std::vector<DiskNode> nodes, int limit, const std::string& groupID) {
    // Nodes with a size of zero or less are removed first, so they count neither as own entries
    // nor in the group.
    std::erase_if(nodes, [](const DiskNode& n) { return n.logicalSize <= 0; });
    std::sort(nodes.begin(), nodes.end(), referenceLess);
    const std::size_t n = nodes.size();
    std::size_t own = n;
    // own is n when everything fits. Otherwise limit - 1 entries stay, or none when the limit is 1
    // or less; for example, n = 41 at limit 40 keeps 39.
    if (n > static_cast<std::size_t>(std::max(limit, 0))) own = limit > 1 ? static_cast<std::size_t>(limit - 1) : 0;
    std::vector<StorageMapEntry> entries;
    for (std::size_t i = 0; i < own; ++i)
        entries.push_back({nodes[i].id, nodes[i].id, nodes[i].name, static_cast<double>(nodes[i].logicalSize),
                           nodes[i].category, nodes[i].isDirectory, nodes[i].fileCount});
    if (own < n) {
        StorageMapEntry group;
        group.id = groupID;
        group.name = std::to_string(n - own) + " smaller items";  // below 1,000 in these tables
        // The group is summed in sorted order, largest first, because adding doubles past 2^53
        // depends on the order of the terms.
        for (std::size_t i = own; i < n; ++i) group.bytes += static_cast<double>(nodes[i].logicalSize);
        group.itemCount = static_cast<std::int64_t>(n - own);
        entries.push_back(group);
    }
    return entries;
}

}  // namespace

TEST(StorageMapEntry, OrderAndGroupMatchTheReferenceRule) {
    // Names that tie on size in every way the order can go wrong: precomposed and decomposed
    // accents (equal once composed), a mark that reorders, Hangul syllables and their jamo, Latin
    // letters up to U+02FF, bytes that are no UTF-8, and plain ASCII around them.
    const std::vector<std::string> names = {"cafe",
                                            "caf\xC3\xA9",
                                            "cafe\xCC\x81",
                                            "cafe\xCC\x81\xCC\xA3",
                                            "cafe\xCC\xA3\xCC\x81",
                                            "caf\xE1\xBA\xB9\xCC\x81",
                                            "cafg",
                                            "cafd",
                                            "Caf\xC3\xA9",
                                            "\xC3\x85ngstr\xC3\xB6m",
                                            "A\xCC\x8Angstro\xCC\x88m",
                                            "\xE2\x84\xABngstr\xC3\xB6m",
                                            "\xEA\xB0\x80",
                                            "\xE1\x84\x80\xE1\x85\xA1",
                                            "\xC9\x90",
                                            "\xCB\xBF",
                                            "\xC2\xA0x",
                                            "x\xFFy",
                                            "x\xC0\xAFy",
                                            "x\xE2\x82",
                                            "\xCC\x81lead",
                                            "z",
                                            "a",
                                            "a b",
                                            "a-b",
                                            "\xEF\xAC\x81le",
                                            "fi"
                                            "le"};
    // At 2^61 adjacent doubles are 512 apart, so huge and huge + 3 give equal bytes while their
    // integer sizes still sort them apart.
    const std::int64_t huge = std::int64_t{1} << 61;
    std::vector<DiskNode> nodes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Sizes cycle through 1, 2 and 3 so that many names tie on size and the id order decides.
        // Every fourth small node is a folder.
        nodes.push_back(node("/r/" + names[i], static_cast<std::int64_t>(1 + i % 3), i % 4 == 0));
        // Each name also gets a copy at a huge size, alternating between huge and huge + 3.
        nodes.push_back(node("/r/big " + names[i], huge + static_cast<std::int64_t>(i % 2) * 3));
    }
    // The limits run from negative up to well past the 54 nodes built above.
    for (int limit : {-1, 0, 1, 2, 3, 5, 40, 1000}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(StorageMapEntry::make(nodes, limit, "group:/r"), referenceEntries(nodes, limit, "group:/r"));
    }
    // Past 2^53 a sum of doubles depends on the order of its terms: largest first, 2^53 + 1 + 1
    // stays 2^53.
    const std::vector<DiskNode> rounding = {node("/r/1", 1), node("/r/2", 1), node("/r/3", 1), node("/r/4", 1),
                                            node("/r/5", std::int64_t{1} << 53)};
    // With limit 0 all five nodes form the group. Summed largest first, each 2^53 + 1 rounds back
    // to 2^53; summed smallest first, the total would be 2^53 + 4. The group's bytes therefore
    // show whether the order was kept.
    EXPECT_EQ(StorageMapEntry::make(rounding, 0, "g"), referenceEntries(rounding, 0, "g"));

    // The same names as the children of one folder, and spread over two folders, in a snapshot.
    NodeFacts folder{true, false, 0, 0, 0, std::nullopt, FileCategory::other};
    DiskSnapshotBuilder b("/r", "r", folder);
    // A second folder under the root, so every name also appears under a different parent path.
    const auto other = b.add(0, "r\xCC\x81", folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::int64_t size = static_cast<std::int64_t>(1 + i % 3);
        b.add(0, names[i], NodeFacts{false, false, size, size, 1, std::nullopt, FileCategory::other});
        b.add(other, names[i], NodeFacts{false, false, size, size, 1, std::nullopt, FileCategory::other});
    }
    b.accumulateTotals();
    auto snapshot = b.finish({}, {}, {}, 0, 0, false);
    // mixed lists the second folder's children before the root's own files, so one call receives
    // indexes from two folders.
    std::vector<DiskSnapshot::Index> mixed(snapshot->children(other).begin(), snapshot->children(other).end());
    for (DiskSnapshot::Index i : snapshot->children(0))
        if (i != other) mixed.push_back(i);
    for (const auto& indexes :
         {std::vector<DiskSnapshot::Index>(snapshot->children(0).begin(), snapshot->children(0).end()), mixed}) {
        std::vector<DiskNode> given;
        // The reference gets the same nodes that the indexes point to.
        for (DiskSnapshot::Index i : indexes) given.push_back(snapshot->node(i));
        for (int limit : {0, 2, 7, 40}) {
            SCOPED_TRACE(limit);
            EXPECT_EQ(StorageMapEntry::make(*snapshot, indexes, limit, "group:/r"),
                      referenceEntries(given, limit, "group:/r"));
        }
    }
}

TEST(StorageMapEntry, SizeLabelFormatsTheClampedByteCount) {
    StorageMapEntry e;
    e.bytes = 1536;
    EXPECT_EQ(e.sizeLabel(), formatByteCount(1536));
    // Fractions are dropped, so 1536.9 gives 1536.
    EXPECT_EQ(StorageMapEntry::byteCount(1536.9), 1536);
    // Both a value far out of range and INT64_MAX written as a double, which rounds up to 2^63,
    // come back as 9223372036854773760.
    EXPECT_EQ(StorageMapEntry::byteCount(1e30), 9223372036854773760LL);
    EXPECT_EQ(StorageMapEntry::byteCount(9223372036854775807.0), 9223372036854773760LL);
}

TEST(ByteCountFormatter, FileStyleTexts) {
    // Units are decimal, 1000 bytes to the KB. KB shows whole numbers, so 1536 bytes read as 2 KB
    // and 999,500 bytes round up to 1 MB, while larger units keep up to two decimals, as in 1.23
    // GB. Zero is spelled out.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"},     {1000, "1 KB"},
        {1536, "2 KB"},          {999499, "999 KB"},      {999500, "1 MB"},       {1000000, "1 MB"},
        {1500000, "1.5 MB"},     {1234567890, "1.23 GB"}, {1200000000, "1.2 GB"}, {999996000, "1 GB"},
        {5000000000000, "5 TB"}, {-1536, "-2 KB"},        {INT64_MAX, "9.22 EB"}, {INT64_MIN, "-9.22 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes).toStdString(), text) << bytes;
}
