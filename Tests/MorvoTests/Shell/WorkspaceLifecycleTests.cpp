// Section views live as long as the window: a section shown, changed, left and shown again looks
// as a newly made view of the same state does (lists and pages at their start, disclosures closed,
// no tile of the map hovered or on the keyboard), while what the state objects hold stays; and a
// view that is not shown puts off its refreshes until it is shown again.
#include "Morvo/Applications/ApplicationsWorkspaceView.h"
#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/Applications/LeftoversWorkspaceView.h"
#include "Morvo/Cleanup/CacheWorkspaceView.h"
#include "Morvo/Cleanup/CleanupWorkspaceView.h"
#include "Morvo/Kit/WhileShown.h"
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/InspectorView.h"
#include "Morvo/Shell/SectionHost.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Storage/LargeFilesView.h"
#include "Morvo/Storage/OverviewView.h"
#include "Morvo/Storage/StorageMapView.h"
#include "Support/CleanupWorkspaceParts.h"
#include "Support/WindowFixture.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

using namespace morvo;
using morvo::testing::cleanupPage;
using namespace morvo::shelltest;

namespace {

// The disclosures of the scan notes a section has, whether shown or not.
std::vector<QAbstractButton*> disclosures(QWidget* view) {
    std::vector<QAbstractButton*> out;
    if (auto* caches = qobject_cast<CacheWorkspaceView*>(view))
        out.push_back(caches->findChild<QAbstractButton*>(QStringLiteral("cache-scan-notes-toggle")));
    if (auto* inventory = qobject_cast<InventoryWorkspace*>(view)) out.push_back(inventory->notice()->notesToggle());
    return out;
}

std::vector<QAbstractScrollArea*> shownScrollAreas(QWidget* view) {
    std::vector<QAbstractScrollArea*> out;
    for (auto* area : view->findChildren<QAbstractScrollArea*>())
        if (area->isVisibleTo(view)) out.push_back(area);
    return out;
}

// What a user can change in a view without changing the state: every list and page scrolled to
// its end, every disclosure opened, a tile of the map hovered and on the keyboard.
void disturb(QWidget* view) {
    for (auto* toggle : disclosures(view)) toggle->setChecked(true);
    QCoreApplication::processEvents();
    for (auto* area : shownScrollAreas(view))
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) bar->setValue(bar->maximum());
    if (auto* overview = qobject_cast<OverviewView*>(view)) {
        StorageMapView* map = overview->findChild<StorageMapView*>();
        map->setReduceMotion(true);
        map->setFocus(Qt::TabFocusReason);
        if (!map->tiles().empty()) QTest::mouseMove(map, map->tileRect(0).center());
    }
}

struct Look {
    std::vector<int> scrollOffsets;  // of each list or page shown, in order
    std::vector<bool> disclosuresOpen;
    std::optional<std::size_t> mapKeyboardTile;
    std::vector<double> mapHover;
};

Look lookOf(QWidget* view) {
    Look look;
    for (auto* area : shownScrollAreas(view))
        look.scrollOffsets.push_back(area->verticalScrollBar()->value() + area->horizontalScrollBar()->value());
    for (auto* toggle : disclosures(view)) look.disclosuresOpen.push_back(toggle->isChecked());
    if (auto* overview = qobject_cast<OverviewView*>(view)) {
        StorageMapView* map = overview->findChild<StorageMapView*>();
        look.mapKeyboardTile = map->focusedTileIndex();
        for (std::size_t t = 0; t < map->tiles().size(); ++t) look.mapHover.push_back(map->hoverProgress(t));
    }
    return look;
}

// Counts the events of one type `watched` receives while it lives.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type, int& count) : watched_(watched), type_(type), count_(count) {
        watched_->installEventFilter(this);
    }
    ~EventCounter() override { watched_->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && event->type() == type_) ++count_;
        return false;
    }

private:
    QObject* watched_;
    QEvent::Type type_;
    int& count_;
};

class WorkspaceLifecycle : public WindowFixture {};

