/*
 * Times a bare parallel walk of PATH and prints the entry count, the regular-file bytes and the
 * seconds taken as one JSON object. walkInParallel calls the callback with a thread index t and a
 * folder. walkFolder lists that folder into locals[t] and pushes each subfolder it meets into
 * found. The totals are summed over the Locals only after the walk returns.
 */
#include "BareWalk.h"
#include "BenchCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The reference the scanner is measured against: the least a parallel walk has to do. The bare
// walk (BareWalk.h) opening each folder by its whole path; each thread keeps a plain tree record
// (name, parent, sizes) per entry. No order, no budget, no categories, no snapshot.

namespace morvo::bench {

namespace {

// nameOffset is where the entry's NUL-terminated name starts in the same Local's names. parent is
// the index the folder's own record got in the records of whichever thread listed that folder.
struct Record {
    std::uint32_t nameOffset;
    std::uint32_t parent;
    std::int64_t size;
    std::int64_t blocks;
    std::int64_t mtime;
};

struct Folder {
    std::string path;
    std::uint32_t record;
};

// There is one Local per thread index, so callbacks for different t write to different slots.
// entries counts entries of every type; bytes sums regular files only.
struct Local {
    std::vector<Record> records;
    std::string names;
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
};

void walkFolder(const Folder& folder, Local& local, std::vector<Folder>& found) {
    // With O_NOFOLLOW the open fails when the last component is a symbolic link. Any failed open
    // returns with nothing recorded, so an unreadable folder adds no entries.
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    forEachEntry(fd, [&](const char* name, const struct statx& sx) {
        const auto index = static_cast<std::uint32_t>(local.records.size());
        local.records.push_back({static_cast<std::uint32_t>(local.names.size()), folder.record,
                                 static_cast<std::int64_t>(sx.stx_size), static_cast<std::int64_t>(sx.stx_blocks),
                                 sx.stx_mtime.tv_sec});
        // The terminator is kept, so the names "a" then "bc" give "a\0bc\0", with offsets 0 and 2.
        local.names.append(name, std::strlen(name) + 1);
        ++local.entries;
        if (S_ISDIR(sx.stx_mode)) {
            std::string child = folder.path;
            // A root of "/" and the name "usr" give "/usr", not "//usr".
            if (child.back() != '/') child.push_back('/');
            child.append(name);
            found.push_back({std::move(child), index});
        } else if (S_ISREG(sx.stx_mode)) {
            local.bytes += static_cast<std::int64_t>(sx.stx_size);
        }
    });
    ::close(fd);
}

}  // namespace

int walkCommand(int argc, char** argv) {
    long threads = 8;
    const char* target = nullptr;
    bool valid = true;
    for (int i = 1; i < argc && valid; ++i) {
        // A non-numeric value parses as 0 and is rejected below. A --threads with no value after
        // it ends in the usage error.
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::strtol(argv[++i], nullptr, 10);
        else if (!target && argv[i][0] != '-') target = argv[i];
        else valid = false;
    }
    if (!valid || !target || threads < 1) {
        std::fprintf(stderr, "usage: morvo-bench walk [--threads N] PATH\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<Local> locals(static_cast<std::size_t>(threads));
    walkInParallel(threads, Folder{target, 0}, [&](std::size_t t, const Folder& folder, std::vector<Folder>& found) {
        walkFolder(folder, locals[t], found);
    });
    std::int64_t entries = 0, bytes = 0;
    for (const auto& l : locals) entries += l.entries, bytes += l.bytes;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"entries\":%lld,\"logicalBytes\":%lld,\"seconds\":%.6f}\n", static_cast<long long>(entries),
                static_cast<long long>(bytes), seconds);
    return 0;
}

}  // namespace morvo::bench
