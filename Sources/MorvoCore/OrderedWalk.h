#pragma once
// One folder tree read by several threads and gone through on the calling thread in exactly the
// order a single-threaded walk takes: readers only read (names, then each entry's record), the
// calling thread hands the entries to a sink in a fixed pre-order (each folder's entries in the
// order its listing holds them, a folder's entries right after the folder itself) and the sink
// applies every budget, cap and check there. So what a sink makes does not depend on the number
// of threads. The scanner's snapshot builder and the Trash measurement are its sinks.
//
// Why the order: a sink has a budget (a scan's most items, a measurement's most entries) and the
// walk ends where it runs out. Handed entries in whatever order readers finished them, the sink
// would run out at a different entry on every run and every machine: a scan cut at its limit
// would keep other folders on 2 cores than on 16. In one fixed order the budget cuts at the same
// entry on any number of threads, so what a walk makes depends on the tree alone.
// Tests/MorvoCoreTests/OrderedWalkTests.cpp holds the walk to a plain single-threaded pre-order.
//
// A folder the calling thread reaches before any reader has it is read on the spot. Readers stay
// at most a window of entries ahead of it, so a walk cut short leaves little read in vain and
// memory stays bounded.
//
// A read may block in the kernel for good (a share whose server went away, a hung FUSE server):
// nothing ends such a wait. The calling thread waits for a reader only until the stop, and, with
// `Settings::givesUpAfter`, only that long: a listing not done by then is handed to the sink as a
// folder that failed to open with kNoAnswer, an entry whose lstat has not returned as an entry
// with that error, and the walk goes on without them. A walk whose sink it owns (the shared_ptr
// overload of `run`) reads nothing on the calling thread and never joins a reader that is still
// busy a moment after the walk ends: what such a reader touches (the walk's state, the sink, the
// folders it reads through) is owned by it until it returns, and what it reads then is dropped.
//
// No folder needs more of its names than the sink can still take, and one: a listing stops
// there (at the end of a read of names) and keeps a second handle on the folder positioned after
// what it took; should the calling thread go through every entry of such a listing while the
// sink still has room (some entries took none), it lists the rest of the folder through that
// handle and goes on as if the listing had never been cut. Nor do the readers list, in all, more
// names ahead of the calling thread than the sink can still take and one: what they leave
// unlisted, the calling thread lists when it gets there.
//
// Running out of memory (the reader's or the sink's `read` throwing std::bad_alloc included) while
// reading a listing fails that folder with ENOMEM, and while reading a chunk's entries fails each
// of them with ENOMEM; the sink sees those as it sees any other error. Anywhere else a failed
// allocation costs only speed: a piece of reading not queued, or a reader not started, is read by
// the calling thread when it gets there.

#include "MorvoCore/DiskModels.h"
#include "MorvoCore/FileCategory.h"
#include "MorvoCore/Platform/DirectoryReader.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvo::walk {

enum class Kind : std::uint8_t { regular, directory, symbolicLink, other };
Kind kindOf(const FileMetadata& m);

// What a reader records of one name, 48 bytes: readers write one per entry and the calling
// thread reads it on another core. The engine sets the name and uses `kind`, `excluded`,
// `error` and, for a folder, `child`; the rest is the sink's.
struct Entry {
    std::uint32_t nameOffset = 0;
    std::uint16_t nameLength = 0;
    Kind kind = Kind::other;
    bool excluded = false;   // not to be entered, even as a folder
    bool multiLink = false;  // a regular file with 2 or more names; its record is in its chunk
    FileCategory category = FileCategory::other;
    std::uint16_t error = 0;  // errno of the lstat
    // A folder's index into its chunk's subfolders; otherwise the sink's index into its chunk's
    // records, if it keeps one.
    std::int32_t child = -1;
    std::uint64_t pathHash = 0;  // the id index's hash, computed by the reader
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t modificationNanoseconds = 0;
};
static_assert(sizeof(Entry) == 48);
static_assert(std::is_trivially_destructible_v<Entry>, "listings are freed without running destructors");

// States of a listing or a chunk. Only the calling thread ever waits for one; it sets kWaiter on
// a claimed state first, so the reader that finishes wakes it only then (a wake-up is a system
// call). kChain marks what a reader going down a chain of lone subfolders claimed: the calling
// thread looks again after a pause rather than have the reader wake it at every level.
enum : std::uint32_t { kPending = 0, kClaimed = 1, kDone = 2, kWaiter = 4, kChain = 8 };
using State = std::atomic<std::uint32_t>;

