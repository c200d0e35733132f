#include "MorvoCore/DiskScanner.h"

#include "MorvoCore/DiskScannerInternal.h"
#include "MorvoCore/OrderedWalk.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"
#include "MorvoCore/UntilStopped.h"

#include <algorithm>
#include <memory>
#include <span>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

// The walk is the ordered walk's (OrderedWalk.h): readers read folders (names, lstat, category)
// into listings, and the calling thread builds the snapshot from their entries in the
// single-threaded order, applying the node budget, the issue cap and the hard-link rule as it
// goes, so the snapshot is the same whatever the number of threads.

namespace morvo {

DiskScanner::DiskScanner(std::int64_t maxNodeCount, std::int64_t maxIssueCount)
    : maxNodeCount_(std::max<std::int64_t>(maxNodeCount, 1)),
      maxIssueCount_(std::max<std::int64_t>(maxIssueCount, 1)) {}

std::shared_ptr<const DiskSnapshot> DiskScanner::scan(const Url& url, const ProgressHandler& progress,
                                                      std::stop_token stop) const {
    return detail::scanWith({maxNodeCount_, maxIssueCount_, threads_},
                            linkFree_ ? DirectoryReader::linkFree() : DirectoryReader::system(), url, progress,
                            std::move(stop));
}

namespace detail {

namespace {

using walk::Kind;

constexpr const char* kMountedVolumesMessage =
    "Mounted volumes are excluded from a startup-disk scan to avoid counting duplicate or external volumes. "
    "Scan a mounted volume directly to inspect it.";
constexpr int kClockCheckInterval = 32;  // entries added between looks at the clock
constexpr const char* kFolderNoAnswerMessage = "This folder did not respond, so it was left out of the scan.";
constexpr const char* kItemNoAnswerMessage = "This item did not respond, so it was left out of the scan.";

struct InodeKey {
    std::uint64_t device;
    std::uint64_t number;
    friend bool operator==(const InodeKey&, const InodeKey&) = default;
};

struct InodeKeyHash {
    std::size_t operator()(const InodeKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(k.device * 0x9E3779B97F4A7C15ull ^ k.number);
    }
};

bool isExcludedFromStartupDisk(std::string_view path) {
    return path == "/Volumes" || path == "/System/Volumes" || path == "/proc" || path == "/sys" || path == "/dev" ||
           path == "/run";
}

std::int64_t blocksToBytes(std::int64_t blocks) {
    if (blocks <= 0) return 0;
    std::int64_t bytes;
    return __builtin_mul_overflow(blocks, std::int64_t{512}, &bytes) ? INT64_MAX : bytes;
}

std::int64_t toNanoseconds(const FileTimestamp& t) {
    std::int64_t ns;
    if (__builtin_mul_overflow(t.seconds, std::int64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(t.nanoseconds), &ns))
        return t.seconds < 0 ? INT64_MIN : INT64_MAX;
    return ns;
}

NodeFacts factsFor(Kind kind, std::int64_t logical, std::int64_t allocated, std::int64_t mtime, FileCategory category) {
    NodeFacts facts;
    facts.isDirectory = kind == Kind::directory;
    facts.isSymbolicLink = kind == Kind::symbolicLink;
    facts.logicalSize = kind == Kind::regular ? logical : 0;
    facts.allocatedSize = kind == Kind::regular ? allocated : 0;
    facts.fileCount = kind == Kind::regular ? 1 : 0;
    facts.modificationDate = Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(mtime)));
    facts.category = category;
    return facts;
}

using ProgressReport =
    std::function<void(std::int64_t files, std::int64_t items, std::int64_t bytes, std::string_view current)>;

// Everything one scan keeps: the snapshot under construction, its issues and counters. Its
// reading half runs on the walk's readers, the rest on the calling thread.
class SnapshotSink final : public walk::Sink {
public:
    SnapshotSink(const std::string& rootPath, std::uint64_t rootDevice, std::int64_t maxNodes, std::size_t maxIssues,
                 const ProgressReport& report)
        : rootPath_(rootPath),
          rootIsStartupDisk_(rootPath == "/"),
          rootDevice_(rootDevice),
          maxNodes_(maxNodes),
          maxIssues_(maxIssues),
          report_(report) {}

    // The size rule's hard-link half: only the first name met of a multi-linked file is charged
    // its blocks.
    std::int64_t chargeOnce(bool multiLink, InodeKey key, std::int64_t allocated) {
        if (!multiLink) return allocated;
        return seenInodes_.insert(key).second ? allocated : std::int64_t{0};
    }

