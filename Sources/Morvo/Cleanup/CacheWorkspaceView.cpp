/*
 * Builds the cache workspace: a scan header, progress and notes, three summary cards, search and
 * area filters, a list of CacheEntryRow cards or an empty state in its place, and a footer that
 * queues the selection. User actions only call into CleanupDiscoveryState (load, cancel, setQuery,
 * setArea, toggle, setSelectedIDs, queueSelected). The views are redrawn when the followed states
 * report changes to refresh(StateChanges), which picks the update steps to run. updateList copies
 * the filtered entries into shownEntries_ and rebuilds queued_ before it hands the row ids to
 * RowList. RowList's build and update callbacks read both, so both must be current before setRows
 * runs.
 */
#include "Morvo/Cleanup/CacheWorkspaceView.h"

#include "Morvo/Cleanup/CacheEntryRow.h"
#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Kit/ListKeys.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/DisclosureButtons.h"
#include "Morvo/Widgets/FooterBar.h"
#include "Morvo/Widgets/RowList.h"
#include "MorvoCore/Platform/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace morvo {

// One summary card: title and symbol, the value, the subtitle.
class CacheMetricCard : public QWidget {
public:
    // The first argument becomes the card's object name. The value label starts empty until set()
    // is called, and the subtitle wraps to at most two lines.
    CacheMetricCard(const QString& name, const QString& title, const QString& subtitle, const QString& symbol,
                    AdaptiveColor color) {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(metrics::cardPadding, metrics::cardPadding, metrics::cardPadding,
                                   metrics::cardPadding);
        column->setSpacing(11);
        auto* top = new QHBoxLayout;
        top->addWidget(new TextLabel(title, metrics::capsCaptionFont(), Theme::muted));
        top->addStretch();
        top->addWidget(new SymbolView(symbol, 11, color));
        column->addLayout(top);
        value_ = new TextLabel(QString(), systemFont(23, QFont::Medium, FontDesign::rounded, -0.6), Theme::text);
        value_->setObjectName(QStringLiteral("cache-card-value"));
        value_->setMinimumScaleFactor(0.75);
        column->addWidget(value_);
        subtitle_ = new TextLabel(subtitle, systemFont(9), Theme::secondary);
        subtitle_->setObjectName(QStringLiteral("cache-card-subtitle"));
        subtitle_->setWordWrap(true);
        subtitle_->setMaximumLines(2);
        column->addWidget(subtitle_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Both texts are replaced on each call. updateCards passes the fixed subtitles of the first
    // two cards again each time.
    void set(const QString& value, const QString& subtitle) {
        value_->setText(value);
        subtitle_->setText(subtitle);
    }
    QString value() const { return value_->text(); }

protected:
    void paintEvent(QPaintEvent*) override { paintCard(*this, metrics::cardRadius); }

private:
    TextLabel* value_;
    TextLabel* subtitle_;
};

// A message box: the symbol and the text in one colour on that colour at 0.05.
class CacheNoteBox : public QWidget {
public:
    // The box starts with the info symbol and no text. set() changes the text, colour and symbol
    // together.
    CacheNoteBox() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        setObjectName(QStringLiteral("cache-note"));
        line_ = new SymbolLabel(QStringLiteral("info.circle"), QString(), 11, Theme::secondary);
        layout->addWidget(line_);
    }
    void set(const QString& text, AdaptiveColor color, const QString& symbol) {
        line_->setText(text);
        line_->setColor(color);
        line_->setSymbol(symbol);
        // The repaint is needed because paintEvent takes its fill from the label's colour, which
        // set() may have just changed.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill follows the label's current colour at 0.05 opacity, so a warning box gets a
        // warning tint and a status box a neutral one.
        p.fillPath(roundedRect(QRectF(rect()), 9), line_->color()(0.05));
    }

private:
    SymbolLabel* line_;
};

namespace {

// The fixed second line of the footer, under "Choose what to review."
constexpr const char* standingText = "Caches may be rebuilt or downloaded again. Logs preserve diagnostic history.";

// A rounded background for plain containers (search box, progress row).
class RoundedBox : public QWidget {
public:
    // The box paints its fill colour at the given opacity. It adds a one-point border only when
    // stroked is set.
    RoundedBox(AdaptiveColor fill, double opacity, bool stroked) : fill_(fill), opacity_(opacity), stroked_(stroked) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the one-point outline inside the widget's bounds, so its
        // edges are not cut off.
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9);
        p.fillPath(shape, fill_(opacity_));
        if (stroked_) {
            p.setPen(QPen(Theme::border(), 1));
            drawOutline(p, shape);
        }
    }

private:
    AdaptiveColor fill_;
    double opacity_;
    bool stroked_;
};