constexpr std::uint32_t kChunkSize = 256;  // entries
// How many components of a folder's place in the walk's order the queue compares exactly.
constexpr std::uint32_t kKept = 32;

struct Folder;

// A run of consecutive entries of one listing, read as one piece of work, so that several
// readers can share a large folder.
struct Chunk {
    State state{kPending};
    // The entry its reader is at, for the calling thread to tell which one did not answer, and
    // whether the reader still moves on.
    std::atomic<std::uint32_t> reading{0};
    std::vector<std::shared_ptr<Folder>> subfolders;  // of this chunk's folder entries
    std::vector<FileMetadata> records;                // the sink's, by Entry::child
};

// One folder to read, and once read, its listing. A folder knows its parent and its own name,
// never its whole path: in a deep tree every pending folder holding its path made the walk
// quadratic in the depth. It is opened through its parent's descriptor, or failing that through
// the nearest ancestor that still has one.
//
// Lifetimes: a folder owns the folders of its subfolders (through its chunks); `parent` is not
// an owning pointer. Every ancestor of a folder not yet listed is alive as long as the walk
// runs, because the calling thread releases a folder only after it has listed and left all of
// its subfolders; the walk joins the readers before it lets folders go any other way. A walk that
// goes on without a folder (or lets its readers go) keeps it and the open folders above it with
// its shared state, which the reader still at it holds.
struct Folder {
    // The root; `rootPath` is its whole path.
    Folder(const DirectoryReader& r, std::string rootPath, PathTraits t);
    // The subfolder `n` at entry `index` of `p`. With `pins`, it holds a use of `p`'s descriptor
    // (taken by the caller) until it is opened.
    Folder(Folder& p, std::string_view n, std::uint32_t index, std::uint64_t sequenceNumber, PathTraits t, bool pins);
    // The rest of `previous`'s folder, to be listed through `rest`, a handle whose position is past
    // the names `previous` holds: the same folder, later in the same listing.
    Folder(const Folder& previous, int rest);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    const DirectoryReader& reader;
    Folder* const parent = nullptr;
    const std::string name;  // in the parent; the root's whole path
    const std::uint32_t depth = 0;
    const std::uint32_t indexInParent = 0;
    // Creation numbers of the parent and of this folder; they order the queue below kKept levels.
    const std::uint64_t parentSequence = 0;
    const std::uint64_t sequence = 0;
    // The first kKept entry indices from the root down to this folder (its place in the walk's
    // order: the lexicographic order of these paths is the pre-order).
    std::array<std::uint32_t, kKept> head{};
    const PathTraits traits;         // what this folder's path contributes to its entries' categories
    const PathHash hash;             // this folder's path, for its entries' id hashes
    const bool keepsHandle = false;  // the root's descriptor stays open: the last ancestor to open through
    const bool pinsParent = false;
    State state{kPending};  // of the listing: open and read the names
    int openError = 0;
    int readError = 0;
    // The calling thread went on without this folder (or this part of it): what readers still
    // read of it is dropped, and its subfolders are not queued.
    std::atomic<bool> givenUp{false};
    // Reads of names done so far, for the calling thread to tell a slow listing from a dead one.
    std::atomic<std::uint16_t> namesReads{0};
    int cursor = -1;     // for the rest of a cut listing: the handle to list through instead of opening
    int remainder = -1;  // when the listing was cut: a handle positioned after its names
    // The descriptor, open while it has users: each chunk until it is read, each pinning
    // subfolder until it is opened, and for the root the whole walk.
    std::atomic<int> handle{-1};
    std::atomic<std::uint32_t> handleUsers{0};
    // The listing: every name's entry (a chunk's part is valid once it is done), then the names,
    // in one block.
    std::unique_ptr<std::byte[]> listing;
    std::span<Entry> entries;
    std::string_view names;
    Chunk firstChunk;
    std::unique_ptr<Chunk[]> laterChunks;  // chunks 1 and on
    std::uint32_t chunkCount = 0;

    Chunk& chunk(std::uint32_t c) { return c == 0 ? firstChunk : laterChunks[c - 1]; }
    const Chunk& chunk(std::uint32_t c) const { return c == 0 ? firstChunk : laterChunks[c - 1]; }
    const Chunk& chunkOf(std::size_t position) const {
        return chunk(static_cast<std::uint32_t>(position / kChunkSize));
    }
    std::string_view entryName(const Entry& e) const { return names.substr(e.nameOffset, e.nameLength); }

