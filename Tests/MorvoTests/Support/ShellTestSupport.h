#pragma once
// Fixtures for the shell's view tests: an AppState over fakes of every desktop service (the Trash
// mover included) and a temporary home, snapshots built in code, and widget lookups by
// identifier, label and tooltip.

#include "Morvo/Kit/ViewKit.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupModels.h"
#include "MorvoCore/DiskModels.h"
#include "Support/AppStateTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

namespace morvo::shelltest {

using namespace appstatetest;

// The fakes of TestServices (the mover moves nothing: a test that moves items gives a mover of
// its own), a temporary home, and scans that return a snapshot the test sets.
struct Fixture : TestServices {
    FixtureTree home;
    // What the next scans return; when unset the real scanner runs.
    std::shared_ptr<std::shared_ptr<const DiskSnapshot>> nextSnapshot =
        std::make_shared<std::shared_ptr<const DiskSnapshot>>();

    AppServices services() const {
        auto next = nextSnapshot;
        return make(home.root(),
                    [next](const Url& url, const DiskScanner::ProgressHandler& progress,
                           std::stop_token stop) -> std::shared_ptr<const DiskSnapshot> {
                        if (*next) return *next;
                        return DiskScanner(250000, 100).scan(url, progress, stop);
                    });
    }
};

// A snapshot of `root` with a folder "Projects" (one 4000-byte developer file) and a 1000-byte
// document at the top.
inline std::shared_ptr<const DiskSnapshot> makeSnapshot(const std::string& root, bool partial = false,
                                                        std::vector<ScanIssue> issues = {}) {
    NodeFacts dir;
    dir.isDirectory = true;
    DiskSnapshotBuilder builder(root, Url::file(root).lastPathComponent(), dir);
    auto projects = builder.add(0, "Projects", dir);
    NodeFacts code;
    code.logicalSize = code.allocatedSize = 4000;
    code.fileCount = 1;
    code.category = FileCategory::developer;
    builder.add(projects, "main.cpp", code);
    NodeFacts doc;
    doc.logicalSize = doc.allocatedSize = 1000;
    doc.fileCount = 1;
    doc.category = FileCategory::documents;
    builder.add(0, "notes.txt", doc);
    builder.accumulateTotals();
    const auto now = std::chrono::system_clock::now();
    return builder.finish(now - std::chrono::milliseconds(3200), now, std::move(issues), 2, 0, partial);
}

// A file `name` of 10 bytes, written now in the fixture's home, as a queued file.
inline CleanupCandidate fileCandidate(Fixture& fixture, const std::string& name) {
    writeFile(fixture.home.path(name), 10);
    CleanupCandidate c;
    c.url = Url::file(fixture.home.path(name));
    c.title = name;
    c.reason = "test";
    c.kind = CleanupKinds::File{};
    return c;
}

// Scans `snapshot` through the state and waits until it is published.
inline bool publish(AppState& state, Fixture& fixture, std::shared_ptr<const DiskSnapshot> snapshot) {
    *fixture.nextSnapshot = snapshot;
    state.startScan(Url::file(snapshot->rootID(), true), true);
    return waitFor([&] { return !state.isScanning() && state.snapshot() == snapshot; });
}

template <class T = QAbstractButton>
T* byIdentifier(QWidget* root, const QString& identifier) {
    settleViews();
    return root->findChild<T*>(identifier);
}

// The visible button whose accessible name or tooltip is `label`.
inline QAbstractButton* buttonLabelled(QWidget* root, const QString& label) {
    settleViews();
    for (auto* b : root->findChildren<QAbstractButton*>())
        if ((b->accessibleName() == label || b->toolTip() == label) && !b->isHidden()) return b;
    return nullptr;
}

// Whether a visible (not hidden) text label shows exactly `text` now, without letting the event
// loop turn (a background result that is ready would otherwise be applied first).
inline bool showsTextNow(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && !l->isHidden()) return true;
    for (auto* s : root->findChildren<SelectableText*>())
        if (s->text() == text && !s->isHidden()) return true;
    for (auto* e : root->findChildren<SectionEyebrow*>())
        if (e->text() == text && !e->isHidden()) return true;
    return false;
}

// The same, once the views have followed the latest changes.
inline bool showsText(QWidget* root, const QString& text) {
    settleViews();
    return showsTextNow(root, text);
}

// A rectangle as "WxH+X+Y", for failure messages.
inline std::string describe(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// Where `widget` stands on the screen.
inline QRect globalRect(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

}  // namespace morvo::shelltest
