/*
 * Exercises the trash service end to end against real temporary folders: previews that drop
 * duplicate and nested selections, add warnings, block items and share one item budget, and move
 * runs that check the preview's owner, age and confirmation before revalidating each item and
 * handing it to a mover. Most tests build a Fixture, whose service() creates a TrashService over a
 * shared TestMover and a clock read from the fixture's own `now`. A preview must come from prepare
 * on the same service before moveToTrash will use it. A reference preview that compares every
 * selection with every other checks the faster preparation item for item. Tests on a mount that
 * stops answering show that stops are honoured while a file system call blocks.
 */
#include "MorvoCore/Platform/Log.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/TrashRules.h"
#include "MorvoCore/TrashService.h"
#include "Support/FixtureTree.h"
#include "Support/StallingMount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace morvo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every movable preview item ends its warnings with this note, as the tests expect. Blocked items
// never get it.
const std::string kDiskSpace = "Moving to Trash does not immediately recover disk space.";
// The message of each result whose item reached the Trash.
const std::string kMoved = "Moved to Trash. Disk space has not been counted as recovered.";
// The message used when a move-time recheck no longer matches the item's preview fingerprint.
const std::string kChanged = "This item or its contents changed after review. Prepare a fresh preview.";
// The blocked reason when a measurement exhausts maxItems. At move time it comes back prefixed by
// the revalidation text.
const std::string kLimit = "The review reached its item limit. Select fewer or smaller folders.";
// Given to items a move run had not yet reached when its stop was requested.
const std::string kRunCancelled = "Cleanup cancelled. This item was not moved.";

// A unique folder under the system temp directory, removed with everything in it when the object
// dies. Every helper builds its paths by joining strings with "/".
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "morvo-service-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, which is why a mutable string's buffer is
        // passed. The returned pointer is that same buffer.
        path_ = mkdtemp(tmpl.data());
    }
    // This also deletes the Trash the mover fills under "data", so no test leaves moved files
    // behind.
    ~TempDir() { fs::remove_all(path_); }
    // Creates any missing parent folders, then creates or truncates the file with the given bytes.
    // The default gives an empty file. Returns the full path.
    std::string write(const std::string& relative, const std::string& bytes = "") const {
        std::string p = path_ + "/" + relative;
        fs::create_directories(fs::path(p).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // create_directories accepts both nested relatives and folders that already exist.
    std::string mkdir(const std::string& relative) const {
        fs::create_directories(path_ + "/" + relative);
        return path_ + "/" + relative;
    }
    // Only joins the path and creates nothing, so tests use it for paths that must not exist, such
    // as "missing".
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The real freedesktop mover into a private data folder, with failures and pauses on demand.
class TestMover : public TrashMover {
public:
    // The real mover's data home sits inside the temp folder, so moved items land in
    // dir/data/Trash, where the tests look for them.
    explicit TestMover(const std::string& dataHome) : real_(options(dataHome)) {}
    // Paths for which trashItem throws EACCES before the real mover is called, leaving the item
    // where it is.
    std::set<std::string> failing;
    // Runs for each call before the failure check. Tests use it to hold a run inside the mover or
    // to request a stop mid-run.
    std::function<void(const Url&)> beforeMove;
    // Every path handed to this mover, in order, including the failing ones. An empty list proves
    // no item reached the mover.
    std::vector<std::string> calls;

    // Order matters here: the path is recorded, then the hook runs, then the failure check, and
    // only then is the real move delegated.
    std::optional<Url> trashItem(const Url& item, const TrashItemIdentity& expected) override {
        calls.push_back(item.path);
        if (beforeMove) beforeMove(item);
        if (failing.contains(item.path)) throw PosixError(EACCES, item.path);
        return real_.trashItem(item, expected);
    }

private:
    // Gives the real mover the test's data home and the process's real user id.
    static FreedesktopTrashMover::Options options(const std::string& dataHome) {
        FreedesktopTrashMover::Options o;
        o.dataHome = dataHome;
        o.uid = ::getuid();
        return o;
    }
    FreedesktopTrashMover real_;
};

// Each service() call makes a new TrashService. Services from one fixture share the mover, the
// temp folder and the clock. A preview stays tied to the service that made it, as the
// foreign-preview case shows.
struct Fixture {
    TempDir dir;
    // Declared after dir so that dir exists when the mover's data-home path is built from it.
    std::shared_ptr<TestMover> mover = std::make_shared<TestMover>(dir / "data");
    // The service's clock is a lambda that captures this, so assigning f.now moves time for every
    // service of the fixture.
    TrashClock::time_point now = TrashClock::now();
    // Read only when service() builds a policy, so tests change it before calling service().
    std::int64_t maxItems = 100000;

    std::unique_ptr<TrashService> service() {
        // The policy gets the item budget, a preview lifetime of 900 s (previews move at exactly
        // 900 s and expire at 901 s) and the home folder the rules protect.
        return std::make_unique<TrashService>(TrashPolicy({}, maxItems, 900, Url::file(dir / "home")), mover,
                                              [this] { return now; });
    }
};

// Turns each path into a file Url in the given order, keeping duplicates so tests can feed them to
// prepare.
std::vector<Url> urls(std::initializer_list<std::string> paths) {
    std::vector<Url> out;
    for (const auto& p : paths) out.push_back(Url::file(p));
    return out;
}

// Confirms every item of a preview. Results still follow the preview's or the dependency order,
// not this set's sorted order.
std::set<std::string> idsOf(const TrashPreview& preview) {
    std::set<std::string> ids;
    for (const auto& item : preview.items) ids.insert(item.id);
    return ids;
}

// Result messages in report order, for comparing whole runs at once.
std::vector<std::string> messages(const TrashReport& report) {
    std::vector<std::string> out;
    for (const auto& r : report.results) out.push_back(r.message);
    return out;
}

}  // namespace

// The mover is given, never chosen behind the caller's back.
TEST(TrashService, RefusesToBeMadeWithoutAMover) {
    // A null mover is refused at construction with invalid_argument.
    EXPECT_THROW(TrashService(TrashPolicy({}, 10, 900, Url::file("/h", true)), nullptr), std::invalid_argument);
}

TEST(TrashPreview, DropsDuplicatesAndNestedSelectionsWithWarnings) {
    Fixture f;
    auto& d = f.dir;
    d.write("a/b/c/file", "12345");
    d.write("a/b/d", "1");
    d.write("a/bc/x", "xy");
    fs::create_symlink(d / "a/b/d", d / "a/bc/link");
    auto service = f.service();
    // Of the six selections, the second "a/b" is dropped as a duplicate, and "a/b/c", "a/b/d" and
    // "a/b/c/file" lie inside "a/b". "a/bc" only shares a name prefix, so it stays an item of its
    // own, giving 2 items.
    auto preview =
        service->prepare(urls({d / "a/b", d / "a/b/c", d / "a/bc", d / "a/b/d", d / "a/b", d / "a/b/c/file"}), {});
    EXPECT_EQ(preview.serviceID, service->serviceID());
    EXPECT_EQ(preview.createdAt, f.now);
    EXPECT_FALSE(preview.isCancelled);
    ASSERT_EQ(preview.items.size(), 2u);
    const auto& outer = preview.items[0];
    EXPECT_EQ(outer.id, d / "a/b");
    EXPECT_EQ(outer.warnings, (std::vector<std::string>{
                                  "Includes 3 nested selections; each item will be moved only once.", kDiskSpace}));
    // 5 bytes in c/file plus 1 in d gives 6 bytes over 2 files.
    EXPECT_EQ(outer.logicalSize, 6);
    EXPECT_EQ(outer.fileCount, 2);
    EXPECT_TRUE(outer.canMove());
    EXPECT_TRUE(outer.fingerprint);
    const auto& sibling = preview.items[1];
    EXPECT_EQ(sibling.id, d / "a/bc");
    EXPECT_EQ(sibling.warnings,
              (std::vector<std::string>{
                  "Contains 1 symbolic link. Only the links are moved; their targets are not followed.", kDiskSpace}));
    // Only the 2 bytes of x are counted. The link's one-byte target is not followed.
    EXPECT_EQ(sibling.logicalSize, 2);

    // A single nested selection uses the singular wording.
    auto one = service->prepare(urls({d / "a/b/c", d / "a/b/c/file"}), {});
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].warnings.front(), "Includes 1 nested selection; each item will be moved only once.");
    // A second link in the same folder switches the warning to the plural count.
    fs::create_symlink(d / "a/b/d", d / "a/bc/link2");
    EXPECT_EQ(service->prepare(urls({d / "a/bc"}), {}).items[0].warnings.front(),
              "Contains 2 symbolic links. Only the links are moved; their targets are not followed.");

    // An empty selection still gives a valid, uncancelled preview, with an id of its own.
    auto empty = service->prepare({}, {});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.isCancelled);
    EXPECT_NE(empty.id, preview.id);
}

