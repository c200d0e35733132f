#pragma once
// Real InventoryState and CleanupState objects for the tests of the Applications and Leftovers
// screens: the inventory scan returns a result built in code (held at a gate on request), the
// cleanup's Trash service can be held too, and the desktop services only record.

#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Support/Fakes.h"

#include <QTest>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvo::testing {

inline constexpr const char* inventoryHome = "/Users/ann";

inline AppRelatedFile sampleRelatedFile(const std::string& identifier, AppRelatedKind kind, const std::string& folder,
                                        std::string caution = "") {
    return AppRelatedFile(Url::file(std::string(inventoryHome) + "/Library/" + folder + "/" + identifier, true), kind,
                          std::string(title(kind)), "Kept by " + identifier + ".", std::move(caution), identifier);
}

inline InstalledApp sampleApp(std::string name, std::string identifier, std::string bundlePath,
                              std::vector<AppRelatedFile> files = {}) {
    return InstalledApp{std::move(name), std::move(identifier), Url::file(bundlePath, true), std::move(files)};
}

// The inventory samples of the screens' and the candidates' tests. An installed app's file is
// "Kept by" its identifier, a leftover "Named after" it.

// Editor with three related items, Viewer with none, two copies of Notes, and an identifier-less
// Tool; in name order.
inline AppInventoryResult sampleAppsResult() {
    AppInventoryResult result;
    result.apps = {
        sampleApp(
            "Editor", "com.example.editor", "/Applications/Editor.app",
            {sampleRelatedFile("com.example.editor", AppRelatedKind::caches, "Caches"),
             sampleRelatedFile("com.example.editor", AppRelatedKind::containers, "Containers", "May hold documents."),
             sampleRelatedFile("com.example.editor", AppRelatedKind::savedState, "Saved Application State")}),
        sampleApp("Notes", "com.example.notes", "/Applications/Notes.app",
                  {sampleRelatedFile("com.example.notes", AppRelatedKind::caches, "Caches")}),
        sampleApp("Notes", "com.example.notes", "/Users/ann/Applications/Notes.app"),
        sampleApp("Tool", "", "/Applications/Tool.app"),
        sampleApp("Viewer", "com.example.viewer", "/Applications/Viewer.app"),
    };
    return result;
}

inline AppRelatedFile sampleLeftoverFile(const std::string& identifier, AppRelatedKind kind, const std::string& folder,
                                         std::string caution = "") {
    return AppRelatedFile(Url::file(std::string(inventoryHome) + "/Library/" + folder + "/" + identifier, true), kind,
                          std::string(title(kind)), "Named after " + identifier + ".", std::move(caution), identifier);
}

// Two groups: "com.gone.alpha" (two items, a caution) and "com.gone.beta" (one item, no caution).
inline AppInventoryResult sampleLeftoversResult() {
    AppInventoryResult result;
    result.leftovers = {
        LeftoverGroup{
            "com.gone.alpha",
            "Alpha",
            {sampleLeftoverFile("com.gone.alpha", AppRelatedKind::caches, "Caches"),
             sampleLeftoverFile("com.gone.alpha", AppRelatedKind::preferences, "Preferences", "Holds settings.")},
            "Check before removing."},
        LeftoverGroup{"com.gone.beta", "Beta", {sampleLeftoverFile("com.gone.beta", AppRelatedKind::logs, "Logs")}, ""},
    };
    return result;
}

struct InventoryScreen {
    explicit InventoryScreen(AppInventoryResult first) : next(std::move(first)) {}

    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::mutex mutex;
    AppInventoryResult next;
    HoldableGate gate;
    std::shared_ptr<GatedTrashService> service =
        std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(inventoryHome, true)),
                                            std::make_shared<FolderMover>("/nonexistent-trash"));
    InventoryState state{InventoryStateServices{running, inventoryHome,
                                                std::vector<Url>{Url::file("/Applications", true)},
                                                Url::file("/Users/ann/Library", true),
                                                [this](const std::vector<Url>&, const Url&, std::stop_token stop) {
                                                    AppInventoryResult out;
                                                    {
                                                        std::lock_guard lock(mutex);
                                                        out = next;
                                                    }
                                                    if (!gate.pass(stop)) throw CancellationError();
                                                    return out;
                                                },
                                                std::make_shared<FakeFolderPanel>()}};
    CleanupState cleanup{service,
                         CleanupStateServices{running, inventoryHome, std::make_shared<FakeDesktop>(),
                                              std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};

    ~InventoryScreen() {
        release();
        service->open();
        // Let the held work finish before the state objects go away.
        (void)QTest::qWaitFor([&] { return !cleanup.isPreparing() && !state.isLoading(); }, 5000);
        (void)waitForBackgroundTasks();
    }
    void hold() { gate.hold(); }
    void release() { gate.release(); }
    // Loads (the given result from now on, else the current one) and waits for the load to end.
    bool load(std::optional<AppInventoryResult> result = std::nullopt) {
        if (result) {
            std::lock_guard lock(mutex);
            next = *result;
        }
        state.load();
        return waitUntil([&] { return !state.isLoading(); });
    }
};

}  // namespace morvo::testing
