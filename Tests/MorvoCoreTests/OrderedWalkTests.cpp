// The ordered walk on its own, over a tree served from memory: the sink is handed the
// single-threaded pre-order and cut at the same entry on any number of threads, the rest of a cut
// listing is listed on when entries took no room, a stop ends the walk, a failed allocation while
// reading becomes an error on what it was reading, and a deep tree needs no stack per level.

#include "MorvoCore/OrderedWalk.h"
#include "MorvoCore/Platform/Errors.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace morvo;
using namespace std::chrono_literals;

namespace {

constexpr int kRoot = 0;

// A tree served by node number (a folder 20,000 levels down costs no path), `namesPerRead` names
// per read. Entries are listed in the order they were added; an entry's lstat reports its node
// number as its size.
class ScriptedTree final : public DirectoryReader {
public:
    struct Node {
        std::string name;
        bool folder = false;
        std::vector<int> children;
        std::unordered_map<std::string, int> byName;
    };

    ScriptedTree() { nodes.push_back({"/t", true, {}, {}}); }

    int add(int parent, const std::string& name, bool folder) {
        const int id = static_cast<int>(nodes.size());
        nodes.push_back({name, folder, {}, {}});
        nodes[static_cast<std::size_t>(parent)].children.push_back(id);
        nodes[static_cast<std::size_t>(parent)].byName.emplace(name, id);
        return id;
    }
    void addFiles(int parent, int count, const std::string& prefix = "f") {
        for (int i = 0; i < count; ++i) add(parent, prefix + std::to_string(i), false);
    }
    const Node& node(std::int64_t id) const { return nodes[static_cast<std::size_t>(id)]; }

    int openDirectory(const std::string& path) const override { return path == "/t" ? open(kRoot) : -ENOENT; }
    int openDirectoryAt(int directory, const char* name) const override {
        const Node& parent = node(nodeOf(directory));
        const auto it = parent.byName.find(name);
        if (it == parent.byName.end()) return -ENOENT;
        return node(it->second).folder ? open(it->second) : -ENOTDIR;
    }
    int readNames(int directory, std::string& names) const override {
        for (bool atEnd = false; !atEnd;) readMoreNames(directory, names, atEnd);
        return 0;
    }
    int readMoreNames(int directory, std::string& names, bool& atEnd) const override {
        std::shared_ptr<std::size_t> position;
        int id = 0;
        {
            std::lock_guard lock(mutex_);
            const Open& h = handles_.at(directory);
            id = h.node;
            position = h.position;
        }
        if (listingFails && listingFails(id)) throw std::bad_alloc();
        const auto& children = node(id).children;
        const std::size_t end = std::min(children.size(), *position + namesPerRead);
        namesListed += end - std::min(end, *position);
        for (; *position < end; ++*position) names.append(node(children[*position]).name).push_back('\0');
        atEnd = *position == children.size();
        return 0;
    }
    int duplicate(int directory) const override {
        std::lock_guard lock(mutex_);
        const Open copy = handles_.at(directory);
        handles_[nextHandle_] = copy;
        return nextHandle_++;
    }
    int statAt(int directory, const char* name, FileMetadata& out) const override {
        const Node& parent = node(nodeOf(directory));
        const auto it = parent.byName.find(name);
        if (it == parent.byName.end()) return ENOENT;
        if (onStat) onStat(it->second);
        out = FileMetadata{};
        out.mode = node(it->second).folder ? S_IFDIR | 0755 : S_IFREG | 0644;
        out.device = 1;
        out.inode = static_cast<std::uint64_t>(it->second) + 1;
        out.linkCount = 1;
        out.size = it->second;
        return 0;
    }
    int statPath(const std::string&, FileMetadata&) const override { return ENOTSUP; }
    void closeDirectory(int directory) const override {
        std::lock_guard lock(mutex_);
        handles_.erase(directory);
    }

    std::size_t openHandles() const {
        std::lock_guard lock(mutex_);
        return handles_.size();
    }

