/*
 * Exercises DirectoryEnumerator, a walk that yields each entry below a start folder along with its
 * lstat metadata and its depth. Trees come from FixtureTree on the real file system or from
 * FakeFileSystem, and FaultyReader wraps a DirectoryReader to inject open, read and stat failures
 * by path. The tests cover parent-first order and levels, links that are not entered, skipping
 * descendants by call or by option, and how failures reach either the error handler or an entry's
 * statError. They also cover a stop requested by the handler, closing every handle when an
 * enumerator is dropped early, and reading a folder's names only as far as the walk goes.
 */
#include "MorvoCore/Platform/DirectoryEnumerator.h"
#include "MorvoCore/Platform/DirectoryReader.h"
#include "MorvoCore/Platform/Path.h"
#include "Support/FakeFileSystem.h"
#include "Support/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace morvo;
using morvo::testing::FakeFileSystem;
using morvo::testing::FaultyReader;
using morvo::testing::FixtureTree;

namespace {

// Records one walk: the yielded paths in order and the level the enumerator reported right after
// yielding each path.
struct Seen {
    std::vector<std::string> paths;
    std::map<std::string, int> levels;
    std::vector<std::pair<std::string, int>> errors;
};

// Walks everything, skipping the contents of folders for which `skip` holds.
Seen walk(DirectoryEnumerator& e, const std::function<bool(const std::string&)>& skip = {}) {
    Seen seen;
    while (auto entry = e.next()) {
        seen.paths.push_back(entry->path);
        // level() is read straight after next(), so it describes the entry just yielded, and that
        // entry's own level field must agree with it.
        seen.levels[entry->path] = e.level();
        EXPECT_EQ(entry->level, e.level());
        // skipDescendants acts on the folder just yielded, so it has to be called before the next
        // call to next().
        if (skip && entry->isDirectory() && skip(entry->path)) e.skipDescendants();
    }
    return seen;
}

// One of each kind the enumerator must report: a hidden file, a three-deep file, nested folders, a
// symlink to a folder, a FIFO, and a name containing a byte above 0x7F.
void makeSample(FixtureTree& t) {
    t.file("a/one.txt", 1);
    t.file("a/.hidden", 2);
    t.file("a/b/c/deep.txt", 3);
    t.file("App.app/Contents/Info.plist", 4);
    t.symlink("a", "link-to-a");
    t.fifo("pipe");
    t.file("bad-\xff-name", 5);
}

}  // namespace

TEST(DirectoryEnumerator, YieldsEveryEntryParentFirstWithItsLevel) {
    FixtureTree t;
    makeSample(t);
    // make gives an empty result when the start can't be opened, so the enumerator is asserted
    // before it is used.
    auto e = DirectoryEnumerator::make(t.root(), DirectoryEnumerator::Options::none, {});
    ASSERT_TRUE(e);
    Seen seen = walk(*e);

    const std::set<std::string> expected = {t.path("a"),
                                            t.path("a/one.txt"),
                                            t.path("a/.hidden"),
                                            t.path("a/b"),
                                            t.path("a/b/c"),
                                            t.path("a/b/c/deep.txt"),
                                            t.path("App.app"),
                                            t.path("App.app/Contents"),
                                            t.path("App.app/Contents/Info.plist"),
                                            t.path("link-to-a"),
                                            t.path("pipe"),
                                            t.path("bad-\xff-name")};
    EXPECT_EQ(std::set<std::string>(seen.paths.begin(), seen.paths.end()), expected);
    // Comparing the count with the set's size catches any path yielded twice; a/one.txt shows up
    // only under a, which shows that link-to-a was not walked into.
    EXPECT_EQ(seen.paths.size(), expected.size());  // each once; the link to a folder is not entered

    for (std::size_t i = 0; i < seen.paths.size(); ++i) {
        const std::string& p = seen.paths[i];
        // The parent came earlier; the level counts the components below the start folder.
        const std::string parent(path::parent(p));
        // Entries directly in the start folder have the root as their parent, and the root is
        // never yielded, so those entries skip the check.
        if (parent != t.root()) {
            auto at = std::find(seen.paths.begin(), seen.paths.begin() + i, parent);
            EXPECT_NE(at, seen.paths.begin() + i) << p;
        }
        const std::string relative = p.substr(t.root().size() + 1);
        // For example, "a/b/c/deep.txt" has three slashes, so its level is 4.
        EXPECT_EQ(seen.levels[p], 1 + std::count(relative.begin(), relative.end(), '/')) << p;
    }
}

