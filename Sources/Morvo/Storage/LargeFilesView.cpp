/*
 * Builds the Large files page once and then keeps it in step with AppState. Every user edit
 * (query, size, sort, reset, selection) goes to an AppState setter. refresh takes the changed
 * domains and rewrites only the affected widgets. FileListModel holds the state's shared vector of
 * results with each row's texts made once. FileRowDelegate paints those rows with FileRow::paint,
 * taking the highlight from AppState's selected id rather than from the view's selection.
 * syncCurrentRow keeps the list's keyboard row on that file, and syncingCurrent_ keeps that move
 * from being echoed back as a new selection.
 */
#include "Morvo/Storage/LargeFilesView.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Storage/FileRow.h"
#include "MorvoCore/DiskSearch.h"
#include "MorvoCore/Platform/Text.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace morvo {

namespace {

// The gap below each row: the delegate adds it to the row height and leaves it out of the painted
// rect.
constexpr int rowSpacing = 1;

// The sort picker's wording of each order; the order's raw value is a key, not a title.
QString sortTitle(FileSort sort) {
    switch (sort) {
    case FileSort::size:
        return QStringLiteral("Largest first");
    case FileSort::name:
        return QStringLiteral("Name");
    case FileSort::modified:
        return QStringLiteral("Recently modified");
    }
    // A value outside the switch gets an empty title.
    return {};
}

}  // namespace

// The listed files, each with its row texts worked out once per result.
class FileListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps the state's records themselves, not a copy of them.
    void reset(std::shared_ptr<const std::vector<DiskNode>> files, const DiskNode& root) {
        // A full reset makes the view drop every old index. The row texts are made here, once per
        // result, so painting a row never formats anything. `root` is what each location is made
        // relative to.
        beginResetModel();
        files_ = std::move(files);
        contents_.clear();
        contents_.reserve(files_->size());
        for (const DiskNode& node : *files_) contents_.push_back(FileRowContent::make(node, root));
        endResetModel();
    }
    // No bounds check: callers pass rows that came from valid indexes or that were checked against
    // rowCount.
    const DiskNode& node(int row) const { return (*files_)[static_cast<std::size_t>(row)]; }
    const std::shared_ptr<const std::vector<DiskNode>>& files() const { return files_; }
    const FileRowContent& content(int row) const { return contents_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : static_cast<int>(files_->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        // Painting does not go through data(); only the display and accessibility roles answer,
        // with "name, size".
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return content(index.row()).accessibleLabel();
        return {};
    }

private:
    // Starts as an empty vector so that rowCount and node work before the first reset.
    std::shared_ptr<const std::vector<DiskNode>> files_ = std::make_shared<const std::vector<DiskNode>>();
    std::vector<FileRowContent> contents_;
};

namespace {

// Paints each result as a FileRow, selected by AppState's selection rather than the view's.
class FileRowDelegate : public QStyledItemDelegate {
public:
    FileRowDelegate(const FileListModel& model, const AppState& state, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), state_(state) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Painting 1 point short of the slot leaves the gap between rows.
        const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -rowSpacing);
        // Selection is a comparison with AppState's selected id, because the list itself selects
        // nothing.
        const bool selected = state_.selectedID() == model_.node(index.row()).id;
        FileRow::paint(*painter, rect, model_.content(index.row()), selected, false);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The width is nominal; only the uniform height matters to the list.
        return QSize(200, FileRow::rowHeight(false) + rowSpacing);
    }

private:
    const FileListModel& model_;
    const AppState& state_;
};

// The rounded surface the list sits on: Theme::panel at half opacity.
class ListSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(QRectF(rect()), 12), Theme::panel(0.5));
    }
};

}  // namespace

// The search bar: the field and its companions on Theme::panel, outlined in the accent while the
// field has focus.
class SearchBar : public QWidget {
public:
    explicit SearchBar(QWidget* parent = nullptr) : QWidget(parent) {}
    void setFocused(bool focused) {
        if (focused == focused_) return;
        focused_ = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a point so the 1-point outline falls on whole pixels instead of blurring
        // across two.
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        painter.fillPath(shape, Theme::panel());
        painter.setPen(QPen(focused_ ? Theme::accent(0.45) : Theme::border(), 1));
        drawOutline(painter, shape);
    }

private:
    bool focused_ = false;
};

const std::vector<std::int64_t>& LargeFilesView::sizeOptions() {
    // Byte values in decimal units, in the same order as the size picker's labels; 0 means any
    // size.
    static const std::vector<std::int64_t> values = {0, 100000000, 1000000000, 5000000000};
    return values;
}