    std::vector<Node> nodes;
    std::size_t namesPerRead = 16;
    mutable std::atomic<std::size_t> namesListed{0};  // by anyone, in all
    // Called on any thread before an lstat answers; it may block or throw.
    std::function<void(int node)> onStat;
    // Whether reading the names of a folder runs out of memory.
    std::function<bool(int node)> listingFails;

private:
    struct Open {
        int node;
        std::shared_ptr<std::size_t> position;  // shared with duplicates
    };
    int open(int id) const {
        std::lock_guard lock(mutex_);
        handles_[nextHandle_] = Open{id, std::make_shared<std::size_t>(0)};
        return nextHandle_++;
    }
    int nodeOf(int handle) const {
        std::lock_guard lock(mutex_);
        return handles_.at(handle).node;
    }
    mutable std::mutex mutex_;
    mutable std::map<int, Open> handles_;
    mutable int nextHandle_ = 3;
};

// What a sink is handed, in order: an entry (its node, or -1 with its lstat's error), with the
// error of its folder's listing; or the walk leaving a folder.
struct Event {
    std::int64_t node;
    int error;
    friend bool operator==(const Event&, const Event&) = default;
};
constexpr Event kLeft{-2, 0};

// Takes `budget` entries; those whose name starts with "free" take none.
bool isFree(const std::string& name) { return name.starts_with("free"); }

class RecordingSink final : public walk::Sink {
public:
    explicit RecordingSink(std::size_t budget) : budget_(budget) {}

    void read(const walk::Folder& folder, int handle, const char* name, std::size_t, walk::Entry& e,
              walk::Chunk&) override {
        FileMetadata m;
        e.error = static_cast<std::uint16_t>(folder.reader.statAt(handle, name, m));
        if (e.error != 0) return;
        e.kind = walk::kindOf(m);
        e.logicalSize = m.size;
    }
    void start(walk::Folder& root) override { rootError = root.openError; }
    std::size_t room() const override { return budget_ - used_; }
    bool full() const override { return used_ >= budget_; }
    bool take(walk::Folder& folder, std::size_t, const walk::Entry& e, walk::Folder* child) override {
        if (onTake) onTake(events.size());
        if (e.error != 0) events.push_back({-1, e.error});
        else events.push_back({e.logicalSize, child ? child->openError : 0});
        if (!isFree(std::string(folder.entryName(e)))) ++used_;
        return child != nullptr;
    }
    void resumed(walk::Folder& rest) override {
        ++resumes;
        EXPECT_EQ(rest.openError, 0);
    }
    void leave() override { events.push_back(kLeft); }

    std::vector<Event> events;
    int rootError = -1;
    int resumes = 0;
    std::function<void(std::size_t taken)> onTake;

private:
    const std::size_t budget_;
    std::size_t used_ = 0;
};

// The single-threaded walk, written plainly (and without recursion): what every walk must hand
// its sink. Nodes for which `listingError` or `entryError` say so fail that way.
struct Expected {
    std::vector<Event> events;
    bool complete = true;
};
Expected walkInOrder(const ScriptedTree& tree, std::size_t budget, const std::function<int(int)>& listingError = {},
                     const std::function<int(int)>& entryError = {}) {
    Expected out;
    std::size_t used = 0;
    struct Frame {
        int node;
        std::size_t next;
    };
    std::vector<Frame> frames{{kRoot, 0}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        const auto& node = tree.node(f.node);
        if (f.next == node.children.size() || (listingError && listingError(f.node) != 0)) {
            out.events.push_back(kLeft);
            frames.pop_back();
            continue;
        }
        if (used >= budget) {
            out.complete = false;
            out.events.insert(out.events.end(), frames.size(), kLeft);
            break;
        }
        const int child = node.children[f.next++];
        const auto& entry = tree.node(child);
        if (!isFree(entry.name)) ++used;
        if (const int error = entryError ? entryError(child) : 0; error != 0) {
            out.events.push_back({-1, error});
            continue;
        }
        out.events.push_back({child, entry.folder && listingError ? listingError(child) : 0});
        if (entry.folder) frames.push_back({child, 0});
    }
    return out;
}

// A few small folders, one of 1,000 entries (four chunks) with folders spread through it, and a
// folder of free entries past which the budget is taken.
void fillMixed(ScriptedTree& t) {
    const int a = t.add(kRoot, "a", true);
    t.addFiles(a, 3);
    const int a1 = t.add(a, "a1", true);
    t.addFiles(a1, 2);
    t.add(a1, "empty", true);
    const int big = t.add(kRoot, "big", true);
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 7) t.addFiles(t.add(big, "d" + std::to_string(i), true), 3);
        else t.add(big, "f" + std::to_string(i), false);
    }
    const int frees = t.add(kRoot, "frees", true);
    t.addFiles(frees, 3000, "free");
    t.addFiles(frees, 40);
    t.addFiles(t.add(frees, "after", true), 5);
    t.add(kRoot, "z", false);
}

