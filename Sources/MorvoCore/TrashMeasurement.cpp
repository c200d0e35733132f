#include "MorvoCore/TrashMeasurement.h"

#include "MorvoCore/OrderedWalk.h"
#include "MorvoCore/Platform/Digest.h"
#include "MorvoCore/Platform/MountTable.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/ShownTrash.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace morvo {

namespace {

class SystemTrashFileSystem final : public TrashFileSystem {
public:
    TrashMetadata metadata(const std::string& path) const override { return trashMetadata(statPath(path)); }
    PropertyListStrings readPropertyList(const std::string& path, std::int64_t maxBytes) const override {
        return readPropertyListStrings(path, maxBytes);
    }
    std::optional<std::string> realPath(const std::string& path) const override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return std::nullopt;
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    // The item's folder is reached without links, as validateAncestors found its way.
    const DirectoryReader& reader() const override { return DirectoryReader::linkFree(); }

    std::vector<TrashMetadata> pathRecords(const std::string& path,
                                           std::unordered_map<std::string, TrashMetadata>* known, bool lastOnly,
                                           std::optional<bool>* lastIsMountRoot) const override {
        const auto tellMountRoot = [lastIsMountRoot](const FileMetadata& m) {
            if (lastIsMountRoot && m.mountRootKnown) *lastIsMountRoot = m.mountRoot;
        };
        std::vector<TrashMetadata> out;
        if (path == "/") return out;
        // Where no folder above the last needs reading (only the last record is wanted, or every
        // folder's is known), the item's folder is opened in one call that refuses every link;
        // anything it refuses is said exactly by the walk below.
        const std::string_view parent = path::parent(path);
        bool allKnown = known != nullptr;
        std::size_t depth = 0;
        for (std::size_t end = parent.find('/', 1); allKnown && !lastOnly; end = parent.find('/', end + 1)) {
            allKnown = ++depth <= trash::kKeptFolderDepth && known->contains(std::string(parent.substr(0, end)));
            if (end == std::string_view::npos) break;
        }
        if (lastOnly || allKnown) {
            try {
                const Fd folder = openFolderWithoutLinks(parent);
                FileMetadata m;
                if (statAt(folder.get(), std::string(path::lastComponent(path)).c_str(), m) == 0) {
                    for (std::size_t end = parent.find('/', 1); !lastOnly && parent != "/";
                         end = parent.find('/', end + 1)) {
                        out.push_back(known->at(std::string(parent.substr(0, end))));
                        if (end == std::string_view::npos) break;
                    }
                    out.push_back(trashMetadata(m));
                    tellMountRoot(m);
                    return out;
                }
            } catch (const PosixError&) {
            }
        }
        int error = 0;
        std::string unreadable;
        std::size_t level = 0;
        const LinkFreeWalk walk = walkWithoutLinks(path::parent(path), [&](const std::string& folder, int fd) {
            if (folder == "/" || error != 0) return;
            const bool keeps = known && ++level <= trash::kKeptFolderDepth;
            if (keeps) {
                if (auto found = known->find(folder); found != known->end()) {
                    out.push_back(found->second);
                    return;
                }
            }
            FileMetadata m;
            if ((error = statFd(fd, m)) != 0) {
                unreadable = folder;
                return;
            }
            out.push_back(trashMetadata(m));
            if (keeps) known->emplace(folder, out.back());
        });
        if (error != 0) throw PosixError(error, unreadable);
        FileMetadata m;
        if (!walk.complete()) {
            // The component the walk stopped at is a link (still one when read again: it may have
            // been swapped back meanwhile), or cannot be passed.
            if (walk.error != ELOOP ||
                statAt(walk.folder.get(), std::string(path::lastComponent(walk.stoppedAt)).c_str(), m) != 0 ||
                !m.isSymbolicLink())
                throw PosixError(walk.error, walk.stoppedAt);
            out.push_back(trashMetadata(m));
            return out;
        }
        if (int code = statAt(walk.folder.get(), std::string(path::lastComponent(path)).c_str(), m))
            throw PosixError(code, path);
        out.push_back(trashMetadata(m));
        tellMountRoot(m);
        return out;
    }
};

constexpr const char* kSpecialEntryMessage =
    "This selection contains a special filesystem entry that cannot be reviewed safely.";

// Reader threads of one measurement when the caller names no number: more gain little.
constexpr unsigned kMeasureThreads = 8;
// Readers start only once the item has shown enough entries to be worth them.
constexpr std::size_t kNamesBeforeReaders = 1024;
// Entries of an item whose digest is ordered in parts by several threads.
constexpr std::size_t kEntriesInParts = 4096;

void takeBudget(std::int64_t& remainingBudget) {
    if (remainingBudget <= 0) throw TrashFailure(trash::kItemLimitMessage);
    --remainingBudget;
}

// The last `level` components of `path`, joined by "/".
std::string relativePath(const std::string& path, int level) {
    std::size_t start = path.size();
    for (int i = 0; i < level && start != std::string::npos && start > 0; ++i) {
        start = path.rfind('/', start - 1);
    }
    if (start == std::string::npos) return path;
    return path.substr(start + 1);
}

// Met where the ordered walk cannot tell what the single-threaded one meets (a read error): the
// item is measured again on one thread, which says exactly what the matter is.
struct MeasureAgain {};

// The measurement as a sink of the ordered walk: readers read each entry's full lstat record,
// and leave unopened a folder on another device or at a mount root (the item is refused there);
// the calling thread hands every entry, with its path below the item, to `accept` in the walk's
// order, so results and the first refusal do not depend on the number of threads.
template <class Accept>
class MeasureSink final : public walk::Sink {
public:
    MeasureSink(std::uint64_t device, const std::int64_t& remainingBudget, Accept& accept)
        : device_(device), remainingBudget_(remainingBudget), accept_(accept) {}

