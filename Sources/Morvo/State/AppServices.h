#pragma once
// The desktop services and outside facts the state objects depend on, gathered so that the
// application's composition root (MorvoApp's desktopServices, called by main) passes the real
// ones and tests pass fakes. Every service is required: a set that leaves one out does not
// compile. Nothing here is a global.

#include "Morvo/State/Required.h"
#include "MorvoCore/DiskModels.h"
#include "MorvoCore/DiskScanner.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace morvo {

class Desktop;
class FolderPanel;
class Pasteboard;
class AppLocation;
class RunningApplications;
class TrashMover;

struct AppServices {
    // Runs one user's scan of `url`: the real one is DiskScanner(250000, 100).scan(...).
    using ScanFunction = std::function<std::shared_ptr<const DiskSnapshot>(
        const Url& url, const DiskScanner::ProgressHandler& progress, std::stop_token stop)>;

    Required<Desktop> desktop;
    Required<FolderPanel> folderPanel;
    Required<Pasteboard> pasteboard;
    Required<AppLocation> appLocation;
    Required<RunningApplications> runningApplications;
    Required<TrashMover> trashMover;
    std::string homeDirectory;  // the user's home folder; never empty
    ScanFunction scan;          // empty: the real scanner with the user's limits
    // Folders searched for applications; unset: the inventory scanner's standard ones.
    std::optional<std::vector<Url>> applicationRoots;
};

}  // namespace morvo
