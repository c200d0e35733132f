/*
 * Serves an in-memory tree through the DirectoryReader calls, and wraps any other reader so that
 * chosen opens, reads or lstats fail. Items are built before use by folder, file and symlink,
 * which all go through add; a folder's names vector is its listing, in the order items were added.
 * Opening a folder hands out a number mapped to its path and a read position; reads advance that
 * position, and duplicates share it. The mutex guards the handle map and the positions, while
 * namesRead_ and stats_ count work that tests compare. FaultyReader keeps its own map from handle
 * to path so that its hooks see absolute paths, and it consults them before or after forwarding.
 */
#include "Support/FakeFileSystem.h"

#include "MorvoCore/Platform/Path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace morvo::testing {

// "/" takes inode 1, so the items added later, numbered from nextInode_ = 2, never repeat it.
FakeFileSystem::FakeFileSystem() {
    Item root;
    root.metadata.mode = S_IFDIR | 0755;
    root.metadata.device = 1;
    root.metadata.inode = 1;
    root.metadata.linkCount = 2;
    items_.emplace("/", root);
}

FileMetadata& FakeFileSystem::add(const std::string& p, std::uint32_t mode, std::uint64_t device) {
    const std::string parent(path::parent(p));
    auto it = items_.find(parent);
    // The parent must already be a folder, so trees are built top down: adding "/a/b" before "/a"
    // throws.
    if (it == items_.end() || !it->second.metadata.isDirectory()) throw std::logic_error("no folder " + parent);
    if (items_.count(p)) throw std::logic_error("exists " + p);
    // The parent's listing grows here, so names come back in the order items were added, not
    // sorted.
    it->second.names.emplace_back(path::lastComponent(p));
    Item item;
    item.metadata.mode = mode;
    item.metadata.device = device;
    item.metadata.inode = nextInode_++;
    item.metadata.linkCount = 1;
    item.metadata.modification = {1700000000, 5};
    // The reference points into the std::map node, and later insertions leave that node in place.
    return items_.emplace(p, item).first->second.metadata;
}

FileMetadata& FakeFileSystem::folder(const std::string& p, std::uint64_t device) {
    return add(p, S_IFDIR | 0755, device);
}

FileMetadata& FakeFileSystem::file(const std::string& p, std::int64_t size, std::int64_t blocks, std::uint64_t device) {
    FileMetadata& m = add(p, S_IFREG | 0644, device);
    m.size = size;
    // Blocks default to the size rounded up to 512-byte units: size 3 gives (3 + 511) / 512 = 1,
    // size 513 gives 2 and size 0 gives 0.
    m.blocks = blocks >= 0 ? blocks : (size + 511) / 512;
    return m;
}

FileMetadata& FakeFileSystem::symlink(const std::string& p) { return add(p, S_IFLNK | 0777, 1); }

std::string FakeFileSystem::pathOf(int handle) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    // An unknown handle yields an empty path rather than an error.
    return it == handles_.end() ? std::string() : it->second.path;
}

int FakeFileSystem::openDirectory(const std::string& p) const {
    auto it = items_.find(p);
    // Open failures come back as negative errno values, and openError applies only to an existing
    // folder.
    if (it == items_.end()) return -ENOENT;
    if (!it->second.metadata.isDirectory()) return -ENOTDIR;
    if (it->second.openError) return -it->second.openError;
    std::lock_guard lock(mutex_);
    // Each open starts a fresh position at 0. Handle numbers start at 3 and are never reused.
    handles_[nextHandle_] = Handle{p, std::make_shared<std::size_t>(0)};
    return nextHandle_++;
}

int FakeFileSystem::openDirectoryAt(int directory, const char* name) const {
    return openDirectory(path::join(pathOf(directory), name));
}

int FakeFileSystem::readNames(int directory, std::string& names) const {
    // Loops until a read returns no names, so the whole listing is appended in one call.
    for (bool atEnd = false; !atEnd;) readMoreNames(directory, names, atEnd);
    return 0;
}

