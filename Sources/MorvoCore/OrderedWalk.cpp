#include "MorvoCore/OrderedWalk.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/UntilStopped.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace morvo::walk {

namespace {

constexpr std::int64_t kReadAheadWindow = 1 << 16;  // entries read but not yet taken
constexpr auto kChainPause = std::chrono::microseconds(100);
constexpr auto kBlockedReadsLook = std::chrono::milliseconds(1);
// How long one wait for a reader sleeps before it looks at the stop and the clock again.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// How long a walk that owns its sink waits for its readers to end before it lets them go.
constexpr auto kReadersEnd = std::chrono::milliseconds(250);
// How many components of a task's place the queue carries inline.
constexpr std::uint32_t kHead = 8;
// Most readers while reads block on the disk, per reader the walk starts with. On a cold disk
// image over a loop device (8 cores) the scan of 250,000 entries took 1.67 s with 8 readers,
// about 1.06 s with 16 to 64; 32 was the fastest fixed number.
constexpr unsigned kMostReadersPerThread = 4;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The wait for a state to change, with a timeout (std::atomic's wait has none); the state's own
// loads and exchanges order the memory, the futex only puts the waiter to sleep.
static_assert(sizeof(State) == sizeof(std::uint32_t) && State::is_always_lock_free);

void sleepWhile(State& state, std::uint32_t value, std::chrono::nanoseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec limit{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state), FUTEX_WAIT_PRIVATE, value, &limit, nullptr, 0);
}

void sleepWhile(State& state, std::uint32_t value) {
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
                    0);
}

void wake(State& state, int count) {
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
                    0);
}

void wakeAll(State& state) { wake(state, INT_MAX); }

// The task queue's lock. Every reader takes it for a few heap operations per folder: a waiter
// spins a moment, as long as such a section takes, then sleeps until the holder lets go. A lock
// that went on spinning with sched_yield instead burned the waiters' time slices whenever its
// holder was off its core (the machine busy with other work), thousands of yields a scan.
class QueueLock {
public:
    void lock() {
        std::uint32_t s = kFree;
        if (state_.compare_exchange_strong(s, kHeld, std::memory_order_acquire)) return;
        for (int spins = 0; spins < kSpins; ++spins) {
            cpuRelax();
            s = state_.load(std::memory_order_relaxed);
            if (s == kFree && state_.compare_exchange_weak(s, kHeld, std::memory_order_acquire)) return;
        }
        // Marked contended, the holder wakes a sleeper as it lets go; whoever takes the lock from
        // here on marks it so too, as it cannot tell whether others sleep.
        if (s != kContended) s = state_.exchange(kContended, std::memory_order_acquire);
        while (s != kFree) {
            sleepWhile(state_, kContended);
            s = state_.exchange(kContended, std::memory_order_acquire);
        }
    }
    bool try_lock() {
        std::uint32_t s = kFree;
        return state_.compare_exchange_strong(s, kHeld, std::memory_order_acquire);
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) wake(state_, 1);
    }

private:
    enum : std::uint32_t { kFree = 0, kHeld = 1, kContended = 2 };
    static constexpr int kSpins = 128;
    State state_{kFree};
};

// A piece of reading: a folder's listing (chunk 0, which its reader follows with the chunks), or
// one further chunk of a listed folder. Its place in the commit order is the folder's, then for a
// chunk the index of its first entry; the first kHead components are copied in, so that the
// queue, which compares tasks under its lock, seldom looks into the jobs.
struct ReadTask {
    ReadTask() = default;
    ReadTask(std::shared_ptr<Folder> j, std::uint32_t c) : job(std::move(j)), chunk(c) {
        length = job->depth + (chunk ? 1 : 0);
        for (std::uint32_t i = 0; i < length && i < kHead; ++i) head[i] = component(i);
    }

    // Component i < min(length, kKept).
    std::uint32_t component(std::uint32_t i) const { return i < job->depth ? job->head[i] : chunk * kChunkSize; }

    // Below the inline components, the task's last component and the job it indexes into.
    std::uint64_t ownerSequence() const { return chunk ? job->sequence : job->parentSequence; }
    std::uint32_t last() const { return chunk ? chunk * kChunkSize : job->indexInParent; }

    std::shared_ptr<Folder> job;
    std::uint32_t chunk = 0;
    std::uint32_t length = 0;
    std::array<std::uint32_t, kHead> head{};
};

// Orders tasks by when the committer needs them: a listing at its folder's position, chunk c at
// the position of its first entry, and before the folder that entry may be.
struct CommitsLater {
    bool operator()(const ReadTask& a, const ReadTask& b) const { return before(b, a); }
    static bool before(const ReadTask& a, const ReadTask& b) {
        const std::uint32_t n = std::min(a.length, b.length);
        const std::uint32_t inlined = std::min(n, kHead);
        for (std::uint32_t i = 0; i < inlined; ++i)
            if (a.head[i] != b.head[i]) return a.head[i] < b.head[i];
        for (std::uint32_t i = inlined; i < std::min(n, kKept); ++i) {
            const std::uint32_t x = a.component(i), y = b.component(i);
            if (x != y) return x < y;
        }
        if (n > kKept) {
            // Deeper than the kept part: parts of the same folder in entry order, and of two
            // folders the one made later first. That follows the pre-order closely enough (the
            // later folder is mostly the deeper one) in constant time and memory per task; the
            // exact order would cost the depth. Only the readers' order depends on it, never the
            // snapshot.
            const std::uint64_t x = a.ownerSequence(), y = b.ownerSequence();
            if (x != y) return x > y;
            const std::uint32_t p = a.last(), q = b.last();
            if (p != q) return p < q;
        } else if (a.length != b.length) {
            // A key that is a prefix of another is needed first (an ancestor's part before its
            // descendants).
            return a.length < b.length;
        }
        // Equal keys: chunk c of a folder and the subfolder at its first entry; the chunk holds
        // that entry, so it comes first.
        return a.chunk && !b.chunk;
    }
};

}  // namespace

Kind kindOf(const FileMetadata& m) {
    if (m.isRegular()) return Kind::regular;
    if (m.isDirectory()) return Kind::directory;
    if (m.isSymbolicLink()) return Kind::symbolicLink;
    return Kind::other;
}