LargeFilesView::LargeFilesView(AppState& state, bool searchFocused, QWidget* parent)
    : FollowingSectionView(parent), state_(state) {
    // Every widget must exist before follow and refresh, because refresh writes to all of them.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(metrics::pageMargin, metrics::pageMargin, metrics::pageMargin, metrics::pageMargin);
    stack->setSpacing(19);
    stack->addLayout(buildHeader());
    stack->addWidget(buildSearchBar());
    stack->addLayout(buildFilters());
    stack->addLayout(buildSummary());
    // Results: the empty state or the list.
    stack->addWidget(buildEmptyState(), 1);
    stack->addWidget(buildList(), 1);

    follow(state_);

    // allStateChanges makes this first refresh fill in every part of the page.
    refresh(allStateChanges);
    if (searchFocused) searchField_->setFocus(Qt::OtherFocusReason);
}

// The title (the category's name, or "Find your space.") and the line under it.
QLayout* LargeFilesView::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(7);
    title_ = new TextLabel(QString(), metrics::pageTitleFont(), Theme::text);
    title_->setObjectName(QStringLiteral("files-title"));
    header->addWidget(title_);
    header->addWidget(new TextLabel(QStringLiteral("The files that make a difference, all in one place."),
                                    metrics::pageSubtitleFont(), Theme::secondary));
    return header;
}

// The search field with its clear button and the spinner of a running search.
QWidget* LargeFilesView::buildSearchBar() {
    searchBar_ = new SearchBar;
    searchBar_->setObjectName(QStringLiteral("files-search-bar"));
    auto* bar = new QHBoxLayout(searchBar_);
    bar->setContentsMargins(14, 14, 14, 14);
    bar->setSpacing(11);
    bar->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 14, Theme::accent));
    searchField_ = makeSearchField(QStringLiteral("file-search"), QStringLiteral("Search files"),
                                   QStringLiteral("Search file names or paths…"), 13);
    searchField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    FocusRing::setShape(searchField_, searchBar_, 10);
    // This listens to focus changes across the whole application, and the bar is outlined only
    // while the new focus is its field. Because the bar is the context object, the connection ends
    // when the bar is destroyed.
    connect(qApp, &QApplication::focusChanged, searchBar_,
            [bar = searchBar_, field = searchField_](QWidget*, QWidget* now) { bar->setFocused(now == field); });
    // textEdited fires only for the user's typing, not for setText in updateQuery, so bringing the
    // field up to date never writes the query back.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        state_.setQuery(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    });
    bar->addWidget(searchField_, 1);
    clearButton_ = new KitButton;
    clearButton_->setObjectName(QStringLiteral("files-clear-search"));
    clearButton_->addSymbol(QStringLiteral("xmark.circle.fill"), 13, Theme::muted);
    clearButton_->setAccessibleName(QStringLiteral("Clear search"));
    // Only the state is cleared; the field empties when updateQuery next runs.
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { state_.setQuery(std::string()); });
    bar->addWidget(clearButton_);
    busy_ = new SmallSpinner;
    busy_->setAccessibleName(QStringLiteral("Searching"));
    bar->addWidget(busy_);
    return searchBar_;
}

// The size and sort pickers and "Reset".
QLayout* LargeFilesView::buildFilters() {
    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    sizePicker_ = new QComboBox;
    sizePicker_->setObjectName(QStringLiteral("files-size"));
    sizePicker_->setAccessibleName(QStringLiteral("Size"));
    sizePicker_->setFont(systemFont(11));
    sizePicker_->setFixedWidth(131);
    FocusRing::setShape(sizePicker_, sizePicker_, 7);
    // These labels must stay in the same order as sizeOptions, because the picked index is looked
    // up there.
    for (const char* label : {"Any size", "100 MB and up", "1 GB and up", "5 GB and up"})
        sizePicker_->addItem(QString::fromUtf8(label));
    // `activated` fires only on a user's choice. The bounds check also covers the index -1 that
    // updateFilters sets for an unlisted size.
    connect(sizePicker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(sizeOptions().size())) state_.setMinimumSize(sizeOptions()[index]);
    });
    filters->addWidget(sizePicker_);
    sortPicker_ = new QComboBox;
    sortPicker_->setObjectName(QStringLiteral("files-sort"));
    sortPicker_->setAccessibleName(QStringLiteral("Sort files"));
    sortPicker_->setFont(systemFont(11));
    sortPicker_->setFixedWidth(155);
    FocusRing::setShape(sortPicker_, sortPicker_, 7);
    // Entries follow allFileSorts, so an index maps straight back to its order.
    for (FileSort sort : allFileSorts) sortPicker_->addItem(sortTitle(sort));
    connect(sortPicker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allFileSorts.size())) state_.setSort(allFileSorts[index]);
    });
    filters->addWidget(sortPicker_);
    filters->addStretch(1);
    resetButton_ = new KitButton;
    resetButton_->setObjectName(QStringLiteral("files-reset"));
    resetButton_->addText(QStringLiteral("Reset"), systemFont(11), Theme::accent);
    connect(resetButton_, &QAbstractButton::clicked, this, [this] { state_.resetFilters(); });
    filters->addWidget(resetButton_);
    return filters;
}