TEST(TrashPreview, BlockedItemsKeepNestedWarningButNoDiskSpaceNote) {
    Fixture f;
    f.dir.write("home/Documents/x");
    // "home/Documents" lies inside "home" and is dropped. "missing" was never written, so the
    // preview holds home and missing.
    auto preview = f.service()->prepare(urls({f.dir / "home", f.dir / "home/Documents", f.dir / "missing"}), {});
    ASSERT_EQ(preview.items.size(), 2u);
    const auto& home = preview.items[0];
    EXPECT_EQ(home.blockedReason, "Your home folder and essential application-data locations are protected.");
    EXPECT_EQ(home.warnings,
              std::vector<std::string>{"Includes 1 nested selection; each item will be moved only once."});
    // Blocked items are not measured: no size, no file count and no fingerprint.
    EXPECT_EQ(home.logicalSize, 0);
    EXPECT_EQ(home.fileCount, 0);
    EXPECT_FALSE(home.fingerprint);
    // A missing path is blocked with the system's error text, and it gets no warnings because
    // nothing was measured.
    EXPECT_EQ(preview.items[1].blockedReason, "No such file or directory");
    EXPECT_TRUE(preview.items[1].warnings.empty());
}

// Info.plists read from disk: a list without a readable identifier leaves the identity
// unverified; only a file that is no property list at all gives the format error.
TEST(TrashPreview, BundleIdentityFromRealInfoPlists) {
    Fixture f;
    // The apostrophes are U+2019 and must match the service's text byte for byte.
    const std::string format = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    const std::string unverified = "This application's identity could not be verified.";
    // The first three are well-formed property lists without a readable CFBundleIdentifier in a
    // top-level dict. The last is cut off and is no valid property list.
    const std::pair<std::string, std::string> cases[] = {
        {"<plist version=\"1.0\"><array><string>com.example.a</string></array></plist>", unverified},
        {"<plist version=\"1.0\"><string>com.example.a</string></plist>", unverified},
        {"<plist version=\"1.0\"><dict><key>CFBundleName</key><string>A</string></dict></plist>", unverified},
        {"<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>", format},
    };
    int i = 0;
    for (const auto& [plist, reason] : cases) {
        // Each case gets its own .app name, so no case sees another's bundle.
        const std::string name = "Apps/T" + std::to_string(i++) + ".app";
        const std::string app = f.dir / name;
        f.dir.write(name + "/Contents/Info.plist", plist);
        auto preview = f.service()->prepare(urls({app}), {});
        ASSERT_EQ(preview.items.size(), 1u);
        EXPECT_EQ(preview.items[0].blockedReason, reason) << plist;
    }
}

TEST(TrashPreview, OneBudgetForThePreview) {
    Fixture f;
    for (int i = 0; i < 6; ++i) {
        f.dir.write("one/f" + std::to_string(i));
        f.dir.write("two/f" + std::to_string(i));
    }
    // The budget is shared by the whole preview. Each folder alone fits in 10, but the second is
    // blocked because the first already took part of it.
    f.maxItems = 10;
    auto preview = f.service()->prepare(urls({f.dir / "one", f.dir / "two"}), {});
    EXPECT_TRUE(preview.items[0].canMove());
    EXPECT_EQ(preview.items[1].blockedReason, kLimit);
}

