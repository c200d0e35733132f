#pragma once
// The Large files section: the search field, the size and sort pickers, the summary of what
// matched and the list of up to 500 results. The screen never searches, sorts or cuts anything:
// it assigns the search text and filters to AppState (which searches on a worker) and draws what
// AppState publishes. Only visible rows are painted (a list view over a small model).

#include "Morvo/State/StateChanges.h"
#include "Morvo/Widgets/SectionView.h"
#include "MorvoCore/DiskModels.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLayout;
class QLineEdit;
class QListView;
class QMenu;

namespace morvo {

class AppState;
class FileListModel;
class KitButton;
class SearchBar;
class TextLabel;

class LargeFilesView : public FollowingSectionView<StateChanges> {
    Q_OBJECT

public:
    // `searchFocused`: whether the search field starts with keyboard focus.
    explicit LargeFilesView(AppState& state, bool searchFocused = false, QWidget* parent = nullptr);

    // The parts are found by their object names: "files-title", "files-search-bar" (its field
    // "file-search" and "files-clear-search"), "files-size", "files-sort", "files-reset",
    // "files-count", "files-bytes", "files-cap-notice" (hidden while every match is listed),
    // "files-empty" (its "files-clear-filters") and "files-list".

    // The context menu of the row at `row`; the caller owns it. None for a row that does not exist.
    QMenu* makeRowMenu(int row, QWidget* parent = nullptr);

    // Values of the size options, in menu order.
    static const std::vector<std::int64_t>& sizeOptions();

private:
    // The page's regions from top to bottom, each made once by the constructor.
    QLayout* buildHeader();
    QWidget* buildSearchBar();
    QLayout* buildFilters();
    QLayout* buildSummary();
    QWidget* buildEmptyState();
    QWidget* buildList();

    void refresh(StateChanges what) override;
    void updateTitle();
    void updateQuery();
    void updateFilters();
    void updateSummary();
    void updateResults();
    void syncCurrentRow();

    AppState& state_;
    TextLabel* title_;
    SearchBar* searchBar_;
    QLineEdit* searchField_;
    KitButton* clearButton_;
    QWidget* busy_;
    QComboBox* sizePicker_;
    QComboBox* sortPicker_;
    KitButton* resetButton_;
    TextLabel* count_;
    TextLabel* bytes_;
    TextLabel* capNotice_;
    QWidget* emptyState_;
    KitButton* clearFilters_;
    QWidget* listArea_;
    QListView* list_;
    FileListModel* model_;
    bool syncingCurrent_ = false;
    std::weak_ptr<const DiskSnapshot> resultsSnapshot_;  // the scan the list's rows were made from
};

}  // namespace morvo