Folder::Folder(const DirectoryReader& r, std::string rootPath, PathTraits t)
    : reader(r), name(std::move(rootPath)), traits(t), hash(name), keepsHandle(true) {}

Folder::Folder(Folder& p, std::string_view n, std::uint32_t index, std::uint64_t sequenceNumber, PathTraits t,
               bool pins)
    : reader(p.reader),
      parent(&p),
      name(n),
      depth(p.depth + 1),
      indexInParent(index),
      parentSequence(p.sequence),
      sequence(sequenceNumber),
      head(p.head),
      traits(t),
      hash(p.hash.descend(n)),
      pinsParent(pins) {
    if (depth <= kKept) head[depth - 1] = index;
}

Folder::Folder(const Folder& previous, int rest)
    : reader(previous.reader),
      parent(previous.parent),
      name(previous.name),
      depth(previous.depth),
      indexInParent(previous.indexInParent),
      parentSequence(previous.parentSequence),
      sequence(previous.sequence),
      head(previous.head),
      traits(previous.traits),
      hash(previous.hash),
      keepsHandle(previous.keepsHandle),
      cursor(rest) {}

Folder::~Folder() {
    if (const int h = handle.load(std::memory_order_relaxed); h >= 0) reader.closeDirectory(h);
    for (const int h : {cursor, remainder})
        if (h >= 0) reader.closeDirectory(h);
    // Subfolders are let go here one at a time: freed recursively, a deep tree would take a
    // stack frame per level.
    try {
        std::vector<std::shared_ptr<Folder>> orphans;
        takeSubfolders(orphans);
        while (!orphans.empty()) {
            std::shared_ptr<Folder> folder = std::move(orphans.back());
            orphans.pop_back();
            if (folder.use_count() == 1) folder->takeSubfolders(orphans);
        }
    } catch (...) {
        // Out of memory: what was not taken is freed the recursive way.
    }
}

std::string Folder::path() const {
    std::vector<const Folder*> chain;
    for (const Folder* f = this; f; f = f->parent) chain.push_back(f);
    std::string out = chain.back()->name;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) out = path::join(out, (*it)->name);
    return out;
}

std::string Folder::childPath(const Entry& e) const { return path::join(path(), entryName(e)); }

void Folder::setListing(std::string_view allNames, std::size_t count) {
    listing = std::make_unique_for_overwrite<std::byte[]>(count * sizeof(Entry) + allNames.size());
    auto* first = std::uninitialized_default_construct_n(reinterpret_cast<Entry*>(listing.get()), count) - count;
    entries = std::span<Entry>(first, count);
    char* text = reinterpret_cast<char*>(listing.get() + count * sizeof(Entry));
    std::memcpy(text, allNames.data(), allNames.size());
    names = std::string_view(text, allNames.size());
    std::size_t offset = 0;
    for (auto& e : entries) {
        const std::size_t length = std::strlen(text + offset);
        e.nameOffset = static_cast<std::uint32_t>(offset);
        e.nameLength = static_cast<std::uint16_t>(length);
        offset += length + 1;
    }
    chunkCount = static_cast<std::uint32_t>((count + kChunkSize - 1) / kChunkSize);
    if (chunkCount > 1) laterChunks = std::make_unique<Chunk[]>(chunkCount - 1);
}

void Folder::release() {
    entries = {};
    names = {};
    listing.reset();
    for (std::uint32_t c = 0; c < chunkCount; ++c) {
        std::vector<std::shared_ptr<Folder>>().swap(chunk(c).subfolders);
        std::vector<FileMetadata>().swap(chunk(c).records);
    }
}

void Folder::takeSubfolders(std::vector<std::shared_ptr<Folder>>& out) {
    for (std::uint32_t c = 0; c < chunkCount; ++c) {
        auto& subfolders = chunk(c).subfolders;
        for (auto& s : subfolders) out.push_back(std::move(s));
        subfolders.clear();
    }
}

namespace {

// What reader threads and the committer share.
class Walk : public std::enable_shared_from_this<Walk> {
public:
    // With `owned`, the walk holds the sink and reads nothing on the calling thread.
    Walk(const DirectoryReader& reader, std::shared_ptr<Sink> sink, bool owned, std::stop_token stop,
         std::size_t nameLimit, std::size_t readersNameLimit, std::chrono::milliseconds givesUpAfter)
        : reader_(reader),
          sinkOwner_(std::move(sink)),
          sink_(*sinkOwner_),
          owned_(owned),
          givesUpAfter_(givesUpAfter),
          stop_(std::move(stop)),
          handleBudget_(handleBudget()),
          nameLimit_(std::max<std::size_t>(nameLimit, 1)),
          readersNameLimit_(readersNameLimit),
          startBlockReads_(blockReads()) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (const int h : toClose_) reader_.closeDirectory(h);
    }

    bool cancelled() const { return stop_.stop_requested(); }

    std::shared_ptr<Folder> makeRoot(std::string path, PathTraits traits) const {
        return std::make_shared<Folder>(reader_, std::move(path), traits);
    }

    bool owned() const { return owned_; }

    // Makes `job`'s listing (its names, not yet their entries) available: lists it here if nobody
    // has claimed it, at most `names` names (or to the end of a read of names), else waits for
    // the reader that has. False when it did not answer in time (with `mayGiveUp`).
    bool obtainListing(const std::shared_ptr<Folder>& job, std::size_t names, bool mayGiveUp = true) {
        std::uint32_t expected = kPending;
        if (job->state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
            names = std::max<std::size_t>(names, 1);
            if (!owned_) {
                list(job, kPending, names);
                return true;
            }
            aside([job, names](Walk& walk) { walk.list(job, kPending, names); });
        }
        return waitUntilDone(job->state, mayGiveUp, &job->namesReads);
    }

    // On the committer, through with every entry of the cut listing `job`: lists the rest of its
    // folder, at most `names` names of it (or to the end of a read of names). A rest that did
    // not answer in time comes back as a folder that failed to open with kNoAnswer.
    std::shared_ptr<Folder> listRest(Folder& job, std::size_t names) {
        auto rest = std::make_shared<Folder>(job, std::exchange(job.remainder, -1));
        rest->state.store(kClaimed, std::memory_order_relaxed);
        if (!owned_) {
            list(rest, kPending, names);
            return rest;
        }
        aside([rest, names](Walk& walk) { walk.list(rest, kPending, names); });
        if (waitUntilDone(rest->state, true, &rest->namesReads)) return rest;
        rest->givenUp.store(true, std::memory_order_relaxed);
        keep(rest);
        auto dead = std::make_shared<Folder>(job, -1);
        dead->openError = kNoAnswer;
        dead->state.store(kDone, std::memory_order_relaxed);
        return dead;
    }

