/*
 * Tests the link-refusing path helpers and the callers built on them. The first test runs one
 * table of paths through walkWithoutLinks, openFolderWithoutLinks (with and without its second
 * argument) and statWithoutLinks, and expects the same errno and stop point from each. The second
 * test builds a real tree and a decoy tree for each caller. A thread keeps exchanging "p" with a
 * link to the decoy, and the caller is retried until enough attempts succeed; any accepted result
 * traced to the decoy fails the test. errorOf turns a thrown PosixError into its code, so throwing
 * and returning APIs compare against one errno column.
 */
#include "MorvoCore/AppInventory.h"
#include "MorvoCore/CleanupDiscovery.h"
#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/TrashMeasurement.h"
#include "MorvoCore/TrashRecords.h"
#include "Support/FixtureTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace morvo;
using morvo::testing::FixtureTree;

namespace {

// Returns 0 when f returns normally and the PosixError's code when it throws one; any other
// exception propagates out and fails the test.
int errorOf(const std::function<void()>& f) {
    try {
        f();
        return 0;
    } catch (const PosixError& e) {
        return e.code();
    }
}

}  // namespace

// The walk, the one-call open and the lstat agree on where a path stops and why.
TEST(SafePath, StopsAtTheFirstComponentItCannotPassAsAFolder) {
    FixtureTree t;
    t.folder("real/inner");
    t.file("real/file");
    t.symlink("real", "link");
    struct Case {
        std::string path;
        int error;
        std::string stoppedAt;
    };
    // Each row gives a path, the errno all three helpers must report, and where the walk stops.
    // The doubled and trailing slashes still complete, "..” is refused with EINVAL rather than
    // resolved, and the stop point includes the component that caused the stop.
    const Case cases[] = {
        {t.path("real/inner"), 0, ""},
        {t.path("real//inner/"), 0, ""},
        {t.path("link/inner"), ELOOP, t.path("link")},
        {t.path("real/file/inner"), ENOTDIR, t.path("real/file")},
        {t.path("real/missing/inner"), ENOENT, t.path("real/missing")},
        {t.path("real/../real"), EINVAL, t.path("real/..")},
    };
    for (const Case& c : cases) {
        const LinkFreeWalk walk = walkWithoutLinks(c.path);
        EXPECT_EQ(walk.error, c.error) << c.path;
        EXPECT_EQ(walk.stoppedAt, c.stoppedAt) << c.path;
        EXPECT_EQ(walk.complete(), c.error == 0) << c.path;
        EXPECT_EQ(errorOf([&] { openFolderWithoutLinks(c.path); }), c.error) << c.path;
        EXPECT_EQ(errorOf([&] { openFolderWithoutLinks(c.path, true); }), c.error) << c.path;
        FileMetadata m;
        // Appending "/x" makes a completed walk end at a missing name, hence ENOENT; a walk that
        // stops earlier reports its own error before reaching "x".
        EXPECT_EQ(statWithoutLinks(c.path + "/x", m), c.error == 0 ? ENOENT : c.error) << c.path;
    }
    FileMetadata m;
    EXPECT_EQ(statWithoutLinks(t.path("link"), m), 0);  // the last component itself may be a link
    EXPECT_TRUE(m.isSymbolicLink());
}