TEST(TrashPreview, CancellationDuringTheSecondItem) {
    TempDir d;
    d.write("first/a");
    d.write("second/a");
    d.write("third/a");
    std::stop_source source;
    // Stops the preview as soon as the second item is looked at.
    struct StoppingFileSystem : TrashFileSystem {
        std::string trigger;
        std::stop_source* source = nullptr;
        TrashMetadata metadata(const std::string& p) const override {
            // The stop lands while the second item is being measured, after the first item has
            // been completely measured.
            if (p == trigger) source->request_stop();
            return TrashFileSystem::system().metadata(p);
        }
        PropertyListStrings readPropertyList(const std::string& p, std::int64_t m) const override {
            return TrashFileSystem::system().readPropertyList(p, m);
        }
        std::optional<std::string> realPath(const std::string& p) const override {
            return TrashFileSystem::system().realPath(p);
        }
        const DirectoryReader& reader() const override { return DirectoryReader::system(); }
    };
    // Outlives the read the stop abandons.
    static StoppingFileSystem stopping;
    // The trigger and source are set on each run because the object is static.
    stopping.trigger = d / "second";
    stopping.source = &source;
    TrashPolicy policy({}, 100, 900, Url::file(d / "home"));
    auto preview = TrashService::prepareSynchronously(urls({d / "first", d / "second", d / "third"}), {}, policy,
                                                      Uuid::make(), source.get_token(), TrashClock::now(), stopping);
    ASSERT_EQ(preview.items.size(), 3u);
    EXPECT_TRUE(preview.items[0].canMove());
    // The item under measurement when the stop arrives gets the cancellation error's own
    // description. Items after it are not looked at and get a fixed text with no warnings.
    EXPECT_EQ(preview.items[1].blockedReason, CancellationError().description());
    EXPECT_EQ(preview.items[2].blockedReason, "Preview cancelled. Review these items again.");
    EXPECT_TRUE(preview.items[2].warnings.empty());
    EXPECT_TRUE(preview.isCancelled);
}

TEST(TrashMove, MovesConfirmedItemsOnceAndReportsWhereTheyWent) {
    Fixture f;
    auto file = f.dir.write("work/notes.txt", "notes");
    f.dir.write("work/build/out.o", "obj");
    auto service = f.service();
    // "work/keep" does not exist yet at review time, so the preview blocks it.
    auto preview = service->prepare(urls({file, f.dir / "work/build", f.dir / "work/keep"}), {});
    f.dir.write("work/keep");  // appears after the review: still blocked by its review
    // The last two arguments are empty here. The dependency test below shows the fourth one holds
    // data and application pairs.
    auto report = service->moveToTrash(preview, {file, f.dir / "work/build", f.dir / "work/keep"}, {}, {});
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_FALSE(report.wasCancelled);
    EXPECT_FALSE(report.previewAlreadyUsed);
    EXPECT_EQ(report.results[0].status, TrashItemStatus::moved);
    EXPECT_EQ(report.results[0].message, kMoved);
    EXPECT_EQ(report.results[0].logicalSize, 5);
    ASSERT_TRUE(report.results[0].trashURL);
    // The freedesktop layout keeps moved items under Trash/files, and the name stays as it was
    // because nothing there clashes with it.
    EXPECT_EQ(report.results[0].trashURL->path, f.dir / "data/Trash/files/notes.txt");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(report.results[1].status, TrashItemStatus::moved);
    EXPECT_TRUE(fs::exists(f.dir / "data/Trash/files/build/out.o"));
    EXPECT_EQ(report.results[2].status, TrashItemStatus::skipped);
    // A blocked item is reported as skipped with its preview reason, even though the file now
    // exists.
    EXPECT_EQ(report.results[2].message, "No such file or directory");  // blocked in the preview
    EXPECT_TRUE(fs::exists(f.dir / "work/keep"));

    // The same preview is refused once it has run. Each result is skipped, and no item reaches the
    // Trash again.
    auto again = service->moveToTrash(preview, {file}, {}, {});
    EXPECT_TRUE(again.previewAlreadyUsed);
    for (const auto& r : again.results) {
        EXPECT_EQ(r.status, TrashItemStatus::skipped);
        EXPECT_EQ(r.message, "This preview has already been submitted. Review remaining items again.");
        EXPECT_FALSE(r.trashURL);
    }
}

