/*
 * Wraps a borrowed CleanupWorkspaceView and looks each widget up through namedPart on every call,
 * so accessors read the live widget rather than a cached pointer. The text getters and isShowing
 * checks let a test assert what the page displays, and queueRow and resultRow reach one row of the
 * two RowLists by its id. The wrapper built by cleanupPage holds a reference and must not outlive
 * its view.
 */
#pragma once
// The cleanup page's parts, found as the window finds them: by the object names the page gives
// them.

#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Cleanup/CleanupWorkspaceView.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Widgets/RowList.h"
#include "Support/NamedPart.h"

#include <QLayout>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <string>

namespace morvo::testing {

struct CleanupWorkspaceParts {
    const CleanupWorkspaceView& view;

    template <class T = QWidget>
    T* part(const char* name) const {
        return namedPart<T>(view, name);
    }
    QString shownQueueCount() const { return part<TextLabel>("cleanup-queue-count")->text(); }
    QString shownKnownSize() const { return part<TextLabel>("cleanup-known-size")->text(); }
    QString shownResultSummary() const { return part<TextLabel>("cleanup-result-summary")->text(); }
    KitButton* clearQueueButton() const { return part<KitButton>("cleanup-clear-queue"); }
    KitButton* reviewButton() const { return part<KitButton>("cleanup-prepare-review"); }
    KitButton* cancelButton() const { return part<KitButton>("cleanup-cancel-operation"); }
    KitButton* findFilesButton() const { return part<KitButton>("cleanup-find-files"); }
    KitButton* findApplicationsButton() const { return part<KitButton>("cleanup-find-applications"); }
    // "Checking your selection…", "Moving selected items…"; empty when idle.
    QString busyText() const { return part<CleanupBusyRow>("cleanup-busy")->text(); }
    // The page counts as empty when the content stack's current widget is the "cleanup-empty"
    // part.
    bool isShowingEmptyState() const {
        return part<QStackedWidget>("cleanup-content")->currentWidget() == part("cleanup-empty");
    }
    // Queue and results may both show at once; each needs the stack off the empty page and its own
    // widget not hidden.
    bool isShowingQueue() const { return !isShowingEmptyState() && !part("cleanup-queue")->isHidden(); }
    bool isShowingResults() const { return !isShowingEmptyState() && !part("cleanup-results")->isHidden(); }
    // Null when hidden.
    CleanupMessage* statusLine() const {
        auto* line = part<CleanupMessage>("cleanup-status");
        return line->isHidden() ? nullptr : line;
    }
    // The cast does not check the type of the row found under id.
    CleanupQueueRow* queueRow(const std::string& id) const {
        return static_cast<CleanupQueueRow*>(part<RowList>("cleanup-queue-rows")->row(id));
    }
    CleanupResultRow* resultRow(const std::string& id) const {
        return static_cast<CleanupResultRow*>(part<RowList>("cleanup-result-rows")->row(id));
    }
    std::size_t queueRowCount() const { return part<RowList>("cleanup-queue-rows")->count(); }
    // The top padding above "Last review" (8 below a queue, 0 alone).
    int resultListTopPadding() const { return part("cleanup-results")->layout()->contentsMargins().top(); }
};

inline CleanupWorkspaceParts cleanupPage(const CleanupWorkspaceView& view) { return {view}; }

}  // namespace morvo::testing