    // Spelled out from the names up to the root, for the few texts that need it. Only for a
    // folder whose ancestors are alive: the calling thread's own.
    std::string path() const;
    std::string childPath(const Entry& e) const;

    // Lays out the listing for the `count` NUL-terminated names in `allNames`, one entry per name.
    void setListing(std::string_view allNames, std::size_t count);
    // Frees the listing once the calling thread is through with it. The chunk states stay: a
    // reader may still look at one (and find it done) through a stale task.
    void release();

private:
    void takeSubfolders(std::vector<std::shared_ptr<Folder>>& out);
};

// What the walk hands its entries to.
class Sink {
public:
    virtual ~Sink() = default;

    // On any thread, reader or calling: fills `e` (its name is set) from the entry `name` of
    // `folder`, open as `handle`: its kind, its error, whether it is excluded, and whatever the
    // sink wants of it. A folder that is neither excluded nor in error is entered.
    virtual void read(const Folder& folder, int handle, const char* name, std::size_t index, Entry& e,
                      Chunk& chunk) = 0;

    // The rest on the calling thread, in the walk's order.
    // The root is listed (check its errors); called before anything else.
    virtual void start(Folder& root) = 0;
    // How many more entries the sink can take: no listing needs more names than that and one.
    virtual std::size_t room() const = 0;
    // Whether the walk ends here, before the next entry.
    virtual bool full() const { return false; }
    // Takes entry `position` of `folder`; `child` is its folder, listed (check its errors), for
    // an entry to enter. Returns whether the walk goes into `child` now.
    virtual bool take(Folder& folder, std::size_t position, const Entry& e, Folder* child) = 0;
    // The rest of a cut listing was listed into `rest` (check its errors).
    virtual void resumed(Folder& rest) { (void)rest; }
    // Through with a folder entered (the root included), or leaving it as the walk ends early.
    virtual void leave() = 0;
    // The calling thread is about to wait for a reader: a moment for a short piece of the sink's
    // own work that would otherwise wait for the end. Returns whether it did any; it is asked
    // again until the reader is done or it says no.
    virtual bool idle() { return false; }
};

// The error of a folder or an entry that did not answer within `Settings::givesUpAfter`: no errno.
constexpr int kNoAnswer = 0xFFFF;

struct Settings {
    // Reader threads beside the calling thread; 0 or 1: the calling thread reads everything (one
    // reader does in a walk that owns its sink).
    unsigned threads = 0;
    // Most names any one listing reads.
    std::size_t nameLimit = 1;
    // Most names the readers list ahead in all (the calling thread lists the rest as it needs
    // them); 0: as many as the read-ahead window allows.
    std::size_t readersNameLimit = 0;
    // Readers start only once this many names are listed: a small tree is not worth them.
    std::size_t namesBeforeReaders = 0;
    // For tests: every wait for a reader counts as reads blocked on the disk, so further readers
    // join the walk at any point of it, as on a cold cache.
    bool readersAtEveryWait = false;
    // How long the calling thread waits for one listing or one entry without a read of it
    // returning before it goes on without it (see kNoAnswer); 0: as long as it takes. A listing
    // whose reads of names, or a chunk whose entries, keep returning is waited for however long
    // it takes in all. The root's listing is waited for in any case.
    std::chrono::milliseconds givesUpAfter{0};
};

// Walks the folder at `rootPath` (whose path's traits are `traits`) into `sink`. Returns false
// when the sink was full before the end. Throws CancellationError when `stop` is requested, and
// whatever the sink throws. Every reader is joined before it returns.
bool run(const Settings& settings, const DirectoryReader& reader, const std::string& rootPath, PathTraits traits,
         std::stop_token stop, Sink& sink);
// The same, for a walk that must never wait on a read that does not return: the calling thread
// reads nothing itself, and a reader still busy when the walk ends is left to finish on its own,
// holding `sink` (whose `read` it may still call) and the folders it reads through. `reader` must
// outlive every such reader: the system's readers live as long as the process.
bool run(const Settings& settings, const DirectoryReader& reader, const std::string& rootPath, PathTraits traits,
         std::stop_token stop, std::shared_ptr<Sink> sink);

}  // namespace morvo::walk
