#include "Morvo/Shell/SectionHost.h"

#include "Morvo/Applications/ApplicationsWorkspaceView.h"
#include "Morvo/Applications/LeftoversWorkspaceView.h"
#include "Morvo/Cleanup/CacheWorkspaceView.h"
#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Cleanup/CleanupWorkspaceView.h"
#include "Morvo/Shell/SidebarView.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Storage/LargeFilesView.h"
#include "Morvo/Storage/OverviewView.h"

#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace morvo {

std::function<void()> findFilesAction(AppState& state) {
    return [&state] { state.showFiles(std::nullopt); };
}

std::function<void()> findApplicationsAction(AppState& state) {
    return [&state] {
        state.setSection(AppSection::applications);
        state.setCategory(std::nullopt);
    };
}

SectionView* makeWorkspace(AppSection section, AppState& state, QWidget* parent) {
    switch (section) {
    case AppSection::overview:
        return new OverviewView(state, parent);
    case AppSection::largeFiles:
        return new LargeFilesView(state, /*searchFocused*/ false, parent);
    case AppSection::cleanup:
        return new CleanupWorkspaceView(state.cleanup(), findFilesAction(state), findApplicationsAction(state), parent);
    case AppSection::caches:
        return new CacheWorkspaceView(state.cacheDiscovery(), state.cleanup(), parent);
    case AppSection::applications:
        return new ApplicationsWorkspaceView(state.inventory(), state.cleanup(), parent);
    case AppSection::leftovers:
        return new LeftoversWorkspaceView(state.inventory(), state.cleanup(), parent);
    }
    return new OverviewView(state, parent);
}

QWidget* makeReviewSheetContent(CleanupState& cleanup, QWidget* parent) {
    return new CleanupReviewSheet(cleanup, /*showsConfirmation*/ false, parent);
}

SectionHost::SectionHost(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    showSection(state_.section());
}

QWidget* SectionHost::workspace(AppSection section) const {
    const auto found = views_.find(section);
    return found == views_.end() ? nullptr : found->second;
}

void SectionHost::showSection(AppSection section, const std::function<void()>& betweenViews, bool takeFocus) {
    if (current_ && section == section_) {
        if (betweenViews) betweenViews();
        return;
    }
    section_ = section;
    // A focus inside the view that goes rests on the new section's view, as a section command
    // leaves it, not on whatever control comes next in the Tab order (a destructive one, say).
    const bool focused = takeFocus || (current_ && current_->isAncestorOf(window()->focusWidget()));
    if (focused) setFocus(Qt::OtherFocusReason);
    // The views form a stack of which only the shown one is in the layout: the others keep no
    // say in the window's sizes, and the layout keeps its measures of the shown one between passes.
    if (current_) {
        current_->hide();
        layout_->removeWidget(current_);
    }
    // What changes the host's size meanwhile lays out no view: the one that went is hidden, and
    // the next is laid out once, as it is shown.
    if (betweenViews) betweenViews();
    SectionView*& view = views_[section];
    const bool again = !shown_.insert(section).second;
    if (!view) view = makeWorkspace(section, state_, this);
    current_ = view;
    layout_->addWidget(view);
    // Showing the view runs what it put off while hidden; then it is put back at rest.
    view->show();
    if (again) view->reset();
    if (focused) current_->setFocus(Qt::OtherFocusReason);
}

// Making a view (its widgets, their polish, their layout) is a good part of what showing a section the first time
// costs: done ahead, while nothing else waits, the first click on a section only refreshes and paints.
void SectionHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (preparing_) return;
    preparing_ = true;
    QTimer::singleShot(0, this, &SectionHost::prepareNextView);
}

void SectionHost::prepareNextView() {
    for (AppSection section : allAppSections) {
        SectionView*& view = views_[section];
        if (view) continue;
        view = makeWorkspace(section, state_, this);
        view->hide();
        view->ensurePolished();
        // Laid out at the size it will be shown at, its texts are measured now rather than at the click.
        view->setGeometry(QRect(QPoint(), shownSize_ ? shownSize_(section) : size()));
        if (QLayout* layout = view->layout()) layout->activate();
        QTimer::singleShot(0, this, &SectionHost::prepareNextView);
        return;
    }
}

}  // namespace morvo