TEST_F(WorkspaceLifecycle, ASectionShownAgainLooksAsANewlyMadeView) {
    ASSERT_NO_FATAL_FAILURE(start());
    AppState& state = app->state();
    // Small enough that each section's lists and pages scroll.
    app->mainWindow()->resize(app->mainWindow()->minimumSize());
    SectionHost* host = app->contentView()->sectionHost();
    bool disturbedSomething = false;

    for (AppSection section : allAppSections) {
        SCOPED_TRACE(std::string(rawValue(section)));
        ASSERT_NO_FATAL_FAILURE(show(section));
        QWidget* view = host->currentWorkspace();
        const Look before = lookOf(view);
        disturb(view);
        settleViews(40);
        disturbedSomething = disturbedSomething || lookOf(view).scrollOffsets != before.scrollOffsets;
        ASSERT_NO_FATAL_FAILURE(show(section == AppSection::overview ? AppSection::cleanup : AppSection::overview));
        ASSERT_NO_FATAL_FAILURE(show(section));
        ASSERT_EQ(host->currentWorkspace(), view) << "the view lives on";

        // A view made now of the same state, in the same place and size.
        std::unique_ptr<QWidget> fresh(makeWorkspace(section, state, host));
        fresh->setGeometry(view->geometry());
        fresh->show();
        settleViews(40);
        const Look again = lookOf(view), made = lookOf(fresh.get());
        EXPECT_EQ(again.scrollOffsets, made.scrollOffsets);
        EXPECT_TRUE(std::all_of(made.scrollOffsets.begin(), made.scrollOffsets.end(), [](int v) { return v == 0; }));
        EXPECT_EQ(again.disclosuresOpen, made.disclosuresOpen);
        EXPECT_EQ(again.mapKeyboardTile, made.mapKeyboardTile);
        EXPECT_EQ(again.mapHover, made.mapHover);
        fresh.reset();
        settleViews(40);
    }
    EXPECT_TRUE(disturbedSomething) << "some section had something to scroll";
}

// Once the window is idle every section's view is made, hidden, and the one shown when its section
// is chosen: the first click on a section makes nothing.
TEST_F(WorkspaceLifecycle, EveryViewIsMadeAheadAndWaitsHidden) {
    ASSERT_NO_FATAL_FAILURE(start());
    SectionHost* host = app->contentView()->sectionHost();
    std::map<AppSection, QWidget*> made;
    for (AppSection section : allAppSections) {
        SCOPED_TRACE(std::string(rawValue(section)));
        made[section] = host->workspace(section);
        ASSERT_TRUE(made[section]);
        EXPECT_EQ(made[section]->isVisible(), section == host->currentSection());
    }
    for (AppSection section : allAppSections) {
        ASSERT_NO_FATAL_FAILURE(show(section));
        EXPECT_EQ(host->currentWorkspace(), made[section]) << rawValue(section);
    }
}

// The inspector comes with Overview and Large files and goes with the rest: the view that goes
// keeps the size it was shown at (nothing of it is laid out again for a width it is not shown
// at), and the view that comes is laid out at its own.
TEST_F(WorkspaceLifecycle, AViewThatGoesIsNotLaidOutAgainWhenTheInspectorComesOrGoes) {
    ASSERT_NO_FATAL_FAILURE(start());
    SectionHost* host = app->contentView()->sectionHost();
    const AppSection steps[] = {AppSection::leftovers, AppSection::overview, AppSection::cleanup,
                                AppSection::largeFiles, AppSection::caches};
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        SCOPED_TRACE(std::string(rawValue(steps[i])) + " to " + std::string(rawValue(steps[i + 1])));
        ASSERT_NO_FATAL_FAILURE(show(steps[i]));
        QWidget* going = host->currentWorkspace();
        const QSize shownAt = going->size();
        int resizes = 0;
        EventCounter counter(going, QEvent::Resize, resizes);
        ASSERT_NO_FATAL_FAILURE(show(steps[i + 1]));
        EXPECT_EQ(resizes, 0);
        EXPECT_EQ(going->size(), shownAt);
        EXPECT_EQ(host->currentWorkspace()->size(), host->size());
    }
}

// A focus in the inspector, which goes with the section, rests on the section's view that comes.
TEST_F(WorkspaceLifecycle, AFocusInTheInspectorThatGoesRestsOnTheSectionThatComes) {
    ASSERT_NO_FATAL_FAILURE(start());
    ContentView* content = app->contentView();
    ASSERT_NO_FATAL_FAILURE(show(AppSection::overview));
    QWidget* control = nullptr;
    for (auto* child : content->inspector()->findChildren<QWidget*>())
        if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            control = child;
            break;
        }
    ASSERT_TRUE(control) << "the inspector has a control to focus";
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(app->mainWindow()->focusWidget(), control);
    ASSERT_NO_FATAL_FAILURE(show(AppSection::cleanup));
    EXPECT_FALSE(content->inspector()->isVisible());
    EXPECT_EQ(app->mainWindow()->focusWidget(), content->sectionHost()->currentWorkspace());
}

