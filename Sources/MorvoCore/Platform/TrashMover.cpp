#include "MorvoCore/Platform/TrashMover.h"

#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/ShownTrash.h"
#include "MorvoCore/Platform/TrashNaming.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvo {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxNameAttempts = 1000;
constexpr std::string_view kInfoSuffix = ".trashinfo";

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> out;
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string::npos) end = path.size();
        if (end > position) out.push_back(path.substr(position, end - position));
        position = end + 1;
    }
    return out;
}

// A folder reached from "/" one component at a time, none of them a link; when asked for, with
// the device of every folder on the way (for finding the top of the item's volume).
struct OpenedFolder {
    Fd fd;
    std::vector<std::pair<std::string, std::uint64_t>> chain;  // path, device; "/" first
};

// Opens folder `name` in `parent` without following a link. A link there is reported as ELOOP;
// anything else that is not a folder keeps its own error (ENOTDIR).
Fd openFolderAt(int parent, const char* name, const std::string& pathForErrors) {
    Fd fd(::openat(parent, name, kDirectoryFlags));
    if (fd.valid()) return fd;
    int error = errno;
    if (error == ENOTDIR) {
        FileMetadata m;
        if (statAt(parent, name, m, false) == 0 && m.isSymbolicLink()) error = ELOOP;
    }
    throw PosixError(error, pathForErrors);
}

std::uint64_t deviceOf(int fd) {
    FileMetadata m;
    if (statFd(fd, m, false) != 0) return 0;
    return m.device;
}

// The id of a file system that stays the same when its device number changes (from its UUID on
// most file systems); 0 where it has none.
std::uint64_t fileSystemID(const struct statfs& volume) {
    std::uint32_t words[2];
    static_assert(sizeof words == sizeof volume.f_fsid);
    std::memcpy(words, &volume.f_fsid, sizeof words);
    return (static_cast<std::uint64_t>(words[0]) << 32) | words[1];
}

// A readable descriptor of the folder open as `fd` (O_PATH ones included): what fsync and syncfs
// take. Invalid when it cannot be opened.
Fd readableFolder(int fd) { return Fd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

OpenedFolder openWithoutLinks(const std::string& folder, bool withDevices = false) {
    OpenedFolder out;
    if (!withDevices) {
        out.fd = openFolderWithoutLinks(folder);
        return out;
    }
    int error = 0;
    LinkFreeWalk walk = walkWithoutLinks(folder, [&](const std::string& path, int fd) {
        FileMetadata m;
        if (error == 0 && statFd(fd, m, false) != 0) error = errno;
        out.chain.emplace_back(path, m.device);
    });
    if (!walk.complete()) throw PosixError(walk.error, walk.stoppedAt);
    if (error != 0) throw PosixError(error, walk.reached);
    out.fd = std::move(walk.folder);
    return out;
}

// Creates `name` inside `parent` as a private folder unless it exists, then opens it without
// following a link. The folder must belong to `uid` when `requireOwner`.
Fd makeFolder(int parent, const char* name, const std::string& pathForErrors, uid_t uid, bool requireOwner) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) throw PosixError(errno, pathForErrors);
    Fd fd = openFolderAt(parent, name, pathForErrors);
    if (requireOwner) {
        FileMetadata m;
        if (statFd(fd.get(), m, false) != 0) throw PosixError(errno, pathForErrors);
        if (m.uid != uid) throw PosixError(EPERM, pathForErrors);
    }
    return fd;
}

void makeParents(const std::string& path) {
    std::string soFar;
    for (const std::string& part : splitComponents(path)) {
        soFar += "/" + part;
        if (::mkdir(soFar.c_str(), 0700) != 0 && errno != EEXIST) throw PosixError(errno, soFar);
    }
}

struct TrashLocation {
    std::string root;   // the trash folder (holding files/ and info/)
    std::string linkFreeRoot;  // the same folder by a path with no link on it: what the journal names
    Fd files;
    Fd info;
    std::string topdir; // empty for the home trash, whose info holds absolute paths
};

TrashLocation openTrashFolders(Fd trash, std::string root, uid_t uid, bool requireOwner) {
    TrashLocation location;
    location.files = makeFolder(trash.get(), "files", root + "/files", uid, requireOwner);
    location.info = makeFolder(trash.get(), "info", root + "/info", uid, requireOwner);
    location.root = std::move(root);
    location.linkFreeRoot = location.root;
    return location;
}

// A path that leads to the open folder `fd` through no link, for recovery, which follows none:
// what the kernel names the folder, when that path leads to this very folder; else `path`.
std::string linkFreePath(int fd, const std::string& path) {
    std::string candidate;
    char buffer[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), buffer, sizeof buffer);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        candidate.assign(buffer, static_cast<std::size_t>(n));
    } else if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        candidate = resolved;
        std::free(resolved);
    }
    FileMetadata opened, reached;
    if (candidate.empty() || candidate[0] != '/' || statFd(fd, opened, false) != 0) return path;
    try {
        OpenedFolder folder = openWithoutLinks(candidate);
        if (statFd(folder.fd.get(), reached, false) != 0) return path;
    } catch (const PosixError&) {
        return path;
    }
    return opened.device == reached.device && opened.inode == reached.inode ? candidate : path;
}

