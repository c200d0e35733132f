#pragma once
// The Trash mover's journal, written before every step of a move that might need undoing, and
// its reader: the recovery that settles what a mover which stopped left half done.

#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/TrashLocation.h"
#include "MorvoCore/Platform/TrashNaming.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::trash {

// A private temporary name of a record in the making, where the file system has no unnamed files;
// never a record's name (that ends in ".trashinfo").
constexpr std::string_view kTemporaryPrefix = ".morvo-";
constexpr std::string_view kTemporarySuffix = ".tmp";

constexpr std::string_view kJournalSuffix = ".journal";

inline std::string journalFolder(const std::string& stateHome) {
    return path::join(stateHome, "morvo/trash-reservations");
}

// The id of a file system that stays the same when its device number changes (from its UUID on
// most file systems); 0 where it has none.
inline std::uint64_t fileSystemID(const struct statfs& volume) {
    std::uint32_t words[2];
    static_assert(sizeof words == sizeof volume.f_fsid);
    std::memcpy(words, &volume.f_fsid, sizeof words);
    return (static_cast<std::uint64_t>(words[0]) << 32) | words[1];
}

// A journal that has grown past this is emptied as soon as nothing in it is in flight.
inline constexpr std::int64_t kJournalCompactAt = 256 << 10;
// Recovery reads at most this much of a journal, from its end: where the unsettled work of a mover
// that stopped stands. Journals of this mover never grow near it; an older mover's might have.
inline constexpr std::int64_t kRecoveryWindow = 8 << 20;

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
class Journal {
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
        std::string line =
            "created " + std::to_string(id) + " " + std::to_string(m.device) + " " + std::to_string(m.inode);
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
            fd_ = Fd(::openat(folder_.get(), name_.c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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

}  // namespace morvo::trash