TEST(DirectoryEnumerator, ReportsKindsFromLstat) {
    FixtureTree t;
    makeSample(t);
    auto e = DirectoryEnumerator::make(t.root(), DirectoryEnumerator::Options::none, {});
    std::map<std::string, DirectoryEnumerator::Entry> byPath;
    while (auto entry = e->next()) byPath[entry->path] = *entry;
    EXPECT_TRUE(byPath[t.path("a")].isDirectory());
    EXPECT_TRUE(byPath[t.path("link-to-a")].metadata.isSymbolicLink());
    // Kinds come from lstat, so the link reports itself as a link and not as the folder it points
    // at.
    EXPECT_FALSE(byPath[t.path("link-to-a")].isDirectory());
    EXPECT_EQ(byPath[t.path("pipe")].metadata.type(), 0010000u);  // S_IFIFO
    EXPECT_EQ(byPath[t.path("bad-\xff-name")].metadata.size, 5);
    EXPECT_EQ(byPath[t.path("a/b/c/deep.txt")].statError, 0);
}

TEST(DirectoryEnumerator, SkipsDescendantsOnRequestAndByOption) {
    FixtureTree t;
    makeSample(t);
    auto e = DirectoryEnumerator::make(t.root(), DirectoryEnumerator::Options::none, {});
    // Skipping a and App.app/Contents still yields those two folders; only what lies below them is
    // left out.
    Seen seen = walk(*e, [&](const std::string& p) { return p == t.path("a") || p == t.path("App.app/Contents"); });
    EXPECT_EQ(std::set<std::string>(seen.paths.begin(), seen.paths.end()),
              (std::set<std::string>{t.path("a"), t.path("App.app"), t.path("App.app/Contents"), t.path("link-to-a"),
                                     t.path("pipe"), t.path("bad-\xff-name")}));

    // With skipsSubdirectoryDescendants no subfolder is entered, so only the start folder's own
    // entries appear, each at level 1.
    auto shallow = DirectoryEnumerator::make(t.root(), DirectoryEnumerator::Options::skipsSubdirectoryDescendants, {});
    Seen top = walk(*shallow);
    EXPECT_EQ(std::set<std::string>(top.paths.begin(), top.paths.end()),
              (std::set<std::string>{t.path("a"), t.path("App.app"), t.path("link-to-a"), t.path("pipe"),
                                     t.path("bad-\xff-name")}));
    for (const auto& [p, level] : top.levels) EXPECT_EQ(level, 1) << p;
}

TEST(DirectoryEnumerator, UnopenableFoldersGoToTheErrorHandler) {
    FixtureTree t;
    t.file("a/locked/secret", 1);
    t.file("a/open/x", 1);
    t.file("z/locked/secret", 1);
    t.file("z/after", 1);
    FaultyReader reader(DirectoryReader::system());
    // Any folder named "locked" fails to open with EACCES; a return of 0 means no failure is
    // injected.
    reader.failOpen = [](const std::string& p) { return path::lastComponent(p) == "locked" ? EACCES : 0; };

    // Going on: the folders are neither yielded nor entered; everything else is.
    std::vector<std::pair<std::string, int>> errors;
    // Returning true from the handler lets the walk go on; each call receives the failing path and
    // a PosixError that carries that same path and the errno.
    auto e = makeDirectoryEnumerator(
        t.root(), DirectoryEnumerator::Options::none,
        [&](const std::string& p, const PosixError& error) {
            errors.emplace_back(p, error.code());
            EXPECT_EQ(error.path(), p);
            return true;
        },
        reader);
    Seen seen = walk(*e);
    EXPECT_EQ(
        std::set<std::string>(seen.paths.begin(), seen.paths.end()),
        (std::set<std::string>{t.path("a"), t.path("a/open"), t.path("a/open/x"), t.path("z"), t.path("z/after")}));
    using Failures = std::set<std::pair<std::string, int>>;
    // The failures are compared as sets, because the order in which the two locked folders are met
    // is not asserted.
    EXPECT_EQ(Failures(errors.begin(), errors.end()),
              (Failures{{t.path("a/locked"), EACCES}, {t.path("z/locked"), EACCES}}));

    // Stopping: the handler's false ends the enumeration for good.
    int calls = 0;
    // The comma expression counts the call and then returns false; after that first failure the
    // walk ends, and next() stays empty from then on.
    auto stopping = makeDirectoryEnumerator(
        t.root(), DirectoryEnumerator::Options::none,
        [&](const std::string&, const PosixError&) { return ++calls, false; }, reader);
    Seen partial = walk(*stopping);
    EXPECT_EQ(calls, 1);
    EXPECT_LT(partial.paths.size(), seen.paths.size());
    EXPECT_FALSE(stopping->next());

    // With the option, subfolders are not opened, so a locked one is simply listed.
    auto shallow = makeDirectoryEnumerator(
        t.path("a"), DirectoryEnumerator::Options::skipsSubdirectoryDescendants,
        [&](const std::string&, const PosixError&) { return ADD_FAILURE(), true; }, reader);
    // The two entries are a/locked and a/open. a/locked is listed but never opened, so the
    // handler, which adds a failure if it is called, must stay silent.
    EXPECT_EQ(walk(*shallow).paths.size(), 2u);
}

