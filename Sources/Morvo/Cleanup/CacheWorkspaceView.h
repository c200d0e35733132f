#pragma once
// The "Caches & logs" section: the cache, log and developer-cache locations the discovery scan
// found, three summary cards, search and area filter, one card per location, the progress, error
// and scan notes of the scan, and "Add N to queue". Every control is one call or assignment on
// CleanupDiscoveryState; the cleanup state is only read (busy flags, what is queued). The first
// time the view is shown with no discovery started, it starts one.

#include "Morvo/State/StateChanges.h"
#include "Morvo/Widgets/SectionView.h"
#include "MorvoCore/CleanupDiscovery.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QAbstractButton;
class QLayout;
class QLineEdit;
class QScrollArea;

namespace morvo {

class CacheEntryRow;
class CacheMetricCard;
class CacheNoteBox;
class SymbolView;
class CleanupDiscoveryState;
class CleanupState;
class KitButton;
class RowList;
class TextLabel;

class CacheWorkspaceView : public FollowingSectionView<StateChanges> {
    Q_OBJECT

public:
    CacheWorkspaceView(CleanupDiscoveryState& state, CleanupState& cleanup, QWidget* parent = nullptr);

    // Also folds the scan notes' disclosure, as on a newly made view.
    void reset() override;

    // The value of summary card `card` (0 measured size, 1 locations found, 2 your selection) and
    // the area segment `index` (All, App caches, Logs, Developer), for the window's layout checks.
    // Everything else is found by its object name: "cache-search", "cache-clear-search",
    // "cache-category", "cache-scan", "cache-cancel-scan", "cache-progress" (its text
    // "cache-progress-text"), "cache-note", "cache-scan-notes" (its "…-toggle" and "…-list"), the
    // cards "cache-card-measured-size", "…-locations-found" and "…-your-selection" (each with its
    // "cache-card-value" and "cache-card-subtitle"), "cache-list-header", "cache-list-count",
    // "cache-empty" (its "…-title" and "…-message"), "cache-clear-selection" and
    // "cache-add-to-queue".
    QString cardValue(int card) const;
    QAbstractButton* areaSegment(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Selected, unblocked entries not yet in the queue.
    std::int64_t pendingCount() const;
    bool isBusy() const;

    // The page's regions from top to bottom, each made once by the constructor.
    QLayout* buildHeader();
    QLayout* buildNotice();
    QLayout* buildSummaryCards();
    QLayout* buildFilters();
    QWidget* buildListHeader();
    QWidget* buildList();
    QWidget* buildEmptyState();
    QWidget* buildFooter();

    void updateHeader();
    void updateNotice();
    void updateCards();
    void updateFilters();
    void updateList();
    void updateFooter();
    void refresh(StateChanges what) override;

    CleanupDiscoveryState& state_;
    CleanupState& cleanup_;

    KitButton* scan_;
    QWidget* progressRow_;
    TextLabel* progressText_;
    KitButton* cancelScan_;
    CacheNoteBox* noteBox_;
    QWidget* scanNotes_;
    KitButton* scanNotesToggle_;
    QScrollArea* scanNotesList_;
    QWidget* scanNotesContent_;
    std::vector<std::string> shownWarnings_;
    // The search and area the list was last shown for: a new one opens at its first card.
    std::string shownQuery_;
    std::optional<CleanupArea> shownArea_;
    std::vector<TextLabel*> warningLabels_;
    CacheMetricCard* cards_[3];
    QLineEdit* search_;
    KitButton* clearSearch_;
    QWidget* picker_;
    std::vector<QAbstractButton*> segments_;
    QWidget* listHeader_;
    TextLabel* listCount_;
    QScrollArea* list_;
    RowList* rows_;
    // What the rows show, as of the last refresh.
    std::vector<CleanupDiscoveryEntry> shownEntries_;
    std::unordered_set<std::string> queued_;
    QWidget* empty_;
    SymbolView* emptySymbol_;
    TextLabel* emptyTitle_;
    TextLabel* emptyMessage_;
    KitButton* clearSelection_;
    KitButton* add_;
};

}  // namespace morvo
