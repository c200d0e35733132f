#include "MorvoCore/Platform/TrashMover.h"

#include "MorvoCore/Platform/FileMetadata.h"
#include "MorvoCore/Platform/Log.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/TrashJournal.h"
#include "MorvoCore/Platform/TrashLocation.h"
#include "MorvoCore/Platform/TrashNaming.h"
#include "MorvoCore/UntilStopped.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvo {

using namespace trash;

namespace {

constexpr int kMaxNameAttempts = 1000;

std::string localDeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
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

// Errors with which a file system refuses unnamed files (O_TMPFILE), rather than this folder.
bool refusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// How many records one batch makes (the current item's and those of the planned items after it),
// and for how long a record made ahead is used: its deletion date is the time it was made.
constexpr std::size_t kBatch = 512;
constexpr auto kAheadLifetime = std::chrono::seconds(2);

// How unnamed records get their name: by the descriptor itself (older kernels want a privilege
// for that), else through /proc, else not at all (a temporary name instead).
enum class Linking { emptyPath, proc, none };

}  // namespace

std::string TrashItemReplacedError::description() const {
    return "Another item took its place after review and went to the Trash instead, as \u201C" +
           std::string(path::lastComponent(landedPath_)) + "\u201D. It could not be put back (" +
           PosixError(moveBackError_, landedPath_).description() + "); restore it from the Trash.";
}

