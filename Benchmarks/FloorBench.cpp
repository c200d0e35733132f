#include "BareWalk.h"
#include "BenchCommands.h"
#include "MorvoCore/DiskScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The floor a scan is measured against: the least any parallel walk of a folder tree does. The bare
// walk (BareWalk.h) opening each folder relative to its parent's descriptor without following
// links, counting entries and bytes. Nothing else: no tree, no names, no order, no budget, no
// categories.

namespace morvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// An open folder, closed when the last of its subfolders waiting to be opened has been.
struct OpenFolder {
    int fd;
    explicit OpenFolder(int f) : fd(f) {}
    ~OpenFolder() { ::close(fd); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

struct Pending {
    std::shared_ptr<OpenFolder> parent;  // null for the root
    std::string name;                    // relative to parent; the root's path when there is none
};

struct Counts {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
};

void listFolder(const Pending& pending, Counts& counts, std::vector<Pending>& found) {
    const int fd = pending.parent ? ::openat(pending.parent->fd, pending.name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : ::open(pending.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    auto self = std::make_shared<OpenFolder>(fd);
    forEachEntry(fd, [&](const char* name, const struct statx& sx) {
        ++counts.entries;
        if (S_ISDIR(sx.stx_mode)) found.push_back({self, name});
        else if (S_ISREG(sx.stx_mode)) counts.bytes += static_cast<std::int64_t>(sx.stx_size);
    });
}

struct FloorResult {
    Counts counts;
    double seconds = 0;
};

FloorResult runFloor(const std::string& path, long threads) {
    const auto start = Clock::now();
    std::vector<Counts> counts(static_cast<std::size_t>(threads));
    walkInParallel(threads, Pending{nullptr, path},
                   [&](std::size_t t, const Pending& pending, std::vector<Pending>& found) {
                       listFolder(pending, counts[t], found);
                   });
    FloorResult out;
    for (const auto& c : counts) out.counts.entries += c.entries, out.counts.bytes += c.bytes;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

bool parseCount(const char* text, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0) return false;
    out = value;
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// One bare walk of PATH with 8 threads (or --threads N).
int floorCommand(int argc, char** argv) {
    long threads = 8;
    const char* target = nullptr;
    bool valid = true;
    for (int i = 1; i < argc && valid; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) valid = parseCount(argv[++i], threads);
        else if (!target && argv[i][0] != '-') target = argv[i];
        else valid = false;
    }
    if (!valid || !target || threads < 1) {
        std::fprintf(stderr, "usage: morvo-bench floor [--threads N] PATH\n");
        return 2;
    }
    const FloorResult r = runFloor(target, threads);
    std::printf("{\"entries\":%lld,\"logicalBytes\":%lld,\"seconds\":%.6f}\n", static_cast<long long>(r.counts.entries),
                static_cast<long long>(r.counts.bytes), r.seconds);
    return 0;
}

// Rounds of a scan as the application runs it and of the floor, one after the other in each round,
// then each one's median and their ratio.
int scanVsFloorCommand(int argc, char** argv) {
    long rounds = 11, threads = 8;
    const char* target = nullptr;
    bool valid = true;
    for (int i = 1; i < argc && valid; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) valid = parseCount(argv[++i], rounds);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) valid = parseCount(argv[++i], threads);
        else if (!target && argv[i][0] != '-') target = argv[i];
        else valid = false;
    }
    if (!valid || !target || rounds < 1 || threads < 1) {
        std::fprintf(stderr, "usage: morvo-bench scan-vs-floor [--rounds N] [--threads N] PATH\n");
        return 2;
    }
    std::vector<double> scans, floors;
    std::size_t nodes = 0;
    std::int64_t entries = 0;
    std::string roundsText;
    try {
        for (long round = 0; round < rounds; ++round) {
            DiskScanner scanner(250000, 100);
            const auto start = Clock::now();
            const auto snapshot = scanner.scan(Url::file(target), [](const ScanProgress&) {});
            scans.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            nodes = snapshot->nodeCount();
            const FloorResult floor = runFloor(target, threads);
            floors.push_back(floor.seconds);
            entries = floor.counts.entries;
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "%s[%.6f,%.6f]", roundsText.empty() ? "" : ",", scans.back(),
                          floors.back());
            roundsText += buffer;
        }
    } catch (const MorvoError& error) {
        std::fprintf(stderr, "scan: %s\n", error.description().c_str());
        return 1;
    }
    const double scanMedian = median(scans), floorMedian = median(floors);
    std::printf("{\"nodes\":%zu,\"floorEntries\":%lld,\"rounds\":[%s],\"scanMedianSeconds\":%.6f,"
                "\"floorMedianSeconds\":%.6f,\"ratio\":%.3f}\n",
                nodes, static_cast<long long>(entries), roundsText.c_str(), scanMedian, floorMedian,
                floorMedian > 0 ? scanMedian / floorMedian : 0.0);
    return 0;
}

}  // namespace morvo::bench