    void read(const walk::Folder& folder, int handle, const char* name, std::size_t index, walk::Entry& e,
              walk::Chunk& chunk) override {
        if (chunk.records.empty()) {
            const std::size_t begin = index - index % walk::kChunkSize;
            chunk.records.resize(std::min<std::size_t>(walk::kChunkSize, folder.entries.size() - begin));
        }
        FileMetadata& m = chunk.records[index % walk::kChunkSize];
        e.error = static_cast<std::uint16_t>(folder.reader.statAt(handle, name, m));
        if (e.error != 0) return;
        e.kind = walk::kindOf(m);
        e.excluded = m.device != device_ || (m.mountRootKnown && m.mountRoot);
    }

    void start(walk::Folder& root) override {
        checkListing(root);
        below_.emplace_back();
    }
    std::size_t room() const override { return static_cast<std::size_t>(std::max<std::int64_t>(remainingBudget_, 0)); }

    bool take(walk::Folder& folder, std::size_t position, const walk::Entry& e, walk::Folder* child) override {
        if (e.error != 0) throw MeasureAgain();
        if (child) checkListing(*child);
        const std::string_view name = folder.entryName(e);
        const std::string& parent = below_.back();
        std::string relative;
        relative.reserve(parent.size() + 1 + name.size());
        if (!parent.empty()) relative.append(parent).append(1, '/');
        relative.append(name);
        if (child) below_.push_back(relative);
        accept_(folder.chunkOf(position).records[position % walk::kChunkSize], std::move(relative));
        return child != nullptr;
    }
    void resumed(walk::Folder& rest) override { checkListing(rest); }
    void leave() override { below_.pop_back(); }

private:
    static void checkListing(const walk::Folder& f) {
        if (f.openError != 0 || f.readError != 0) throw MeasureAgain();
    }