TrashLocation homeTrash(const std::string& dataHome, uid_t uid) {
    makeParents(dataHome);
    Fd data(::open(dataHome.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!data.valid()) throw PosixError(errno, dataHome);
    const std::string root = path::join(dataHome, "Trash");
    Fd trash = makeFolder(data.get(), "Trash", root, uid, false);
    const std::string linkFree = linkFreePath(trash.get(), root);
    TrashLocation location = openTrashFolders(std::move(trash), root, uid, false);
    location.linkFreeRoot = linkFree;
    return location;
}

// The device of `path` or of its nearest existing ancestor.
std::uint64_t nearestExistingDevice(std::string path) {
    for (;;) {
        FileMetadata m;
        if (statAt(AT_FDCWD, path.c_str(), m) == 0) return m.device;
        if (path == "/" || path.empty()) return 0;
        path = std::string(path::parent(path));
    }
}

// `parent` is opened with its devices.
TrashLocation volumeTrash(const OpenedFolder& parent, std::uint64_t device, uid_t uid) {
    // The top of the volume: the highest folder on the way that is still on the item's device.
    std::string topdir;
    for (auto it = parent.chain.rbegin(); it != parent.chain.rend() && it->second == device; ++it) topdir = it->first;
    if (topdir.empty()) throw PosixError(EXDEV, parent.chain.back().first);
    // Nothing is made, let alone moved, where the desktop would not show it.
    if (!desktopShowsTrashAt(topdir)) throw TrashNotShownError();
    OpenedFolder top = openWithoutLinks(topdir);
    const std::string uidName = std::to_string(uid);

    // $topdir/.Trash/$uid, only when .Trash is a real folder with the sticky bit.
    FileMetadata shared;
    if (statAt(top.fd.get(), ".Trash", shared) == 0 && shared.isDirectory() && (shared.mode & S_ISVTX)) {
        try {
            Fd sharedFd(::openat(top.fd.get(), ".Trash", kDirectoryFlags));
            if (sharedFd.valid()) {
                const std::string root = path::join(path::join(topdir, ".Trash"), uidName);
                Fd own = makeFolder(sharedFd.get(), uidName.c_str(), root, uid, true);
                TrashLocation location = openTrashFolders(std::move(own), root, uid, true);
                location.topdir = topdir;
                return location;
            }
        } catch (const PosixError&) {
            // Not usable: fall back to the per-user folder, as the layout asks.
        }
    }
    const std::string name = ".Trash-" + uidName;
    const std::string root = path::join(topdir, name);
    Fd own = makeFolder(top.fd.get(), name.c_str(), root, uid, true);
    TrashLocation location = openTrashFolders(std::move(own), root, uid, true);
    location.topdir = topdir;
    return location;
}

std::string localDeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Removes the file this mover created in `folder` and still holds open, and nothing else: when the
// name now points at another object, it is left alone.
void removeOwnEntry(int folder, const std::string& name, int createdFd) {
    FileMetadata created, current;
    if (statFd(createdFd, created, false) != 0) return;
    if (statAt(folder, name.c_str(), current, false) != 0) return;
    if (created.device != current.device || created.inode != current.inode) return;
    ::unlinkat(folder, name.c_str(), 0);
}

FileMetadata checkIdentity(int parent, const std::string& name, const TrashItemIdentity& expected,
                           const std::string& path) {
    FileMetadata now;
    int error = statAt(parent, name.c_str(), now, false);
    if (error != 0) throw PosixError(error, path);
    if (now.isSymbolicLink() || now.device != expected.device || now.inode != expected.inode)
        throw TrashItemChangedError();
    return now;
}


// Undoes trashPercentEncode; a malformed escape makes the whole value unusable.
std::optional<std::string> percentDecode(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0) return std::nullopt;
        out.push_back(static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2])));
        i += 2;
    }
    return out;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t position = 0;
    while (position <= line.size()) {
        std::size_t end = line.find(' ', position);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(position, end - position));
        position = end + 1;
    }
    return words;
}

constexpr std::string_view kJournalSuffix = ".journal";

std::string journalFolder(const std::string& stateHome) { return path::join(stateHome, "morvo/trash-reservations"); }

// Reads a small file of ours whole, without following a link; nullopt when it is larger than
// `limit` or cannot be read.
std::optional<std::string> readSmallFile(int fd, std::size_t limit) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) return std::nullopt;
    }
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A private temporary name of a record in the making, where the file system has no unnamed files;
// never a record's name (that ends in ".trashinfo").
constexpr std::string_view kTemporaryPrefix = ".morvo-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool isTemporaryName(std::string_view name) {
    return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() && name.starts_with(kTemporaryPrefix) &&
           name.ends_with(kTemporarySuffix);
}

// Errors with which a file system refuses unnamed files (O_TMPFILE), rather than this folder.
bool refusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

} // namespace

std::string TrashItemReplacedError::description() const {
    return "Another item took its place after review and went to the Trash instead, as \u201C" +
           std::string(path::lastComponent(landedPath_)) + "\u201D. It could not be put back (" +
           PosixError(moveBackError_, landedPath_).description() + "); restore it from the Trash.";
}

std::string TrashItemVanishedError::description() const {
    return "Another program took it out of the Trash right after the move, before it could be checked; it is no "
           "longer in the Trash.";
}

namespace {

// A journal that has grown past this is emptied as soon as nothing in it is in flight.
constexpr std::int64_t kJournalCompactAt = 256 << 10;
// Recovery reads at most this much of a journal, from its end: where the unsettled work of a mover
// that stopped stands. Journals of this mover never grow near it; an older mover's might have.
constexpr std::int64_t kRecoveryWindow = 8 << 20;

} // namespace

// The mover's journal: what it is about to name in a Trash, one line per step, each on disk before
// the step that may need undoing, so that the next start can take back what a mover that stopped
// for good left half done, and write again what a power cut emptied:
//   reserve ID INFO FILES CONTENT   the record INFO of an item to land at FILES, holding CONTENT
//                                   (percent-encoded); for a planned run many at once
//   temp ID DEVICE PATH             only where unnamed files are refused: PATH is about to be made
//   created ID DEVICE INODE [VOLUME FOLDER]
//                                   this file holds the whole CONTENT and is not yet named INFO;
//                                   VOLUME is its file system's id and FOLDER the inode of info/,
//                                   which recognise the volume when its device number changed
//   done ID                         settled: the item moved, or the record was taken back
// A record gets its name only once its content and these lines are on disk, so no step of a move,
// nor a power cut, leaves a record that recovery cannot recognise. The journal is locked while its
// mover lives, so that recovery leaves a running mover's alone; it is emptied whenever it has
// grown large and nothing is in flight, once the mover has put the settled moves on disk, and
// removed at the end only once the volumes it describes have what it describes on disk. Nothing here throws after it is made: a journal
// that cannot be written is no longer used, and the moves go on without it.
class FreedesktopTrashMover::Journal {
public:
    struct Record {
        std::string info, files, content;
    };