TEST(TrashMove, RefusedRunsTouchNothing) {
    Fixture f;
    auto file = f.dir.write("x/file", "data");
    auto service = f.service();
    auto other = f.service();
    auto preview = service->prepare(urls({file}), {});
    const auto start = f.now;

    struct Case {
        std::string name;
        std::function<TrashReport()> run;
        std::string message;
        bool cancelled;
    };
    // Another service's preview, also made older than the 900 s lifetime. The expected message is
    // the one about ownership, not expiry.
    TrashPreview foreign = other->prepare(urls({file}), {});
    foreign.createdAt = start - 10000s;
    // Copied from a usable preview, with only the cancelled flag set.
    TrashPreview cancelledPreview = preview;
    cancelledPreview.isCancelled = true;
    std::stop_source stopped;
    // The stop is requested before the call, so the run must refuse before touching any item.
    stopped.request_stop();
    const Case cases[] = {
        {"foreign and expired", [&] { return service->moveToTrash(foreign, {}, {}, {}); },
         "This preview belongs to another cleanup session. Review these items again.", false},
        {"cancelled preview", [&] { return service->moveToTrash(cancelledPreview, {file}, {}, {}); },
         "Cleanup was cancelled. No additional items were moved.", true},
        {"cancelled caller", [&] { return service->moveToTrash(preview, {file}, {}, {}, stopped.get_token()); },
         "Cleanup was cancelled. No additional items were moved.", true},
        {"outside confirmation",
         [&] {
             // "/elsewhere" is not an id in the preview, so the whole confirmation is refused,
             // including the valid item.
             return service->moveToTrash(preview, {file, "/elsewhere"}, {}, {});
         },
         "The confirmation contains an item outside this preview. Review these items again.", false},
        {"expired",
         [&] {
             // One second past the 900 s lifetime.
             f.now = start + 901s;
             return service->moveToTrash(preview, {file}, {}, {});
         },
         "This preview expired. Review these items again.", false},
        {"from the future",
         [&] {
             // A preview created after the current time is also treated as expired.
             f.now = start - 1s;
             return service->moveToTrash(preview, {file}, {}, {});
         },
         "This preview expired. Review these items again.", false},
    };
    // Each refusal is one warning that gives its reason.
    static std::vector<std::string> warnings;
    // Lets warnings through only and collects their lines. The vector is static because lambdas
    // without captures can only reach static storage.
    static const log::Sink capture{[](log::Level level) { return level == log::Level::warning; },
                                   [](log::Level, std::string_view line) { warnings.emplace_back(line); }};
    log::installSink(&capture);
    for (const auto& c : cases) {
        warnings.clear();
        auto report = c.run();
        // Resets the clock after each case, because the expiry cases move it inside run().
        f.now = start;
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_NE(warnings[0].find(c.message), std::string::npos) << c.name << ": " << warnings[0];
        ASSERT_EQ(report.results.size(), 1u) << c.name;
        EXPECT_EQ(report.results[0].message, c.message) << c.name;
        EXPECT_EQ(report.results[0].status, TrashItemStatus::skipped) << c.name;
        // Refused runs still report the preview's measured size: the 4 bytes of "data".
        EXPECT_EQ(report.results[0].logicalSize, 4) << c.name;
        EXPECT_EQ(report.wasCancelled, c.cancelled) << c.name;
        // No refusal marks the preview as used, which the successful move below relies on.
        EXPECT_FALSE(report.previewAlreadyUsed) << c.name;
    }
    // The sink is removed so that later tests' warnings are not collected into this vector.
    log::installSink(nullptr);
    EXPECT_TRUE(f.mover->calls.empty());
    EXPECT_TRUE(fs::exists(file));

    // None of those runs used the preview up: at exactly its lifetime it still moves.
    f.now = start + 900s;
    // The lifetime bound is inclusive: exactly 900 s after creation still moves.
    auto report = service->moveToTrash(preview, {file}, {}, {});
    EXPECT_EQ(report.results[0].status, TrashItemStatus::moved);
    // Remembered while it lives, forgotten after.
    EXPECT_TRUE(service->moveToTrash(preview, {}, {}, {}).previewAlreadyUsed);
    // 901 s after the last valid moment, the service no longer remembers this preview as used.
    f.now = start + 900s + 901s;
    EXPECT_FALSE(service->moveToTrash(preview, {}, {}, {}).previewAlreadyUsed);
}

TEST(TrashMove, OneRunAtATime) {
    Fixture f;
    auto a = f.dir.write("a", "a");
    auto b = f.dir.write("b", "b");
    auto service = f.service();
    auto first = service->prepare(urls({a}), {});
    auto second = service->prepare(urls({b}), {});
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    // Holds the first run inside the mover after signalling that it arrived, until the test sets
    // released.
    f.mover->beforeMove = [&](const Url&) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    TrashReport firstReport;
    // firstReport is written only by this thread and read only after join, so it needs no lock.
    std::thread runner([&] { firstReport = service->moveToTrash(first, {a}, {}, {}); });
    {
        std::unique_lock lock(m);
        // Waiting until the first run is inside the mover makes sure the second call overlaps it.
        cv.wait(lock, [&] { return entered; });
    }
    // Refused because a run is active. The second preview is not used up, so it moves once the
    // first run ends.
    auto refused = service->moveToTrash(second, {b}, {}, {});
    EXPECT_EQ(refused.results[0].message,
              "Another cleanup is in progress. Wait for it to finish before moving these items.");
    auto previewMeanwhile = service->prepare(urls({b}), {});  // previews still work
    EXPECT_TRUE(previewMeanwhile.items[0].canMove());
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    runner.join();
    // Cleared so that the next run is not held by the hook.
    f.mover->beforeMove = nullptr;
    EXPECT_EQ(firstReport.results[0].status, TrashItemStatus::moved);
    EXPECT_EQ(service->moveToTrash(second, {b}, {}, {}).results[0].status, TrashItemStatus::moved);
}

TEST(TrashMove, DependencyOrderPutsDataAfterItsApplication) {
    auto item = [](const std::string& id) {
        TrashPreviewItem i;
        i.id = id;
        i.url = Url::file(id);
        return i;
    };
    std::vector<TrashPreviewItem> items = {item("/d1"), item("/x"), item("/A"), item("/c1"), item("/c2"), item("/u")};
    auto order =
        TrashService::dependencyOrder(items, {"/d1", "/x", "/A", "/c1", "/c2", "/u"},
                                      {{"/d1", "/A"}, {"/c1", "/c2"}, {"/c2", "/c1"}, {"/u", "/notInPreview"}});
    std::vector<std::string> ids;
    for (const auto& i : order.items) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"/x", "/A", "/u", "/d1", "/c1", "/c2"}));
    // The 3 blocked entries are "/c1" and "/c2" for the cycle, and "/u" for its missing
    // application.
    EXPECT_EQ(order.blocked.size(), 3u);
    EXPECT_EQ(order.blocked["/c1"], "This selection contains a dependency cycle. Review these items again.");
    EXPECT_EQ(order.blocked["/u"],
              "The related application's removal was not confirmed in this preview. Its data was kept.");
}

