#pragma once
// The scanner over a chosen file-system reader, for tests that need folders which fail to open,
// entries whose lstat fails, or a made-up tree standing in for "/".

#include "MorvoCore/DiskScanner.h"
#include "MorvoCore/Platform/DirectoryReader.h"

#include <chrono>

namespace morvo::detail {

// A folder of a share that went away or a hung FUSE server stays unanswered for good; a slow disk
// answers well within this.
inline constexpr std::chrono::milliseconds kScanGivesUpAfter{3000};

struct ScanSettings {
    std::int64_t maxNodeCount = 1;
    std::int64_t maxIssueCount = 1;
    unsigned threads = 0;             // 0: one reader per core; 1: everything on the calling thread
    bool readersAtEveryWait = false;  // for tests, see walk::Settings
    // How long one folder or item may go unanswered before the scan goes on without it, noted.
    std::chrono::milliseconds givesUpAfter = kScanGivesUpAfter;
};

// `reader` must outlive a read it was blocked in when the scan ended (see OrderedWalk.h).
std::shared_ptr<const DiskSnapshot> scanWith(const ScanSettings& settings, const DirectoryReader& reader,
                                             const Url& url, const DiskScanner::ProgressHandler& progress,
                                             std::stop_token stop);

}  // namespace morvo::detail