    const std::uint64_t device_;
    const std::int64_t& remainingBudget_;
    Accept& accept_;
    std::vector<std::string> below_;  // the open folders' paths below the item, innermost last
};

// Runs work(0) .. work(count - 1) at once, work(0) on the calling thread. False when a thread
// could not be had or a piece of work threw (the others still ran to their end).
template <class Work>
bool inParallel(unsigned count, const Work& work) {
    std::atomic<bool> failed{false};
    auto run = [&](unsigned i) {
        try {
            work(i);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(count);
        for (unsigned i = 1; i < count; ++i) helpers.emplace_back(run, i);
    } catch (...) {
        failed.store(true, std::memory_order_relaxed);
    }
    run(0);
    for (auto& t : helpers) t.join();
    return !failed.load(std::memory_order_relaxed);
}

// The digest's ordering of a large item, in `parts` threads: each sorts its share of `order`,
// then the sorted shares are merged pairwise. False when it could not be done so; `order` is
// then still a permutation of the entries, in no particular order.
template <class Before>
bool sortInParts(std::vector<std::size_t>& order, unsigned parts, const Before& before) {
    std::vector<std::size_t> bounds(parts + 1);
    for (unsigned k = 0; k <= parts; ++k) bounds[k] = order.size() * k / parts;
    const auto at = [&](unsigned k) { return order.begin() + static_cast<std::ptrdiff_t>(bounds[std::min(k, parts)]); };
    if (!inParallel(parts, [&](unsigned k) { std::sort(at(k), at(k + 1), before); })) return false;
    for (unsigned width = 1; width < parts; width *= 2) {
        const unsigned merges = (parts - width + 2 * width - 1) / (2 * width);  // pairs with a right half
        if (!inParallel(merges, [&](unsigned m) {
                const unsigned k = m * 2 * width;
                std::inplace_merge(at(k), at(k + width), at(k + 2 * width), before);
            }))
            return false;
    }
    return true;
}

// What the digest takes of the entries order[begin, end): each one's path and record text, each
// ended by a NUL, appended to `out`.
void spellDigestInput(const std::vector<std::pair<std::string, TrashMetadata>>& entries,
                      const std::vector<std::size_t>& order, std::size_t begin, std::size_t end, std::string& out) {
    for (std::size_t j = begin; j < end; ++j) {
        const auto& [relative, record] = entries[order[j]];
        out.append(relative).push_back('\0');
        record.appendSignature(out);
        out.push_back('\0');
    }
}

// The digest of the entries' input in `order`. With `threads` of 2 or more the input is spelled in
// pieces by that many threads, the calling thread among them, while the calling thread hashes the
// pieces already spelled, in order: the hashing goes on beside the spelling rather than after it.
Sha256::Digest digestInOrder(const std::vector<std::pair<std::string, TrashMetadata>>& entries,
                             const std::vector<std::size_t>& order, unsigned threads) {
    constexpr int kPending = 0, kSpelled = 1, kFailed = 2;
    const std::size_t count = threads >= 2 ? std::size_t{threads} * 4 : 1;
    std::vector<std::string> pieces(count);
    std::vector<std::atomic<int>> states(count);
    std::atomic<std::size_t> next{0};
    const auto spell = [&](std::size_t k) {
        int state = kSpelled;
        try {
            spellDigestInput(entries, order, order.size() * k / count, order.size() * (k + 1) / count, pieces[k]);
        } catch (...) {
            state = kFailed;
        }
        states[k].store(state, std::memory_order_release);
        states[k].notify_all();
    };
    const auto spellWhileAny = [&] {
        for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed))
            spell(k);
    };
    std::vector<std::thread> helpers;
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (auto& t : threads) t.join();
        }
    } joinAll{helpers};
    try {
        helpers.reserve(threads);
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(spellWhileAny);
    } catch (...) {
        // The threads there are spell every piece.
    }
    Sha256 hash;
    bool failed = false;
    for (std::size_t k = 0; k < count; ++k) {
        while (states[k].load(std::memory_order_acquire) == kPending) {
            if (const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed); mine < count) spell(mine);
            else states[k].wait(kPending, std::memory_order_acquire);
        }
        failed = failed || states[k].load(std::memory_order_relaxed) == kFailed;
        if (!failed) hash.update(pieces[k]);
        std::string().swap(pieces[k]);
    }
    if (!failed) return hash.finish();
    // A piece could not be spelled (no memory for it): the whole input once more, in one.
    std::string all;
    spellDigestInput(entries, order, 0, order.size(), all);
    return Sha256::of(all);
}

}  // namespace

bool TrashFileSystem::isMountRoot(const std::string& path) const {
    FileMetadata m;
    if (statAt(AT_FDCWD, path.c_str(), m, false) != 0) return false;
    return morvo::isMountRoot(m, path);
}

std::vector<TrashMetadata> TrashFileSystem::pathRecords(const std::string& full,
                                                        std::unordered_map<std::string, TrashMetadata>* known, bool,
                                                        std::optional<bool>*) const {
    std::vector<TrashMetadata> out;
    std::string soFar;
    std::size_t position = 0;
    while (position < full.size()) {
        while (position < full.size() && full[position] == '/') ++position;
        if (position >= full.size()) break;
        std::size_t end = full.find('/', position);
        if (end == std::string::npos) end = full.size();
        soFar.push_back('/');
        soFar.append(full, position, end - position);
        position = end;
        const bool last = full.find_first_not_of('/', position) == std::string::npos;
        auto* cache = last || out.size() >= trash::kKeptFolderDepth ? nullptr : known;
        if (auto found = cache ? cache->find(soFar) : trash::FolderRecords::iterator();
            cache && found != cache->end()) {
            out.push_back(found->second);
            continue;
        }
        out.push_back(metadata(soFar));
        // Only what passed is kept: a link or an error is met again by every item below it.
        if (out.back().type() == S_IFLNK) break;
        if (cache) cache->emplace(soFar, out.back());
    }
    return out;
}