    void read(const walk::Folder& folder, int handle, const char* name, std::size_t, walk::Entry& e,
              walk::Chunk& chunk) override {
        const std::string_view entryName(name, e.nameLength);
        // The paths left out of a scan of "/" have at most two components: only the root's
        // entries and their entries are spelled out, and only in that scan.
        if (rootIsStartupDisk_ && folder.depth <= 1 &&
            isExcludedFromStartupDisk(
                path::join(folder.depth == 1 ? path::join("/", folder.name) : std::string("/"), entryName))) {
            e.excluded = true;
            return;
        }
        e.pathHash = folder.hash.child(entryName);
        FileMetadata m;
        e.error = static_cast<std::uint16_t>(folder.reader.statBasicAt(handle, name, m));
        if (e.error != 0) return;
        e.kind = walk::kindOf(m);
        if (e.kind == Kind::regular) {
            e.logicalSize = std::max<std::int64_t>(m.size, 0);
            e.allocatedSize = blocksToBytes(m.blocks);
            if (m.linkCount >= 2) {
                chunk.records.push_back(m);
                e.child = static_cast<std::int32_t>(chunk.records.size() - 1);
                e.multiLink = true;
            }
        }
        e.modificationNanoseconds = toNanoseconds(m.modification);
        if (e.kind == Kind::directory && rootIsStartupDisk_ && m.device != rootDevice_) {
            e.excluded = true;
            return;
        }
        e.category = classifyChild(folder.traits, entryName, e.kind == Kind::directory);
    }

    void start(walk::Folder& root) override {
        if (root.openError != 0) throw ScanError::cannotEnumerate(rootPath_);
        if (root.readError != 0) addIssue(rootPath_, PosixError(root.readError, rootPath_).description());
        // Mostly address space (room for names averaging 32 bytes): pages are touched as nodes
        // arrive.
        const auto expected = static_cast<std::size_t>(std::min<std::int64_t>(maxNodes_, 1 << 20));
        builder->reserve(expected, expected * 32);
        frames_.push_back({DiskSnapshot::rootIndex, 0});
    }

    std::size_t room() const override {
        return static_cast<std::size_t>(
            std::max<std::int64_t>(maxNodes_ - static_cast<std::int64_t>(builder->size()), 0));
    }
    bool full() const override { return static_cast<std::int64_t>(builder->size()) >= maxNodes_; }

    bool take(walk::Folder& folder, std::size_t position, const walk::Entry& e, walk::Folder* child) override {
        if (e.excluded) {
            if (keepsIssue()) issues.push_back(makeScanIssue(folder.childPath(e), kMountedVolumesMessage));
            return false;
        }
        if (e.error != 0) {
            addErrorIssue([&] { return folder.childPath(e); }, e.error, kItemNoAnswerMessage);
            return false;
        }
        if (child && child->openError != 0) {
            addErrorIssue([&] { return child->path(); }, child->openError);
            return false;
        }
        const std::int64_t allocated =
            e.kind != Kind::regular ? 0
            : e.multiLink ? chargeOnce(true, keyOf(folder.chunkOf(position).records[static_cast<std::size_t>(e.child)]),
                                       e.allocatedSize)
                          : e.allocatedSize;
        const auto index =
            builder->add(frames_.back().node, folder.entryName(e),
                         factsFor(e.kind, e.logicalSize, allocated, e.modificationNanoseconds, e.category), e.pathHash);
        children_.push_back(index);
        if (e.kind == Kind::regular) {
            files += 1;
            bytes = saturatingAdd(bytes, e.logicalSize);
        } else if (e.kind == Kind::symbolicLink) {
            links += 1;
        }
        if (--clockCountdown_ == 0) {
            clockCountdown_ = kClockCheckInterval;
            const auto now = std::chrono::steady_clock::now();
            if (lastReport_ == std::chrono::steady_clock::time_point::min() ||
                now - lastReport_ >= std::chrono::milliseconds(100)) {
                report_(files, static_cast<std::int64_t>(builder->size()), bytes, builder->path(index));
                lastReport_ = now;
            }
        }
        if (!child) return false;
        if (child->readError != 0) addErrorIssue([&] { return child->path(); }, child->readError);
        frames_.push_back({index, children_.size()});
        return true;
    }

    void resumed(walk::Folder& rest) override {
        if (const int error = rest.openError != 0 ? rest.openError : rest.readError)
            addErrorIssue([&] { return rest.path(); }, error);
    }

    // A folder is closed (its children list and totals given to the builder) as the walk leaves it.
    void leave() override {
        const Frame& f = frames_.back();
        builder->closeFolder(f.node, std::span<const DiskSnapshot::Index>(children_).subspan(f.firstChild));
        children_.resize(f.firstChild);
        frames_.pop_back();
    }

    // While the walk waits for a reader, the id index takes the nodes added so far, a batch at a
    // time, rather than all of them at the end.
    bool idle() override { return builder->indexSome(512); }

    // Deep paths are spelled out only for issues that are kept.
    bool keepsIssue() {
        partial = true;
        return issues.size() < maxIssues_;
    }
    void addIssue(std::string path, std::string message) {
        if (keepsIssue()) issues.push_back(makeScanIssue(std::move(path), std::move(message)));
    }
    // A folder or an item that did not answer in time has no errno: `noAnswer` says so.
    void addErrorIssue(auto&& spellPath, int error, const char* noAnswer = kFolderNoAnswerMessage) {
        if (!keepsIssue()) return;
        std::string p = spellPath();
        std::string message = error == walk::kNoAnswer ? std::string(noAnswer) : PosixError(error, p).description();
        issues.push_back(makeScanIssue(std::move(p), std::move(message)));
    }