    // Makes the entries of chunk `c` of a listed folder available, the same way.
    bool obtainChunk(const std::shared_ptr<Folder>& job, std::uint32_t c) {
        if (!owned_) {
            if (!readChunk(job, c)) waitUntilDone(job->chunk(c).state, false);
            return true;
        }
        std::uint32_t expected = kPending;
        if (job->chunk(c).state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
            aside([job, c](Walk& walk) { walk.readChunk(job, c, nullptr, nullptr, true); });
        return waitUntilDone(job->chunk(c).state, true, &job->chunk(c).reading);
    }

    // On the committer, when `child`'s listing did not answer: the walk goes on with a stand-in
    // that failed to open, and `child` stays, with the folders it is read through, for its reader.
    std::shared_ptr<Folder> giveUpListing(std::shared_ptr<Folder> child) {
        child->givenUp.store(true, std::memory_order_relaxed);
        auto dead = std::make_shared<Folder>(*child->parent, child->name, child->indexInParent, child->sequence,
                                             child->traits, false);
        dead->openError = kNoAnswer;
        dead->state.store(kDone, std::memory_order_relaxed);
        keep(std::move(child));
        return dead;
    }

    // On the committer, when chunk `c` of `job` did not answer (none of its entries was taken
    // yet): the rest of the folder from that chunk on, its names read again through a descriptor
    // of its own, with the entry its reader is stuck at already failed with kNoAnswer. `job`
    // stays as it is for its reader.
    std::shared_ptr<Folder> giveUpChunk(const std::shared_ptr<Folder>& job, std::uint32_t c) {
        job->givenUp.store(true, std::memory_order_relaxed);
        keep(job);
        const std::size_t begin = std::size_t{c} * kChunkSize;
        const std::size_t end = std::min(job->entries.size(), begin + kChunkSize);
        const std::size_t stuck = job->chunk(c).reading.load(std::memory_order_relaxed);
        const int handle = job->handle.load(std::memory_order_relaxed);
        const int copy = handle >= 0 ? reader_.duplicate(handle) : -EBADF;
        auto rest = std::make_shared<Folder>(*job, -1);
        rest->remainder = std::exchange(job->remainder, -1);
        if (copy < 0) {
            rest->openError = -copy;
        } else {
            // Names are written once, before the listing is done; readers write only the rest of
            // an entry.
            rest->setListing(job->names.substr(job->entries[begin].nameOffset), job->entries.size() - begin);
            if (stuck >= begin && stuck < end) {
                Entry& e = rest->entries[stuck - begin];
                e.error = kNoAnswer;
                e.kind = Kind::other;
            }
            rest->handle.store(copy, std::memory_order_relaxed);
            openHandles_.fetch_add(1, std::memory_order_relaxed);
            const std::uint32_t users = rest->chunkCount + (rest->keepsHandle ? 1 : 0);
            rest->handleUsers.store(users, std::memory_order_release);
            if (users == 0) closeHandle(*rest);
        }
        // Done before any of its chunks is posted: a reader takes a posted chunk 0 for a folder
        // still to be listed, and would list this one anew while the calling thread reads it.
        // Chunk 0 is the calling thread's, which needs it next.
        rest->state.store(kDone, std::memory_order_release);
        if (copy >= 0 && rest->chunkCount > 1) postChunks(rest, 1, rest->chunkCount);
        return rest;
    }

    // Keeps `folder` alive as long as the walk's state: a reader the walk went on without may
    // still read through it.
    void keep(std::shared_ptr<Folder> folder) {
        if (owned_) kept_.push_back(std::move(folder));
    }

    // Every reader ends through here.
    void readerEnded() {
        {
            std::lock_guard lock(endedMutex_);
            ++endedReaders_;
        }
        readersEnd_.notify_all();
    }
    // Whether `count` readers, and every read made aside, ended within `timeout`.
    bool readersEnded(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(endedMutex_);
        return readersEnd_.wait_for(lock, timeout, [&] { return endedReaders_ >= count && asides_ == 0; });
    }

    // On the calling thread once nobody else reads: the folders kept and the descriptors left go
    // now, rather than with the last reference to the walk's state on some other thread.
    void letGoOfKept() {
        std::vector<std::shared_ptr<Folder>>().swap(kept_);
        closeLeftHandles();
    }

    // On the committer, every so many entries.
    void noteConsumed(std::int64_t count, std::size_t room) {
        const std::int64_t consumed = consumed_.fetch_add(count, std::memory_order_relaxed) + count;
        noteRoom(consumed, room);
        closeLeftHandles();
    }
    // On the committer: the sink can take `room` more entries after the `consumed` gone through.
    // No name past those and one is needed, so readers list no further than that: in a tree far
    // larger than the sink's budget they would otherwise list folders the walk never reaches.
    void noteRoom(std::int64_t consumed, std::size_t room) {
        const auto through = static_cast<std::size_t>(consumed);
        namesWanted_.store(room < SIZE_MAX - through ? through + room + 1 : SIZE_MAX, std::memory_order_relaxed);
    }

    void readerLoop() {
        // The subfolders of the last chunk this reader read, posted with its next take from the
        // queue: one turn of the lock instead of two.
        std::vector<ReadTask> found;
        for (;;) {
            ReadTask task;
            int wake = 0;
            {
                std::unique_lock lock(mutex_);
                wake = pushLocked(found);
                for (;;) {
                    if (quit_) return;
                    if (!tasks_.empty() && readAhead() < kReadAheadWindow) break;
                    ++sleepers_;
                    if (tasks_.empty()) workAvailable_.wait(lock);
                    else  // waiting for the committer to catch up; it does not signal, so look again soon
                        workAvailable_.wait_for(lock, std::chrono::microseconds(500));
                    --sleepers_;
                }
                std::pop_heap(tasks_.begin(), tasks_.end(), CommitsLater{});
                task = std::move(tasks_.back());
                tasks_.pop_back();
                queued_.store(tasks_.size(), std::memory_order_relaxed);
                // This reader takes one of the tasks it just posted itself.
                wake = std::max(wake - 1, 0);
            }
            notify(wake);
            std::shared_ptr<Folder> next;  // a subfolder this reader claimed to go on with
            if (task.chunk == 0) {
                std::uint32_t expected = kPending;
                // Past the name limit, what is left is listed by the calling thread as it needs it.
                if (readersHaveEnough() ||
                    !task.job->state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
                    continue;
                // A subfolder of a folder the calling thread went on without is not needed (nobody
                // waits for it). Only a folder not yet listed is sure to have its parent alive.
                if (task.job->parent && task.job->parent->givenUp.load(std::memory_order_relaxed)) continue;
                listAndRead(task.job, found, next);
            } else {
                readChunk(task.job, task.chunk, &found, &next);
            }
            // Down a chain of lone subfolders with nothing else queued, one reader goes on alone:
            // handing each level to another thread cost a wake-up per level.
            inChain = next != nullptr;
            while (next) {
                const std::shared_ptr<Folder> job = std::move(next);
                listAndRead(job, found, next);
            }
            inChain = false;
        }
    }

    void enableReaders() { hasReaders_.store(true, std::memory_order_relaxed); }

    // On the calling thread, when readers start after the walk began: nothing was queued until
    // then, so the unread chunks of the folders being walked and their unlisted subfolders are.
    void queuePending(const std::vector<std::shared_ptr<Folder>>& folders) {
        std::vector<ReadTask> tasks;
        try {
            for (const auto& folder : folders)
                for (std::uint32_t c = 0; c < folder->chunkCount; ++c) {
                    Chunk& chunk = folder->chunk(c);
                    const std::uint32_t state = chunk.state.load(std::memory_order_acquire);
                    // Chunk 0 is the calling thread's to read, unless it reads nothing.
                    if (state == kPending && (c > 0 || owned_)) tasks.emplace_back(folder, c);
                    if (state != kDone) continue;
                    for (const auto& sub : chunk.subfolders)
                        if (sub->state.load(std::memory_order_relaxed) == kPending) tasks.emplace_back(sub, 0);
                }
        } catch (...) {
            // What was not queued is read by the calling thread when it gets there.
        }
        postTasks(tasks);
    }
    // Called on the calling thread when reads block on the disk; see noteWait.
    void onBlockedReads(std::function<void()> moreReaders, bool atEveryWait) {
        moreReaders_ = std::move(moreReaders);
        readersAtEveryWait_ = atEveryWait;
    }
    std::size_t namesListed() const { return namesListed_.load(std::memory_order_relaxed); }

    void stopReaders() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            abandoned_.store(true, std::memory_order_relaxed);
            tasks_.clear();
            queued_.store(0, std::memory_order_relaxed);
        }
        workAvailable_.notify_all();
    }

private:
    // Waits for a reader to be done with `state`: true once it is, false once `progress` (what the
    // reader moves on as each of its reads returns) has not moved for `givesUpAfter_` (with
    // `mayGiveUp`); throws CancellationError at the stop.
    template <class Count = std::uint32_t>
    bool waitUntilDone(State& state, bool mayGiveUp = true, const std::atomic<Count>* progress = nullptr) {
        std::uint32_t s = state.load(std::memory_order_acquire);
        for (int spins = 0; s != kDone && spins < 64; ++spins) {
            cpuRelax();
            s = state.load(std::memory_order_acquire);
        }
        if (s == kDone) return true;
        noteWait();
        while (s != kDone && sink_.idle()) s = state.load(std::memory_order_acquire);
        auto since = std::chrono::steady_clock::now();
        const bool givesUp = mayGiveUp && givesUpAfter_.count() > 0;
        Count seen = progress ? progress->load(std::memory_order_relaxed) : Count{};
        while (s != kDone) {
            if (cancelled()) throw CancellationError();
            const auto now = std::chrono::steady_clock::now();
            if (progress) {
                // A read returned since the last look: slow, not dead.
                if (const Count at = progress->load(std::memory_order_relaxed); at != seen) {
                    seen = at;
                    since = now;
                }
            }
            const auto waited = now - since;
            if (givesUp && waited >= givesUpAfter_) return false;
            if (s & kChain) {
                // The reader reads a level every few microseconds: the levels read meanwhile are
                // committed in one go.
                std::this_thread::sleep_for(kChainPause);
                closeLeftHandles();
                s = state.load(std::memory_order_acquire);
                continue;
            }
            if (!(s & kWaiter) && !state.compare_exchange_weak(s, s | kWaiter, std::memory_order_acq_rel)) continue;
            sleepWhile(state, s | kWaiter,
                       givesUp ? std::min<std::chrono::nanoseconds>(kWaitSlice, givesUpAfter_ - waited) : kWaitSlice);
            s = state.load(std::memory_order_acquire);
        }
        return true;
    }