// A segment's label: 10 points clear of the segment's edge, so 8 inside the chosen fill.
class SegmentStyle : public PlainButtonStyle {
public:
    QMarginsF padding() const override { return {10, 0, 10, 0}; }
    // The ring goes around the chosen fill's shape, so it keeps to its own segment.
    QRectF focusRingRect(const QRectF& bounds) const override { return bounds.adjusted(2, 2, -2, -2); }
    double focusRingRadius() const override { return 6; }
};

// One segment of the area picker; the chosen one sits on a raised fill.
class Segment : public KitButton {
public:
    // The Expanding width policy lets the four segments share the track's width. Each one is 24
    // points tall.
    explicit Segment(const QString& title) : KitButton(std::make_shared<SegmentStyle>()) {
        // Every segment starts unchosen in the unchosen colour, so all unchosen ones match.
        addText(title, systemFont(11), Theme::secondary);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setContentHeight(24);
        setAccessibleName(title);
    }
    // Repeating the same choice returns early. Otherwise the label colour and the raised fill
    // change together.
    void setChosen(bool chosen) {
        if (chosen == chosen_) return;
        chosen_ = chosen;
        setLabelColor(chosen ? Theme::text : Theme::secondary);
        update();
    }

protected:
    void paintExtraBackground(QPainter& p, const QRectF& rect) override {
        if (!chosen_) return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The fill is inset by 2 with a radius of 6, the same rectangle and radius SegmentStyle
        // gives the focus ring, so the ring traces the chosen fill.
        p.fillPath(roundedRect(rect.adjusted(2, 2, -2, -2), 6), Theme::accent(0.2));
        p.restore();
    }

private:
    bool chosen_ = false;
};

// The segments' track.
class SegmentTrack : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The track has radius 8, and its layout margins are 2, so a segment's fill at radius 6
        // sits inside it.
        const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
        p.fillPath(shape, Theme::elevated());
        p.setPen(QPen(Theme::border(), 1));
        drawOutline(p, shape);
    }
};