// What lives in the state objects is the same when the user comes back: the search text of
// Large files, its selection and the map's folder.
TEST_F(WorkspaceLifecycle, WhatTheStateHoldsStaysAcrossVisits) {
    ASSERT_NO_FATAL_FAILURE(start());
    AppState& state = app->state();
    SectionHost* host = app->contentView()->sectionHost();
    ASSERT_NO_FATAL_FAILURE(show(AppSection::largeFiles));
    auto* files = qobject_cast<LargeFilesView*>(host->currentWorkspace());
    ASSERT_TRUE(files);
    auto* search = files->findChild<QLineEdit*>(QStringLiteral("file-search"));
    ASSERT_TRUE(search);
    QTest::keyClicks(search, "poster");
    ASSERT_TRUE(waitFor([&] { return !state.isSearching() && state.files().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(show(AppSection::caches));
    ASSERT_NO_FATAL_FAILURE(show(AppSection::largeFiles));
    EXPECT_EQ(host->currentWorkspace(), files);
    EXPECT_EQ(search->text(), QStringLiteral("poster"));
    EXPECT_EQ(files->findChild<QListView*>(QStringLiteral("files-list"))->model()->rowCount(), 1);
    EXPECT_FALSE(search->hasFocus());
}

// A section not shown does none of the work of a change; shown again, it shows the change.
TEST_F(WorkspaceLifecycle, HiddenSectionsCatchUpWhenShownAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    AppState& state = app->state();
    SectionHost* host = app->contentView()->sectionHost();
    ASSERT_NO_FATAL_FAILURE(show(AppSection::cleanup));
    auto* cleanup = qobject_cast<CleanupWorkspaceView*>(host->currentWorkspace());
    ASSERT_TRUE(cleanup);
    const QString shownBefore = cleanupPage(*cleanup).shownQueueCount();
    ASSERT_NO_FATAL_FAILURE(show(AppSection::overview));

    state.cleanup().add({Url::file((root() / "backup.zip").string()),
                         "backup.zip",
                         "Selected from your storage scan",
                         CleanupKinds::File{FileCategory::archives},
                         800000,
                         {}});
    settleViews(40);
    EXPECT_EQ(cleanupPage(*cleanup).shownQueueCount(), shownBefore) << "no refresh while hidden";
    ASSERT_NO_FATAL_FAILURE(show(AppSection::cleanup));
    std::unique_ptr<CleanupWorkspaceView> fresh(
        static_cast<CleanupWorkspaceView*>(makeWorkspace(AppSection::cleanup, state, nullptr)));
    EXPECT_NE(cleanupPage(*cleanup).shownQueueCount(), shownBefore);
    EXPECT_EQ(cleanupPage(*cleanup).shownQueueCount(), cleanupPage(*fresh).shownQueueCount());
    EXPECT_EQ(cleanupPage(*cleanup).shownKnownSize(), cleanupPage(*fresh).shownKnownSize());
}

// The refreshes a view puts off while hidden run once each, in the order they were made, when it
// is shown; a view never hidden (on its own, not yet shown) refreshes at once.
TEST(WhileShown, PutsOffRefreshesWhileHiddenAndRunsEachOnceWhenShown) {
    QWidget view;
    auto* whileShown = new WhileShown(&view);
    std::vector<char> ran;
    auto a = (*whileShown)([&] { ran.push_back('a'); });
    auto b = (*whileShown)([&] { ran.push_back('b'); });

    b();
    a();
    EXPECT_EQ(ran, (std::vector<char>{'b', 'a'})) << "not yet shown: at once";

    view.show();
    view.hide();
    ran.clear();
    b();
    a();
    b();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(whileShown->hasPending());
    view.show();
    EXPECT_EQ(ran, (std::vector<char>{'a', 'b'}));
    EXPECT_FALSE(whileShown->hasPending());

    ran.clear();
    a();
    EXPECT_EQ(ran, (std::vector<char>{'a'})) << "shown: at once";
}

}  // namespace