// 20,000 entries in one folder, every hundredth a folder of 100 files.
void fillWide(ScriptedTree& t) {
    for (int i = 0; i < 20000; ++i) {
        if (i % 100 == 0) t.addFiles(t.add(kRoot, "d" + std::to_string(i), true), 100);
        else t.add(kRoot, "f" + std::to_string(i), false);
    }
}

// 20,000 folders each in the last, each with a file beside the next.
void fillDeep(ScriptedTree& t) {
    int at = kRoot;
    for (int i = 0; i < 20000; ++i) {
        t.add(at, "f", false);
        at = t.add(at, "d", true);
    }
}

struct WalkResult {
    bool complete = false;
    std::vector<Event> events;
    int resumes = 0;
};

// Runs `call` on a thread with a stack of 256 KiB, far less than the usual 8 MiB: a walk that took
// stack per level of the tree (recursing, or freeing its folders recursively) overflows it on the
// deep tree.
template <class Call>
auto onSmallStack(Call call) -> decltype(call()) {
    std::optional<decltype(call())> result;
    std::exception_ptr error;
    auto body = [&] {
        try {
            result.emplace(call());
        } catch (...) {
            error = std::current_exception();
        }
    };
    using Body = decltype(body);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
    pthread_t thread;
    const int failed = pthread_create(
        &thread, &attributes,
        [](void* b) -> void* {
            (*static_cast<Body*>(b))();
            return nullptr;
        },
        &body);
    pthread_attr_destroy(&attributes);
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "pthread_create");
    pthread_join(thread, nullptr);
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

WalkResult runWalk(const ScriptedTree& tree, unsigned threads, std::size_t budget, bool owned = false,
                   std::stop_token stop = {}, std::function<void(std::size_t)> onTake = {}) {
    walk::Settings settings;
    settings.threads = threads;
    settings.nameLimit = budget;  // as a scan sets it: a reader lists no more of a folder than it can take
    settings.readersAtEveryWait = threads > 2;
    auto sink = std::make_shared<RecordingSink>(budget);
    sink->onTake = std::move(onTake);
    WalkResult out;
    out.complete = onSmallStack([&] {
        return owned ? walk::run(settings, tree, "/t", PathTraits{}, stop, sink)
                     : walk::run(settings, tree, "/t", PathTraits{}, stop, *sink);
    });
    EXPECT_EQ(sink->rootError, 0);
    out.events = std::move(sink->events);
    out.resumes = sink->resumes;
    return out;
}

// A walk that owns its sink may let go of its state on another thread a moment after it ends.
void expectAllClosed(const ScriptedTree& tree) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (tree.openHandles() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(tree.openHandles(), 0u);
}

std::string describe(const std::vector<Event>& got, const std::vector<Event>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    auto at = [&](const std::vector<Event>& v) {
        return i < v.size() ? std::to_string(v[i].node) + "/" + std::to_string(v[i].error) : std::string("end");
    };
    return "first difference at event " + std::to_string(i) + " of " + std::to_string(want.size()) + ": got " +
           at(got) + ", want " + at(want);
}

}  // namespace