// How many files matched, their size, and the notice when not all are listed.
QLayout* LargeFilesView::buildSummary() {
    auto* summary = new QHBoxLayout;
    summary->setSpacing(8);  // the default stack spacing, not the 19 of the column around it
    count_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::text);
    count_->setObjectName(QStringLiteral("files-count"));
    bytes_ = new TextLabel(QString(), systemFont(11), Theme::muted);
    bytes_->setObjectName(QStringLiteral("files-bytes"));
    capNotice_ = new TextLabel(QString(), systemFont(9), Theme::muted);
    capNotice_->setObjectName(QStringLiteral("files-cap-notice"));
    summary->addWidget(count_);
    summary->addWidget(bytes_);
    summary->addStretch(1);
    summary->addWidget(capNotice_);
    return summary;
}

// In place of the list when nothing matches: the symbol, the title, the hint and "Clear filters".
QWidget* LargeFilesView::buildEmptyState() {
    // The empty state and the list share the stretch; updateResults shows exactly one of them.
    emptyState_ = new QWidget;
    emptyState_->setObjectName(QStringLiteral("files-empty"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(13);
    empty->addStretch(1);
    auto* symbol = new SymbolView(QStringLiteral("doc.text.magnifyingglass"), 37, Theme::accent);
    symbol->setTint(Theme::accent, 0.65);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(
        new TextLabel(QStringLiteral("A little more room to look."), systemFont(17, QFont::Medium), Theme::text), 0,
        Qt::AlignHCenter);
    auto* hint = new TextLabel(QStringLiteral("No files match these filters. Try another name or a smaller size."),
                               systemFont(12), Theme::secondary);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(hint);
    clearFilters_ = new KitButton(std::make_shared<QuietButtonStyle>());
    clearFilters_->setObjectName(QStringLiteral("files-clear-filters"));
    clearFilters_->addText(QStringLiteral("Clear filters"));
    connect(clearFilters_, &QAbstractButton::clicked, this, [this] { state_.resetFilters(); });
    empty->addWidget(clearFilters_, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    return emptyState_;
}

// The list of matches: a list view over the model, one painted row per visible match.
QWidget* LargeFilesView::buildList() {
    listArea_ = new ListSurface;
    auto* area = new QVBoxLayout(listArea_);
    area->setContentsMargins(0, 0, 0, 0);
    // The model belongs to the page and the delegate to the list, so each lives as long as what
    // uses it.
    model_ = new FileListModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("files-list"));
    list_->setModel(model_);
    list_->setItemDelegate(new FileRowDelegate(*model_, state_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    // Uniform sizes let the view take the delegate's single height instead of measuring every row.
    list_->setUniformItemSizes(true);
    // The view selects nothing; the highlight comes from AppState through the delegate.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every layer is transparent so the ListSurface's rounded panel shows through.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    FocusRing::setShape(list_, listArea_, 12);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) state_.setSelectedID(model_->node(index.row()).id);
    });
    // As in the platform's lists, the selection follows the keyboard's current row (arrows,
    // Home/End, Page Up/Down), and Return selects the current row.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // While syncCurrentRow moves the row to match the state, `syncingCurrent_` is set, so that
        // move is not written back as a new selection.
        if (index.isValid() && !syncingCurrent_) state_.setSelectedID(model_->node(index.row()).id);
    });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) state_.setSelectedID(model_->node(index.row()).id);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = list_->indexAt(pos);
        if (!index.isValid()) return;
        // exec blocks until the menu closes, and the unique_ptr then deletes the menu.
        std::unique_ptr<QMenu> menu(makeRowMenu(index.row(), this));
        if (menu) menu->exec(list_->viewport()->mapToGlobal(pos));
    });
    area->addWidget(list_);
    return listArea_;
}

void LargeFilesView::refresh(StateChanges what) {
    using enum StateChange;
    // The search domain covers the query, the filters and whether a search runs, so only those
    // widgets are rewritten.
    if (what & search) {
        updateTitle();
        updateQuery();
        updateFilters();
        busy_->setVisible(state_.isSearching());
    }
    // Results depend on both the scan and the search, so either one rebuilds them.
    if (what & (scan | search)) updateResults();
    if (what & navigation) {
        syncCurrentRow();
        // The model did not change, but the highlight did, so only the visible rows are repainted.
        list_->viewport()->update();
    }
}

void LargeFilesView::updateTitle() {
    const auto category = state_.category();
    title_->setText(category ? displayText(displayName(*category)) : QStringLiteral("Find your space."));
}