    // One reservation in use: settled when it ends, whatever happened.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() {
            if (journal_) journal_->done(id_);
        }
        void hold(std::shared_ptr<Journal> journal, std::uint64_t id) {
            journal_ = std::move(journal);
            id_ = id;
        }
        Journal* journal() const { return journal_.get(); }
        std::uint64_t id() const { return id_; }

    private:
        std::shared_ptr<Journal> journal_;
        std::uint64_t id_ = 0;
    };

    // A new journal under `stateHome`; nullptr when its folder or its file cannot be made.
    static std::shared_ptr<Journal> open(const std::string& stateHome) {
        try {
            return std::shared_ptr<Journal>(new Journal(stateHome));
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    ~Journal() {
        std::lock_guard lock(mutex_);
        if (open_ == 0 && syncVolumes()) ::unlinkat(folder_.get(), name_.c_str(), 0);
    }

    bool usable() {
        std::lock_guard lock(mutex_);
        return !broken_;
    }

    // The device the journal itself is on.
    std::uint64_t device() const { return device_; }

    // Writes down every record, each in use from here until done(); with `sync`, on disk before
    // this returns. Nothing when the journal cannot take them. The done lines that wait go out
    // first, unless `holdSettled`: then they wait for releaseSettled(), which the mover calls
    // once what they describe is on disk. Otherwise the mover calls it only once that is so: when
    // nothing is in flight, a journal grown large starts again here.
    std::optional<std::uint64_t> reserve(const std::vector<Record>& records, bool sync, bool holdSettled) {
        std::lock_guard lock(mutex_);
        if (broken_) return std::nullopt;
        if (!holdSettled && open_ == 0 && size_ > kJournalCompactAt) {
            if (::ftruncate(fd_.get(), 0) != 0) {
                broken_ = true;
                return std::nullopt;
            }
            size_ = 0;
            settledSize_ = 0;  // no line is needed any more
        }
        const std::uint64_t first = lastID_ + 1;
        std::string lines;
        for (const Record& r : records)
            lines += "reserve " + std::to_string(++lastID_) + " " + trashPercentEncode(r.info) + " " +
                     trashPercentEncode(r.files) + " " + trashPercentEncode(r.content) + "\n";
        if (!(holdSettled ? writeOut(lines) : append(std::move(lines))) || (sync && !syncLocked())) return std::nullopt;
        open_ += static_cast<int>(records.size());
        return first;
    }

    // The line that says reservation `id` holds its whole content in the unnamed file `fd`, which
    // lies in the info folder `folder` (not written: see note()).
    static std::string createdLine(std::uint64_t id, int fd, int folder) {
        FileMetadata m, f;
        if (statFd(fd, m, false) != 0) return {};
        std::string line = "created " + std::to_string(id) + " " + std::to_string(m.device) + " " + std::to_string(m.inode);
        struct statfs volume {};
        if (statFd(folder, f, false) == 0 && ::fstatfs(folder, &volume) == 0)
            line += " " + std::to_string(fileSystemID(volume)) + " " + std::to_string(f.inode);
        return line + "\n";
    }

    // `path` (on `device`) is about to be made as the temporary name of reservation `id`.
    static std::string temporaryLine(std::uint64_t id, std::uint64_t device, const std::string& path) {
        return "temp " + std::to_string(id) + " " + std::to_string(device) + " " + trashPercentEncode(path) + "\n";
    }

    bool note(std::string lines) {
        std::lock_guard lock(mutex_);
        return append(std::move(lines));
    }

    // Whether the next reserve() would start the journal again (what it would drop must be on
    // disk by then).
    bool grownLarge() {
        std::lock_guard lock(mutex_);
        return open_ == 0 && size_ > kJournalCompactAt;
    }

    // Writes the done lines held back by reserve().
    void releaseSettled() {
        std::lock_guard lock(mutex_);
        if (broken_ || settledSize_ == 0 || !writeOut(std::string_view(settled_, settledSize_))) return;
        settledSize_ = 0;
    }

    // Puts what was written on disk; false when it cannot be (the journal is no longer used).
    bool sync() {
        std::lock_guard lock(mutex_);
        return syncLocked();
    }

    // Records of this journal lie on the volume of the readable folder `fd`: the journal is
    // removed only once that volume has them (and the moves beside them) on disk.
    void touches(int fd) {
        const std::uint64_t device = deviceOf(fd);
        std::lock_guard lock(mutex_);
        if (volumes_.contains(device)) return;
        Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (copy.valid()) volumes_.emplace(device, std::move(copy));
    }

    // Settles reservation `id`. Its line goes out with the next line written: a reservation that
    // recovery finds unsettled is checked against what is on disk anyway, so a late line costs
    // recovery one look, and the run one write per item less.
    void done(std::uint64_t id) noexcept {
        std::lock_guard lock(mutex_);
        --open_;
        if (broken_) return;
        constexpr std::size_t kLongestLine = 32;
        if (settledSize_ + kLongestLine > sizeof settled_) {
            if (!writeOut(std::string_view(settled_, settledSize_))) return;
            settledSize_ = 0;
        }
        char* out = settled_ + settledSize_;
        std::memcpy(out, "done ", 5);
        out = std::to_chars(out + 5, out + kLongestLine - 1, id).ptr;
        *out++ = '\n';
        settledSize_ = static_cast<std::size_t>(out - settled_);
    }

private:
    explicit Journal(const std::string& stateHome) {
        const std::string folder = journalFolder(stateHome);
        makeParents(folder);
        // Readable, not O_PATH: its entries are synced through it.
        folder_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder_.valid()) throw PosixError(errno, folder);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            name_ = std::to_string(::getpid()) + "-" + std::to_string(random()) + std::string(kJournalSuffix);
            fd_ = Fd(::openat(folder_.get(), name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600));
            if (!fd_.valid() && errno != EEXIST) throw PosixError(errno, path::join(folder, name_));
        }
        if (!fd_.valid()) throw PosixError(EEXIST, folder);
        // Locked, and its own name able to outlive a crash, or not used at all.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 || ::fsync(fd_.get()) != 0 || ::fsync(folder_.get()) != 0) {
            const int error = errno;
            ::unlinkat(folder_.get(), name_.c_str(), 0);
            throw PosixError(error, folder);
        }
        device_ = deviceOf(fd_.get());
    }

    bool syncLocked() {
        if (broken_) return false;
        if (::fdatasync(fd_.get()) != 0) broken_ = true;
        return !broken_;
    }

    bool syncVolumes() {
        for (const auto& [device, fd] : volumes_)
            if (::syncfs(fd.get()) != 0) return false;
        return true;
    }

    // Writes `text` after the done lines that wait.
    bool append(std::string text) {
        if (broken_) return false;
        if (settledSize_ > 0) {
            text.insert(0, settled_, settledSize_);
            settledSize_ = 0;
        }
        return writeOut(text);
    }

    // After a failed write nothing more is written: a line cut short stays the last one, and
    // recovery reads only whole lines.
    bool writeOut(std::string_view text) noexcept {
        if (broken_) return false;
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd_.get(), text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken_ = true;
                return false;
            }
            written += static_cast<std::size_t>(n);
            size_ += n;
        }
        return true;
    }

    std::mutex mutex_;
    Fd folder_;
    Fd fd_;
    std::string name_;
    std::uint64_t device_ = 0;
    std::uint64_t lastID_ = 0;
    std::int64_t size_ = 0;
    char settled_[16 << 10];  // done lines not yet written: a batch's worth
    std::size_t settledSize_ = 0;
    int open_ = 0;
    bool broken_ = false;
    std::map<std::uint64_t, Fd> volumes_;  // by device: a readable folder on each Trash volume used
};

