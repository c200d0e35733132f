// The views follow the state's coalesced changes: one announcement per turn of the event loop,
// and after any kind of change a living window shows exactly what a window built afresh on the
// same state shows.
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/InspectorView.h"
#include "Morvo/Shell/SectionHost.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Morvo/Storage/FileRow.h"
#include "Morvo/Storage/OverviewView.h"
#include "Morvo/Widgets/SectionView.h"
#include "Support/ShellTestSupport.h"

#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace morvo;
using namespace morvo::shelltest;

namespace {

// The window once it stopped changing: layouts, and work that answers from a worker (the map's
// tiles), take a few turns of the event loop.
QImage shot(ContentView& view) {
    settleViews();
    QImage image = view.grab().toImage();
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        settleViews();
        QImage again = view.grab().toImage();
        if (again == image) break;
        image = std::move(again);
    }
    return image;
}

class ViewRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        state = std::make_unique<AppState>(fixture.services());
    }
    std::unique_ptr<ContentView> window() {
        auto view = std::make_unique<ContentView>(*state);
        view->resize(1340, 860);
        view->show();
        return view;
    }
    Fixture fixture;
    std::unique_ptr<AppState> state;
};

TEST(StateChangesTest, ChangesOfOneTurnAreSaidOnceWithTheirDomains) {
    Fixture fixture;
    AppState state(fixture.services());
    settleViews();
    QSignalSpy changed(&state, &AppState::changed);
    state.setSection(AppSection::largeFiles);
    state.setNotice(std::string("Moved"));
    state.setSheet(AppSheet::about);
    EXPECT_EQ(changed.count(), 0) << "said when the event loop turns, not at each assignment";
    settleViews();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<StateChanges>(), StateChange::navigation | StateChange::notice);

    // The same values again change nothing and say nothing.
    state.setSection(AppSection::largeFiles);
    state.setNotice(std::string("Moved"));
    settleViews();
    EXPECT_EQ(changed.count(), 1);

    // Each state object says its own domains.
    QSignalSpy queue(&state.cleanup(), &CleanupState::changed);
    QSignalSpy inventory(&state.inventory(), &InventoryState::changed);
    QSignalSpy discovery(&state.cacheDiscovery(), &CleanupDiscoveryState::changed);
    state.inventory().setQuery("x");
    state.cacheDiscovery().setQuery("y");
    settleViews();
    ASSERT_EQ(inventory.count(), 1);
    EXPECT_EQ(inventory.at(0).at(0).value<StateChanges>(), StateChanges(StateChange::inventory));
    ASSERT_EQ(discovery.count(), 1);
    EXPECT_EQ(discovery.at(0).at(0).value<StateChanges>(), StateChanges(StateChange::cacheDiscovery));
    EXPECT_EQ(queue.count(), 0);
}

TEST(StateChangesTest, AScanIsSaidInAFewAnnouncements) {
    Fixture fixture;
    AppState state(fixture.services());
    ASSERT_TRUE(waitFor([&] { return !state.isScanning(); }));
    settleViews();
    QSignalSpy changed(&state, &AppState::changed);
    ASSERT_TRUE(publish(state, fixture, makeSnapshot(fixture.home.root())));
    ASSERT_TRUE(waitFor([&] { return !state.isSearching(); }));
    settleViews();
    // Start, result, totals and search each arrive in a turn of their own; never one per value.
    EXPECT_GE(changed.count(), 1);
    EXPECT_LE(changed.count(), 6);
}

// A section's view that follows two state objects, and what each of its refreshes was told.
class FollowingProbe : public FollowingSectionView<StateChanges> {
public:
    FollowingProbe(const CleanupDiscoveryState& discovery, const CleanupState& cleanup) {
        follow(discovery);
        follow(cleanup);
    }
    std::vector<StateChanges> refreshes;

private:
    void refresh(StateChanges what) override { refreshes.push_back(what); }
};

// A turn in which both states a view follows change refreshes it once, told both domains, in
// whichever order the two were changed; a turn in which one changes refreshes it in that turn.
TEST_F(ViewRefreshTest, AViewFollowingTwoStatesRefreshesOncePerTurnWithBoth) {
    CleanupDiscoveryState& discovery = state->cacheDiscovery();
    CleanupState& cleanup = state->cleanup();
    FollowingProbe probe(discovery, cleanup);
    settleViews();
    probe.refreshes.clear();
    // Adding to the queue also drops a review of the queue as it was.
    const StateChanges added = StateChange::queue | StateChange::review;
    const std::vector<StateChanges> both{added | StateChange::cacheDiscovery};

    discovery.setQuery("a");
    cleanup.add(fileCandidate(fixture, "one.log"));
    settleViews();
    EXPECT_EQ(probe.refreshes, both);

    probe.refreshes.clear();
    cleanup.add(fileCandidate(fixture, "two.log"));
    discovery.setQuery("b");
    settleViews();
    EXPECT_EQ(probe.refreshes, both);

    probe.refreshes.clear();
    cleanup.add(fileCandidate(fixture, "three.log"));
    settleViews();
    EXPECT_EQ(probe.refreshes, std::vector<StateChanges>{added});
}