    std::optional<DiskSnapshotBuilder> builder;
    std::vector<ScanIssue> issues;
    bool partial = false;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t links = 0;

private:
    static InodeKey keyOf(const FileMetadata& m) { return InodeKey{m.device, m.inode}; }

    struct Frame {
        DiskSnapshot::Index node;
        std::size_t firstChild;  // where this folder's nodes start in `children_`
    };

    const std::string rootPath_;
    const bool rootIsStartupDisk_;
    const std::uint64_t rootDevice_;
    const std::int64_t maxNodes_;
    const std::size_t maxIssues_;
    const ProgressReport& report_;
    std::unordered_set<InodeKey, InodeKeyHash> seenInodes_;
    std::vector<Frame> frames_;
    // The nodes added to each open folder so far, innermost folder last.
    std::vector<DiskSnapshot::Index> children_;
    std::chrono::steady_clock::time_point lastReport_ = std::chrono::steady_clock::time_point::min();
    int clockCountdown_ = 1;
};

}  // namespace

std::shared_ptr<const DiskSnapshot> scanWith(const ScanSettings& settings, const DirectoryReader& reader,
                                             const Url& url, const DiskScanner::ProgressHandler& progress,
                                             std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    if (!url.isFileURL()) throw ScanError::notAFileURL();
    const Date startedAt = std::chrono::system_clock::now();
    const std::int64_t maxNodes = std::max<std::int64_t>(settings.maxNodeCount, 1);
    const std::size_t maxIssues = static_cast<std::size_t>(std::max<std::int64_t>(settings.maxIssueCount, 1));
    const ProgressReport report = [&](std::int64_t files, std::int64_t items, std::int64_t bytes,
                                      std::string_view current) {
        if (progress) progress(ScanProgress{files, items, bytes, std::string(current)});
    };

    if (url.path.empty()) throw PosixError(ENOENT, url.path);
    const std::string rootPath = path::absolute(url.path);
    // The root's lookup blocks for good when the root does not answer: the caller waits for it
    // only until the stop, or until the walk would give a folder up (then the root's error is that
    // its disk did not respond). The walk itself reads nothing on this thread.
    const auto lookUpRoot = [&reader, rootPath] {
        FileMetadata m;
        const int e = reader.statPath(rootPath, m);
        return std::pair(e, m);
    };
    const auto [error, rootMetadata] = settings.givesUpAfter.count() > 0
                                           ? callWithin(stop, settings.givesUpAfter, rootPath, lookUpRoot)
                                           : callUntilStopped(stop, lookUpRoot);
    if (error != 0) throw PosixError(error, rootPath);

    // Shared with the walk: a reader it lets go still reads into it.
    const auto sinkHeld = std::make_shared<SnapshotSink>(rootPath, rootMetadata.device, maxNodes, maxIssues, report);
    SnapshotSink& sink = *sinkHeld;
    const Kind rootKind = walk::kindOf(rootMetadata);
    const std::int64_t rootAllocated =
        rootKind == Kind::regular
            ? sink.chargeOnce(rootMetadata.linkCount >= 2, InodeKey{rootMetadata.device, rootMetadata.inode},
                              blocksToBytes(rootMetadata.blocks))
            : 0;
    const NodeFacts rootFacts =
        factsFor(rootKind, std::max<std::int64_t>(rootMetadata.size, 0), rootAllocated,
                 toNanoseconds(rootMetadata.modification), classify(rootPath, rootKind == Kind::directory));
    DiskSnapshotBuilder& builder = sink.builder.emplace(
        rootPath, rootPath == "/" ? std::string("Macintosh HD") : std::string(path::lastComponent(rootPath)),
        rootFacts);
    sink.files = rootFacts.fileCount;
    sink.bytes = rootFacts.logicalSize;
    sink.links = rootKind == Kind::symbolicLink ? 1 : 0;

    report(sink.files, 1, sink.bytes, rootPath);

    if (rootKind == Kind::directory) {
        walk::Settings walkSettings;
        walkSettings.threads =
            settings.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : settings.threads;
        walkSettings.nameLimit = static_cast<std::size_t>(maxNodes);
        walkSettings.readersAtEveryWait = settings.readersAtEveryWait;
        walkSettings.givesUpAfter = settings.givesUpAfter;
        const bool complete = walk::run(walkSettings, reader, rootPath, pathTraits(rootPath), stop, sinkHeld);
        if (!complete)
            sink.addIssue(rootPath, "The scan reached its " + text::formatInteger(maxNodes) +
                                        "-item memory limit. Scan a smaller folder to explore the remaining files.");
    } else {
        builder.accumulateTotals();  // a lone root; folders get their totals as the walk leaves them
    }
    if (stop.stop_requested()) throw CancellationError();
    report(sink.files, static_cast<std::int64_t>(builder.size()), sink.bytes, rootPath);
    return builder.finish(startedAt, std::chrono::system_clock::now(), std::move(sink.issues), sink.files, sink.links,
                          sink.partial);
}

}  // namespace detail

}  // namespace morvo