// While another thread swaps a folder on the way for a link to a look-alike tree and back, as
// fast as it can, no caller ever accepts, reads or moves anything of the look-alike.
TEST(SafePath, NoCallerActsThroughAFolderSwappedForALink) {
    struct Caller {
        const char* name;
        // Builds the same shape under `real` and `decoy` (both relative to the fixture).
        std::function<void(FixtureTree&, const std::string& real, const std::string& decoy)> setup;
        // One attempt through "p": accepted (something was found, passed or moved), and
        // whether it came from the decoy.
        std::function<void(FixtureTree&, bool& accepted, bool& throughLink)> attempt;
    };
    auto plist = [](const std::string& identifier) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleIdentifier</key><string>" +
               identifier + "</string>\n</dict>\n</plist>\n";
    };
    std::uint64_t realItem = 0;  // set by the setups that need it
    // Descriptors shared between the trash mover's setup and attempt: O_PATH handles on both
    // folders let the attempt reach each by descriptor, unaffected by the renaming of "p".
    int realFolder = -1, decoyFolder = -1;
    std::unique_ptr<FreedesktopTrashMover> mover;

    const Caller callers[] = {
        {"trash mover",
         [&](FixtureTree& t, const std::string& real, const std::string& decoy) {
             t.folder(real);
             t.folder(decoy);
             t.folder("data");
             realFolder = ::open(t.path(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
             decoyFolder = ::open(t.path(decoy).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
             FreedesktopTrashMover::Options options;
             options.dataHome = t.path("data");
             options.uid = ::getuid();
             options.deletionDate = [] { return std::string("2026-01-01T00:00:00"); };
             mover = std::make_unique<FreedesktopTrashMover>(options);
         },
         [&](FixtureTree& t, bool& accepted, bool& throughLink) {
             // The decoy holds another name of the very item: only the folder tells them apart.
             ::close(::openat(realFolder, "item", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             ::unlinkat(decoyFolder, "item", 0);
             // The item is recreated on every attempt because an accepted move takes it away;
             // unlinking the decoy's name first lets linkat succeed when the previous name is
             // still there.
             ASSERT_EQ(::linkat(realFolder, "item", decoyFolder, "item", 0), 0);
             FileMetadata m;
             ASSERT_EQ(statAt(realFolder, "item", m), 0);
             try {
                 mover->trashItem(Url::file(t.path("p/item")), {m.device, m.inode});
                 accepted = true;
                 // A move through the real folder removes the real name and leaves the decoy's, so
                 // a missing decoy name or a surviving real name both count as having gone through
                 // the link.
                 throughLink = ::faccessat(decoyFolder, "item", F_OK, AT_SYMLINK_NOFOLLOW) != 0 ||
                               ::faccessat(realFolder, "item", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
             } catch (const std::exception&) {
             }
         }},
        {"measurement's ancestor check",
         [&](FixtureTree& t, const std::string& real, const std::string& decoy) {
             t.file(real + "/item/a");
             t.file(decoy + "/item/a");
             realItem = t.stat(real + "/item").inode;
         },
         [&](FixtureTree& t, bool& accepted, bool& throughLink) {
             std::vector<TrashMetadata> records;
             try {
                 trash::validateAncestors(Url::file(t.path("p/item"), true), TrashFileSystem::system(), &records);
                 accepted = true;
                 // The last ancestor record must carry the real item's inode; no records at all,
                 // or another inode, means the check resolved through the decoy.
                 throughLink = records.empty() || records.back().inode != realItem;
             } catch (const std::exception&) {
             }
         }},
        {"application inventory",
         [&](FixtureTree& t, const std::string& real, const std::string& decoy) {
             t.file(real + "/Apps/Tool.app/Contents/Info.plist", plist("org.real.tool"));
             t.file(decoy + "/Apps/Tool.app/Contents/Info.plist", plist("org.decoy.tool"));
             t.folder(real + "/Apps/Real.app");
             t.folder(decoy + "/Apps/Decoy.app");
             t.folder(real + "/Library/Caches/org.real.tool");
             t.folder(decoy + "/Library/Caches/org.decoy.tool");
             t.folder(decoy + "/Library/Caches/org.decoy.gone");
         },
         [&](FixtureTree& t, bool& accepted, bool& throughLink) {
             const AppInventoryResult result =
                 AppInventoryScanner::scan({Url::file(t.path("p/Apps"), true)}, Url::file(t.path("p/Library"), true));
             std::string seen;
             for (const InstalledApp& app : result.apps) {
                 seen += app.bundleIdentifier + " " + app.bundleURL.path + " ";
                 for (const AppRelatedFile& file : app.relatedFiles) seen += file.url.path + " ";
             }
             for (const LeftoverGroup& group : result.leftovers) seen += group.bundleIdentifier + " ";
             for (const std::string& warning : result.warnings) seen += warning + " ";
             // Identifiers, paths, leftovers and warnings are joined into one string, so a single
             // search catches any trace of the decoy, whether "decoy" in an identifier or path, or
             // the Decoy.app folder.
             accepted = seen.find("org.real.tool") != std::string::npos;
             throughLink = seen.find("decoy") != std::string::npos || seen.find("Decoy") != std::string::npos;
         }},
        {"cleanup discovery",
         [&](FixtureTree& t, const std::string& real, const std::string& decoy) {
             t.file(real + "/home/Library/Caches/shared/a", 10);
             t.file(decoy + "/home/Library/Caches/shared/a", 7777);
             t.folder(decoy + "/home/Library/Caches/org.decoy.cache");
         },
         [&](FixtureTree& t, bool& accepted, bool& throughLink) {
             const CleanupDiscoveryResult result =
                 CleanupDiscoveryScanner::scan(Url::file(t.path("p/home"), true), 1000, 100);
             for (const CleanupDiscoveryEntry& entry : result.entries) {
                 accepted = true;
                 // The decoy's file is 7777 bytes against the real one's 10, so its size alone
                 // exposes a decoy entry even when its path reads "p".
                 if (entry.url.path.find("decoy") != std::string::npos || entry.logicalSize == 7777) throughLink = true;
             }
         }},
    };

    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.name);
        FixtureTree t;
        caller.setup(t, "p", "decoy");
        // "flip" starts as a link to "decoy". Each RENAME_EXCHANGE swaps the names "p" and "flip"
        // in one step, so "p" alternates between the real folder and that link.
        t.symlink("decoy", "flip");
        // "p" is the real folder or a link to the decoy; the real folder is "p" or "flip".
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const std::string p = t.path("p"), flip = t.path("flip");
            while (!stop.load(std::memory_order_relaxed))
                ::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, flip.c_str(), RENAME_EXCHANGE);
        });
        int attempts = 0, accepted = 0, throughLink = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Keeps trying until both 300 attempts and 10 acceptances are reached, but never past 100
        // acceptances or 10 seconds.
        while ((attempts < 300 || accepted < 10) && accepted < 100 && std::chrono::steady_clock::now() < until) {
            bool ok = false, linked = false;
            caller.attempt(t, ok, linked);
            ++attempts;
            accepted += ok;
            throughLink += linked;
        }
        // The swapper is stopped and joined before the fixture it renames in goes out of scope at
        // the end of this iteration.
        stop = true;
        swapper.join();
        EXPECT_EQ(throughLink, 0) << "of " << accepted << " accepted in " << attempts << " attempts";
        EXPECT_GT(accepted, 0) << "in " << attempts << " attempts";  // the race was run, not just refused
        // Cleared for each caller so the next one starts with no mover and no open descriptors;
        // only the trash mover's setup fills them.
        mover.reset();
        for (int* fd : {&realFolder, &decoyFolder})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }
}