// After each kind of change the living window (sidebar, top bar, banner, section, inspector,
// footer) looks as a window made now on the same state looks.
TEST_F(ViewRefreshTest, AfterEveryKindOfChangeTheWindowShowsWhatAFreshOneShows) {
    auto living = window();
    settleViews();
    const auto snapshot = makeSnapshot(fixture.home.root(), /*partial*/ true);
    const std::string projects = fixture.home.root() + "/Projects";
    const std::string notes = fixture.home.root() + "/notes.txt";
    auto candidate = [&](const std::string& name) { return fileCandidate(fixture, name); };

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"scan", [&] { ASSERT_TRUE(publish(*state, fixture, snapshot)); }},
        {"search results", [&] { ASSERT_TRUE(waitFor([&] { return !state->isSearching(); })); }},
        {"selection", [&] { state->setSelectedID(notes); }},
        {"a folder after a file", [&] { state->setSelectedID(projects); }},
        {"map root", [&] { state->navigate(projects); }},
        {"a file after a folder", [&] { state->setSelectedID(notes); }},
        {"notice", [&] { state->setNotice(std::string("Scan cancelled. Your previous results are still here.")); }},
        {"queue", [&] { state->cleanup().add(candidate("queued.log")); }},
        {"same snapshot again", [&] { ASSERT_TRUE(publish(*state, fixture, snapshot)); }},
        {"large files", [&] { state->setSection(AppSection::largeFiles); }},
        {"filters",
         [&] {
             state->setQuery("notes");
             ASSERT_TRUE(waitFor([&] { return !state->isSearching() && state->files().size() == 1; }));
         }},
        {"category",
         [&] {
             state->showFiles(FileCategory::developer);
             ASSERT_TRUE(waitFor([&] { return !state->isSearching(); }));
         }},
        {"cleanup", [&] { state->setSection(AppSection::cleanup); }},
        {"queue again", [&] { state->cleanup().add(candidate("second.log")); }},
        {"applications",
         [&] {
             state->setSection(AppSection::applications);
             ASSERT_TRUE(waitFor([&] { return !state->inventory().isLoading(); }));
         }},
        {"leftovers", [&] { state->setSection(AppSection::leftovers); }},
        {"caches",
         [&] {
             state->setSection(AppSection::caches);
             ASSERT_TRUE(waitFor([&] { return !state->cacheDiscovery().isLoading(); }));
         }},
        {"notice gone", [&] { state->setNotice(std::nullopt); }},
        {"back to the overview", [&] { state->setSection(AppSection::overview); }},
        {"rescan", [&] { ASSERT_TRUE(publish(*state, fixture, makeSnapshot(fixture.home.root()))); }},
    };
    // Both windows are shot on the same state: what a change set going in the background (the
    // search a new scan runs after its pause, a load) has ended before either is.
    auto idle = [&] {
        return !state->isScanning() && !state->isSearching() && !state->inventory().isLoading() &&
               !state->cacheDiscovery().isLoading();
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(waitFor(idle));
        const QImage before = shot(*living);
        auto fresh = window();
        const QImage after = shot(*fresh);
        fresh.reset();
        EXPECT_TRUE(before == after) << "the living window differs from a fresh one after: " << name;
    }
}

// Publishing the same scan again keeps every widget of the window. (Only the overview's largest
// files go, as the scan clears them until its search has run again; a complete scan's window has
// no banner row, which the scanning row would replace.)
TEST_F(ViewRefreshTest, TheSameContentAgainKeepsTheWidgets) {
    auto living = window();
    const auto snapshot = makeSnapshot(fixture.home.root());
    ASSERT_TRUE(publish(*state, fixture, snapshot));
    ASSERT_TRUE(waitFor([&] { return !state->isSearching(); }));
    settleViews();
    auto* overview = qobject_cast<OverviewView*>(living->sectionHost()->currentWorkspace());
    ASSERT_NE(overview, nullptr);
    auto* firstFile = overview->findChild<FileRow*>();
    ASSERT_NE(firstFile, nullptr);
    QWidget* largestFiles = firstFile->parentWidget();
    std::vector<std::pair<QPointer<QWidget>, QString>> before;
    for (QWidget* widget : living->findChildren<QWidget*>())
        if (widget != largestFiles && !largestFiles->isAncestorOf(widget))
            before.emplace_back(widget, QString::fromLatin1(widget->metaObject()->className()));

    ASSERT_TRUE(publish(*state, fixture, snapshot));
    ASSERT_TRUE(waitFor([&] { return !state->isSearching(); }));
    settleViews();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [widget, name] : before) EXPECT_TRUE(widget) << name.toStdString() << " was made anew";
}

}  // namespace