TEST(TrashMove, DataStaysWhenItsApplicationDoesNotMove) {
    Fixture f;
    const std::string app = f.dir / "Apps/Tool.app";
    f.dir.write("Apps/Tool.app/Contents/Info.plist",
                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                "<string>com.example.tool</string></dict></plist>");
    const std::string cache = f.dir.mkdir("cache/com.example.tool");
    const std::string other = f.dir.write("other.log", "log");
    auto service = f.service();
    auto preview = service->prepare(urls({cache, app, other}), {});
    for (const auto& i : preview.items) ASSERT_TRUE(i.canMove()) << i.id << " " << *i.blockedReason;

    f.mover->failing = {app};
    // The cache depends on the app, and the app's move fails. Results follow run order: the app
    // first, the unrelated file next, and the cache last, which is kept because its app did not
    // move.
    auto report = service->moveToTrash(preview, {cache, app, other}, {}, {{cache, app}});
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(report.results[0].id, app);
    EXPECT_EQ(report.results[0].status, TrashItemStatus::failed);
    // The mover's EACCES shows up as its system text after the service's failure prefix.
    EXPECT_EQ(report.results[0].message, "macOS could not move this item to Trash: Permission denied");
    EXPECT_EQ(report.results[1].id, other);
    EXPECT_EQ(report.results[1].status, TrashItemStatus::moved);
    EXPECT_EQ(report.results[2].id, cache);
    EXPECT_EQ(report.results[2].message,
              "The related application was not successfully moved to Trash. Its data was kept.");
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(app));

    // Moved together when the application moves first; unconfirmed application keeps its data.
    auto fresh = service->prepare(urls({cache, app}), {});
    f.mover->failing.clear();
    // Only the cache is confirmed, so its application is not removed in this run, and the cache is
    // kept with the dependency message.
    auto unconfirmed = service->moveToTrash(fresh, {cache}, {}, {{cache, app}});
    EXPECT_EQ(messages(unconfirmed),
              (std::vector<std::string>{
                  "The related application's removal was not confirmed in this preview. Its data was kept.",
                  "This item was not confirmed."}));
    // With both confirmed, both move, and the mover's last call is the cache, after its
    // application.
    auto both = service->moveToTrash(service->prepare(urls({cache, app}), {}), {cache, app}, {}, {{cache, app}});
    EXPECT_EQ(messages(both), (std::vector<std::string>{kMoved, kMoved}));
    EXPECT_EQ(f.mover->calls.back(), cache);
}

TEST(TrashMove, AnythingChangedAfterReviewIsSkipped) {
    Fixture f;
    auto& d = f.dir;
    const std::string edited = d.write("edited.txt", "v1");
    const std::string grown = d.mkdir("grown");
    const std::string linked = d.write("linked.txt", "same");
    const std::string swapped = d.write("swapped.txt", "same");
    const std::string vanished = d.write("vanished.txt", "bye");
    const std::string steady = d.write("steady.txt", "ok");
    auto service = f.service();
    auto preview = service->prepare(urls({edited, grown, linked, swapped, vanished, steady}), {});

    d.write("edited.txt", "v2");
    // UTIME_OMIT leaves the access time alone, while the modification time is set to a fixed much
    // later value. The edit then shows even if the rewrite lands in the same timestamp tick as the
    // review.
    timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    utimensat(AT_FDCWD, edited.c_str(), later, 0);
    // A new entry inside the folder counts as a change to the folder.
    d.write("grown/new");
    fs::remove(linked);
    // The reviewed path becomes a symbolic link, and revalidation refuses such paths outright.
    fs::create_symlink(steady, linked);
    const std::string replacement = d.write("replacement", "same");
    // The name and the bytes are unchanged, so only the file's identity differs from the review.
    fs::rename(replacement, swapped);  // another inode under the reviewed name
    fs::remove(vanished);

    // All six are confirmed. Messages follow preview order, and only "steady" reaches the mover.
    auto report = service->moveToTrash(preview, idsOf(preview), {}, {});
    EXPECT_EQ(
        messages(report),
        (std::vector<std::string>{
            kChanged, kChanged,
            "Could not revalidate this item: This path passes through a symbolic link. Choose the original location directly.",
            kChanged, "Could not revalidate this item: No such file or directory", kMoved}));
    // Every result except the last, which belongs to "steady", is skipped.
    for (std::size_t i = 0; i + 1 < report.results.size(); ++i)
        EXPECT_EQ(report.results[i].status, TrashItemStatus::skipped);
    EXPECT_TRUE(fs::exists(edited) && fs::exists(grown / fs::path("new")) && fs::exists(swapped));
    EXPECT_EQ(f.mover->calls, std::vector<std::string>{steady});
}

TEST(TrashMove, LastMomentChecksAndRunBudget) {
    Fixture f;
    auto& d = f.dir;
    for (int i = 0; i < 4; ++i) {
        d.write("A/f" + std::to_string(i));
        d.write("B/f" + std::to_string(i));
    }
    f.maxItems = 10;
    auto service = f.service();
    auto preview = service->prepare(urls({d / "A", d / "B"}), {});
    // At review time each folder holds 4 files and both fit the budget of 10.
    ASSERT_TRUE(preview.items[1].canMove());
    d.write("A/extra");  // A now takes 6 of the run's 10 units
    auto report = service->moveToTrash(preview, idsOf(preview), {}, {});
    // The run's budget is shared by its rechecks. A's recheck uses 6 units even though A is then
    // skipped as changed, so B no longer fits and is refused with the limit text.
    EXPECT_EQ(messages(report), (std::vector<std::string>{kChanged, "Could not revalidate this item: " + kLimit}));

    // The item was replaced between the last check and the move: the mover notices.
    const std::string file = d.write("late.txt", "x");
    auto late = service->prepare(urls({file}), {});
    // Always throws as if the item were swapped after the service's last check.
    struct ChangedMover : TrashMover {
        std::optional<Url> trashItem(const Url&, const TrashItemIdentity&) override { throw TrashItemChangedError(); }
    } changed;
    TrashPolicy policy({}, 100, 900, Url::file(d / "home"));
    // Called without a service, with a preview from the service and a mover that rejects every
    // item.
    auto result = TrashService::moveSynchronously(late, {file}, {}, {}, policy, changed);
    EXPECT_EQ(result.results[0].status, TrashItemStatus::skipped);
    // This text differs from kChanged. It is the one used when the mover detects the change.
    EXPECT_EQ(result.results[0].message, "This item changed after review. Prepare a fresh preview.");
    EXPECT_TRUE(fs::exists(file));

    // A preview item without a fingerprint is never moved.
    TrashPreview stripped = late;
    // With no fingerprint the item is refused before the mover, which would otherwise have thrown
    // the changed error.
    stripped.items[0].fingerprint.reset();
    auto none = TrashService::moveSynchronously(stripped, {file}, {}, {}, policy, changed);
    EXPECT_EQ(none.results[0].message, "No complete preview is available.");
}