    // Runs `read` on a spare thread, which holds the walk's state until it returns.
    template <class Read>
    void aside(Read read) {
        {
            std::lock_guard lock(endedMutex_);
            ++asides_;
        }
        try {
            detail::runOnSpareThread(
                [walk = shared_from_this(), read = std::optional<Read>(std::move(read))]() mutable {
                    try {
                        (*read)(*walk);
                    } catch (...) {
                        // A read records its own failures; nothing else is thrown.
                    }
                    read.reset();  // the folders it holds go before the calling thread hears it ended
                    walk->asideEnded();
                });
        } catch (...) {
            asideEnded();
            throw;
        }
    }

    void asideEnded() {
        {
            std::lock_guard lock(endedMutex_);
            --asides_;
        }
        readersEnd_.notify_all();
    }

    // On the calling thread about to wait for a reader. Reads that block on the disk leave the
    // readers asleep in the kernel and the calling thread waiting while cores idle: then more
    // readers keep more reads in flight. The process's block reads tell blocked reads apart from
    // readers that are merely busy (a warm cache reads no blocks); they are looked at once a
    // millisecond at most.
    void noteWait() {
        if (!moreReaders_) return;
        if (readersAtEveryWait_) {
            moreReaders_();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook_ < kBlockedReadsLook) return;
        lastLook_ = now;
        const long reads = blockReads();
        if (reads < 0) return;
        if (reads > blockReads_ && blockReadsSeen_) moreReaders_();
        blockReads_ = reads;
        blockReadsSeen_ = true;
    }

public:
    // Whether the process has read blocks from the disk since the walk began (while it listed the
    // folders it reached before the readers started): the disk is cold, and every reader the walk
    // may have is worth starting at once rather than a round at a time.
    bool readsBlockedSinceStart() const {
        const long reads = blockReads();
        return startBlockReads_ >= 0 && reads > startBlockReads_;
    }

private:
    // Blocks the process has read from the disk; -1 when that cannot be told.
    static long blockReads() {
        rusage usage{};
        if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1;
        return usage.ru_inblock;
    }