int FakeFileSystem::readMoreNames(int directory, std::string& names, bool& atEnd) const {
    std::shared_ptr<std::size_t> position;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        // at throws for a handle that was never opened or has already been closed.
        const Handle& h = handles_.at(directory);
        position = h.position;
        path = h.path;
    }
    const Item& item = items_.at(path);
    std::lock_guard lock(mutex_);
    // Each call hands out at most namesPerRead names, with 0 taken as 1. With 5 names and
    // namesPerRead 2, the reads give 2, 2 and 1, then none.
    const std::size_t end = std::min(item.names.size(), *position + std::max<std::size_t>(namesPerRead, 1));
    // Each name is appended with its terminating NUL, so the buffer holds NUL-separated names.
    for (std::size_t i = *position; i < end; ++i) names.append(item.names[i].c_str(), item.names[i].size() + 1);
    namesRead_ += end - *position;
    atEnd = end == *position;  // as getdents: an empty read tells the end
    *position = end;
    return 0;
}

int FakeFileSystem::duplicate(int directory) const {
    std::lock_guard lock(mutex_);
    // The copy shares the position pointer, so reading through either handle advances both.
    handles_[nextHandle_] = handles_.at(directory);
    return nextHandle_++;
}

int FakeFileSystem::statAt(int directory, const char* name, FileMetadata& out) const {
    return statPath(path::join(pathOf(directory), name), out);
}

int FakeFileSystem::statPath(const std::string& p, FileMetadata& out) const {
    // Every lstat is counted, failed ones included.
    ++stats_;
    auto it = items_.find(p);
    // Unlike the open calls, lstat failures are positive errno values.
    if (it == items_.end()) return ENOENT;
    if (it->second.statError) return it->second.statError;
    out = it->second.metadata;
    return 0;
}

void FakeFileSystem::closeDirectory(int directory) const {
    std::lock_guard lock(mutex_);
    // Erasing an unknown handle does nothing.
    handles_.erase(directory);
}

std::size_t FakeFileSystem::openHandles() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

// FaultyReader

std::string FaultyReader::pathOf(int handle) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    return it == handles_.end() ? std::string() : it->second;
}

int FaultyReader::openDirectory(const std::string& p) const {
    // The hook runs before the inner reader, so a refused open leaves no handle to close. Its
    // positive errno is negated, as open results are.
    if (failOpen)
        if (int error = failOpen(p)) return -error;
    int handle = inner_.openDirectory(p);
    if (handle >= 0) {
        std::lock_guard lock(mutex_);
        // Only successful opens are recorded, keyed by the inner reader's number.
        handles_[handle] = p;
    }
    return handle;
}

int FaultyReader::openDirectoryAt(int directory, const char* name) const {
    // The path comes from this wrapper's own map, so the hook sees a full path only for folders
    // that were opened through the wrapper.
    const std::string p = path::join(pathOf(directory), name);
    if (failOpen)
        if (int error = failOpen(p)) return -error;
    int handle = inner_.openDirectoryAt(directory, name);
    if (handle >= 0) {
        std::lock_guard lock(mutex_);
        handles_[handle] = p;
    }
    return handle;
}

int FaultyReader::readNames(int directory, std::string& names) const {
    // The hook is asked only after the inner listing succeeded, so a failing read still leaves the
    // names appended.
    int error = inner_.readNames(directory, names);
    if (error == 0 && failRead) error = failRead(pathOf(directory));
    return error;
}

int FaultyReader::readMoreNames(int directory, std::string& names, bool& atEnd) const {
    int error = inner_.readMoreNames(directory, names, atEnd);
    // Only the final empty read can fail, after every name has been handed out.
    if (error == 0 && atEnd && failRead) error = failRead(pathOf(directory));
    return error;
}

int FaultyReader::duplicate(int directory) const {
    int handle = inner_.duplicate(directory);
    if (handle >= 0) {
        std::lock_guard lock(mutex_);
        // operator[] records an empty path when directory was not opened through this wrapper.
        handles_[handle] = handles_[directory];
    }
    return handle;
}

int FaultyReader::statAt(int directory, const char* name, FileMetadata& out) const {
    // Stat hooks return positive errno values as lstat does, with no negation.
    if (failStat)
        if (int error = failStat(path::join(pathOf(directory), name))) return error;
    return inner_.statAt(directory, name, out);
}

int FaultyReader::statPath(const std::string& p, FileMetadata& out) const {
    if (failStat)
        if (int error = failStat(p)) return error;
    return inner_.statPath(p, out);
}

void FaultyReader::closeDirectory(int directory) const {
    {
        std::lock_guard lock(mutex_);
        handles_.erase(directory);
    }
    inner_.closeDirectory(directory);
}

}  // namespace morvo::testing