std::string TrashItemVanishedError::description() const {
    return "Another program took it out of the Trash right after the move, before it could be checked; it is no "
           "longer in the Trash.";
}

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
    std::string temporaryPrefix;                            // private to this mover
    std::uint64_t temporaries = 0;

    State() {
        std::random_device random;
        temporaryPrefix = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(random()) +
                          std::to_string(random()) + "-";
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
    void planAfter(const std::string& path, std::uint64_t device, const TrashLocation& location,
                   const std::string& date, std::vector<Journal::Record>& records,
                   std::vector<std::string>& originals) {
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
        ahead[record.info] = {
            std::move(ticket), std::move(record.files), std::move(originalPath), std::move(record.content),
            writtenAt,         std::move(fd),           std::move(info),         std::move(infoName)};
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

    // What every record made for one item shares.
    struct RecordRequest {
        const std::string& path;  // the item's, normalized
        std::uint64_t device;     // the item's
        const TrashLocation& location;
        std::shared_ptr<const Fd> info;  // location's info folder, readable
        std::string originalPath;        // its Path= value
        std::string content;             // the record's text, fixed by the first record made
        std::shared_ptr<Journal> journal;
        std::function<std::string()> date;
    };

    // One record, named, and the ticket that settles its reservation. The record is destroyed
    // before the ticket, so the done line is the last thing about it; invalid when the name was
    // taken.
    struct Reservation {
        std::unique_ptr<Ticket> ticket;
        Fd record;
    };

    // The record of `request`'s item under the name of attempt `attempt` (`recordPath` in the
    // journal, landing at `itemPath`), written down in the journal and named. The first attempt
    // takes the one made ahead for it when there is a fresh one; else, when nothing made ahead
    // waits, it makes the records of the planned items after it in the same batch.
    Reservation reserve(RecordRequest& request, int attempt, const std::string& recordPath,
                        const std::string& itemPath) {
        Reservation out;
        const std::shared_ptr<Journal>& journal = request.journal;
        if (std::optional<Ahead> made =
                attempt == 1 && journal ? takeAhead(recordPath, itemPath, request.originalPath) : std::nullopt) {
            request.content = std::move(made->content);
            out.ticket = std::move(made->ticket);
            out.record = std::move(made->record);
            return out;
        }
        const std::string date = request.date();
        if (request.content.empty()) request.content = trashInfoContent(request.originalPath, date);
        std::vector<Journal::Record> records{{recordPath, itemPath, request.content}};
        std::vector<std::string> originals;
        if (attempt == 1 && journal && !aheadWaiting() && unnamedFilesOn(request.device))
            planAfter(request.path, request.device, request.location, date, records, originals);
        // What was moved and taken back so far is on disk before the journal says it is settled,
        // or is emptied: a batch's syncfs does that, else the folders are synced first.
        const bool holdSettled = records.size() > 1 && !journal->grownLarge();
        if (!holdSettled) flush(false);
        std::vector<std::unique_ptr<Ticket>> tickets;
        for (std::size_t i = 0; i < records.size(); ++i) tickets.push_back(std::make_unique<Ticket>());
        const std::optional<std::uint64_t> first =
            journal ? journal->reserve(records, false, holdSettled) : std::nullopt;
        if (first) {
            for (std::size_t i = 0; i < records.size(); ++i) tickets[i]->hold(journal, *first + i);
        } else {
            records.resize(1);
            tickets.resize(1);
        }
        std::vector<Fd> made = publish(request.location, request.info->get(), request.device, records, tickets);
        const auto madeAt = std::chrono::steady_clock::now();
        for (std::size_t i = 1; i < records.size(); ++i)
            if (made[i].valid())
                rememberAhead(std::move(records[i]), std::move(originals[i - 1]), std::move(tickets[i]),
                              std::move(made[i]), request.info, madeAt);
        out.record = std::move(made.front());
        out.ticket = std::move(tickets.front());
        return out;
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
                            const std::vector<Journal::Record>& records,
                            std::vector<std::unique_ptr<Ticket>>& tickets) {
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
                if (journal && written && (!batch || journal->device() != device) && !journal->sync()) made.resize(1);
                if (batch) syncedVolume(device, journal);
                for (std::size_t i = 0; i < made.size(); ++i) {
                    const int error = linkUnnamed(made[i].get(), location.info.get(),
                                                  std::string(path::lastComponent(records[i].info)));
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
        Fd record(::openat(location.info.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600));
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
        if (::renameat2(location.info.get(), temporary.c_str(), location.info.get(), name.c_str(), RENAME_NOREPLACE) ==
            0) {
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

    std::optional<std::string> originalPath = originalPathIn(path, location->topdir);
    if (!originalPath) throw PosixError(EXDEV, path);
    State::RecordRequest request{
        path,
        itemRecord.device,
        *location,
        std::move(info),
        std::move(*originalPath),
        {},
        state_->journalFor(options_.stateHome),
        [this] { return options_.deletionDate ? options_.deletionDate() : localDeletionDate(); }};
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
        // The record, written down before it has a name and named; its ticket settles it whatever
        // happens after.
        const State::Reservation reserved = state_->reserve(request, attempt, recordPath, itemPath);
        const int record = reserved.record.get();
        if (record < 0) continue;  // the name is taken
        try {
            checkIdentity(parent.fd.get(), name, expected, path);
        } catch (...) {
            removeOwnEntry(location->info.get(), infoName, record);
            state_->changed(location->info.get());
            throw;
        }
        if (options_.beforeRename) options_.beforeRename();
        if (::renameat2(parent.fd.get(), name.c_str(), location->files.get(), candidate.c_str(), RENAME_NOREPLACE) !=
            0) {
            const int error = errno;
            removeOwnEntry(location->info.get(), infoName, record);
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
            removeOwnEntry(location->info.get(), infoName, record);
            throw TrashItemVanishedError();
        }
        if (landedError == 0 && ::renameat2(location->files.get(), candidate.c_str(), parent.fd.get(), name.c_str(),
                                            RENAME_NOREPLACE) == 0) {
            removeOwnEntry(location->info.get(), infoName, record);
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

namespace {

// A freedesktop mover that first settles an earlier run's leftovers in the background.
class RecoveringTrashMover : public TrashMover {
public:
    explicit RecoveringTrashMover(FreedesktopTrashMover::Options options)
        : recovery_(std::make_shared<Recovery>()), mover_(options) {
        // The recovery owns what it reads: it may outlive this mover, and the process's end
        // never waits for it.
        detail::runOnSpareThread([recovery = recovery_, stateHome = options.stateHome] {
            const std::size_t removed = FreedesktopTrashMover::recoverInterruptedMoves(stateHome);
            log::debug(
                [&] { return "recovery in " + stateHome + ": " + std::to_string(removed) + " records taken back"; });
            {
                std::lock_guard lock(recovery->mutex);
                recovery->done = true;
            }
            recovery->ended.notify_all();
        });
    }

    void waitUntilReady(std::stop_token stop) override {
        std::unique_lock lock(recovery_->mutex);
        if (!recovery_->ended.wait(lock, stop, [&] { return recovery_->done; })) throw CancellationError();
    }
    std::optional<Url> trashItem(const Url& item, const TrashItemIdentity& expected) override {
        waitUntilReady({});
        return mover_.trashItem(item, expected);
    }
    void plan(const std::vector<Url>& items) override {
        waitUntilReady({});
        mover_.plan(items);
    }
    void finish() override {
        // Nothing was planned or moved before the recovery ended.
        {
            std::lock_guard lock(recovery_->mutex);
            if (!recovery_->done) return;
        }
        mover_.finish();
    }

private:
    struct Recovery {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool done = false;
    };
    std::shared_ptr<Recovery> recovery_;
    FreedesktopTrashMover mover_;
};

}  // namespace

std::shared_ptr<TrashMover> makeDefaultTrashMover() {
    return std::make_shared<RecoveringTrashMover>(FreedesktopTrashMover::optionsFromEnvironment());
}

}  // namespace morvo
