#pragma once
// The one set of test fakes: a fake of every desktop service the state objects take (desktop,
// folder panel, pasteboard, application location, running applications), Trash movers that move
// into a folder of the test or refuse, a Trash service whose calls can be held at a gate, and waits
// on the event loop and the task pools. Files are made in a FixtureTree, the throw-away folder the
// core's tests use too.

#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/FolderPanel.h"
#include "Morvo/Platform/Pasteboard.h"
#include "Morvo/Platform/RunningApplications.h"
#include "Morvo/Platform/TaskRunner.h"
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/TrashService.h"
#include "Support/FixtureTree.h"
#include "Support/SettleViews.h"

#include <QDeadlineTimer>
#include <QTest>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::testing {

// Runs the event loop until `condition` holds or `timeoutMs` pass, then once more so that the
// views follow what made it hold; true when it held. (QTRY_* report their failures to QTest,
// which a GoogleTest run never sees.)
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    settleViews();
    return true;
}

// Waits (at most `timeoutMs` per pool) until no background task of the state objects runs. A
// state only asks its task to stop, so a fixture that the task's work reads (a fake scan, a gate)
// must wait for it before it goes. True when both pools are idle.
inline bool waitForBackgroundTasks(int timeoutMs = 5000) {
    return taskPool(TaskPriority::utility).waitForDone(timeoutMs) &&
           taskPool(TaskPriority::userInitiated).waitForDone(timeoutMs);
}

class FakeRunningApplications : public RunningApplications {
public:
    std::vector<RunningApplication> runningApplications() const override { return apps_; }
    // Replaces the list and announces the change, as a launch or quit would.
    void set(std::vector<RunningApplication> apps);
    static RunningApplication app(std::optional<std::string> identifier, std::optional<std::string> bundlePath = {});

private:
    std::vector<RunningApplication> apps_;
};

// Moves items into `trashFolder` (made on the first move) by rename, never over a taken name;
// fails for paths given to failFor().
class FolderMover : public TrashMover {
public:
    explicit FolderMover(std::string trashFolder) : trashFolder_(std::move(trashFolder)) {}
    std::optional<Url> trashItem(const Url& item, const TrashItemIdentity& expected) override;
    void failFor(const std::string& path) { failing_.insert(path); }
    std::vector<std::string> movedPaths() const;

    // When set, each move waits until release() (the test can stop a run mid-way).
    void holdMoves() { hold_ = true; }
    void release();
    // Blocks until a move waits at the gate.
    bool waitUntilHeld(int timeoutMs = 5000);

private:
    std::string trashFolder_;
    std::set<std::string> failing_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool released_ = false;
    bool waiting_ = false;
    std::vector<std::string> moved_;
};

// The mover of tests that move nothing: never touches the user's Trash.
class RefusingTrashMover : public TrashMover {
public:
    std::optional<Url> trashItem(const Url& item, const TrashItemIdentity&) override;
};

// A Trash service whose prepare can be held until the test opens the gate.
class GatedTrashService : public TrashService {
public:
    using TrashService::TrashService;
    TrashPreview prepare(const std::vector<Url>& urls, const std::vector<Url>& protectedURLs,
                         std::stop_token stop) override;
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void open();
    int prepareCalls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::set<std::string> lastConfirmed() const {
        std::lock_guard lock(mutex_);
        return confirmed_;
    }
    std::map<std::string, std::string> lastDependencies() const {
        std::lock_guard lock(mutex_);
        return dependencies_;
    }
    std::vector<Url> lastProtected() const {
        std::lock_guard lock(mutex_);
        return protected_;
    }
    TrashReport moveToTrash(const TrashPreview& preview, const std::set<std::string>& confirmedIDs,
                            const std::vector<Url>& protectedURLs,
                            const std::map<std::string, std::string>& dependencies, std::stop_token stop) override;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int calls_ = 0;
    std::set<std::string> confirmed_;
    std::map<std::string, std::string> dependencies_;
    std::vector<Url> protected_;
};

// Records what it is asked and answers at once; `available` false plays a desktop with no file
// manager or handler.
class FakeDesktop : public Desktop {
public:
    void reveal(const std::vector<Url>& urls, Answer answer) override {
        revealed.push_back(urls);
        if (answer) answer(available);
    }
    void open(const Url& url, Answer answer) override {
        opened.push_back(url);
        if (answer) answer(available);
    }
    void revealInTrash(const Url& item, Answer answer) override {
        revealedInTrash.push_back(item);
        if (answer) answer(available);
    }
    bool available = true;
    std::vector<std::vector<Url>> revealed;
    std::vector<Url> opened;
    std::vector<Url> revealedInTrash;
};

// This application's bundle at a fixed place, with no version.
class FakeAppLocation : public AppLocation {
public:
    FakeAppLocation() : FakeAppLocation(Url::file("/opt/morvo-test/Morvo.app", true)) {}
    explicit FakeAppLocation(Url bundle) : bundle_(std::move(bundle)) {}
    Url bundleURL() const override { return bundle_; }
    std::optional<std::string> shortVersion() const override { return std::nullopt; }
    std::optional<std::string> buildVersion() const override { return std::nullopt; }

private:
    Url bundle_;
};

// Keeps every request; the test answers the last one with finish(), or through `pending`.
class FakeFolderPanel : public FolderPanel {
public:
    void begin(const FolderPanelOptions& options, std::function<void(std::optional<Url>)> completion) override {
        shown.push_back(options);
        pending = std::move(completion);
    }
    // Ends the panel as the user would: with a folder, or cancelled.
    void finish(std::optional<Url> chosen) {
        auto done = std::move(pending);
        pending = nullptr;
        if (done) done(std::move(chosen));
    }
    std::vector<FolderPanelOptions> shown;
    std::function<void(std::optional<Url>)> pending;
};

class FakePasteboard : public Pasteboard {
public:
    void clearContents() override { operations.push_back("clear"); }
    void setString(const std::string& text) override { operations.push_back("set:" + text); }
    std::vector<std::string> operations;
};

// A gate a fake scan can wait at.
class Gate {
public:
    void open();
    // Waits until open() or the stop token fires; true when opened.
    bool wait(std::stop_token stop);

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

// The gate of a fake scan that a test can close: hold() puts a closed gate in place, release()
// opens it, and a scan that took the held gate at its start waits for it in pass().
class HoldableGate {
public:
    void hold();
    void release();
    // Waits at the gate held now, if any; false when `stop` fires first.
    bool pass(std::stop_token stop);

private:
    std::mutex mutex_;
    std::shared_ptr<Gate> held_;
};

}  // namespace morvo::testing