void LargeFilesView::updateQuery() {
    const QString query = displayText(state_.query());
    // Only a differing text is set, so an echo of the user's own typing does not reset the field
    // and move its cursor.
    if (searchField_->text() != query) searchField_->setText(query);
    clearButton_->setVisible(!state_.query().empty());
}

void LargeFilesView::updateFilters() {
    const auto& sizes = sizeOptions();
    const auto size = std::find(sizes.begin(), sizes.end(), state_.minimumSize());
    // A minimum size that is not one of the options leaves the picker with no current entry (-1).
    sizePicker_->setCurrentIndex(size == sizes.end() ? -1 : static_cast<int>(size - sizes.begin()));
    const auto sort = std::find(allFileSorts.begin(), allFileSorts.end(), state_.sort());
    sortPicker_->setCurrentIndex(static_cast<int>(sort - allFileSorts.begin()));
    // The sort order alone is not a filter worth resetting.
    resetButton_->setVisible(state_.category().has_value() || state_.minimumSize() > 0 || !state_.query().empty());
}

void LargeFilesView::updateSummary() {
    // `count` is every match, while `listed` can be fewer. With 800 matches and 500 listed, the
    // page says "800 files" and shows "Showing first 500"; when all are listed, the notice hides.
    // Only a count of exactly 1 says "file".
    const std::int64_t count = state_.matchingCount();
    count_->setText(displayText(text::formatInteger(count)) +
                    (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")));
    bytes_->setText(QStringLiteral("· ") + formatByteCount(state_.matchingBytes()) + QStringLiteral(" logical size"));
    const auto listed = static_cast<std::int64_t>(state_.files().size());
    capNotice_->setText(QStringLiteral("Showing first %1").arg(listed));
    capNotice_->setVisible(listed < count);
}

void LargeFilesView::syncCurrentRow() {
    // The current row is the selected file's, so that the keys start from the selection.
    QModelIndex wanted;
    // A linear search over the rows. With no selection, or a selected file that is not listed,
    // `wanted` stays invalid and the current row is cleared.
    if (const auto& selected = state_.selectedID())
        for (int row = 0; row < model_->rowCount(); ++row)
            if (model_->node(row).id == *selected) {
                wanted = model_->index(row);
                break;
            }
    // An unchanged row returns early, which skips the currentChanged signal.
    if (wanted == list_->currentIndex()) return;
    syncingCurrent_ = true;
    // NoUpdate moves only the keyboard row and leaves the selection model alone.
    list_->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::NoUpdate);
    syncingCurrent_ = false;
}

void LargeFilesView::updateResults() {
    // The same rows of the same scan keep the list as it is, its current row and scroll included.
    // A new list of files is a new pointer: the state keeps the old one when the value is the same.
    if (resultsSnapshot_.lock() != state_.snapshot() || model_->files() != state_.sharedFiles()) {
        resultsSnapshot_ = state_.snapshot();
        // Locations are made relative to the scan's root node.
        model_->reset(state_.sharedFiles(), state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex));
    }
    // A reset drops the current row, and a state change may have moved the selection, so it is
    // matched again either way.
    syncCurrentRow();
    const bool empty = state_.files().empty();
    emptyState_->setVisible(empty);
    listArea_->setVisible(!empty);
    updateSummary();
}

QMenu* LargeFilesView::makeRowMenu(int row, QWidget* parent) {
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    // The node is copied so that the menu's actions still hold it if the model is reset while the
    // menu is open.
    const DiskNode node = model_->node(row);
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    CleanupState& cleanup = state_.cleanup();
    const bool queued = cleanup.contains(node.url);
    QAction* queue = menu->addAction(queued ? QStringLiteral("In cleanup queue") : QStringLiteral("Add to cleanup"));
    // Adding is disabled for a file already queued, and also while the cleanup is preparing or
    // moving to the Trash.
    queue->setEnabled(!queued && !cleanup.isPreparing() && !cleanup.isTrashing());
    connect(queue, &QAction::triggered, this, [this, node] { state_.queueForCleanup(node); });

    const QColor iconColor = Theme::text();
    QAction* reveal =
        menu->addAction(symbolIcon("arrow.up.forward.app", iconColor), QStringLiteral("Reveal in Finder"));
    reveal->setToolTip(QStringLiteral("Reveal in Finder"));
    connect(reveal, &QAction::triggered, this, [this, node] {
        // Reveal does nothing unless a scanned folder is present.
        if (state_.hasScannedFolder()) state_.desktop().reveal({node.url});
    });
    QAction* copy = menu->addAction(symbolIcon("doc.on.doc", iconColor), QStringLiteral("Copy path"));
    copy->setToolTip(QStringLiteral("Copy path"));
    connect(copy, &QAction::triggered, this, [this, node] { state_.copyPath(node); });
    return menu;
}

}  // namespace morvo