    static void markDone(State& state) {
        if (state.exchange(kDone, std::memory_order_acq_rel) & kWaiter) wakeAll(state);
    }

    bool readersHaveEnough() const {
        const std::size_t listed = namesListed_.load(std::memory_order_relaxed);
        return listed >= namesWanted_.load(std::memory_order_relaxed) ||
               (readersNameLimit_ != 0 && listed >= readersNameLimit_);
    }
    bool hasReaders() const { return hasReaders_.load(std::memory_order_relaxed); }

    bool abandoned() const { return cancelled() || abandoned_.load(std::memory_order_relaxed); }

    std::int64_t readAhead() const {
        return read_.load(std::memory_order_relaxed) - consumed_.load(std::memory_order_relaxed);
    }

    // Moves `tasks` into the queue; the caller holds the lock. Returns how many sleeping readers
    // there is new work for.
    // Tasks that find no room are dropped: the committer reads what nobody queued when it gets there.
    int pushLocked(std::vector<ReadTask>& tasks) noexcept {
        if (tasks.empty()) return 0;
        try {
            for (auto& t : tasks) {
                if (quit_) break;
                tasks_.push_back(std::move(t));
                std::push_heap(tasks_.begin(), tasks_.end(), CommitsLater{});
            }
        } catch (...) {
        }
        queued_.store(tasks_.size(), std::memory_order_relaxed);
        const int wake =
            quit_ ? 0 : static_cast<int>(std::min<std::size_t>(tasks.size(), static_cast<std::size_t>(sleepers_)));
        tasks.clear();
        return wake;
    }

    void notify(int wake) {
        if (wake == 1) workAvailable_.notify_one();
        else if (wake > 1) workAvailable_.notify_all();
    }

    void postTasks(std::vector<ReadTask>& tasks) {
        if (tasks.empty()) return;
        int wake;
        {
            std::lock_guard lock(mutex_);
            wake = pushLocked(tasks);
        }
        notify(wake);
    }

    // Queues chunks [firstChunk, endChunk) of `job`. The tasks are made before the lock is taken.
    void postChunks(const std::shared_ptr<Folder>& job, std::uint32_t firstChunk, std::uint32_t endChunk) {
        if (!hasReaders() || firstChunk >= endChunk) return;
        std::vector<ReadTask> tasks;
        try {
            tasks.reserve(endChunk - firstChunk);
            for (std::uint32_t c = firstChunk; c < endChunk; ++c) tasks.emplace_back(job, c);
        } catch (...) {
            // Whatever was made is queued; the rest is read by the lister or the committer.
        }
        postTasks(tasks);
    }

    // Lists a folder this reader has claimed and goes on through its chunks; other readers take
    // chunks off the queue. `next` may get a subfolder of the last chunk, claimed (see readChunk).
    void listAndRead(const std::shared_ptr<Folder>& job, std::vector<ReadTask>& found, std::shared_ptr<Folder>& next) {
        list(job, inChain ? kClaimed | kChain : kClaimed);
        for (std::uint32_t c = 0; c < job->chunkCount; ++c) {
            // Chunk 0 is this reader's already: it is read (and marked done) in any case.
            if (c > 0 &&
                (abandoned() || readAhead() >= kReadAheadWindow || job->givenUp.load(std::memory_order_relaxed)))
                break;
            if (!found.empty()) postTasks(found);  // an earlier chunk's: others may take them now
            readChunk(job, c, &found, c + 1 == job->chunkCount ? &next : nullptr, c == 0);
        }
    }

    // Opens the folder and reads its names, up to `names` of them; the entries are left to the
    // chunks. A reader (`names` 0) reads up to the name limit, and stops early once the readers
    // have listed as many names in all as they may. With `firstChunkClaim`, chunk 0 is claimed for the caller (that
    // state) before the listing is done: the committer then waits for it rather than reads it
    // beside the reader about to.
    void list(const std::shared_ptr<Folder>& job, std::uint32_t firstChunkClaim = kPending, std::size_t names = 0) {
        const int handle = job->cursor >= 0 ? std::exchange(job->cursor, -1)
                           : job->parent    ? openBelow(*job)
                                            : reader_.openDirectory(job->name);
        if (handle < 0) {
            job->openError = -handle;
        } else {
            job->handle.store(handle, std::memory_order_relaxed);
            openHandles_.fetch_add(1, std::memory_order_relaxed);
            try {
                // Read into a buffer this thread keeps, then copy once at the exact size.
                thread_local std::string scratch;
                scratch.clear();
                const bool byReader = names == 0;
                const std::size_t wanted = byReader ? nameLimit_ : names;
                bool atEnd = false;
                std::size_t count = 0;
                while (!atEnd && count < wanted && !abandoned() && !(byReader && count > 0 && readersHaveEnough())) {
                    const std::size_t before = scratch.size();
                    job->readError = reader_.readMoreNames(handle, scratch, atEnd);
                    job->namesReads.fetch_add(1, std::memory_order_relaxed);
                    const auto read = static_cast<std::size_t>(
                        std::count(scratch.begin() + static_cast<std::ptrdiff_t>(before), scratch.end(), '\0'));
                    count += read;
                    namesListed_.fetch_add(read, std::memory_order_relaxed);
                }
                if (!atEnd && !abandoned()) {
                    // Cut: the rest stays unread unless the committer asks for it.
                    const int rest = reader_.duplicate(handle);
                    if (rest >= 0) job->remainder = rest;
                    else job->readError = -rest;  // the listing broke off here
                }
                job->setListing(scratch, count);
                if (scratch.capacity() > (std::size_t{1} << 20)) std::string().swap(scratch);
            } catch (...) {
                job->openError = ENOMEM;
                job->entries = {};
                job->chunkCount = 0;
            }
            const std::uint32_t users = job->chunkCount + (job->keepsHandle ? 1 : 0);
            job->handleUsers.store(users, std::memory_order_release);
            if (users == 0) closeHandle(*job);
        }
        if (job->chunkCount > 1 && !job->givenUp.load(std::memory_order_relaxed)) postChunks(job, 1, job->chunkCount);
        // Nobody looks at a chunk's state before the listing is done.
        if (firstChunkClaim != kPending && job->chunkCount > 0)
            job->firstChunk.state.store(firstChunkClaim, std::memory_order_relaxed);
        markDone(job->state);
    }