namespace {

using Reservation = UnsettledTrashReservation;

// What recovery did with one reservation.
struct Settled {
    bool finished = true;  // else it could not be decided now and waits for a later start
    bool removedRecord = false;
};

// Whether a folder that could not be opened (with `error`) is out of reach now rather than absent:
// it is absent when the volume it was on is there and the folder is not; never through a link.
bool outOfReach(int error, const std::string& folder, std::uint64_t device) {
    if (error == ELOOP) return false;
    if (error == ENOENT || error == ENOTDIR) return nearestExistingDevice(folder) != device;
    return true;
}

// The text of the open file `fd` (described by `m`) when it is at most `limit` bytes and reads
// whole; `tooLarge` is set when it is larger.
std::optional<std::string> readOwnFile(int fd, const FileMetadata& m, std::size_t limit, bool& tooLarge) {
    tooLarge = m.size < 0 || static_cast<std::uint64_t>(m.size) > limit;
    if (tooLarge) return std::nullopt;
    std::optional<std::string> text = readSmallFile(fd, limit);
    if (!text) tooLarge = true;  // it grew meanwhile: not as the mover left it
    return text;
}

// Writes `content` over the record `name` in the readable folder `folder`, atomically: into a
// private file beside it, put on disk, then renamed over it, and the folder synced. A file left by
// an earlier attempt cut short is used again.
bool rewriteRecord(int folder, const std::string& name, std::uint64_t inode, const std::string& content) {
    const std::string temporary =
        std::string(kTemporaryPrefix) + "mend-" + std::to_string(inode) + std::string(kTemporarySuffix);
    Fd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    FileMetadata m;
    if (!fd.valid() || statFd(fd.get(), m, false) != 0 || !m.isRegular() || m.linkCount != 1 || ::ftruncate(fd.get(), 0) != 0)
        return false;
    if (!writeAll(fd.get(), content) || ::fdatasync(fd.get()) != 0 ||
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        removeOwnEntry(folder, temporary, fd.get());
        return false;
    }
    return ::fsync(folder) == 0;
}

// A readable folder on each volume that recovery looked at, by device: synced before a journal
// that described them goes.
using TouchedVolumes = std::map<std::uint64_t, Fd>;

// Takes back what one unsettled reservation left: its record, when it is exactly what the mover
// made (the info/NAME.trashinfo beside an absent files/NAME, reached without links, with the
// recorded device, inode and content), and its temporary file. A record of the mover's (same
// inode) whose item is in files/ but which does not hold what was reserved (a power cut came
// before its data reached the disk) is written again. Nothing else is touched.
Settled settle(const Reservation& r, TouchedVolumes& volumes) {
    Settled out;
    if (!r.created && r.temporary.empty()) return out;  // nothing was ever named
    const std::string infoName(path::lastComponent(r.info)), fileName(path::lastComponent(r.files));
    const std::string infoFolder(path::parent(r.info)), filesFolder(path::parent(r.files));
    if (!r.info.starts_with("/") || !r.files.starts_with("/") || r.info != path::normalize(r.info) ||
        r.files != path::normalize(r.files) || fileName.empty() || fileName == "." || fileName == ".." ||
        infoName != fileName + std::string(kInfoSuffix) || path::lastComponent(infoFolder) != "info" ||
        path::lastComponent(filesFolder) != "files" || path::parent(infoFolder) != path::parent(filesFolder))
        return out;
    std::uint64_t device = r.created ? r.device : r.temporaryDevice;

    OpenedFolder info;
    try {
        info = openWithoutLinks(infoFolder);
    } catch (const PosixError& e) {
        out.finished = !outOfReach(e.code(), infoFolder, device);
        return out;
    }
    FileMetadata folder;
    if (statFd(info.fd.get(), folder, false) != 0) {
        out.finished = false;
        return out;
    }
    if (folder.device != device) {
        // The same volume under a new device number (disks are numbered anew at each boot), or
        // another one standing there now: nothing in that one is ours.
        struct statfs v {};
        if (!r.created || r.volume == 0 || r.folderInode != folder.inode || ::fstatfs(info.fd.get(), &v) != 0 ||
            fileSystemID(v) != r.volume)
            return out;
        device = folder.device;
    }
    if (!volumes.contains(device)) {
        Fd readable = readableFolder(info.fd.get());
        if (!readable.valid()) {
            out.finished = false;
            return out;
        }
        volumes.emplace(device, std::move(readable));
    }

    const std::string temporaryName(path::lastComponent(r.temporary));
    if (!r.temporary.empty() && path::parent(r.temporary) == infoFolder && isTemporaryName(temporaryName)) {
        FileMetadata t;
        const int error = statAt(info.fd.get(), temporaryName.c_str(), t, false);
        if (error != 0 && error != ENOENT) out.finished = false;
        if (error == 0 && t.isRegular() && t.linkCount == 1 && (!r.created || t.inode == r.inode)) {
            Fd file(::openat(info.fd.get(), temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            FileMetadata opened;
            bool tooLarge = false;
            std::optional<std::string> text;
            if (file.valid() && statFd(file.get(), opened, false) == 0 && opened.inode == t.inode)
                text = readOwnFile(file.get(), opened, r.content.size(), tooLarge);
            // Any part of the content, as far as the mover got with it.
            if (text && r.content.starts_with(*text)) {
                if (::unlinkat(info.fd.get(), temporaryName.c_str(), 0) != 0) out.finished = false;
            } else if (!text && !tooLarge) {
                out.finished = false;
            }
        }
    }
    if (!r.created) return out;

    FileMetadata now;
    const int error = statAt(info.fd.get(), infoName.c_str(), now, false);
    if (error != 0) {
        if (error != ENOENT) out.finished = false;
        return out;
    }
    if (!now.isRegular() || now.device != device || now.inode != r.inode) return out;  // another's
    Fd record(::openat(info.fd.get(), infoName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    FileMetadata opened;
    if (!record.valid() || statFd(record.get(), opened, false) != 0) {
        out.finished = false;
        return out;
    }
    if (opened.device != device || opened.inode != r.inode) return out;
    bool tooLarge = false;
    const std::optional<std::string> text =
        readOwnFile(record.get(), opened, std::max<std::size_t>(r.content.size(), 64 << 10), tooLarge);
    if (!text) {
        out.finished = tooLarge;
        return out;
    }

    int itemError = 0;
    try {
        OpenedFolder files = openWithoutLinks(filesFolder);
        FileMetadata item;
        itemError = statAt(files.fd.get(), fileName.c_str(), item, false);
    } catch (const PosixError& e) {
        itemError = e.code() == ENOTDIR ? ENOENT : e.code();
    }
    if (*text != r.content) {
        // Not what the mover wrote into its own file: beside its item, the content was lost to a
        // power cut (zero bytes, zeros, or a part) and is written again; without it, left alone.
        if (itemError == 0 && !rewriteRecord(volumes.at(device).get(), infoName, r.inode, r.content))
            out.finished = false;
        return out;
    }
    if (itemError == 0 || itemError == ELOOP) return out;  // the item is there, or cannot be told
    if (itemError != ENOENT) {
        out.finished = false;
        return out;
    }
    if (::unlinkat(info.fd.get(), infoName.c_str(), 0) == 0) out.removedRecord = true;
    else out.finished = false;
    return out;
}


// The last `window` bytes of the open file `fd` of `size` bytes, from the first whole line on;
// nullopt when it cannot be read.
std::optional<std::string> readTail(int fd, std::int64_t size, std::int64_t window) {
    const std::int64_t start = size > window ? size - window : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(start) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    if (start > 0) {
        const std::size_t newline = text.find('\n');
        text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
    }
    return text;
}

// Puts the lines of work that must wait into a journal of their own (locked while it is written),
// then removes the old one; the old one stays when that fails, so nothing is lost either way.
void keepForLater(int folder, const std::string& oldName, const std::string& lines) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::to_string(::getpid()) + "-" + std::to_string(random()) + std::string(kJournalSuffix);
        Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && writeAll(fd.get(), lines) && ::fdatasync(fd.get()) == 0 &&
            ::fsync(folder) == 0) {
            ::unlinkat(folder, oldName.c_str(), 0);
            return;
        }
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
}

} // namespace

std::vector<UnsettledTrashReservation> unsettledTrashReservations(std::string_view text) {
    std::map<std::uint64_t, Reservation> open;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) break;  // a line cut short by the crash
        const std::string_view line = text.substr(position, end - position + 1);
        const std::vector<std::string_view> words = splitWords(line.substr(0, line.size() - 1));
        position = end + 1;
        const std::optional<std::uint64_t> id = words.size() >= 2 ? parseNumber(words[1]) : std::nullopt;
        if (!id) continue;
        if (words.size() == 5 && words[0] == "reserve") {
            auto info = percentDecode(words[2]), files = percentDecode(words[3]), content = percentDecode(words[4]);
            if (info && files && content) open[*id] = {*info, *files, *content, 0, 0, 0, 0, false, {}, 0, std::string(line)};
            continue;
        }
        const auto found = open.find(*id);
        if (found == open.end()) continue;
        Reservation& r = found->second;
        if (words.size() == 2 && words[0] == "done") {
            open.erase(found);
        } else if ((words.size() == 4 || words.size() == 6) && words[0] == "created") {
            const auto device = parseNumber(words[2]), inode = parseNumber(words[3]);
            const auto volume = words.size() == 6 ? parseNumber(words[4]) : std::optional<std::uint64_t>(0);
            const auto folder = words.size() == 6 ? parseNumber(words[5]) : std::optional<std::uint64_t>(0);
            if (!device || !inode || !volume || !folder) continue;
            r.device = *device;
            r.inode = *inode;
            r.volume = *volume;
            r.folderInode = *folder;
            r.created = true;
            r.lines += line;
        } else if (words.size() == 4 && words[0] == "temp") {
            const auto device = parseNumber(words[2]);
            const auto temporary = percentDecode(words[3]);
            if (!device || !temporary) continue;
            r.temporaryDevice = *device;
            r.temporary = *temporary;
            r.lines += line;
        }
    }
    std::vector<Reservation> out;
    out.reserve(open.size());
    for (auto& [id, r] : open) out.push_back(std::move(r));
    return out;
}