// symbolFirst sets whether the symbol comes before or after the text. Both callers in this file
// pass true.
KitButton* accentButton(const QString& text, const QString& symbol, bool symbolFirst) {
    auto* button = new KitButton(std::make_shared<AccentButtonStyle>());
    if (symbolFirst) button->addSymbol(symbol, 12).addText(text);
    else button->addText(text).addSymbol(symbol, 12);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// The order of the widgets added to body is their order on screen. The list and the empty state
// both take stretch 1, and updateList shows only one of them at a time.
CacheWorkspaceView::CacheWorkspaceView(CleanupDiscoveryState& state, CleanupState& cleanup, QWidget* parent)
    : FollowingSectionView(parent), state_(state), cleanup_(cleanup) {
    setObjectName(QStringLiteral("cache-workspace"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(metrics::pageMargin, metrics::pageMargin, metrics::pageMargin, metrics::pageMargin);
    body->setSpacing(18);
    body->addLayout(buildHeader());
    body->addLayout(buildNotice());
    body->addLayout(buildSummaryCards());
    body->addLayout(buildFilters());
    body->addWidget(buildListHeader());
    body->addWidget(buildList(), 1);
    body->addWidget(buildEmptyState(), 1);
    body->addWidget(buildFooter());

    // Following both states lets changes to the discovery, the queue and the review all reach
    // refresh.
    follow(state_);
    follow(cleanup_);
    // The current query and area are recorded before the first refresh, so that refresh does not
    // treat them as a new search and move the scroll position.
    shownQuery_ = state_.query();
    shownArea_ = state_.area();
    refresh(allStateChanges);
}

// The titles and "Scan caches".
QLayout* CacheWorkspaceView::buildHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(
        new TextLabel(QStringLiteral("A fresh start, in the details."), metrics::pageTitleFont(), Theme::text));
    titles->addWidget(new TextLabel(QStringLiteral("App caches, logs, and developer caches found on your Mac."),
                                    metrics::pageSubtitleFont(), Theme::secondary));
    header->addLayout(titles);
    header->addStretch();
    // updateHeader disables this button while anything is busy.
    scan_ = accentButton(QStringLiteral("Scan caches"), QStringLiteral("arrow.clockwise"), true);
    scan_->setObjectName(QStringLiteral("cache-scan"));
    connect(scan_, &QAbstractButton::clicked, this, [this] { state_.load(); });
    header->addWidget(scan_, 0, Qt::AlignTop);
    return header;
}

// The scan's progress, its error or status, and the scan notes.
QLayout* CacheWorkspaceView::buildNotice() {
    auto* notice = new QVBoxLayout;
    notice->setSpacing(9);
    // The progress row stays hidden except while a scan runs, as set by updateNotice.
    progressRow_ = new RoundedBox(Theme::accent, 0.055, false);
    progressRow_->setObjectName(QStringLiteral("cache-progress"));
    {
        auto* row = new QHBoxLayout(progressRow_);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(11);
        row->addWidget(new SmallSpinner);
        progressText_ = new TextLabel(QString(), systemFont(11), Theme::secondary);
        progressText_->setObjectName(QStringLiteral("cache-progress-text"));
        row->addWidget(progressText_);
        row->addStretch();
        cancelScan_ = new KitButton(std::make_shared<PlainButtonStyle>());
        cancelScan_->addText(QStringLiteral("Cancel"), systemFont(11, QFont::Medium), Theme::accent);
        cancelScan_->setObjectName(QStringLiteral("cache-cancel-scan"));
        cancelScan_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(cancelScan_, &QAbstractButton::clicked, this, [this] { state_.cancel(); });
        row->addWidget(cancelScan_);
    }
    notice->addWidget(progressRow_);
    noteBox_ = new CacheNoteBox;
    notice->addWidget(noteBox_);
    scanNotes_ = new QWidget;
    scanNotes_->setObjectName(QStringLiteral("cache-scan-notes"));
    {
        auto* column = new QVBoxLayout(scanNotes_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The toggle's label is empty here. updateNotice writes the "Scan notes · N" text.
        scanNotesToggle_ = new TriangleDisclosure;
        scanNotesToggle_->setObjectName(QStringLiteral("cache-scan-notes-toggle"));
        scanNotesToggle_->addText(QString(), systemFont(10, QFont::Medium), Theme::warning);
        column->addWidget(scanNotesToggle_, 0, Qt::AlignLeft);
        scanNotesList_ = new ContentScrollArea;
        scanNotesList_->setObjectName(QStringLiteral("cache-scan-notes-list"));
        scanNotesList_->setFrameShape(QFrame::NoFrame);
        showFocusRing(scanNotesList_);
        scanNotesList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scanNotesList_->setWidgetResizable(true);
        scanNotesList_->viewport()->setAutoFillBackground(false);
        scanNotesContent_ = new QWidget;
        auto* lines = new QVBoxLayout(scanNotesContent_);
        lines->setContentsMargins(0, 8, 0, 0);
        lines->setSpacing(8);
        // Warning labels are inserted at indices before this stretch, so they stay stacked above
        // it.
        lines->addStretch();
        scanNotesList_->setWidget(scanNotesContent_);
        scanNotesContent_->setAutoFillBackground(false);
        scanNotesList_->setVisible(false);
        column->addWidget(scanNotesList_);
        // Opening or closing the notes also reruns updateNotice, which recomputes the list's
        // height.
        connect(scanNotesToggle_, &QAbstractButton::toggled, this, [this](bool open) {
            scanNotesList_->setVisible(open);
            updateNotice();
        });
    }
    notice->addWidget(scanNotes_);
    return notice;
}

// Measured size, locations found, your selection.
QLayout* CacheWorkspaceView::buildSummaryCards() {
    auto* summaries = new QHBoxLayout;
    summaries->setSpacing(14);
    // updateCards and cardValue refer to the cards by these indices 0, 1 and 2.
    cards_[0] =
        new CacheMetricCard(QStringLiteral("cache-card-measured-size"), QStringLiteral("MEASURED SIZE"),
                            QStringLiteral("Logical size, before review"), QStringLiteral("chart.pie"), Theme::accent);
    cards_[1] = new CacheMetricCard(QStringLiteral("cache-card-locations-found"), QStringLiteral("LOCATIONS FOUND"),
                                    QStringLiteral("Only locations present on this Mac"), QStringLiteral("folder"),
                                    Theme::mint);
    // The selection card has no subtitle until updateCards gives it the selected byte size.
    cards_[2] = new CacheMetricCard(QStringLiteral("cache-card-your-selection"), QStringLiteral("YOUR SELECTION"),
                                    QString(), QStringLiteral("checkmark.circle"), Theme::warning);
    for (auto* card : cards_) summaries->addWidget(card, 1);
    return summaries;
}

// The search box and the area picker.
QLayout* CacheWorkspaceView::buildFilters() {
    auto* filters = new QHBoxLayout;
    filters->setSpacing(18);
    auto* searchBox = new RoundedBox(Theme::panel, 1.0, true);
    {
        auto* row = new QHBoxLayout(searchBox);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(9);
        row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 13, Theme::muted));
        search_ = makeSearchField(QStringLiteral("cache-search"), QStringLiteral("Search cache locations"),
                                  QStringLiteral("Find a cache, app, or path…"), 12);
        // textEdited fires only for user edits, not for setText. When updateFilters writes the
        // query back into the field, it does not call setQuery again.
        connect(search_, &QLineEdit::textEdited, this,
                [this](const QString& text) { state_.setQuery(text.toStdString()); });
        row->addWidget(search_, 1);
        clearSearch_ = new KitButton(std::make_shared<PlainButtonStyle>());
        clearSearch_->addSymbol(QStringLiteral("xmark.circle.fill"), 13, Theme::muted);
        clearSearch_->setObjectName(QStringLiteral("cache-clear-search"));
        clearSearch_->setAccessibleName(QStringLiteral("Clear cache search"));
        clearSearch_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Only the query is cleared here. The field empties when the resulting change reaches
        // updateFilters.
        connect(clearSearch_, &QAbstractButton::clicked, this, [this] { state_.setQuery(std::string()); });
        row->addWidget(clearSearch_);
    }
    FocusRing::setShape(search_, searchBox, 9);
    filters->addWidget(searchBox, 1);

    picker_ = new QWidget;
    picker_->setObjectName(QStringLiteral("cache-category"));
    picker_->setAccessibleName(QStringLiteral("Cache category"));
    picker_->setFixedWidth(335);
    {
        auto* row = new QHBoxLayout(picker_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new TextLabel(QStringLiteral("Cache category"), systemFont(11), Theme::secondary));
        auto* track = new SegmentTrack;
        auto* segments = new QHBoxLayout(track);
        segments->setContentsMargins(2, 2, 2, 2);
        segments->setSpacing(0);
        // This order must match values[] in updateFilters, which matches segments to areas by
        // position.
        const std::pair<QString, std::optional<CleanupArea>> options[] = {
            {QStringLiteral("All"), std::nullopt},
            {QStringLiteral("App caches"), CleanupArea::caches},
            {QStringLiteral("Logs"), CleanupArea::logs},
            {QStringLiteral("Developer"), CleanupArea::developer},
        };
        for (const auto& [title, area] : options) {
            auto* segment = new Segment(title);
            // The init-capture copies each optional into its own lambda, so every segment sets its
            // own area. "All" sets nullopt.
            connect(segment, &QAbstractButton::clicked, this, [this, area = area] { state_.setArea(area); });
            segments->addWidget(segment);
            segments_.push_back(segment);
        }
        row->addWidget(track, 1);
    }
    filters->addWidget(picker_);
    return filters;
}

// "3 locations" and "LARGEST FIRST" over the list.
QWidget* CacheWorkspaceView::buildListHeader() {
    listHeader_ = new QWidget;
    listHeader_->setObjectName(QStringLiteral("cache-list-header"));
    auto* row = new QHBoxLayout(listHeader_);
    row->setContentsMargins(0, 0, 0, 0);
    listCount_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::text);
    listCount_->setObjectName(QStringLiteral("cache-list-count"));
    row->addWidget(listCount_);
    row->addStretch();
    row->addWidget(new TextLabel(QStringLiteral("LARGEST FIRST"), metrics::capsCaptionFont(), Theme::muted));
    return listHeader_;
}

