#include "MorvoCore/Platform/TrashJournal.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/TrashLocation.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/Platform/TrashNaming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

namespace morvo::trash {

namespace {

std::string journalFolder(const std::string& stateHome) { return path::join(stateHome, "morvo/trash-reservations"); }

// The private name of a journal being made, before it is locked and named.
constexpr std::string_view kJournalInTheMaking = ".morvo-journal-";

// The id of a file system that stays the same when its device number changes (from its UUID on
// most file systems); 0 where it has none.
std::uint64_t fileSystemID(const struct statfs& volume) {
    std::uint32_t words[2];
    static_assert(sizeof words == sizeof volume.f_fsid);
    std::memcpy(words, &volume.f_fsid, sizeof words);
    return (static_cast<std::uint64_t>(words[0]) << 32) | words[1];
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

bool isTemporaryName(std::string_view name) {
    return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() && name.starts_with(kTemporaryPrefix) &&
           name.ends_with(kTemporarySuffix);
}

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
    if (!fd.valid() || statFd(fd.get(), m, false) != 0 || !m.isRegular() || m.linkCount != 1 ||
        ::ftruncate(fd.get(), 0) != 0)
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

    Fd info;
    try {
        info = openFolderWithoutLinks(infoFolder);
    } catch (const PosixError& e) {
        out.finished = !outOfReach(e.code(), infoFolder, device);
        return out;
    }
    FileMetadata folder;
    if (statFd(info.get(), folder, false) != 0) {
        out.finished = false;
        return out;
    }
    if (folder.device != device) {
        // The same volume under a new device number (disks are numbered anew at each boot), or
        // another one standing there now: nothing in that one is ours.
        struct statfs v {};
        if (!r.created || r.volume == 0 || r.folderInode != folder.inode || ::fstatfs(info.get(), &v) != 0 ||
            fileSystemID(v) != r.volume)
            return out;
        device = folder.device;
    }
    if (!volumes.contains(device)) {
        Fd readable = readableFolder(info.get());
        if (!readable.valid()) {
            out.finished = false;
            return out;
        }
        volumes.emplace(device, std::move(readable));
    }

    const std::string temporaryName(path::lastComponent(r.temporary));
    if (!r.temporary.empty() && path::parent(r.temporary) == infoFolder && isTemporaryName(temporaryName)) {
        FileMetadata t;
        const int error = statAt(info.get(), temporaryName.c_str(), t, false);
        if (error != 0 && error != ENOENT) out.finished = false;
        if (error == 0 && t.isRegular() && t.linkCount == 1 && (!r.created || t.inode == r.inode)) {
            Fd file(::openat(info.get(), temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            FileMetadata opened;
            bool tooLarge = false;
            std::optional<std::string> text;
            if (file.valid() && statFd(file.get(), opened, false) == 0 && opened.inode == t.inode)
                text = readOwnFile(file.get(), opened, r.content.size(), tooLarge);
            // Any part of the content, as far as the mover got with it.
            if (text && r.content.starts_with(*text)) {
                if (::unlinkat(info.get(), temporaryName.c_str(), 0) != 0) out.finished = false;
            } else if (!text && !tooLarge) {
                out.finished = false;
            }
        }
    }
    if (!r.created) return out;

    FileMetadata now;
    const int error = statAt(info.get(), infoName.c_str(), now, false);
    if (error != 0) {
        if (error != ENOENT) out.finished = false;
        return out;
    }
    if (!now.isRegular() || now.device != device || now.inode != r.inode) return out;  // another's
    Fd record(::openat(info.get(), infoName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
        const Fd files = openFolderWithoutLinks(filesFolder);
        FileMetadata item;
        itemError = statAt(files.get(), fileName.c_str(), item, false);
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
    if (::unlinkat(info.get(), infoName.c_str(), 0) == 0) out.removedRecord = true;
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

// Makes a new journal in `folder` holding `lines` (on disk), locked before it has a journal's
// name: another start's recovery, which looks only at journal names and leaves locked ones
// alone, never sees it unlocked, empty or half written. It is made under a private name and
// renamed without replacing anything; `name` is the journal's name. An invalid Fd, with errno
// set, when it cannot be made.
Fd makeLockedJournal(int folder, const std::string& lines, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string stem = std::to_string(::getpid()) + "-" + std::to_string(random());
        const std::string privateName = std::string(kJournalInTheMaking) + stem + std::string(kTemporarySuffix);
        Fd fd(::openat(folder, privateName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return Fd();
        }
        name = stem + std::string(kJournalSuffix);
        bool named = false;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && writeAll(fd.get(), lines) && ::fdatasync(fd.get()) == 0) {
            named = ::renameat2(folder, privateName.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
            // Where the file system has no such rename: a second name, then the private one goes;
            // where it has no second names either (some FUSE and network file systems), a plain
            // rename onto a name seen free (the names are this process's id and a random number).
            if (!named && errno == EINVAL) {
                if (::linkat(folder, privateName.c_str(), folder, name.c_str(), 0) == 0) {
                    ::unlinkat(folder, privateName.c_str(), 0);
                    named = true;
                } else if (errno != EEXIST) {
                    FileMetadata taken;
                    if (statAt(folder, name.c_str(), taken, false) == 0) errno = EEXIST;
                    else named = ::renameat(folder, privateName.c_str(), folder, name.c_str()) == 0;
                }
            }
        }
        if (named && ::fsync(folder) == 0) return fd;
        const int error = errno;
        if (named) {
            ::unlinkat(folder, name.c_str(), 0);
        } else {
            ::unlinkat(folder, privateName.c_str(), 0);
            // The journal's name was taken, or a recovery took the private file for a leftover
            // before it was locked (it holds the lock, or the file is gone): another one.
            if (error == EEXIST || error == EWOULDBLOCK || error == ENOENT) continue;
        }
        errno = error;
        return Fd();
    }
    errno = EEXIST;
    return Fd();
}

// Puts the lines of work that must wait into a journal of their own, then removes the old one; the
// old one stays when that fails, so nothing is lost either way.
void keepForLater(int folder, const std::string& oldName, const std::string& lines) {
    std::string name;
    if (makeLockedJournal(folder, lines, name).valid()) ::unlinkat(folder, oldName.c_str(), 0);
}

}  // namespace

Journal::Ticket::~Ticket() {
    if (journal_) journal_->done(id_);
}

void Journal::Ticket::hold(std::shared_ptr<Journal> journal, std::uint64_t id) {
    journal_ = std::move(journal);
    id_ = id;
}

std::shared_ptr<Journal> Journal::open(const std::string& stateHome) {
    try {
        return std::shared_ptr<Journal>(new Journal(stateHome));
    } catch (const std::exception&) {
        return nullptr;
    }
}

Journal::Journal(const std::string& stateHome) {
    const std::string folder = journalFolder(stateHome);
    makeParents(folder);
    // Readable, not O_PATH: its entries are synced through it.
    folder_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.valid()) throw PosixError(errno, folder);
    // Locked, and its own name able to outlive a crash, or not used at all.
    fd_ = makeLockedJournal(folder_.get(), {}, name_);
    if (!fd_.valid()) throw PosixError(errno, folder);
    device_ = deviceOf(fd_.get());
}

Journal::~Journal() {
    std::lock_guard lock(mutex_);
    if (open_ == 0 && syncVolumes()) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

bool Journal::usable() {
    std::lock_guard lock(mutex_);
    return !broken_;
}

std::optional<std::uint64_t> Journal::reserve(const std::vector<Record>& records, bool sync, bool holdSettled) {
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

std::string Journal::createdLine(std::uint64_t id, int fd, int folder) {
    FileMetadata m, f;
    if (statFd(fd, m, false) != 0) return {};
    std::string line = "created " + std::to_string(id) + " " + std::to_string(m.device) + " " + std::to_string(m.inode);
    struct statfs volume {};
    if (statFd(folder, f, false) == 0 && ::fstatfs(folder, &volume) == 0)
        line += " " + std::to_string(fileSystemID(volume)) + " " + std::to_string(f.inode);
    return line + "\n";
}

std::string Journal::temporaryLine(std::uint64_t id, std::uint64_t device, const std::string& path) {
    return "temp " + std::to_string(id) + " " + std::to_string(device) + " " + trashPercentEncode(path) + "\n";
}

bool Journal::note(std::string lines) {
    std::lock_guard lock(mutex_);
    return append(std::move(lines));
}

bool Journal::grownLarge() {
    std::lock_guard lock(mutex_);
    return open_ == 0 && size_ > kJournalCompactAt;
}

void Journal::releaseSettled() {
    std::lock_guard lock(mutex_);
    if (broken_ || settledSize_ == 0 || !writeOut(std::string_view(settled_, settledSize_))) return;
    settledSize_ = 0;
}

bool Journal::sync() {
    std::lock_guard lock(mutex_);
    return syncLocked();
}

void Journal::touches(int fd) {
    const std::uint64_t device = deviceOf(fd);
    std::lock_guard lock(mutex_);
    if (volumes_.contains(device)) return;
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (copy.valid()) volumes_.emplace(device, std::move(copy));
}

void Journal::done(std::uint64_t id) noexcept {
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

bool Journal::syncLocked() {
    if (broken_) return false;
    if (::fdatasync(fd_.get()) != 0) broken_ = true;
    return !broken_;
}

bool Journal::syncVolumes() {
    for (const auto& [device, fd] : volumes_)
        if (::syncfs(fd.get()) != 0) return false;
    return true;
}

bool Journal::append(std::string text) {
    if (broken_) return false;
    if (settledSize_ > 0) {
        text.insert(0, settled_, settledSize_);
        settledSize_ = 0;
    }
    return writeOut(text);
}

bool Journal::writeOut(std::string_view text) noexcept {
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

}  // namespace morvo::trash

namespace morvo {

using namespace trash;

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
            if (info && files && content)
                open[*id] = {*info, *files, *content, 0, 0, 0, 0, false, {}, 0, std::string(line)};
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
    std::vector<std::string> journals, unnamed;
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
            else if (name.starts_with(kJournalInTheMaking) && name.ends_with(kTemporarySuffix))
                unnamed.emplace_back(name);
        }
        ::closedir(dir);
    }
    // A journal that a mover stopped making before it had its name: nothing was ever written
    // down in it that its mover did, and one still being made is locked, or is made again.
    for (const std::string& name : unnamed) {
        Fd leftover(::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        FileMetadata m, named;
        if (!leftover.valid() || statFd(leftover.get(), m, false) != 0 || !m.isRegular() ||
            ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (statAt(folderFd.get(), name.c_str(), named, false) == 0 && named.device == m.device &&
            named.inode == m.inode)
            ::unlinkat(folderFd.get(), name.c_str(), 0);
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
        // Only the journal locked here goes: its name must still be that file.
        FileMetadata named;
        if (statAt(folderFd.get(), name.c_str(), named, false) != 0 || named.device != m.device ||
            named.inode != m.inode)
            continue;
        if (waiting.empty()) ::unlinkat(folderFd.get(), name.c_str(), 0);
        else if (static_cast<std::size_t>(m.size) > waiting.size()) keepForLater(folderFd.get(), name, waiting);
    }
    return removed;
}

}  // namespace morvo