TEST(TrashMove, CancellationMidRunKeepsWhatMovedAndStops) {
    Fixture f;
    auto a = f.dir.write("a", "a");
    auto b = f.dir.write("b", "b");
    auto service = f.service();
    auto preview = service->prepare(urls({a, b}), {});
    std::stop_source source;
    // The stop is requested while the first item is inside the mover. That move still completes,
    // and the second item is never started.
    f.mover->beforeMove = [&](const Url&) { source.request_stop(); };
    auto report = service->moveToTrash(preview, {a, b}, {}, {}, source.get_token());
    EXPECT_EQ(report.results[0].status, TrashItemStatus::moved);
    EXPECT_EQ(report.results[1].status, TrashItemStatus::skipped);
    EXPECT_EQ(report.results[1].message, kRunCancelled);
    EXPECT_TRUE(report.wasCancelled);
    EXPECT_TRUE(fs::exists(b));
}

TEST(TrashMove, ProtectedItemsAreRecheckedAtMoveTime) {
    Fixture f;
    auto app = f.dir.mkdir("running/Helper");
    auto service = f.service();
    auto preview = service->prepare(urls({app}), {});
    ASSERT_TRUE(preview.items[0].canMove());
    // The third argument names a path inside the folder. The item had passed review, but the
    // move-time recheck refuses it and leaves it in place.
    auto report = service->moveToTrash(preview, {app}, {Url::file(app + "/bin")}, {});
    EXPECT_EQ(report.results[0].message,
              "Could not revalidate this item: This item contains, or belongs to, a protected or running application.");
    EXPECT_TRUE(fs::exists(app));
}

namespace {

// The preview as it was first written: every selection compared with every other. The service
// must give exactly this, item for item.
TrashPreview referencePreview(const std::vector<Url>& selection, const TrashPolicy& policy) {
    // File URLs are compared by normalized path. Any other URL is compared by its full string.
    auto keyOf = [](const Url& url) { return url.isFileURL() ? path::normalize(url.path) : url.absoluteString(); };
    std::vector<std::pair<std::string, Url>> unique;
    std::set<std::string> seen;
    for (const Url& url : selection)
        if (seen.insert(keyOf(url)).second) unique.emplace_back(keyOf(url), url);
    // True only when both are file URLs with different keys and the inner key lies within the
    // outer one.
    auto contains = [](const auto& outer, const auto& inner) {
        return outer.second.isFileURL() && inner.second.isFileURL() && outer.first != inner.first &&
               path::isWithin(inner.first, outer.first);
    };
    TrashPreview preview;
    // One budget for the whole preview, handed to each measurement in turn and in selection order.
    std::int64_t budget = policy.maxItems();
    for (const auto& candidate : unique) {
        bool nested = false;
        // An item inside any other unique selection is dropped, whatever the order in which the
        // two were given.
        for (const auto& other : unique) nested = nested || contains(other, candidate);
        if (nested) continue;
        TrashPreviewItem item;
        item.id = candidate.first;
        item.url = candidate.second;
        std::size_t count = 0;
        // Counts the unique selections this item contains, for the nested warning.
        for (const auto& other : unique) count += contains(candidate, other) ? 1 : 0;
        if (count >= 1)
            item.warnings.push_back("Includes " + std::to_string(count) + " nested selection" +
                                    (count == 1 ? "" : "s") + "; each item will be moved only once.");
        try {
            // Validation runs before measurement, so a refusal here skips the measurement and
            // every warning after the nested one.
            trash::validate(item.url, {}, policy);
            trash::Measurement m = trash::measure(item.url, budget, {}, TrashFileSystem::system(), 1);
            // The link warning comes before the disk-space note, which is always last.
            if (m.linkCount >= 1)
                item.warnings.push_back("Contains " + std::to_string(m.linkCount) + " symbolic link" +
                                        (m.linkCount == 1 ? "" : "s") +
                                        ". Only the links are moved; their targets are not followed.");
            item.warnings.push_back(kDiskSpace);
            item.logicalSize = m.bytes;
            item.fileCount = m.files;
            item.fingerprint = m.fingerprint;
        } catch (const std::exception& error) {
            // A nested warning added before the throw stays with the blocked item.
            item.blockedReason = errorDescription(error);
        }
        preview.items.push_back(std::move(item));
    }
    return preview;
}

// Compares only the fields of each item. Preview ids and creation times are expected to differ.
void expectSameItems(const TrashPreview& actual, const TrashPreview& expected) {
    ASSERT_EQ(actual.items.size(), expected.items.size());
    for (std::size_t k = 0; k < expected.items.size(); ++k) {
        SCOPED_TRACE("item " + std::to_string(k));
        const auto& a = actual.items[k];
        const auto& e = expected.items[k];
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.url.absoluteString(), e.url.absoluteString());
        EXPECT_EQ(a.warnings, e.warnings);
        EXPECT_EQ(a.blockedReason, e.blockedReason);
        EXPECT_EQ(a.logicalSize, e.logicalSize);
        EXPECT_EQ(a.fileCount, e.fileCount);
        EXPECT_EQ(a.fingerprint, e.fingerprint);
    }
}

}  // namespace