// The sink gets the single-threaded pre-order, and the budget cuts at the same entry, whatever
// the number of readers: across chunks of a large folder, down 20,000 levels (which a walk that
// recursed, or freed its folders recursively, would overflow the stack on), while readers are
// still at what the calling thread reaches next, and through a folder
// whose listing was cut at the budget but whose entries took none of it, so that the rest of it
// is listed on.
TEST(OrderedWalk, HandsTheSinkThePreOrderAndCutsAtTheSameEntryOnAnyNumberOfThreads) {
    ScriptedTree mixed, wide, deep;
    fillMixed(mixed);
    fillWide(wide);
    fillDeep(deep);
    // Some reads are slow, so that the calling thread reaches pieces readers are still reading
    // and waits for them.
    for (ScriptedTree* t : {&mixed, &wide, &deep})
        t->onStat = [](int node) {
            if (node % 97 == 0) std::this_thread::sleep_for(100us);
        };
    constexpr std::size_t kAll = 1'000'000;
    struct Case {
        const char* what;
        const ScriptedTree& tree;
        std::size_t budget;
        bool resumes;  // the rest of a cut listing is listed
    };
    const Case cases[] = {
        {"mixed, whole", mixed, kAll, false},
        {"mixed, cut in the middle of the large folder's third chunk", mixed, 600, false},
        {"mixed, cut past the free entries", mixed, 1070 + 12, true},
        {"wide, whole", wide, kAll, false},
        {"wide, cut", wide, 5000, false},
        {"deep, whole", deep, kAll, false},
        {"deep, cut half-way down", deep, 20000, false},
    };
    for (const Case& c : cases) {
        const Expected want = walkInOrder(c.tree, c.budget);
        ASSERT_EQ(want.complete, c.budget == kAll) << c.what;
        for (const unsigned threads : {1u, 2u, 8u})
            for (const bool owned : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads) +
                             (owned ? ", owned sink" : ""));
                const WalkResult got = runWalk(c.tree, threads, c.budget, owned);
                EXPECT_EQ(got.complete, want.complete);
                EXPECT_TRUE(got.events == want.events) << describe(got.events, want.events);
                if (c.resumes) {
                    EXPECT_GT(got.resumes, 0);
                }
                expectAllClosed(c.tree);
            }
    }
}

// Readers list no more names than the sink can still take: a folder past the cut is not listed
// for nothing, however many of them the tree holds. The calling thread is held at its first entry
// until the readers have done all they would, then the budget cuts where it always does.
TEST(OrderedWalk, ReadersListNoMoreNamesThanTheSinkCanTake) {
    ScriptedTree tree;
    tree.addFiles(tree.add(kRoot, "a", true), 300);
    for (int i = 0; i < 40; ++i) tree.addFiles(tree.add(kRoot, "d" + std::to_string(i), true), 1000);
    constexpr std::size_t kBudget = 200;
    const Expected want = walkInOrder(tree, kBudget);
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned sink" : "sink of the caller's");
        tree.namesListed = 0;
        auto untilReadersRest = [&](std::size_t taken) {
            if (taken != 0) return;
            const auto until = std::chrono::steady_clock::now() + 5s;
            for (std::size_t seen = SIZE_MAX; seen != tree.namesListed && std::chrono::steady_clock::now() < until;) {
                seen = tree.namesListed;
                std::this_thread::sleep_for(200ms);
            }
        };
        const WalkResult got = runWalk(tree, 8, kBudget, owned, {}, untilReadersRest);
        EXPECT_FALSE(got.complete);
        EXPECT_TRUE(got.events == want.events) << describe(got.events, want.events);
        // The root's 41 names; what the sink can take and one, listed by readers, and about as much
        // again by the calling thread past a listing they cut short; a read of names under way per
        // reader (up to 32 on 8 threads). Readers that list on past the cut list thousands.
        EXPECT_LE(tree.namesListed.load(), 41 + 2 * (kBudget + 1) + 32 * tree.namesPerRead);
        expectAllClosed(tree);
    }
}