    // Opens a subfolder relative to an open ancestor: its parent when it pins the parent's
    // descriptor, else the nearest ancestor whose descriptor is still open, one name at a time
    // (never with O_NOFOLLOW lifted). The root's stays open, so there always is one.
    int openBelow(Folder& job) {
        Folder& parent = *job.parent;
        if (job.pinsParent) {
            const int handle = reader_.openDirectoryAt(parent.handle.load(std::memory_order_relaxed), job.name.c_str());
            releaseHandle(parent);
            return handle;
        }
        thread_local std::vector<const Folder*> between;  // below the ancestor, nearest it last
        between.clear();
        between.push_back(&job);
        Folder* ancestor = &parent;
        while (!acquireHandle(*ancestor)) {
            between.push_back(ancestor);
            ancestor = ancestor->parent;
            if (!ancestor) return -EBADF;  // not reached: the root keeps its descriptor
        }
        const int base = ancestor->handle.load(std::memory_order_relaxed);
        int handle = base;
        for (auto it = between.rbegin(); it != between.rend(); ++it) {
            const int next = reader_.openDirectoryAt(handle, (*it)->name.c_str());
            if (handle != base) reader_.closeDirectory(handle);
            handle = next;
            if (handle < 0) break;
        }
        releaseHandle(*ancestor);
        return handle;
    }

    // A use of an open descriptor; false once it is closed (or before it is open).
    static bool acquireHandle(Folder& job) {
        std::uint32_t users = job.handleUsers.load(std::memory_order_relaxed);
        while (users > 0)
            if (job.handleUsers.compare_exchange_weak(users, users + 1, std::memory_order_acquire)) return true;
        return false;
    }

    void releaseHandle(Folder& job) {
        if (job.handleUsers.fetch_sub(1, std::memory_order_acq_rel) == 1) closeHandle(job);
    }

    void closeHandle(Folder& job) {
        const int handle = job.handle.exchange(-1, std::memory_order_relaxed);
        if (handle < 0) return;
        if (inChain && openHandles_.load(std::memory_order_relaxed) < handleBudget_) {
            // Down a chain the reader's close is the one call of a level nothing waits for:
            // the committer, idle meanwhile, makes it.
            try {
                std::lock_guard lock(closeMutex_);
                toClose_.push_back(handle);
                closeCount_.store(toClose_.size(), std::memory_order_relaxed);
                return;
            } catch (...) {
            }
        }
        reader_.closeDirectory(handle);
        openHandles_.fetch_sub(1, std::memory_order_relaxed);
    }

    // Closes the descriptors left to the committer.
    void closeLeftHandles() {
        if (closeCount_.load(std::memory_order_relaxed) == 0) return;
        std::vector<int> handles;
        {
            std::lock_guard lock(closeMutex_);
            handles.swap(toClose_);
            closeCount_.store(0, std::memory_order_relaxed);
        }
        for (const int h : handles) reader_.closeDirectory(h);
        openHandles_.fetch_sub(static_cast<std::int64_t>(handles.size()), std::memory_order_relaxed);
        // The vector's room goes back for the next ones, if nobody has made new room meanwhile.
        handles.clear();
        std::lock_guard lock(closeMutex_);
        if (toClose_.empty()) toClose_.swap(handles);
    }