TEST(TrashPreview, SameItemsAsComparingEveryPair) {
    Fixture f;
    auto& d = f.dir;
    d.write("a/b/c/file", "12345");
    d.write("a/b/d", "1");
    d.write("a/b c/x", "xy");
    d.write("a/b-c/y", "xyz");
    d.write("a/bc", "z");
    d.write("home/Documents/x", "1");
    fs::create_symlink(d / "a/b/d", d / "a/b c/link");
    auto file = [&](const std::string& p) { return Url::file(d / p); };
    // Builds a Url with no normalization, so relative paths, empty paths and repeated slashes
    // reach the service unchanged.
    auto raw = [](std::string p) {  // a file URL exactly as given, relative or with extra slashes
        Url url;
        url.scheme = "file";
        url.path = std::move(p);
        return url;
    };
    // The selections cover duplicates, inner items given first, name-prefix siblings, trailing and
    // doubled slashes, non-file URLs whose paths look nested, relative paths, the root, an empty
    // path and the protected home.
    const std::vector<std::vector<Url>> selections = {
        {file("a/b"), file("a/b/c"), file("a/b"), file("a/b/c/file"), file("a/b/d")},
        {file("a/b/c/file"), file("a/b/c"), file("a/b")},  // inner ones first
        {file("a/b"), file("a/b c"), file("a/b-c"), file("a/bc"), file("a/b c/x")},
        {raw(d / "a/b/"), file("a/b"), raw(d / "a//b//c"), raw(d / "a/b c/")},
        {Url::parse("https://example.com" + d / "a"), file("a/b"), Url::parse("https://example.com" + d / "a/b/c"),
         Url::parse("mailto:someone@example.com"), Url::parse("mailto:someone@example.com")},
        {raw("a"), raw("a/b"), raw("a/b c"), file("a/bc")},
        {file("home"), file("home/Documents"), file("home/Documents/x"), file("missing"), file("missing/below")},
        {raw("/"), file("a/b"), file("a/bc")},
        {raw(""), file("a/b"), raw("a")},
    };
    const TrashPolicy policy({}, f.maxItems, 900, Url::file(d / "home"));
    for (std::size_t i = 0; i < selections.size(); ++i) {
        SCOPED_TRACE("selection " + std::to_string(i));
        expectSameItems(TrashService::prepareSynchronously(selections[i], {}, policy, Uuid::make()),
                        referencePreview(selections[i], policy));
    }
}

// Items measured a few at once take the preview's one budget in their order, exactly as one after
// another would: which fit, which meet the limit where it runs out, and that a refused item uses
// what it read before its refusal.
TEST(TrashPreview, ManyItemsTakeTheBudgetInTheirOrder) {
    Fixture f;
    auto& d = f.dir;
    std::vector<Url> selection;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "item" + std::to_string(i);
        // Four kinds of item rotate through the 150 selections, so every budget crosses several of
        // each kind.
        switch (i % 4) {
        case 0:
            selection.push_back(Url::file(d.write(name, "x")));
            break;
        case 1:  // a folder of 0 to 6 files
            d.mkdir(name);
            // Folders at i % 4 == 1 hold i % 7 files, so their sizes vary across the list.
            for (int k = 0; k < i % 7; ++k) d.write(name + "/f" + std::to_string(k), "yy");
            selection.push_back(Url::file(d / name));
            break;
        case 2:  // refused before it is measured
            // Each of these is a link to item0.
            fs::create_symlink(d / "item0", d / name);
            selection.push_back(Url::file(d / name));
            break;
        case 3:  // refused in its measurement, after its first entries
            for (int k = 0; k < 3; ++k) d.write(name + "/a" + std::to_string(k), "z");
            // The pipe makes the measurement refuse this folder after it has read a0 to a2.
            ASSERT_EQ(::mkfifo((d / name + "/pipe").c_str(), 0600), 0);
            selection.push_back(Url::file(d / name));
            break;
        }
    }
    // A budget of 1 runs out at once, the middle values run out partway through, and 100000 never
    // runs out.
    for (const std::int64_t maxItems : {1, 37, 120, 203, 100000}) {
        SCOPED_TRACE("budget " + std::to_string(maxItems));
        const TrashPolicy policy({}, maxItems, 900, Url::file(d / "home"));
        expectSameItems(TrashService::prepareSynchronously(selection, {}, policy, Uuid::make()),
                        referencePreview(selection, policy));
    }
}

// --- a disk that stops answering ------------------------------------------------------------------

namespace {

using morvo::testing::StallingMount;
using Stall = StallingMount::Stall;

// A folder "item" holding a file, reached through a mount that can stop answering. The home Trash
// is put on the mount's volume, so that the Trash rules take its items.
struct StalledDisk {
    morvo::testing::FixtureTree tree;
    std::unique_ptr<StallingMount> mount;
    std::string item;
    std::string savedDataHome;