TEST(DirectoryEnumerator, StartFolderThatCannotBeOpenedGivesNoEnumerator) {
    FixtureTree t;
    t.file("plain", 1);
    // A path that does not exist, a plain file and a symlink to a real folder all give no
    // enumerator.
    EXPECT_FALSE(DirectoryEnumerator::make(t.path("missing"), DirectoryEnumerator::Options::none, {}));
    EXPECT_FALSE(DirectoryEnumerator::make(t.path("plain"), DirectoryEnumerator::Options::none, {}));
    t.symlink(t.root(), "link");
    EXPECT_FALSE(DirectoryEnumerator::make(t.path("link"), DirectoryEnumerator::Options::none, {}));
}

TEST(DirectoryEnumerator, ListingErrorsAndLstatFailuresReachTheCaller) {
    FakeFileSystem fs;
    fs.folder("/r");
    fs.folder("/r/sub");
    fs.file("/r/sub/f", 1);
    fs.file("/r/gone", 1);
    // The item is listed but its lstat fails with ENOENT, as happens to an item removed between
    // listing and stat.
    fs.item("/r/gone").statError = ENOENT;
    FaultyReader reader(fs);
    // Reading /r/sub's names reports EIO. The expected results show that /r/sub and /r/sub/f are
    // still yielded while the handler receives /r/sub's path.
    reader.failRead = [](const std::string& p) { return p == "/r/sub" ? EIO : 0; };

    std::vector<std::string> errors;
    auto e = makeDirectoryEnumerator(
        "/r", DirectoryEnumerator::Options::none,
        [&](const std::string& p, const PosixError&) { return errors.push_back(p), true; }, reader);
    std::map<std::string, int> statErrors;
    while (auto entry = e->next()) statErrors[entry->path] = entry->statError;
    EXPECT_EQ(errors, std::vector<std::string>{"/r/sub"});
    // An lstat failure never reaches the handler: the entry is still yielded, carrying its errno
    // in statError.
    EXPECT_EQ(statErrors, (std::map<std::string, int>{{"/r/sub", 0}, {"/r/sub/f", 0}, {"/r/gone", ENOENT}}));
    e.reset();
    // Once the enumerator is destroyed, every handle it opened on the fake must be closed.
    EXPECT_EQ(fs.openHandles(), 0u);

    // Root "/" joins without a doubled slash; an enumerator dropped midway closes what it opened.
    fs.folder("/r/sub/deeper");
    // Walking from "/" joins the first child as "/r" and not "//r".
    auto fromRoot = makeDirectoryEnumerator("/", DirectoryEnumerator::Options::none, {}, fs);
    auto first = fromRoot->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/r");
    fromRoot->next();
    // The enumerator is dropped after two steps, while at least one folder is still open, and
    // every handle must still be closed.
    fromRoot.reset();
    EXPECT_EQ(fs.openHandles(), 0u);
}

// A folder's names are read as they are walked, a read at a time: a walk that stops early has read
// little of a large folder, and one that goes on yields every entry once, in listing order.
TEST(DirectoryEnumerator, ReadsALargeFolderOnlyAsFarAsItIsWalked) {
    FakeFileSystem fs;
    fs.folder("/r");
    std::vector<std::string> expected;
    // 1000 files, with /r/sub and its 40 files placed right after f500; expected lists them in
    // pre-order, so sub's names come before f501.
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("/r/f" + std::to_string(i));
        fs.file(expected.back(), 1);
        if (i == 500) {
            expected.push_back("/r/sub");
            fs.folder("/r/sub");
            for (int k = 0; k < 40; ++k) {
                expected.push_back("/r/sub/g" + std::to_string(k));
                fs.file(expected.back(), 1);
            }
        }
    }

    auto partly = makeDirectoryEnumerator("/r", DirectoryEnumerator::Options::none, {}, fs);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(partly->next());
    // Twenty entries may cost at most twenty names plus one read's worth, so the folder was not
    // listed in full up front.
    EXPECT_LE(fs.namesRead(), 20 + fs.namesPerRead);
    partly.reset();

    auto whole = makeDirectoryEnumerator("/r", DirectoryEnumerator::Options::none, {}, fs);
    // A full walk must yield the pre-order exactly, each name once and in listing order.
    EXPECT_EQ(walk(*whole).paths, expected);
    whole.reset();
    EXPECT_EQ(fs.openHandles(), 0u);
}
