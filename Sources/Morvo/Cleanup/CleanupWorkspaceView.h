#pragma once
// The Cleanup section: the queue that the other screens fill, how much is in it, the outcomes of
// the last move, and "Review for Trash". It moves nothing: every control is one call on the
// shared CleanupState, and the review itself happens in the review sheet.

#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/StateChanges.h"
#include "Morvo/Widgets/SectionView.h"

#include <QWidget>

#include <functional>
#include <string>

class QLayout;
class QScrollArea;
class QStackedWidget;

namespace morvo {

class CleanupBusyRow;
class CleanupMessage;
class CleanupQueueRow;
class CleanupResultRow;
class CleanupState;
class KitButton;
class RowList;
class TextLabel;

class CleanupWorkspaceView : public FollowingSectionView<StateChanges> {
    Q_OBJECT

public:
    CleanupWorkspaceView(CleanupState& state, std::function<void()> findFiles, std::function<void()> findApplications,
                         QWidget* parent = nullptr);

    // "0 items", "1 item", "1,250 items".
    static QString queueCountText(std::size_t count);
    // The file-style sum of the known sizes, or "—" when no queued item has one.
    static QString knownSizeText(const CleanupState& state);
    // "3 moved · 2 not moved"; only "3 moved" when everything moved.
    static QString resultSummary(const std::vector<CleanupOutcome>& results);

    // The parts are found by their object names: "cleanup-queue-count", "cleanup-known-size",
    // "cleanup-clear-queue", "cleanup-content" (the stack that shows "cleanup-empty" or the list),
    // "cleanup-find-files", "cleanup-find-applications", "cleanup-status" (the information line at
    // the top of the list), "cleanup-queue" (its RowList "cleanup-queue-rows"), "cleanup-results"
    // (its "cleanup-result-summary" and RowList "cleanup-result-rows"), "cleanup-busy" (the footer's
    // busy text, with "cleanup-cancel-operation") and "cleanup-prepare-review".

private:
    // The page's regions, each made once by the constructor.
    QLayout* buildHeader();
    QWidget* buildEmptyState();
    QWidget* buildList();
    QWidget* buildQueueSection();
    QWidget* buildResultSection();
    QWidget* buildFooter();

    void refresh(StateChanges what) override;
    void updateQueue();
    void updateResults();
    void updateBusy();
    void updateStatus();
    void updateContent();

    CleanupState& state_;
    std::function<void()> findFiles_;
    std::function<void()> findApplications_;

    TextLabel* queueCount_;
    TextLabel* knownSize_;
    KitButton* clearQueue_;
    QStackedWidget* content_;
    QWidget* emptyState_;
    KitButton* findFilesButton_;
    KitButton* findApplicationsButton_;
    QScrollArea* scroll_;
    CleanupMessage* status_;
    QWidget* queueSection_;
    RowList* queueRows_;
    QWidget* resultSection_;
    TextLabel* summary_;
    RowList* resultRows_;
    CleanupBusyRow* busyRow_;
    QWidget* idleRow_;
    KitButton* review_;
};

}  // namespace morvo