// One card per location, each made or updated from `shownEntries_`.
QWidget* CacheWorkspaceView::buildList() {
    list_ = new ContentScrollArea;
    // The three callbacks tell ListKeys which children are rows, which control in a row takes the
    // focus, and what activating a row does. Activation clicks the checkbox only when it is
    // enabled, so blocked rows and rows shown while busy ignore it.
    new ListKeys(list_, ListKeys::Rows{[](QWidget* w) { return qobject_cast<CacheEntryRow*>(w) != nullptr; },
                                       [](QWidget* row) -> QWidget* {
                                           auto* entry = static_cast<CacheEntryRow*>(row);
                                           // A blocked entry cannot be ticked: its reveal button takes the focus.
                                           if (entry->checkBox()->isEnabled()) return entry->checkBox();
                                           return entry->revealButton();
                                       },
                                       [](QWidget* row) {
                                           StateCheckBox* check = static_cast<CacheEntryRow*>(row)->checkBox();
                                           if (check->isEnabled()) check->click();
                                       }});
    list_->setFocusPolicy(Qt::NoFocus);  // its rows take the focus
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWidgetResizable(true);
    list_->viewport()->setAutoFillBackground(false);
    auto* listContent = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent);
    listColumn->setContentsMargins(0, 0, 0, 5);
    // The build callback makes a card for shownEntries_[at], and the update callback rebinds an
    // existing card to a new index. Both read the selection, the blocked reason, isBusy() and
    // queued_ at that moment. bind turns an id-taking action into the card's no-argument callback.
    rows_ = new RowList(
        RowList::Build::everyRow, list_, 8,
        [this](std::size_t at, const RowList::Bind& bind) -> QWidget* {
            const CleanupDiscoveryEntry& entry = shownEntries_[at];
            return new CacheEntryRow(entry, state_.selectedIDs().count(entry.id()) > 0, state_.blockedReason(entry),
                                     isBusy(), queued_.count(entry.id()) > 0,
                                     bind([this](const std::string& id) { state_.toggle(id); }),
                                     bind([this](const std::string& id) {
                                         // Reveal looks the id up in shownEntries_ at click time,
                                         // so it acts on the current list. If the id is no longer
                                         // shown, nothing happens.
                                         for (const auto& shown : shownEntries_)
                                             if (shown.id() == id) {
                                                 cleanup_.desktop().reveal({shown.url});
                                                 return;
                                             }
                                     }),
                                     [this](const Url& link) { cleanup_.desktop().open(link); });
        },
        [this](QWidget* widget, std::size_t at) {
            const CleanupDiscoveryEntry& entry = shownEntries_[at];
            auto* row = static_cast<CacheEntryRow*>(widget);
            row->setEntry(entry);
            row->setState(state_.selectedIDs().count(entry.id()) > 0, state_.blockedReason(entry), isBusy(),
                          queued_.count(entry.id()) > 0);
        });
    listColumn->addWidget(rows_);
    listColumn->addStretch();
    list_->setWidget(listContent);
    listContent->setAutoFillBackground(false);
    return list_;
}