    // How many descriptors a scan keeps open for subfolders still to be opened through them;
    // past it, only each chunk's first subfolder pins its parent's, and the others open
    // through an older ancestor. A quarter of the process's limit, which other work shares.
    static std::int64_t handleBudget() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(limit.rlim_cur / 4), 16, 1 << 16);
    }

    // Reads chunk `c` if nobody has claimed it; false when somebody had. The listing tasks of its
    // subfolders are queued, or with `found`, added to it for the caller to queue. With `next`,
    // a lone subfolder found while nothing else is queued is claimed instead, before the chunk
    // is done (so that the committer waits for it rather than lists it), for the caller to list.
    bool readChunk(const std::shared_ptr<Folder>& job, std::uint32_t c, std::vector<ReadTask>* found = nullptr,
                   std::shared_ptr<Folder>* next = nullptr, bool claimed = false) {
        Chunk& chunk = job->chunk(c);
        std::uint32_t expected = kPending;
        if (!claimed && !chunk.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
            return false;
        const std::size_t begin = std::size_t{c} * kChunkSize;
        const std::size_t end = std::min(job->entries.size(), begin + kChunkSize);
        try {
            readEntries(*job, chunk, begin, end);
        } catch (...) {
            for (std::size_t i = begin; i < end; ++i) job->entries[i].error = ENOMEM;
            chunk.subfolders.clear();
        }
        read_.fetch_add(static_cast<std::int64_t>(end - begin), std::memory_order_relaxed);
        const bool needed = !job->givenUp.load(std::memory_order_relaxed);
        if (needed && next && chunk.subfolders.size() == 1 && queued_.load(std::memory_order_relaxed) == 0 &&
            !abandoned() && readAhead() < kReadAheadWindow && !readersHaveEnough()) {
            std::uint32_t pending = kPending;
            if (chunk.subfolders.front()->state.compare_exchange_strong(pending, kClaimed | kChain,
                                                                        std::memory_order_acq_rel))
                *next = chunk.subfolders.front();
        }
        // The tasks hold their own references: once the chunk is done the committer may free
        // its subfolder list.
        if (needed && hasReaders() && !chunk.subfolders.empty() && !(next && *next)) {
            std::vector<ReadTask> local;
            auto& out = found ? *found : local;
            try {
                for (const auto& sub : chunk.subfolders) out.emplace_back(sub, 0);
            } catch (...) {
                // Unqueued folders are listed by the committer when it reaches them.
            }
            if (!found) postTasks(local);
        }
        releaseHandle(*job);
        markDone(chunk.state);
        return true;
    }

    void readEntries(Folder& job, Chunk& chunk, std::size_t begin, std::size_t end) {
        const int handle = job.handle.load(std::memory_order_relaxed);
        bool pinned = false;  // this chunk has let a subfolder pin the folder's descriptor
        for (std::size_t i = begin; i < end; ++i) {
            if (abandoned()) break;  // the calling thread throws or has stopped; nobody reads the rest
            Entry& e = job.entries[i];
            if (e.error == kNoAnswer) continue;  // an entry already given up
            chunk.reading.store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
            const char* name = job.names.data() + e.nameOffset;
            sink_.read(job, handle, name, i, e, chunk);
            if (e.kind != Kind::directory || e.excluded || e.error != 0) continue;
            const std::string_view entryName(name, e.nameLength);
            e.child = static_cast<std::int32_t>(chunk.subfolders.size());
            // This chunk's use of the descriptor keeps it open while pins are added.
            const bool pins = !pinned || openHandles_.load(std::memory_order_relaxed) < handleBudget_;
            chunk.subfolders.push_back(std::make_shared<Folder>(job, entryName, static_cast<std::uint32_t>(i),
                                                                sequence_.fetch_add(1, std::memory_order_relaxed),
                                                                appendingComponent(job.traits, entryName), pins));
            if (pins) job.handleUsers.fetch_add(1, std::memory_order_relaxed);
            pinned = true;
        }
    }

    // Shared fields are grouped by who writes them, each group on cache lines of its own: a reader
    // looks at the flags for every entry it reads, and a line another core keeps writing to would
    // cost it a miss each time.
    static constexpr std::size_t kLine = 64;

    // Written once or never.
    const DirectoryReader& reader_;
    const std::shared_ptr<Sink> sinkOwner_;  // null unless owned
    Sink& sink_;
    const bool owned_;
    const std::chrono::milliseconds givesUpAfter_;
    const std::stop_token stop_;
    std::atomic<bool> hasReaders_{false};  // set before the first reader starts
    std::atomic<bool> abandoned_{false};
    const std::int64_t handleBudget_;
    const std::size_t nameLimit_;         // most names one listing reads
    const std::size_t readersNameLimit_;  // most names the readers list in all; 0: no limit

    // The calling thread's own.
    alignas(kLine) std::function<void()> moreReaders_;
    std::chrono::steady_clock::time_point lastLook_{};
    long blockReads_ = 0;
    bool blockReadsSeen_ = false;
    bool readersAtEveryWait_ = false;
    const long startBlockReads_;

    // The queue, under its lock.
    alignas(kLine) QueueLock mutex_;
    std::condition_variable_any workAvailable_;
    // Reading waiting for a reader, as a heap whose top is what the committer reaches first.
    std::vector<ReadTask> tasks_;
    bool quit_ = false;
    int sleepers_ = 0;                    // readers waiting on workAvailable_
    std::atomic<std::size_t> queued_{0};  // tasks_.size(), for a look without the lock

    // Counters the readers keep.
    alignas(kLine) std::atomic<std::int64_t> read_{0};
    std::atomic<std::size_t> namesListed_{0};
    std::atomic<std::int64_t> openHandles_{0};  // of jobs
    std::atomic<std::uint64_t> sequence_{1};    // the root is 0
    // The committer's.
    alignas(kLine) std::atomic<std::int64_t> consumed_{0};
    // The names gone through and those the sink can still take (see noteRoom).
    std::atomic<std::size_t> namesWanted_{SIZE_MAX};

    // Descriptors a reader going down a chain left for the committer to close.
    alignas(kLine) QueueLock closeMutex_;
    std::vector<int> toClose_;
    std::atomic<std::size_t> closeCount_{0};

    // The calling thread's: folders readers may still read through after the walk went on
    // without them or ended (owned walks only).
    std::vector<std::shared_ptr<Folder>> kept_;
    std::mutex endedMutex_;
    std::condition_variable readersEnd_;
    std::size_t endedReaders_ = 0;
    std::size_t asides_ = 0;  // reads running aside

    static thread_local bool inChain;  // this reader is going on with a subfolder it claimed
};

thread_local bool Walk::inChain = false;

// Stops the reader threads however the scan ends, and joins them; a walk that owns its sink lets
// them go instead when they have not all ended a moment later (one is blocked in a read).
struct ReaderPool {
    Walk& walk;
    std::vector<std::thread> threads;
    bool ended = false;
    void join() {
        if (std::exchange(ended, true)) return;
        walk.stopReaders();
        if (walk.owned() && !walk.readersEnded(threads.size(), kReadersEnd)) {
            for (auto& t : threads) t.detach();
        } else {
            for (auto& t : threads) t.join();
            if (walk.owned()) walk.letGoOfKept();
        }
        threads.clear();
    }
    ~ReaderPool() { join(); }
};