bool TrashFileSystem::showsVolumeTrash(const std::string& path, std::uint64_t device) const {
    std::string top = path;
    while (top != "/") {
        const std::string folder(path::parent(top));
        try {
            if (metadata(folder).device != device) break;
        } catch (const PosixError&) {
            break;
        }
        top = folder;
    }
    return desktopShowsTrashAt(top);
}

const TrashFileSystem& TrashFileSystem::system() {
    static const SystemTrashFileSystem instance;
    return instance;
}

TrashMetadata trashMetadata(const FileMetadata& m) {
    TrashMetadata t;
    t.device = m.device;
    t.inode = m.inode;
    t.mode = static_cast<std::uint16_t>(m.mode);
    t.size = m.size;
    t.links = m.linkCount;
    t.modifiedSeconds = m.modification.seconds;
    t.modifiedNanos = m.modification.nanoseconds;
    t.changedSeconds = m.statusChange.seconds;
    t.changedNanos = m.statusChange.nanoseconds;
    t.bornSeconds = m.birth.seconds;
    t.bornNanos = m.birth.nanoseconds;
    t.blocks = m.blocks;
    return t;
}

namespace trash {

TrashMetadata metadata(const Url& url, const TrashFileSystem& fs) {
    if (!url.isFileURL() || url.path.empty()) throw PosixError(EINVAL, url.path);
    return fs.metadata(path::normalize(url.path));
}

void validateAncestors(const Url& url, const TrashFileSystem& fs, std::vector<TrashMetadata>* records,
                       FolderRecords* known, std::optional<bool>* lastIsMountRoot) {
    std::vector<TrashMetadata> found =
        fs.pathRecords(path::normalize(url.path), known, records == nullptr, lastIsMountRoot);
    if (!found.empty() && found.back().type() == S_IFLNK) throw TrashFailure(kSymbolicLinkAncestorMessage);
    if (records) records->insert(records->end(), found.begin(), found.end());
}

Measurement measure(const Url& url, std::int64_t& remainingBudget, std::stop_token stop, const TrashFileSystem& fs,
                    unsigned threads) {
    if (stop.stop_requested()) throw CancellationError();
    return measure(url, metadata(url, fs), remainingBudget, stop, fs, threads);
}

Measurement measure(const Url& url, const TrashMetadata& root, std::int64_t& remainingBudget, std::stop_token stop,
                    const TrashFileSystem& fs, unsigned threads) {
    if (stop.stop_requested()) throw CancellationError();
    if (!url.isFileURL() || url.path.empty()) throw PosixError(EINVAL, url.path);
    const std::string itemPath = path::normalize(url.path);
    takeBudget(remainingBudget);

    Measurement result;
    std::vector<std::pair<std::string, TrashMetadata>> entries;
    entries.emplace_back(std::string(), root);

    switch (root.type()) {
    case S_IFREG:
        result.files = 1;
        result.bytes = std::max<std::int64_t>(root.size, 0);
        break;
    case S_IFLNK:
        result.linkCount = 1;
        break;
    case S_IFDIR:
        break;
    default:
        throw TrashFailure(kSpecialEntryMessage);
    }

    if (root.type() == S_IFDIR) {
        // The walk opens every folder relative to its parent without following links, so no
        // folder below the item can be a link; what lies above it is checked once, at the first
        // entry.
        bool ancestorsChecked = false;
        std::optional<std::set<std::string>> mountPoints;
        // The checks of one entry in the order of the walk; `pathOf()` gives its full path and
        // `relative` the path below the item, taken for the digest once the entry passed.
        auto accept = [&](const FileMetadata& found, std::string&& relative, auto&& pathOf) {
            if (stop.stop_requested()) throw CancellationError();
            if (!ancestorsChecked) {
                validateAncestors(url, fs);
                ancestorsChecked = true;
            }
            const TrashMetadata m = trashMetadata(found);
            // A bind mount of a folder on the same device is a mount too: moving the folder would
            // take the mount's contents along.
            if (m.device != root.device ||
                (found.mountRootKnown ? found.mountRoot : isMountRoot(found, pathOf(), &mountPoints)))
                throw TrashFailure("This folder contains a mounted volume. Review that volume separately.");
            takeBudget(remainingBudget);
            entries.emplace_back(std::move(relative), m);
            switch (m.type()) {
            case S_IFREG:
                if (m.size >= 0 && __builtin_add_overflow(result.bytes, m.size, &result.bytes))
                    throw TrashFailure("The reported file size is too large to review safely.");
                ++result.files;
                break;
            case S_IFLNK:
                ++result.linkCount;
                break;
            case S_IFDIR:
                break;
            default:
                throw TrashFailure(kSpecialEntryMessage);
            }
        };

        bool walked = false;
        const unsigned threadCount =
            threads != 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, kMeasureThreads);
        if (threadCount > 1) {
            const std::int64_t budgetBefore = remainingBudget;
            const Measurement resultBefore = result;
            auto acceptListed = [&](const FileMetadata& found, std::string relative) {
                // Spelled out only for a mount check the kernel could not answer.
                accept(found, std::move(relative), [&] { return path::join(itemPath, relative); });
            };
            MeasureSink sink(root.device, remainingBudget, acceptListed);
            walk::Settings settings;
            settings.threads = threadCount;
            // No listing needs more names than the budget admits and one: the entry after those is
            // refused whatever follows it.
            settings.nameLimit = static_cast<std::size_t>(std::max<std::int64_t>(remainingBudget, 0)) + 1;
            settings.readersNameLimit = settings.nameLimit;
            settings.namesBeforeReaders = kNamesBeforeReaders;
            try {
                walk::run(settings, fs.reader(), itemPath, PathTraits{}, stop, sink);
                walked = true;
            } catch (const MeasureAgain&) {
                remainingBudget = budgetBefore;
                result = resultBefore;
                entries.resize(1);
            }
        }

        if (!walked) {
            std::optional<PosixError> walkError;
            auto enumerator = makeDirectoryEnumerator(
                itemPath, DirectoryEnumerator::Options::none,
                [&walkError](const std::string&, const PosixError& error) {
                    walkError = error;
                    return false;
                },
                fs.reader());
            if (!enumerator) {
                // A link on the way is said as such.
                if (!ancestorsChecked) validateAncestors(url, fs);
                throw TrashFailure("The folder could not be read completely.");
            }
            while (auto entry = enumerator->next()) {
                if (stop.stop_requested()) throw CancellationError();
                if (walkError) throw *walkError;
                if (!ancestorsChecked) {
                    validateAncestors(url, fs);
                    ancestorsChecked = true;
                }
                if (entry->statError != 0) throw PosixError(entry->statError, entry->path);
                accept(entry->metadata, relativePath(entry->path, enumerator->level()),
                       [&]() -> const std::string& { return entry->path; });
            }
            if (walkError) throw *walkError;
        }
    }

    if (stop.stop_requested()) throw CancellationError();
    // Only a folder was walked after its record was taken: whatever else the item is, its record
    // is all there is of it.
    if (root.type() == S_IFDIR && metadata(url, fs) != root)
        throw TrashFailure("This item changed during review. Prepare a fresh preview.");

    // By relative path (each is unique), then in that order into the digest. An order of indices
    // is sorted rather than the entries themselves, which are large to move.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto byPath = [&entries](std::size_t a, std::size_t b) {
        const int c = entries[a].first.compare(entries[b].first);
        return c < 0 || (c == 0 && a < b);
    };
    const unsigned parts = std::min(threads != 0 ? threads : kMeasureThreads, kMeasureThreads);
    const bool inParts = parts >= 2 && entries.size() >= kEntriesInParts;
    if (!inParts || !sortInParts(order, parts, byPath)) std::sort(order.begin(), order.end(), byPath);
    // The input is spelled out in pieces, by several threads for a large item, and hashed piece
    // by piece in order: an update per field cost more than the hashing itself.
    result.fingerprint.digest = digestInOrder(entries, order, inParts ? parts : 1);
    result.fingerprint.root = root;
    return result;
}

}  // namespace trash
}  // namespace morvo