// In place of the list when it is empty: the symbol, the title and the message.
QWidget* CacheWorkspaceView::buildEmptyState() {
    auto* emptyContent = new QWidget;
    // empty_ is the wrapper that scrollingWhenShort returns. That wrapper is the widget updateList
    // shows and hides, not the inner content.
    empty_ = scrollingWhenShort(emptyContent);
    empty_->setObjectName(QStringLiteral("cache-empty"));
    auto* outer = new QVBoxLayout(emptyContent);
    outer->setContentsMargins(25, 25, 25, 25);
    outer->setSpacing(14);
    outer->addStretch();
    emptySymbol_ = new SymbolView(QString(), 35, Theme::accent);
    emptySymbol_->setTint(Theme::accent, 0.65);
    outer->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyTitle_ = new TextLabel(QString(), systemFont(18, QFont::Medium, FontDesign::standard, -0.3), Theme::text);
    emptyTitle_->setObjectName(QStringLiteral("cache-empty-title"));
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    outer->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyMessage_ = new TextLabel(QString(), systemFont(12), Theme::secondary);
    emptyMessage_->setObjectName(QStringLiteral("cache-empty-message"));
    emptyMessage_->setAlignment(Qt::AlignHCenter);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setLineSpacing(4);
    emptyMessage_->setMaximumWidth(410);
    // Centred between stretches rather than by alignment, so that the layout gives the text
    // the height of its wrapped lines at the width it is drawn at.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(emptyMessage_, 100);
    messageRow->addStretch(1);
    outer->addLayout(messageRow);
    outer->addStretch();
    return empty_;
}

