#pragma once
// How the root window hosts the workspace of each section and the review sheet's content.
// Each section's view is made by one entry of the factory in SectionHost.cpp, the first time its
// section is shown or, once the window is up, ahead of it while the window is idle, one view per
// turn of the event loop; it then lives as long as the window, hidden while another is shown. A section
// shown again looks as a newly made view would: its scroll areas at the top and what the view
// keeps of its own (a hover, an open disclosure, the keyboard's place in a map) back at rest;
// what lives in the state objects (search texts, filters, selections) stays as it is.

#include "Morvo/State/AppModels.h"
#include "Morvo/Widgets/SectionView.h"

#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <utility>

class QVBoxLayout;

namespace morvo {

class AppState;
class CleanupState;

// The workspace view of `section`, given what the section's view is built with.
SectionView* makeWorkspace(AppSection section, AppState& state, QWidget* parent);
// The content of the review sheet for the current review of `cleanup`.
QWidget* makeReviewSheetContent(CleanupState& cleanup, QWidget* parent);

// The actions the cleanup workspace is given.
std::function<void()> findFilesAction(AppState& state);         // showFiles with no category
std::function<void()> findApplicationsAction(AppState& state);  // Applications, category none

class SectionHost : public QWidget {
    Q_OBJECT

public:
    explicit SectionHost(AppState& state, QWidget* parent = nullptr);
    QWidget* currentWorkspace() const { return current_; }
    AppSection currentSection() const { return section_; }
    // The view of `section` if it was made, else null.
    QWidget* workspace(AppSection section) const;
    // Shows the view of `section`, made the first time. The window calls it as the section changes.
    // `betweenViews` runs once the view that goes is hidden and before the next is shown (or at
    // once if the section is the shown one). The next view takes the focus if the one that goes
    // had it, or if `takeFocus` says so.
    void showSection(AppSection section, const std::function<void()>& betweenViews = {}, bool takeFocus = false);

    // The size the view of a section will be shown at, when it differs from the host's size now
    // (the window's other columns come and go with the sections); the host's own size if unset.
    void setShownSize(std::function<QSize(AppSection)> shownSize) { shownSize_ = std::move(shownSize); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Makes the next view not made yet, hidden, polished and laid out at the size of the shown one,
    // then asks for the one after it.
    void prepareNextView();
    AppState& state_;
    QVBoxLayout* layout_;
    std::map<AppSection, SectionView*> views_;
    std::set<AppSection> shown_;
    std::function<QSize(AppSection)> shownSize_;
    bool preparing_ = false;
    QWidget* current_ = nullptr;
    AppSection section_ = AppSection::overview;
};

}  // namespace morvo
