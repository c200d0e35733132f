#pragma once
// The Trash mover's journal, written before every step of a move that might need undoing, and
// its reader: the recovery that settles what a mover which stopped left half done.

#include "MorvoCore/Platform/SafePath.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::trash {

// A private temporary name of a record in the making, where the file system has no unnamed files;
// never a record's name (that ends in ".trashinfo").
constexpr std::string_view kTemporaryPrefix = ".morvo-";
constexpr std::string_view kTemporarySuffix = ".tmp";

constexpr std::string_view kJournalSuffix = ".journal";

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
        ~Ticket();
        void hold(std::shared_ptr<Journal> journal, std::uint64_t id);
        Journal* journal() const { return journal_.get(); }
        std::uint64_t id() const { return id_; }

    private:
        std::shared_ptr<Journal> journal_;
        std::uint64_t id_ = 0;
    };

    // A new journal under `stateHome`; nullptr when its folder or its file cannot be made.
    static std::shared_ptr<Journal> open(const std::string& stateHome);

    ~Journal();

    bool usable();

    // The device the journal itself is on.
    std::uint64_t device() const { return device_; }

    // Writes down every record, each in use from here until done(); with `sync`, on disk before
    // this returns. Nothing when the journal cannot take them. The done lines that wait go out
    // first, unless `holdSettled`: then they wait for releaseSettled(), which the mover calls
    // once what they describe is on disk. Otherwise the mover calls it only once that is so: when
    // nothing is in flight, a journal grown large starts again here.
    std::optional<std::uint64_t> reserve(const std::vector<Record>& records, bool sync, bool holdSettled);

    // The line that says reservation `id` holds its whole content in the unnamed file `fd`, which
    // lies in the info folder `folder` (not written: see note()).
    static std::string createdLine(std::uint64_t id, int fd, int folder);

    // `path` (on `device`) is about to be made as the temporary name of reservation `id`.
    static std::string temporaryLine(std::uint64_t id, std::uint64_t device, const std::string& path);

    bool note(std::string lines);

    // Whether the next reserve() would start the journal again (what it would drop must be on
    // disk by then).
    bool grownLarge();

    // Writes the done lines held back by reserve().
    void releaseSettled();

    // Puts what was written on disk; false when it cannot be (the journal is no longer used).
    bool sync();

    // Records of this journal lie on the volume of the readable folder `fd`: the journal is
    // removed only once that volume has them (and the moves beside them) on disk.
    void touches(int fd);

    // Settles reservation `id`. Its line goes out with the next line written: a reservation that
    // recovery finds unsettled is checked against what is on disk anyway, so a late line costs
    // recovery one look, and the run one write per item less.
    void done(std::uint64_t id) noexcept;

private:
    explicit Journal(const std::string& stateHome);

    bool syncLocked();
    bool syncVolumes();
    // Writes `text` after the done lines that wait.
    bool append(std::string text);
    // After a failed write nothing more is written: a line cut short stays the last one, and
    // recovery reads only whole lines.
    bool writeOut(std::string_view text) noexcept;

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