// The standing note, "Clear selection" and "Add N to queue".
QWidget* CacheWorkspaceView::buildFooter() {
    auto* footer = new FooterBar;
    auto* row = new QHBoxLayout(footer);
    // The top margin of 17 leaves 16 points under the footer's rule.
    row->setContentsMargins(0, 17, 0, 0);  // 16 under the rule
    row->setSpacing(18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(
        new TextLabel(QStringLiteral("Choose what to review."), systemFont(12, QFont::Medium), Theme::text));
    auto* standing = new TextLabel(QString::fromUtf8(standingText), systemFont(10), Theme::secondary);
    standing->setWordWrap(true);
    texts->addWidget(standing);
    row->addLayout(texts, 1);
    clearSelection_ = new KitButton(std::make_shared<PlainButtonStyle>());
    clearSelection_->addText(QStringLiteral("Clear selection"), systemFont(10), Theme::secondary);
    clearSelection_->setObjectName(QStringLiteral("cache-clear-selection"));
    clearSelection_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Setting an empty set clears every selected entry, not only the ones visible under the
    // current filter.
    connect(clearSelection_, &QAbstractButton::clicked, this, [this] { state_.setSelectedIDs({}); });
    row->addWidget(clearSelection_);
    // The label starts at "Add 0 to queue". updateFooter rewrites it with the pending count.
    add_ = accentButton(QStringLiteral("Add 0 to queue"), QStringLiteral("plus"), true);
    add_->setObjectName(QStringLiteral("cache-add-to-queue"));
    connect(add_, &QAbstractButton::clicked, this, [this] { state_.queueSelected(cleanup_); });
    row->addWidget(add_);
    return footer;
}

// The first time the view is shown it starts a scan. Later shows start none, because the state
// reports the initial load has already begun.
void CacheWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!state_.hasStartedInitialLoad()) state_.load();
}

void CacheWorkspaceView::reset() {
    SectionView::reset();
    // Unchecking the toggle fires its toggled handler, which hides the notes list and recomputes
    // the notice.
    scanNotesToggle_->setChecked(false);
}

// Busy means a scan is loading, or the cleanup state is preparing or moving items to the Trash. It
// disables the scan button, the checkboxes, "Clear selection" and the add button.
bool CacheWorkspaceView::isBusy() const {
    return state_.isLoading() || cleanup_.isPreparing() || cleanup_.isTrashing();
}