    // If the mount cannot start, mount stays null and whyNot says why, so tests skip. The
    // environment is changed only after the mount is up.
    explicit StalledDisk(std::string& whyNot) {
        tree.file("source/item/a", "contents");
        tree.folder("source/data");
        tree.folder("mount");
        tree.folder("home");
        mount = StallingMount::start(tree.path("source"), tree.path("mount"), whyNot);
        if (!mount) return;
        item = tree.path("mount/item");
        // Saves XDG_DATA_HOME and points it into the mount, so the home Trash is on the mount's
        // volume. The destructor puts the saved value back.
        const char* data = std::getenv("XDG_DATA_HOME");
        savedDataHome = data ? data : "";
        ::setenv("XDG_DATA_HOME", tree.path("mount/data").c_str(), 1);
    }
    ~StalledDisk() {
        // Nothing was changed when the mount failed to start.
        if (!mount) return;
        ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        mount.reset();  // answers every blocked request before the tree goes
    }
    // The budget is large enough that the budget never refuses an item here.
    TrashPolicy policy() const { return TrashPolicy({}, 100000, 900, Url::file(tree.path("home"))); }
};

// Counts what reaches it and moves nothing.
struct RecordingMover : TrashMover {
    // Guards the counters, which the test thread reads while a run on another thread may still be
    // calling the mover.
    std::mutex mutex;
    int moves = 0, plans = 0, finishes = 0;
    std::optional<Url> trashItem(const Url&, const TrashItemIdentity&) override {
        std::lock_guard lock(mutex);
        ++moves;
        // Reports no Trash location and moves nothing, so the tests can count the calls without
        // changing the disk.
        return std::nullopt;
    }
    void plan(const std::vector<Url>&) override {
        std::lock_guard lock(mutex);
        ++plans;
    }
    void finish() override {
        std::lock_guard lock(mutex);
        ++finishes;
    }
};

// Elapsed seconds on the steady clock, used for the latency the stall tests print.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(TrashStalledDisk, PreviewAnswersAStopWhileItsMeasurementBlocks) {
    struct Case {
        const char* label;
        Stall what;
        const char* path;
    };
    const Case cases[] = {
        {"listing of the item", Stall::listing, "/item"},
        {"lookup of an entry", Stall::lookup, "/item/a"},
    };
    for (const Case& c : cases) {
        std::string whyNot;
        StalledDisk disk(whyNot);
        if (!disk.mount) GTEST_SKIP() << whyNot;
        TrashService service(disk.policy(), std::make_shared<RecordingMover>());
        // Written through the source tree, so it appears under the mount. "mount/late" is never
        // created.
        const std::string other = disk.tree.file("source/first.txt", "x");
        // The stall path is relative to the mount. It is armed after first.txt exists, so only the
        // folder item blocks.
        disk.mount->stall(c.what, c.path);
        std::stop_source stop;
        // Runs on another thread so that this one can wait for the stall and then request the
        // stop.
        auto preview = std::async(std::launch::async, [&] {
            return service.prepare({Url::file(disk.tree.path("mount/first.txt")), Url::file(disk.item),
                                    Url::file(disk.tree.path("mount/late"))},
                                   {}, stop.get_token());
        });
        // The stop is requested only once the preview is really blocked in the mount.
        ASSERT_TRUE(disk.mount->waitUntilStalled(c.what, c.path)) << c.label;
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        // On timeout every request is released, so the future's destructor does not wait forever.
        if (preview.wait_for(5s) != std::future_status::ready) {
            disk.mount->releaseAll();  // so that the call can end and the test with it
            FAIL() << c.label << ": the stop was not answered in 5 s";
        }
        const double seconds = secondsSince(stopped);
        const TrashPreview result = preview.get();
        // Printed for information only. No time limit other than the 5 s wait is asserted.
        std::printf("%s: stop to cancelled preview %.1f ms\n", c.label, seconds * 1000);
        EXPECT_TRUE(result.isCancelled) << c.label;
        ASSERT_EQ(result.items.size(), 3u) << c.label;
        // first.txt was measured before the stall. The blocked item is cancelled without a
        // fingerprint, and "late" was never looked at.
        EXPECT_TRUE(result.items[0].canMove()) << c.label;
        EXPECT_EQ(result.items[1].blockedReason, CancellationError().description()) << c.label;
        EXPECT_FALSE(result.items[1].fingerprint) << c.label;
        EXPECT_EQ(result.items[2].blockedReason, "Preview cancelled. Review these items again.") << c.label;
    }
}

TEST(TrashStalledDisk, MoveStoppedInABlockedRecheckEndsAndNeverMovesTheItem) {
    std::string whyNot;
    StalledDisk disk(whyNot);
    if (!disk.mount) GTEST_SKIP() << whyNot;
    auto mover = std::make_shared<RecordingMover>();
    TrashService service(disk.policy(), mover);
    // Prepared before the stall is armed, so the review itself does not block.
    const TrashPreview preview = service.prepare({Url::file(disk.item)}, {});
    ASSERT_EQ(preview.items.size(), 1u);
    ASSERT_TRUE(preview.items[0].canMove()) << preview.items[0].blockedReason.value_or("");

    // The move's recheck lists the folder again and blocks there.
    disk.mount->stall(Stall::listing, "/item");
    std::stop_source stop;
    auto run = std::async(std::launch::async,
                          [&] { return service.moveToTrash(preview, idsOf(preview), {}, {}, stop.get_token()); });
    ASSERT_TRUE(disk.mount->waitUntilStalled(Stall::listing, "/item"));
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    if (run.wait_for(5s) != std::future_status::ready) {
        disk.mount->releaseAll();  // so that the call can end and the test with it
        FAIL() << "the stop was not answered in 5 s";
    }
    const double seconds = secondsSince(stopped);
    const TrashReport report = run.get();
    std::printf("stop to the stopped move's report %.1f ms\n", seconds * 1000);
    EXPECT_TRUE(report.wasCancelled);
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.results[0].status, TrashItemStatus::skipped);
    EXPECT_EQ(report.results[0].message, kRunCancelled);
    {
        // Read under the mover's lock because the stopped run's thread may have used it.
        std::lock_guard lock(mover->mutex);
        EXPECT_EQ(mover->finishes, 1);  // what was made ready for the run is taken back
    }

    // The service takes the next run at once, while the abandoned check still blocks.
    disk.tree.file("source/other.txt", "x");
    // The next preview and run go through while the abandoned read is still pending, so the
    // service does not wait for it.
    const TrashPreview next = service.prepare({Url::file(disk.tree.path("mount/other.txt"))}, {});
    const TrashReport nextReport = service.moveToTrash(next, idsOf(next), {}, {});
    ASSERT_EQ(nextReport.results.size(), 1u);
    // Counts as moved even though the recording mover returns no Trash location.
    EXPECT_EQ(nextReport.results[0].status, TrashItemStatus::moved) << nextReport.results[0].message;

    // The blocked read returns later: the stopped item is still never moved.
    disk.mount->releaseAll();
    // Gives the released read time to return and, if it could, to reach the mover.
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(mover->mutex);
    EXPECT_EQ(mover->moves, 1);  // the other file's alone
}