// A stop ends the walk with a cancellation soon after: one made between two entries, and one
// made while an lstat is under way (which returns once it sees the stop, as a slow disk does).
TEST(OrderedWalk, AStopEndsTheWalkWithACancellation) {
    ScriptedTree tree;
    fillWide(tree);
    const int slow = tree.node(kRoot).children[12000];
    for (const bool duringRead : {false, true})
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(std::string(duringRead ? "during a read" : "between entries") + ", threads " +
                         std::to_string(threads));
            std::stop_source source;
            std::atomic<bool> slowReached{false};
            tree.onStat = [&, stop = source.get_token()](int node) {
                if (!duringRead || node != slow) return;
                slowReached = true;
                while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            };
            std::jthread stopper([&] {
                if (!duringRead) return;
                while (!slowReached) std::this_thread::sleep_for(1ms);
                source.request_stop();
            });
            auto stopBetween = [&](std::size_t taken) {
                if (!duringRead && taken == 3000) source.request_stop();
            };
            const auto started = std::chrono::steady_clock::now();
            EXPECT_THROW(runWalk(tree, threads, 1'000'000, false, source.get_token(), stopBetween), CancellationError);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
            stopper.join();
            expectAllClosed(tree);
        }
}

// A folder on a slow disk whose every read answers is read whole, however long its listing or the
// records of its entries take in all: a walk gives up only on a read that stops answering.
TEST(OrderedWalk, AFolderOnASlowButAnsweringDiskIsReadWhole) {
    ScriptedTree tree;
    tree.namesPerRead = 1;
    const int slowListing = tree.add(kRoot, "names", true);
    tree.addFiles(slowListing, 40);
    const int slowEntries = tree.add(kRoot, "entries", true);
    tree.addFiles(slowEntries, 40);
    tree.listingFails = [&](int node) {
        if (node == slowListing) std::this_thread::sleep_for(5ms);
        return false;
    };
    tree.onStat = [&](int node) {
        if (node > slowEntries) std::this_thread::sleep_for(5ms);
    };
    const Expected want = walkInOrder(tree, 1'000'000);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        walk::Settings settings;
        settings.threads = threads;
        settings.nameLimit = 1'000'000;
        settings.givesUpAfter = 100ms;
        auto sink = std::make_shared<RecordingSink>(1'000'000);
        EXPECT_TRUE(walk::run(settings, tree, "/t", PathTraits{}, {}, std::shared_ptr<walk::Sink>(sink)));
        EXPECT_TRUE(sink->events == want.events) << describe(sink->events, want.events);
        expectAllClosed(tree);
    }
}

// Running out of memory while reading names fails that folder's listing with ENOMEM; while
// reading a chunk's entries, every entry of that chunk fails with it. The walk goes on past both,
// in its order, on any number of threads.
TEST(OrderedWalk, AFailedAllocationWhileReadingFailsWhatItWasReading) {
    ScriptedTree tree;
    fillMixed(tree);
    const auto& big = tree.node(tree.node(kRoot).children[1]).children;
    const int failingListing = tree.node(kRoot).children[0];  // "a"
    const int failingEntry = big[300];                        // in the large folder's second chunk
    tree.listingFails = [&](int node) { return node == failingListing; };
    tree.onStat = [&](int node) {
        if (node == failingEntry) throw std::bad_alloc();
    };
    auto inFailingChunk = [&](int node) {
        for (std::size_t i = 256; i < 512; ++i)
            if (big[i] == node) return ENOMEM;
        return 0;
    };
    const Expected want = walkInOrder(
        tree, 1'000'000, [&](int node) { return node == failingListing ? ENOMEM : 0; }, inFailingChunk);
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const WalkResult got = runWalk(tree, threads, 1'000'000);
        EXPECT_TRUE(got.complete);
        EXPECT_TRUE(got.events == want.events) << describe(got.events, want.events);
        expectAllClosed(tree);
    }
}