bool runWalk(const Settings& settings, const DirectoryReader& reader, const std::string& rootPath, PathTraits traits,
             std::stop_token stop, std::shared_ptr<Sink> sinkHeld, bool owned) {
    Sink& sink = *sinkHeld;
    const auto walkHeld =
        std::make_shared<Walk>(reader, std::move(sinkHeld), owned, stop, settings.nameLimit, settings.readersNameLimit,
                               owned ? settings.givesUpAfter : std::chrono::milliseconds(0));
    Walk& walk = *walkHeld;
    auto rootFolder = walk.makeRoot(rootPath, traits);
    walk.keep(rootFolder);
    walk.obtainListing(rootFolder, sink.room() + 1, false);
    sink.start(*rootFolder);
    walk.noteRoom(0, sink.room());

    struct Frame {
        std::shared_ptr<Folder> folder;
        std::size_t next;
        std::size_t readyEnd;  // entries before this are read
    };
    // Made before the readers, so that a throw joins them before it lets go of the folders.
    std::vector<Frame> frames;
    ReaderPool pool{walk, {}};
    // Readers let go, and the reader of a piece the walk goes on without, may still read below
    // the open folders (through them): those stay with the walk's state.
    struct KeepOpenFolders {
        Walk& walk;
        std::vector<Frame>& frames;
        void now() {
            for (const Frame& f : frames) walk.keep(f.folder);
        }
        ~KeepOpenFolders() {
            try {
                now();
            } catch (...) {
            }
        }
    } keepOpenFolders{walk, frames};
    // A walk that reads nothing on the calling thread has one reader at least; the reads it
    // would have made on the spot otherwise each went to a spare thread.
    const unsigned threads = owned ? std::max(settings.threads, 1u) : settings.threads;
    const bool hasReaders = owned ? threads >= 1 : threads > 1;
    // Readers keep the caller's priority. Lowered a few steps below it (for the calling thread to
    // keep up with them), they lost their cores to whatever else the machine ran: beside six busy
    // processes a warm scan took 1.5 to 2 times the bare walk's time, against 1.0 to 1.3 times at
    // the caller's priority. The calling thread does little per entry and sleeps while it waits,
    // so it gets a core when it wakes.
    auto addReaders = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            pool.threads.emplace_back([walkHeld] {
                walkHeld->readerLoop();
                walkHeld->readerEnded();
            });
    };
    auto startReaders = [&] {
        if (!hasReaders || !pool.threads.empty()) return;
        walk.enableReaders();
        pool.threads.reserve(threads * kMostReadersPerThread);
        const bool cold = walk.readsBlockedSinceStart();
        addReaders(threads);
        if (cold) {
            // Reads are in flight from every reader the walk may have from the start.
            try {
                addReaders(threads * (kMostReadersPerThread - 1));
            } catch (...) {
            }
        }
        // While reads block on the disk, another round of readers, up to a limit: each keeps
        // one more read in flight.
        walk.onBlockedReads(
            [&] {
                if (pool.threads.size() >= threads * kMostReadersPerThread) return;
                try {
                    addReaders(threads);
                } catch (...) {
                    // No more threads to be had: the walk goes on with those it has.
                }
            },
            settings.readersAtEveryWait);
    };
    auto readersDue = [&] {
        return hasReaders && pool.threads.empty() && walk.namesListed() >= settings.namesBeforeReaders;
    };
    auto startReadersDuringWalk = [&](const std::shared_ptr<Folder>& next) {
        startReaders();
        std::vector<std::shared_ptr<Folder>> open;
        try {
            for (const Frame& f : frames) open.push_back(f.folder);
            open.push_back(next);
        } catch (...) {
        }
        walk.queuePending(open);
    };
    if (readersDue()) {
        startReaders();
        walk.queuePending({rootFolder});
    }
    // A listing is freed only once all of it was taken: after the walk is cut, readers may still
    // be reading the rest of it.
    auto leave = [&](bool releaseListing) {
        sink.leave();
        if (releaseListing) frames.back().folder->release();
        frames.pop_back();
    };
    // The readers' first folders come from the root's first entries.
    if (rootFolder->chunkCount > 0 && !owned) walk.obtainChunk(rootFolder, 0);
    frames.push_back({std::move(rootFolder), 0, 0});

    bool cut = false;
    std::int64_t unpublished = 0;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        Folder& folder = *frame.folder;
        if (frame.next == folder.entries.size()) {
            if (folder.remainder < 0) {
                leave(true);
                continue;
            }
            // A cut listing gone through with room left: on with the rest of the folder, as much
            // of it as the sink can still take and one more to tell it is full.
            if (walk.cancelled()) throw CancellationError();
            auto rest = walk.listRest(folder, sink.room() + 1);
            folder.release();
            frame.folder = std::move(rest);  // `folder` is gone
            frame.next = 0;
            frame.readyEnd = 0;
            sink.resumed(*frame.folder);
            continue;
        }
        if (frame.next == frame.readyEnd) {
            const auto c = static_cast<std::uint32_t>(frame.next / kChunkSize);
            if (!walk.obtainChunk(frame.folder, c)) {
                // On with the rest of the folder without the entry that did not answer.
                if (walk.cancelled()) throw CancellationError();
                keepOpenFolders.now();
                auto rest = walk.giveUpChunk(frame.folder, c);
                frame.folder = std::move(rest);  // `folder` is the walk's now
                frame.next = 0;
                frame.readyEnd = 0;
                sink.resumed(*frame.folder);
                continue;
            }
            frame.readyEnd = std::min(folder.entries.size(), (std::size_t{c} + 1) * kChunkSize);
        }
        const std::size_t position = frame.next++;
        const Entry& e = folder.entries[position];
        if (++unpublished == 256) {
            walk.noteConsumed(unpublished, sink.room());
            unpublished = 0;
        }
        if (walk.cancelled()) throw CancellationError();
        if (sink.full()) {
            cut = true;
            break;
        }
        std::shared_ptr<Folder> child;
        if (e.kind == Kind::directory && !e.excluded && e.error == 0) {
            child = folder.chunkOf(position).subfolders[static_cast<std::size_t>(e.child)];
            if (!walk.obtainListing(child, sink.room() + 1)) {
                keepOpenFolders.now();
                child = walk.giveUpListing(std::move(child));
            }
            if (walk.cancelled()) throw CancellationError();
            if (readersDue()) startReadersDuringWalk(child);
        }
        if (sink.take(folder, position, e, child.get()) && child) {
            // `frame` and `e` die with the push below.
            frames.push_back({std::move(child), 0, 0});
        } else if (child) {
            child->release();
        }
    }
    // Readers may be listing folders below the open frames, through their ancestors: they stop
    // before those go.
    if (cut) {
        for (const Frame& f : frames) walk.keep(f.folder);
        pool.join();
    }
    while (!frames.empty()) leave(false);
    // The readers have nothing left to read: let them go now and join them after the sink is
    // finished with, rather than wait for every one of them first.
    walk.stopReaders();
    return !cut;
}

}  // namespace

bool run(const Settings& settings, const DirectoryReader& reader, const std::string& rootPath, PathTraits traits,
         std::stop_token stop, Sink& sink) {
    return runWalk(settings, reader, rootPath, traits, std::move(stop),
                   std::shared_ptr<Sink>(std::shared_ptr<Sink>(), &sink), false);
}

bool run(const Settings& settings, const DirectoryReader& reader, const std::string& rootPath, PathTraits traits,
         std::stop_token stop, std::shared_ptr<Sink> sink) {
    return runWalk(settings, reader, rootPath, traits, std::move(stop), std::move(sink), true);
}

}  // namespace morvo::walk