// Counts the selected entries whose path is not already in the queue. For example, 3 selected with
// 1 already queued gives 2, shown as "Add 2 to queue".
std::int64_t CacheWorkspaceView::pendingCount() const {
    std::unordered_set<std::string> queued;
    for (const auto& candidate : cleanup_.queue()) queued.insert(candidate.url.path);
    std::int64_t count = 0;
    for (const auto& entry : state_.selectedEntries())
        if (!queued.count(entry.url.path)) ++count;
    return count;
}

// Changes of any other kind return at once. The list and the footer are updated for all three
// kinds, because they show the queue and the busy state.
void CacheWorkspaceView::refresh(StateChanges what) {
    using enum StateChange;
    if (!(what & (cacheDiscovery | queue | review))) return;
    // The scan button, the rows and the footer also show what the queue holds and whether a
    // review or move runs; the rest shows the discovery only.
    if (what & (cacheDiscovery | review)) updateHeader();
    if (what & cacheDiscovery) {
        updateNotice();
        updateCards();
        updateFilters();
    }
    updateList();
    updateFooter();
    // A new search or area is a new list: it opens at its first card, not at the old offset.
    if (state_.query() != shownQuery_ || state_.area() != shownArea_) {
        shownQuery_ = state_.query();
        shownArea_ = state_.area();
        list_->ensureVisible(0, 0, 0, 0);
    }
}

void CacheWorkspaceView::updateHeader() { scan_->setEnabled(!isBusy()); }

void CacheWorkspaceView::updateNotice() {
    const bool loading = state_.isLoading();
    progressRow_->setVisible(loading);
    // There are three cases. Not loading shows no text. A rescan after an earlier result mentions
    // the previous results. A first scan says only that it is checking.
    progressText_->setText(!loading ? QString()
                           : state_.hasLoaded()
                               ? QStringLiteral("Checking cache locations… showing previous results until complete.")
                               : QStringLiteral("Checking cache locations on this Mac…"));
    // An error takes precedence over a status message. Neither is shown while a scan runs.
    if (!loading && state_.errorMessage()) {
        noteBox_->set(displayText(*state_.errorMessage()), Theme::warning, QStringLiteral("exclamationmark.circle"));
        noteBox_->setVisible(true);
    } else if (!loading && state_.statusMessage()) {
        noteBox_->set(displayText(*state_.statusMessage()), Theme::secondary, QStringLiteral("info.circle"));
        noteBox_->setVisible(true);
    } else {
        noteBox_->setVisible(false);
    }

    const auto& warnings = state_.result().warnings;
    scanNotes_->setVisible(!warnings.empty());
    scanNotesToggle_->setLabelText(QStringLiteral("Scan notes \u00B7 %1").arg(static_cast<qlonglong>(warnings.size())));
    // The labels are rebuilt only when the warnings differ from the copy kept in shownWarnings_,
    // so a refresh with the same warnings keeps the existing labels.
    if (warnings != shownWarnings_) {
        for (TextLabel* label : warningLabels_) {
            label->hide();  // gone from now on, though deleted only when the event loop turns
            label->deleteLater();
        }
        warningLabels_.clear();
        auto* lines = static_cast<QVBoxLayout*>(scanNotesContent_->layout());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            auto* label = new TextLabel(displayText(warnings[i]), systemFont(10), Theme::secondary);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Inserting at index i keeps the warnings in result order, ahead of the trailing
            // stretch.
            lines->insertWidget(static_cast<int>(i), label);
            warningLabels_.push_back(label);
        }
        shownWarnings_ = warnings;
    }
    // At most 110 points tall; shorter lists take only what they need.
    const int width = std::max(200, this->width() - 52);
    scanNotesList_->setFixedHeight(std::min(110, scanNotesContent_->layout()->heightForWidth(width) > 0
                                                     ? scanNotesContent_->layout()->heightForWidth(width)
                                                     : scanNotesContent_->sizeHint().height()));
}