std::size_t FreedesktopTrashMover::recoverInterruptedMoves(const std::string& stateHome) {
    if (stateHome.empty()) return 0;
    const std::string folder = journalFolder(stateHome);
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.valid()) return 0;
    std::vector<std::string> journals;
    {
        const int listing = ::openat(folderFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;  // owns `listing` from here
        if (!dir) {
            if (listing >= 0) ::close(listing);
            return 0;
        }
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name.ends_with(kJournalSuffix)) journals.emplace_back(name);
        }
        ::closedir(dir);
    }
    std::size_t removed = 0;
    for (const std::string& name : journals) {
        Fd journal(::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!journal.valid()) continue;
        FileMetadata m;
        if (statFd(journal.get(), m, false) != 0 || !m.isRegular()) continue;
        if (::flock(journal.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its mover still runs
        const std::optional<std::string> text = readTail(journal.get(), m.size, kRecoveryWindow);
        if (!text) continue;  // kept, for a start that can read it
        std::string waiting;
        TouchedVolumes volumes;
        for (const Reservation& reservation : unsettledTrashReservations(*text)) {
            const Settled settled = settle(reservation, volumes);
            if (settled.removedRecord) ++removed;
            if (!settled.finished) waiting += reservation.lines;
        }
        // The journal goes only once what it describes, and what was done here, is on disk.
        bool synced = true;
        for (const auto& [device, fd] : volumes) synced = ::syncfs(fd.get()) == 0 && synced;
        if (!synced) continue;
        if (waiting.empty()) ::unlinkat(folderFd.get(), name.c_str(), 0);
        else if (static_cast<std::size_t>(m.size) > waiting.size()) keepForLater(folderFd.get(), name, waiting);
    }
    return removed;
}

namespace {

// The home Trash, opened once and used for as long as its folders are still the ones its names
// lead to.
struct OpenHomeTrash {
    TrashLocation location;
    FileMetadata files, info;

    bool stillNamed() const {
        auto same = [](const std::string& path, const FileMetadata& opened) {
            FileMetadata now;
            return statAt(AT_FDCWD, path.c_str(), now, false) == 0 && now.isDirectory() &&
                   now.device == opened.device && now.inode == opened.inode;
        };
        return same(location.root + "/files", files) && same(location.root + "/info", info);
    }
};

// The Path= value of `path` in a trash whose top folder is `topdir` (empty: the home trash).
std::optional<std::string> originalPathIn(const std::string& path, const std::string& topdir) {
    if (topdir.empty()) return path;
    if (topdir == "/") return path.substr(1);
    if (path.size() <= topdir.size() + 1 || !path.starts_with(topdir) || path[topdir.size()] != '/') return std::nullopt;
    return path.substr(topdir.size() + 1);
}

// How many records one batch makes (the current item's and those of the planned items after it),
// and for how long a record made ahead is used: its deletion date is the time it was made.
constexpr std::size_t kBatch = 512;
constexpr auto kAheadLifetime = std::chrono::seconds(2);

// How unnamed records get their name: by the descriptor itself (older kernels want a privilege
// for that), else through /proc, else not at all (a temporary name instead).
enum class Linking { emptyPath, proc, none };

} // namespace

struct FreedesktopTrashMover::State {
    using Ticket = Journal::Ticket;

    // A record made and named ahead for a planned item: used when its item comes, else taken back.
    struct Ahead {
        std::unique_ptr<Ticket> ticket;
        std::string files, originalPath, content;
        std::chrono::steady_clock::time_point writtenAt;
        Fd record;
        std::shared_ptr<const Fd> info;  // its folder, readable
        std::string infoName;
    };

    std::mutex mutex;
    std::shared_ptr<const OpenHomeTrash> home;
    std::shared_ptr<const Fd> homeInfo;                         // the home Trash's info/, readable
    std::vector<std::string> planned;                           // normalized, in order
    std::unordered_map<std::string, std::size_t> plannedIndex;  // path -> its first place
    std::unordered_map<std::string, Ahead> ahead;               // by the record's path in the journal
    // Folders changed by moves and take-backs since the last flush, by device and inode: put on
    // disk before the run reports its moves done, and before the journal says they are settled.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Fd> unsynced;
    std::shared_ptr<Journal> journal;
    std::size_t journalRetryIn = 0;  // items moved without a journal before it is tried again
    std::atomic<Linking> linking{Linking::emptyPath};
    std::unordered_set<std::uint64_t> withoutUnnamedFiles;  // devices whose file system refuses them
    std::string temporaryPrefix;  // private to this mover
    std::uint64_t temporaries = 0;

    State() {
        std::random_device random;
        temporaryPrefix = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                          std::to_string(random()) + std::to_string(random()) + "-";
    }

    std::shared_ptr<const OpenHomeTrash> homeTrashFor(const Options& options, std::shared_ptr<const Fd>& info) {
        std::lock_guard lock(mutex);
        if (home && home->stillNamed()) {
            info = homeInfo;
            return home;
        }
        home.reset();
        auto opened = std::make_shared<OpenHomeTrash>();
        opened->location = homeTrash(options.dataHome, options.uid);
        if (statFd(opened->location.files.get(), opened->files, false) != 0 ||
            statFd(opened->location.info.get(), opened->info, false) != 0)
            throw PosixError(errno, opened->location.root);
        auto readable = std::make_shared<Fd>(readableFolder(opened->location.info.get()));
        if (!readable->valid()) throw PosixError(errno, opened->location.root + "/info");
        home = std::move(opened);
        homeInfo = std::move(readable);
        info = homeInfo;
        return home;
    }

    // The journal to write in, or none: the journal only serves recovery, so where it cannot be
    // kept the moves go on without it, and it is tried again at the next run or some items later.
    std::shared_ptr<Journal> journalFor(const std::string& stateHome) {
        if (stateHome.empty()) return nullptr;
        std::lock_guard lock(mutex);
        if (journal && journal->usable()) return journal;
        if (journal) {
            journal.reset();  // removed once its last reservation is settled
            takeBackAllLocked();
            journalRetryIn = kBatch;
        }
        if (journalRetryIn > 0) {
            --journalRetryIn;
            return nullptr;
        }
        journal = Journal::open(stateHome);
        if (!journal) journalRetryIn = kBatch;
        return journal;
    }

    bool isPlanned(const std::string& path) {
        std::lock_guard lock(mutex);
        return plannedIndex.contains(path);
    }

    bool aheadWaiting() {
        std::lock_guard lock(mutex);
        return !ahead.empty();
    }

    // The record made ahead for exactly this record, when there is a fresh one. One that is stale
    // is taken back with the rest of its batch; one made for another item, alone.
    std::optional<Ahead> takeAhead(const std::string& info, const std::string& files, const std::string& originalPath) {
        std::lock_guard lock(mutex);
        auto found = ahead.find(info);
        if (found == ahead.end()) return std::nullopt;
        if (std::chrono::steady_clock::now() - found->second.writtenAt > kAheadLifetime) {
            takeBackAllLocked();
            return std::nullopt;
        }
        Ahead taken = std::move(found->second);
        ahead.erase(found);
        if (taken.files != files || taken.originalPath != originalPath) {
            takeBackLocked(taken);
            return std::nullopt;
        }
        return taken;
    }

    // The records of the planned items after `path` that are on `device` and would go to
    // `location` under their own names, appended to `records` (whose first entry is the current
    // item's).
    void planAfter(const std::string& path, std::uint64_t device, const TrashLocation& location, const std::string& date,
                   std::vector<Journal::Record>& records, std::vector<std::string>& originals) {
        std::lock_guard lock(mutex);
        auto found = plannedIndex.find(path);
        if (found == plannedIndex.end()) return;
        std::unordered_set<std::string> taken{records.front().info};
        const std::size_t end = std::min(planned.size(), found->second + kBatch);
        for (std::size_t i = found->second + 1; i < end; ++i) {
            const std::string& next = planned[i];
            const std::string name(path::lastComponent(next));
            if (next == "/" || name.empty() || name == "." || name == "..") continue;
            FileMetadata m;
            if (statAt(AT_FDCWD, next.c_str(), m, false) != 0 || m.device != device) continue;
            std::optional<std::string> original = originalPathIn(next, location.topdir);
            if (!original) continue;
            const std::string candidate = trashCandidateName(name, 1);
            std::string info = location.linkFreeRoot + "/info/" + candidate + std::string(kInfoSuffix);
            if (!taken.insert(info).second) continue;
            records.push_back(
                {std::move(info), location.linkFreeRoot + "/files/" + candidate, trashInfoContent(*original, date)});
            originals.push_back(std::move(*original));
        }
    }

    void rememberAhead(Journal::Record record, std::string originalPath, std::unique_ptr<Ticket> ticket, Fd fd,
                       std::shared_ptr<const Fd> info, std::chrono::steady_clock::time_point writtenAt) {
        std::lock_guard lock(mutex);
        std::string infoName(path::lastComponent(record.info));
        ahead[record.info] = {std::move(ticket), std::move(record.files), std::move(originalPath),
                              std::move(record.content), writtenAt,  std::move(fd), std::move(info),
                              std::move(infoName)};
    }

    // The folder open as `fd` has changes that must reach the disk before the run ends.
    void changed(int fd) {
        std::lock_guard lock(mutex);
        changedLocked(fd);
    }

    // Puts every change made since the last flush on disk, once the records made ahead for items
    // that did not come are taken back.
    void flush(bool takeBack) {
        std::lock_guard lock(mutex);
        if (takeBack) takeBackAllLocked();
        for (auto& [key, fd] : unsynced) ::fsync(fd.get());
        unsynced.clear();
    }

    void endRun() {
        flush(true);
        std::lock_guard lock(mutex);
        planned.clear();
        plannedIndex.clear();
    }

    bool unnamedFilesOn(std::uint64_t device) {
        std::lock_guard lock(mutex);
        return linking.load() != Linking::none && !withoutUnnamedFiles.contains(device);
    }

    std::string nextTemporaryName() {
        std::lock_guard lock(mutex);
        return temporaryPrefix + std::to_string(++temporaries) + std::string(kTemporarySuffix);
    }

    // Names the unnamed file `fd` `name` in `folder`: 0, EEXIST when the name is taken, another
    // errno when the folder refuses, or -1 when this system cannot name unnamed files.
    int linkUnnamed(int fd, int folder, const std::string& name) {
        if (linking.load() == Linking::emptyPath) {
            if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
            const int error = errno;
            if (error != ENOENT && error != EPERM) return error;
            linking = Linking::proc;  // refused for want of the privilege, or no such folder: /proc tells
        }
        if (linking.load() == Linking::proc) {
            char proc[40];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            if (::linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
            const int error = errno;
            // ENOENT from the folder, not from a missing /proc.
            if (error != ENOENT || ::faccessat(AT_FDCWD, proc, F_OK, AT_SYMLINK_NOFOLLOW) == 0) return error;
            linking = Linking::none;
        }
        return -1;
    }

    // Makes the records `records` in the info folder of `location` (`info` readable; on `device`),
    // each under the last component of its path and reserved under its ticket, never replacing
    // anything: every content is written whole into an unnamed file, all of them and their journal
    // lines are put on disk together (one syncfs of the volume for a batch, which also puts on
    // disk the moves and take-backs before it; an fdatasync of the file for one record; an
    // fdatasync of the journal where it lies elsewhere), then they get their names, and info/ is
    // synced once. For a batch, the journal's done lines were held back until then. Returns the records' files, open; invalid where the
    // name was taken or a record after the first could not be made. Throws PosixError when the
    // first cannot be made.
    std::vector<Fd> publish(const TrashLocation& location, int info, std::uint64_t device,
                            const std::vector<Journal::Record>& records, std::vector<std::unique_ptr<Ticket>>& tickets) {
        std::vector<Fd> out(records.size());
        const std::string infoPath = location.root + "/info/" + std::string(path::lastComponent(records.front().info));
        Journal* journal = tickets.front()->journal();
        const bool batch = records.size() > 1;
        if (journal) journal->touches(info);
        if (unnamedFilesOn(device)) {
            std::vector<Fd> made;
            std::string lines;
            for (std::size_t i = 0; i < records.size(); ++i) {
                Fd record(::openat(info, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
                if (!record.valid() && i == 0 && refusesUnnamedFiles(errno)) {
                    std::lock_guard lock(mutex);
                    withoutUnnamedFiles.insert(device);
                    break;
                }
                if (!record.valid() || !writeAll(record.get(), records[i].content)) {
                    if (i == 0) throw PosixError(errno, infoPath);
                    break;  // the first is made: the others wait for their own turn
                }
                if (journal) lines += Journal::createdLine(tickets[i]->id(), record.get(), location.info.get());
                made.push_back(std::move(record));
            }
            if (!made.empty()) {
                // Only the first is named without its journal lines on disk, as a move without a
                // journal would do.
                const bool written = !journal || journal->note(std::move(lines));
                if (!written) made.resize(1);
                if (batch ? ::syncfs(info) != 0 : ::fdatasync(made.front().get()) != 0)
                    throw PosixError(errno, infoPath);
                if (journal && written && (!batch || journal->device() != device) && !journal->sync())
                    made.resize(1);
                if (batch) syncedVolume(device, journal);
                for (std::size_t i = 0; i < made.size(); ++i) {
                    const int error = linkUnnamed(made[i].get(), location.info.get(), std::string(path::lastComponent(records[i].info)));
                    if (error == 0) out[i] = std::move(made[i]);
                    else if (i == 0 && error > 0 && error != EEXIST) throw PosixError(error, infoPath);
                    else if (error < 0) break;  // no way to name them: the first takes a temporary name
                }
                if (::fsync(info) != 0) throw PosixError(errno, infoPath);
                if (out.front().valid() || unnamedFilesOn(device)) return out;
            }
        }
        // A private temporary name, written down before it exists and renamed to the record's name
        // once the content is complete and on disk.
        if (batch) {
            if (::syncfs(info) != 0) throw PosixError(errno, infoPath);
            syncedVolume(device, journal);
        }
        const std::string temporary = nextTemporaryName();
        if (journal && (!journal->note(Journal::temporaryLine(tickets.front()->id(), device,
                                                              location.linkFreeRoot + "/info/" + temporary)) ||
                        !journal->sync()))
            journal = nullptr;
        Fd record(::openat(location.info.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!record.valid()) throw PosixError(errno, infoPath);
        if (!writeAll(record.get(), records.front().content) || ::fdatasync(record.get()) != 0) {
            const int error = errno;
            removeOwnEntry(location.info.get(), temporary, record.get());
            throw PosixError(error, infoPath);
        }
        if (journal) {
            journal->note(Journal::createdLine(tickets.front()->id(), record.get(), location.info.get()));
            journal->sync();
        }
        const std::string name(path::lastComponent(records.front().info));
        if (::renameat2(location.info.get(), temporary.c_str(), location.info.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            if (::fsync(info) != 0) throw PosixError(errno, infoPath);
            out.front() = std::move(record);
            return out;
        }
        const int error = errno;
        removeOwnEntry(location.info.get(), temporary, record.get());
        if (error == EEXIST) return out;
        throw PosixError(error, infoPath);
    }

private:
    // The volume on `device` had everything put on disk: the changed folders on it need no sync
    // of their own any more, and the done lines the journal held back (about moves and take-backs
    // that are on disk now) can go out.
    void syncedVolume(std::uint64_t device, Journal* journal) {
        {
            std::lock_guard lock(mutex);
            std::erase_if(unsynced, [device](const auto& entry) { return entry.first.first == device; });
        }
        if (journal) journal->releaseSettled();
    }

    void changedLocked(int fd) {
        FileMetadata m;
        if (statFd(fd, m, false) != 0) return;
        const auto key = std::make_pair(m.device, m.inode);
        if (unsynced.contains(key)) return;
        Fd readable = readableFolder(fd);
        if (readable.valid()) unsynced.emplace(key, std::move(readable));
    }

    void takeBackLocked(Ahead& taken) {
        removeOwnEntry(taken.info->get(), taken.infoName, taken.record.get());
        changedLocked(taken.info->get());
        taken.ticket.reset();  // settled; its line is written only after the next flush
    }

    void takeBackAllLocked() {
        for (auto& [path, taken] : ahead) takeBackLocked(taken);
        ahead.clear();
    }
};

void FreedesktopTrashMover::plan(const std::vector<Url>& items) {
    state_->flush(true);
    std::lock_guard lock(state_->mutex);
    state_->planned.clear();
    state_->plannedIndex.clear();
    state_->journalRetryIn = 0;  // a new run tries the journal again at once
    for (const Url& item : items) {
        if (!item.isFileURL() || !item.path.starts_with("/")) continue;
        state_->plannedIndex.emplace(path::normalize(item.path), state_->planned.size());
        state_->planned.push_back(path::normalize(item.path));
    }
}

void FreedesktopTrashMover::finish() { state_->endRun(); }

FreedesktopTrashMover::FreedesktopTrashMover(Options options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {}

FreedesktopTrashMover::~FreedesktopTrashMover() { state_->endRun(); }

FreedesktopTrashMover::Options FreedesktopTrashMover::optionsFromEnvironment() {
    Options options;
    options.uid = ::getuid();
    auto home = [&options]() -> std::string {
        const char* env = std::getenv("HOME");
        if (env && env[0] == '/') return path::normalize(env);
        // The reentrant lookup: this runs on worker threads.
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(options.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            return path::normalize(found->pw_dir);
        return "/";
    };
    auto xdg = [&home](const char* variable, const char* fallback) {
        const char* value = std::getenv(variable);
        if (value && value[0] == '/') return path::normalize(value);
        return path::normalize(path::join(home(), fallback));
    };
    options.dataHome = xdg("XDG_DATA_HOME", ".local/share");
    options.stateHome = xdg("XDG_STATE_HOME", ".local/state");
    return options;
}

std::optional<Url> FreedesktopTrashMover::trashItem(const Url& item, const TrashItemIdentity& expected) {
    if (!item.isFileURL() || !item.path.starts_with("/")) throw PosixError(EINVAL, item.path);
    const std::string path = path::normalize(item.path);
    const std::string name(path::lastComponent(path));
    if (path == "/" || name.empty() || name == "." || name == "..") throw PosixError(EINVAL, path);

    // Held open from here to the rename: the item is renamed out of this very folder.
    OpenedFolder parent = openWithoutLinks(std::string(path::parent(path)));
    const FileMetadata itemRecord = checkIdentity(parent.fd.get(), name, expected, path);

    std::shared_ptr<const OpenHomeTrash> home;
    std::shared_ptr<const Fd> info;  // the info folder, readable: what is synced
    TrashLocation volume;
    const TrashLocation* location = nullptr;
    try {
        std::shared_ptr<const Fd> homeInfo;
        home = state_->homeTrashFor(options_, homeInfo);
        if (home->files.device == itemRecord.device) {
            location = &home->location;
            info = std::move(homeInfo);
        }
    } catch (const PosixError&) {
        // Without a usable home Trash an item on the home volume cannot go anywhere; an item on
        // another volume can still use that volume's trash.
        if (nearestExistingDevice(options_.dataHome) == itemRecord.device) throw;
    }
    if (!location) {
        volume = volumeTrash(openWithoutLinks(std::string(path::parent(path)), true), itemRecord.device, options_.uid);
        if (deviceOf(volume.files.get()) != itemRecord.device) throw PosixError(EXDEV, path);
        location = &volume;
        auto readable = std::make_shared<Fd>(readableFolder(volume.info.get()));
        if (!readable->valid()) throw PosixError(errno, volume.root + "/info");
        info = std::move(readable);
    }

    const std::optional<std::string> originalPath = originalPathIn(path, location->topdir);
    if (!originalPath) throw PosixError(EXDEV, path);
    std::string content;  // the record's text, fixed by the first record made
    auto dateNow = [this] { return options_.deletionDate ? options_.deletionDate() : localDeletionDate(); };
    const std::shared_ptr<Journal> journal = state_->journalFor(options_.stateHome);
    const std::string journalInfo = location->linkFreeRoot + "/info/";
    // An item outside a planned run is on disk, moved, before this returns; a planned run's moves
    // are put on disk together by the next batch or at its end.
    struct FlushUnlessPlanned {
        State& state;
        bool planned;
        ~FlushUnlessPlanned() {
            if (!planned) state.flush(false);
        }
    } flushAtEnd{*state_, state_->isPlanned(path)};

    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string candidate = trashCandidateName(name, attempt);
        const std::string infoName = candidate + std::string(kInfoSuffix);
        const std::string landedPath = location->root + "/files/" + candidate;
        const std::string recordPath = journalInfo + infoName;
        const std::string itemPath = location->linkFreeRoot + "/files/" + candidate;
        // Written down before the record has a name, settled whatever happens after. The first
        // name tried was usually made ahead, with the planned items before it.
        std::unique_ptr<Journal::Ticket> ticket;
        Fd record;
        if (std::optional<State::Ahead> ahead = attempt == 1 && journal ? state_->takeAhead(recordPath, itemPath, *originalPath)
                                                                        : std::nullopt) {
            content = std::move(ahead->content);
            ticket = std::move(ahead->ticket);
            record = std::move(ahead->record);
        } else {
            const std::string date = dateNow();
            if (content.empty()) content = trashInfoContent(*originalPath, date);
            std::vector<Journal::Record> records{{recordPath, itemPath, content}};
            std::vector<std::string> originals;
            if (attempt == 1 && journal && !state_->aheadWaiting() && state_->unnamedFilesOn(itemRecord.device))
                state_->planAfter(path, itemRecord.device, *location, date, records, originals);
            // What was moved and taken back so far is on disk before the journal says it is
            // settled, or is emptied: a batch's syncfs does that, else the folders are synced first.
            const bool holdSettled = records.size() > 1 && !journal->grownLarge();
            if (!holdSettled) state_->flush(false);
            std::vector<std::unique_ptr<Journal::Ticket>> tickets;
            for (std::size_t i = 0; i < records.size(); ++i) tickets.push_back(std::make_unique<Journal::Ticket>());
            const std::optional<std::uint64_t> first = journal ? journal->reserve(records, false, holdSettled) : std::nullopt;
            if (first) {
                for (std::size_t i = 0; i < records.size(); ++i) tickets[i]->hold(journal, *first + i);
            } else {
                records.resize(1);
                tickets.resize(1);
            }
            std::vector<Fd> made = state_->publish(*location, info->get(), itemRecord.device, records, tickets);
            const auto madeAt = std::chrono::steady_clock::now();
            for (std::size_t i = 1; i < records.size(); ++i)
                if (made[i].valid())
                    state_->rememberAhead(std::move(records[i]), std::move(originals[i - 1]), std::move(tickets[i]),
                                          std::move(made[i]), info, madeAt);
            record = std::move(made.front());
            ticket = std::move(tickets.front());
            if (!record.valid()) continue;  // the name is taken
        }
        try {
            checkIdentity(parent.fd.get(), name, expected, path);
        } catch (...) {
            removeOwnEntry(location->info.get(), infoName, record.get());
            state_->changed(location->info.get());
            throw;
        }
        if (options_.beforeRename) options_.beforeRename();
        if (::renameat2(parent.fd.get(), name.c_str(), location->files.get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            removeOwnEntry(location->info.get(), infoName, record.get());
            state_->changed(location->info.get());
            if (error == EEXIST) continue;
            throw PosixError(error, path);
        }
        state_->changed(location->files.get());
        state_->changed(parent.fd.get());

        // The rename went by name: make sure what landed is the reviewed object. Another one that
        // took the name in the meantime is put back where it was.
        FileMetadata landed;
        const int landedError = statAt(location->files.get(), candidate.c_str(), landed, false);
        if (landedError == 0 && !landed.isSymbolicLink() && landed.device == expected.device &&
            landed.inode == expected.inode)
            return Url::file(landedPath, itemRecord.isDirectory());
        state_->changed(location->info.get());
        if (landedError == ENOENT) {
            // Taken out of the Trash at once by another program: its record would point at nothing.
            removeOwnEntry(location->info.get(), infoName, record.get());
            throw TrashItemVanishedError();
        }
        if (landedError == 0 &&
            ::renameat2(location->files.get(), candidate.c_str(), parent.fd.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            removeOwnEntry(location->info.get(), infoName, record.get());
            throw TrashItemChangedError();
        }
        // It stays in the Trash with its record, so it can be restored from there.
        throw TrashItemReplacedError(landedPath, landedError != 0 ? landedError : errno);
    }
    throw PosixError(EEXIST, path);
}

std::string homeTrashDirectory() {
    return path::join(FreedesktopTrashMover::optionsFromEnvironment().dataHome, "Trash");
}

std::shared_ptr<TrashMover> makeDefaultTrashMover() {
    FreedesktopTrashMover::Options options = FreedesktopTrashMover::optionsFromEnvironment();
    // What an earlier run left half done is settled before this one moves anything.
    FreedesktopTrashMover::recoverInterruptedMoves(options.stateHome);
    return std::make_shared<FreedesktopTrashMover>(std::move(options));
}

} // namespace morvo
