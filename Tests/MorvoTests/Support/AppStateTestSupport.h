#pragma once
// Fixture helpers for the AppState tests: the state's services made of the fakes, a scan held at
// a gate, files written in a test folder.

#include "Morvo/State/AppState.h"
#include "MorvoCore/DiskScanner.h"
#include "Support/Fakes.h"
#include "Support/SettleViews.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvo {

// Reaches AppState's private refresh after a move.
class AppStateTestPeer {
public:
    static void refreshAfterCleanup(AppState& state, const std::vector<Url>& moved) {
        state.refreshAfterCleanup(moved);
    }
};

namespace appstatetest {

using namespace morvo::testing;
namespace fs = std::filesystem;

inline void writeFile(const fs::path& file, std::int64_t size, char fill = 'x') {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string block(static_cast<std::size_t>(std::min<std::int64_t>(size, 65536)), fill);
    for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
}

inline void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string infoPlist(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" +
           identifier + "</string></dict></plist>\n";
}

// Waits for `condition`, then lets the views follow what made it hold.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    if (!QTest::qWaitFor(condition, timeoutMs)) return false;
    settleViews();
    return true;
}

// A scan function that holds the scan of one folder at a gate: it reports `early`, waits for
// release(), reports `late`, then scans for real. Other folders scan at once.
class GatedScan {
public:
    explicit GatedScan(std::string gatedPath) : gatedPath_(std::move(gatedPath)) {}
    ~GatedScan() {
        release();
        waitUntilFinished();
    }

    AppServices::ScanFunction function() {
        return [this](const Url& url, const DiskScanner::ProgressHandler& progress, std::stop_token stop) {
            DiskScanner scanner(AppState::scanNodeLimit, AppState::scanIssueLimit);
            if (url.path != gatedPath_) return scanner.scan(url, progress, stop);
            {
                std::unique_lock lock(mutex_);
                ++entered_;
            }
            progress(early);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return released_; });
            }
            progress(late);
            auto snapshot = scanner.scan(url, {}, {});
            std::unique_lock lock(mutex_);
            ++finished_;
            changed_.notify_all();
            return snapshot;
        };
    }
    bool hasEntered() {
        std::unique_lock lock(mutex_);
        return entered_ > 0;
    }
    void release() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits for every gated scan that started to return.
    void waitUntilFinished() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ == entered_; });
    }

    ScanProgress early{1, 1, 1, "early"};
    ScanProgress late{2, 2, 2, "late"};

private:
    std::string gatedPath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int entered_ = 0;
    int finished_ = 0;
};

// The services of a state under test: fakes everywhere, the given home, the real scanner unless
// a scan function is given, and no application folders.
struct TestServices {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeFolderPanel> folderPanel = std::make_shared<FakeFolderPanel>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeAppLocation> appLocation = std::make_shared<FakeAppLocation>();
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<TrashMover> mover = std::make_shared<RefusingTrashMover>();

    AppServices make(const std::string& home, AppServices::ScanFunction scan = {}) const {
        return AppServices{
            .desktop = desktop,
            .folderPanel = folderPanel,
            .pasteboard = pasteboard,
            .appLocation = appLocation,
            .runningApplications = running,
            .trashMover = mover,
            .homeDirectory = home,
            .scan = std::move(scan),
            .applicationRoots = std::vector<Url>{},
        };
    }
};

// Waits until the state has no scan and no search in flight.
inline bool settle(const AppState& state) {
    return waitFor([&] { return !state.isScanning() && !state.isSearching(); });
}

// A fixture with a fresh temporary home and fake services; scannedState(folder) gives a state that
// has scanned `folder` and settled.
class ScannedStateTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<FixtureTree>(); }

    std::unique_ptr<AppState> scannedState(const fs::path& folder) {
        auto state = std::make_unique<AppState>(services.make(home->root()));
        state->startScan(Url::file(folder.string(), true), false);
        EXPECT_TRUE(settle(*state));
        return state;
    }

    TestServices services;
    std::unique_ptr<FixtureTree> home;
};

}  // namespace appstatetest
}  // namespace morvo