void CacheWorkspaceView::updateCards() {
    const bool loaded = state_.hasLoaded();
    // Before the first load, the first two cards show an em dash. The selection card always shows
    // a count and a byte size.
    cards_[0]->set(loaded ? formatByteCount(state_.totalBytes()) : QStringLiteral("\u2014"),
                   QStringLiteral("Logical size, before review"));
    cards_[1]->set(loaded ? displayText(text::formatInteger(static_cast<std::int64_t>(state_.result().entries.size())))
                          : QStringLiteral("\u2014"),
                   QStringLiteral("Only locations present on this Mac"));
    const auto selected = static_cast<std::int64_t>(state_.selectedEntries().size());
    cards_[2]->set(displayText(text::formatInteger(selected)) + QStringLiteral(" items"),
                   formatByteCount(state_.selectedBytes()) + QStringLiteral(" logical size"));
}

void CacheWorkspaceView::updateFilters() {
    const QString query = displayText(state_.query());
    if (search_->text() != query) search_->setText(query);
    clearSearch_->setVisible(!state_.query().empty());
    const auto& area = state_.area();
    // These values follow the order of options in buildFilters. Segment i is chosen when values[i]
    // equals the state's area.
    const std::optional<CleanupArea> values[] = {std::nullopt, CleanupArea::caches, CleanupArea::logs,
                                                 CleanupArea::developer};
    for (std::size_t i = 0; i < segments_.size(); ++i)
        static_cast<Segment*>(segments_[i])->setChosen(values[i] == area);
}

void CacheWorkspaceView::updateList() {
    // The rows' build, update and reveal callbacks index into shownEntries_, so it is replaced
    // here, before the rows are reset below.
    shownEntries_ = state_.filteredEntries();
    const auto& entries = shownEntries_;
    const bool empty = entries.empty();
    listHeader_->setVisible(!empty);
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    listCount_->setText(
        countText(static_cast<std::int64_t>(entries.size()), QStringLiteral("location"), QStringLiteral("locations")));
    // The empty state's wording follows the scan. While a scan runs it shows a searching message,
    // after a load it says nothing matches, and before any load it invites a scan.
    if (state_.isLoading()) {
        emptySymbol_->setSymbol(QStringLiteral("sparkle.magnifyingglass"));
        emptyTitle_->setText(QStringLiteral("Looking beneath the surface…"));
        emptyMessage_->setText(QStringLiteral("Morvo is reading file names and sizes."));
    } else if (state_.hasLoaded()) {
        emptySymbol_->setSymbol(QStringLiteral("square.stack.3d.up"));
        emptyTitle_->setText(QStringLiteral("No matches in this view."));
        emptyMessage_->setText(QStringLiteral(
            "Try another search or category. Scan notes explain any locations that couldn\u2019t be read."));
    } else {
        emptySymbol_->setSymbol(QStringLiteral("square.stack.3d.up"));
        emptyTitle_->setText(QStringLiteral("Your cache locations, in view."));
        emptyMessage_->setText(QStringLiteral("Scan caches to find the locations that exist on this Mac."));
    }

    // One lookup table per refresh, so a list of thousands costs one pass.
    queued_.clear();
    for (const auto& candidate : cleanup_.queue()) queued_.insert(candidate.url.path);
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    // The row ids are the locations' paths, in the filtered order.
    for (const auto& entry : entries) ids.push_back(entry.url.path);
    rows_->setRows(std::move(ids));
}

void CacheWorkspaceView::updateFooter() {
    const bool busy = isBusy();
    const std::int64_t pending = pendingCount();
    // The button is hidden when nothing is selected, and disabled but still visible while busy.
    clearSelection_->setVisible(!state_.selectedIDs().empty());
    clearSelection_->setEnabled(!busy);
    add_->setLabelText(QStringLiteral("Add %1 to queue").arg(static_cast<qlonglong>(pending)));
    // Adding is possible only with at least one selected entry not yet queued, and nothing busy.
    add_->setEnabled(pending > 0 && !busy);
}

QString CacheWorkspaceView::cardValue(int card) const { return cards_[card]->value(); }
// at() throws std::out_of_range for an index outside the four segments.
QAbstractButton* CacheWorkspaceView::areaSegment(int index) const {
    return segments_.at(static_cast<std::size_t>(index));
}

}  // namespace morvo
