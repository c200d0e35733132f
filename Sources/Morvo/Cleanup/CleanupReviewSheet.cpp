#include "Morvo/Cleanup/CleanupReviewSheet.h"

#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/RowList.h"
#include "MorvoCore/Platform/Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace morvo {

namespace {

constexpr const char* standingText =
    "Moves to Trash; does not empty Trash. Space is not reclaimed until Trash is emptied.";

QString itemsNoun(std::int64_t n) { return n == 1 ? QStringLiteral("item") : QStringLiteral("items"); }
QString plain(std::int64_t n) { return QString::number(n); }

constexpr int sheetWidth = 740;
constexpr int listHeight = 340;
// What the list keeps on a screen too short for the whole sheet: a row or two.
constexpr int shortestListHeight = 120;

// The list's scroll indicator. It keeps its room whether or not there is anything to scroll, and
// draws nothing while there is not: the rows are as wide with it as without it. Were it to come
// and go with the overflow, the rows (which wrap to their width) would be taller with it and
// shorter without it, and a list whose height falls between the two would show it, lay out its
// rows again, hide it, and so on without end.
class ListIndicator : public QScrollBar {
public:
    ListIndicator() : QScrollBar(Qt::Vertical) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        if (maximum() > minimum()) QScrollBar::paintEvent(event);
    }
};

// The list's scroll area: 340 high where the screen has room for it, down to a row or two where
// it has not.
class ListArea : public QScrollArea {
public:
    ListArea() {
        setVerticalScrollBar(new ListIndicator);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setMinimumHeight(shortestListHeight);
        setMaximumHeight(listHeight);
    }
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), listHeight}; }
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), shortestListHeight}; }
};

}  // namespace

CleanupReviewSheet::Totals CleanupReviewSheet::totals(const CleanupState& state) {
    Totals totals;
    if (!state.review()) return totals;
    const auto& selected = state.selectedPreviewIDs();
    for (const auto& row : state.review()->items) {
        if (row.blockedReason || !selected.count(row.id)) continue;
        ++totals.count;
        totals.bytes = saturatingAdd(totals.bytes, row.logicalSize);
        totals.files = saturatingAdd(totals.files, row.fileCount);
    }
    return totals;
}

QString CleanupReviewSheet::moveButtonText(std::int64_t count) {
    return QStringLiteral("Move ") + plain(count) + QLatin1Char(' ') + itemsNoun(count) + QStringLiteral(" to Trash…");
}

QString CleanupReviewSheet::confirmationTitle(std::int64_t count) {
    return QStringLiteral("Move ") + plain(count) + QLatin1Char(' ') + itemsNoun(count) + QStringLiteral(" to Trash?");
}

QString CleanupReviewSheet::confirmButtonText(std::int64_t count) {
    return QStringLiteral("Move ") + plain(count) + QLatin1Char(' ') + itemsNoun(count) + QStringLiteral(" to Trash");
}

QString CleanupReviewSheet::confirmationMessage(const Totals& totals) {
    return QStringLiteral("You selected ") + formatByteCount(totals.bytes) +
           QStringLiteral(" of logical file size across ") + displayText(text::formatInteger(totals.files)) +
           QStringLiteral(" included files. ") + QString::fromUtf8(standingText);
}

CleanupReviewSheet::CleanupReviewSheet(CleanupState& state, bool showsConfirmation, QWidget* parent)
    : QWidget(parent), state_(state) {
    qApp->installEventFilter(this);
    setObjectName(QStringLiteral("cleanup-review-sheet"));
    // As wide as it asks to be (sizeHint) where the screen holds it; narrower where it does not.
    setMaximumWidth(sheetWidth);
    setAutoFillBackground(true);
    Theme::track(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::background());
        palette.setColor(QPalette::WindowText, Theme::text());
        setPalette(palette);
    });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    stack->addLayout(buildHeader());
    stack->addWidget(new Hairline(Qt::Horizontal));
    stack->addWidget(buildList());
    stack->addWidget(new Hairline(Qt::Horizontal));
    stack->addLayout(buildFooter());

    connect(&state_, &CleanupState::changed, this, &CleanupReviewSheet::refresh);

    updateRows();
    updateBusy();
    if (showsConfirmation) setShowsConfirmation(true);
}

// The titles, the close button and the selection's totals.
QLayout* CleanupReviewSheet::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setContentsMargins(metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding,
                               metrics::sheetPadding);
    header->setSpacing(18);
    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    titles->addWidget(new SectionEyebrow(QStringLiteral("Your final look")));
    titles->addWidget(new TextLabel(QStringLiteral("Review your selection"),
                                    systemFont(25, QFont::Medium, FontDesign::standard, -0.7), Theme::text));
    titles->addWidget(new TextLabel(QStringLiteral("Choose the exact items you want to move to Trash."), systemFont(12),
                                    Theme::secondary));
    top->addLayout(titles);
    top->addStretch();
    close_ = new KitButton(std::make_shared<QuietButtonStyle>());
    close_->setObjectName(QStringLiteral("review-close"));
    close_->addSymbol(QStringLiteral("xmark"), 11);
    close_->setAccessibleName(QStringLiteral("Close cleanup review"));
    close_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(close_, &QAbstractButton::clicked, this, &CleanupReviewSheet::dismiss);
    top->addWidget(close_, 0, Qt::AlignTop);
    header->addLayout(top);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(18);
    selected_ = new SymbolLabel(QStringLiteral("checkmark.circle"), QString(), 11, Theme::accent);
    selected_->setObjectName(QStringLiteral("review-selected"));
    selected_->label()->setFont(systemFont(11, QFont::Medium));
    selected_->label()->setWordWrap(false);
    selected_->label()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    selected_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bytes_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::text);
    bytes_->setObjectName(QStringLiteral("review-bytes"));
    files_ = new TextLabel(QString(), systemFont(11, QFont::Medium), Theme::secondary);
    files_->setObjectName(QStringLiteral("review-files"));
    files_->setToolTip(QStringLiteral("Includes files nested inside the selected folders."));
    summary->addWidget(selected_);
    summary->addWidget(bytes_);
    summary->addWidget(files_);
    summary->addStretch();
    header->addLayout(summary);
    return header;
}

// The scan notes and the rows, scrolled.
QWidget* CleanupReviewSheet::buildList() {
    auto* scroll = new ListArea;
    scroll->setFocusPolicy(Qt::NoFocus);  // its rows' checkboxes take the focus
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The application's style sheet draws its slim indicator in the theme's colours; a rule of its
    // own here would add its margins to the application's and leave the thumb no width.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(21, 21, 21, 21);
    entries->setSpacing(10);
    notesBox_ = new QWidget;
    notesBox_->setObjectName(QStringLiteral("review-notes"));
    auto* notesLayout = new QVBoxLayout(notesBox_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(10);
    entries->addWidget(notesBox_);
    rows_ = new RowList(
        scroll, 10,
        [this](std::size_t at, const RowList::Bind& bind) {
            const CleanupPreviewRow& row = items_[at];
            const bool busy = state_.isPreparing() || state_.isTrashing();
            return new CleanupPreviewItemRow(row, state_.selectedPreviewIDs().count(row.id) > 0,
                                             busy || row.blockedReason.has_value(),
                                             bind([this](const std::string& id) { state_.togglePreviewItem(id); }));
        },
        [this](QWidget* widget, std::size_t at) {
            updateRow(static_cast<CleanupPreviewItemRow*>(widget), items_[at]);
        });
    rows_->setObjectName(QStringLiteral("review-rows"));
    rows_->setFocusTarget([](QWidget* row) { return static_cast<CleanupPreviewItemRow*>(row)->checkBox(); });
    entries->addWidget(rows_);
    placeholder_ = new TextLabel(QString(), systemFont(13), Theme::secondary);
    placeholder_->setObjectName(QStringLiteral("review-placeholder"));
    placeholder_->setAlignment(Qt::AlignHCenter);
    placeholder_->setContentsMargins(0, 60, 0, 60);
    entries->addWidget(placeholder_);
    entries->addStretch();
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    return scroll;
}

// What a move does, and either the busy row or "Back to queue" and the move button.
QLayout* CleanupReviewSheet::buildFooter() {
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding,
                               metrics::sheetPadding);
    footer->setSpacing(18);
    footer->addWidget(new SymbolLabel(QStringLiteral("trash"), QString::fromUtf8(standingText), 11, Theme::secondary));

    busyRow_ = new CleanupBusyRow(11, [this] { state_.cancelOperation(); });
    busyRow_->setObjectName(QStringLiteral("review-busy"));
    idleRow_ = new QWidget;
    {
        auto* row = new QHBoxLayout(idleRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(11);
        back_ = new KitButton(std::make_shared<QuietButtonStyle>());
        back_->setObjectName(QStringLiteral("review-back"));
        back_->addText(QStringLiteral("Back to queue"));
        back_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(back_, &QAbstractButton::clicked, this, &CleanupReviewSheet::dismiss);
        row->addWidget(back_);
        row->addStretch();
        move_ = new KitButton(std::make_shared<AccentButtonStyle>());
        move_->setSpacing(7);
        move_->addSymbol(QStringLiteral("trash")).addText(moveButtonText(0));
        move_->setObjectName(QStringLiteral("cleanup-open-confirmation"));
        move_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(move_, &QAbstractButton::clicked, this, [this] { setShowsConfirmation(true); });
        row->addWidget(move_);
    }
    footer->addWidget(busyRow_);
    footer->addWidget(idleRow_);
    return footer;
}

QSize CleanupReviewSheet::sizeHint() const {
    QSize size = QWidget::sizeHint();
    size.setWidth(sheetWidth);
    return size;
}

void CleanupReviewSheet::dismiss() {
    if (!state_.isTrashing()) state_.invalidatePreview();
}

void CleanupReviewSheet::refresh(StateChanges what) {
    if (!(what & StateChange::review)) return;
    const auto& review = state_.review();
    const std::optional<Uuid> id = review ? std::optional<Uuid>(review->id) : std::nullopt;
    if (shownReview_ != id) updateRows();  // and the selection
    else updateSelection();
    const std::pair<bool, bool> busy{state_.isPreparing(), state_.isTrashing()};
    if (busy != shownBusy_) updateBusy();
}

void CleanupReviewSheet::updateRows() {
    const auto& review = state_.review();
    shownReview_ = review ? std::optional<Uuid>(review->id) : std::nullopt;
    static const std::vector<CleanupPreviewRow> none;
    const auto& rows = review ? review->items : none;

    const std::vector<std::string> notes = review ? review->notes : std::vector<std::string>{};
    if (notes != shownNotes_) {
        for (CleanupMessage* note : notes_) note->deleteLater();
        notes_.clear();
        for (const auto& note : notes) {
            auto* line = new CleanupMessage(displayText(note), QStringLiteral("info.circle"), Theme::secondary);
            notesBox_->layout()->addWidget(line);
            notes_.push_back(line);
        }
        shownNotes_ = notes;
    }
    notesBox_->setVisible(!notes_.empty());

    // The list asks for rows as they come into view, which may be before the sheet hears of a
    // change: it is given the rows it was shown, never the state's newer ones.
    items_ = rows;
    std::vector<std::string> ids;
    ids.reserve(items_.size());
    for (const auto& row : items_) ids.push_back(row.id);
    rows_->setRows(std::move(ids));
    rows_->setVisible(!rows.empty());
    placeholder_->setText(!rows.empty()          ? QString()
                          : state_.isPreparing() ? QStringLiteral("Checking items…")
                                                 : QStringLiteral("There are no items to review."));
    placeholder_->setVisible(rows.empty());
    updateSelection();
}

// Gives a made row another item (or the same one again) and the state's flags for it.
void CleanupReviewSheet::updateRow(CleanupPreviewItemRow* widget, const CleanupPreviewRow& row) {
    // A row lets go of its old note lines later; hidden now, they take no room meanwhile.
    std::vector<SymbolLabel*> oldNotes = widget->warningLines();
    if (SymbolLabel* blocked = widget->blockedLine()) oldNotes.push_back(blocked);
    const bool notesChange =
        row.blockedReason != widget->item().blockedReason || row.warnings != widget->item().warnings;
    widget->setItem(row);
    if (notesChange)
        for (SymbolLabel* line : oldNotes) line->hide();
    widget->setSelected(state_.selectedPreviewIDs().count(row.id) > 0);
    widget->setRowDisabled(state_.isPreparing() || state_.isTrashing() || row.blockedReason.has_value());
}

void CleanupReviewSheet::updateSelection() {
    const Totals t = totals(state_);
    selected_->setText(displayText(text::formatInteger(t.count)) + QStringLiteral(" selected"));
    bytes_->setText(formatByteCount(t.bytes) + QStringLiteral(" logical size"));
    files_->setText(CleanupPreviewItemRow::countText(t.files));
    const auto& selected = state_.selectedPreviewIDs();
    rows_->forEachBuilt([&](QWidget* widget, std::size_t at) {
        static_cast<CleanupPreviewItemRow*>(widget)->setSelected(selected.count(items_[at].id) > 0);
    });
    move_->setLabelText(moveButtonText(t.count));
    move_->setEnabled(state_.canConfirm());
    updateConfirmation();
}

void CleanupReviewSheet::updateBusy() {
    shownBusy_ = {state_.isPreparing(), state_.isTrashing()};
    const bool busy = state_.isPreparing() || state_.isTrashing();
    busyRow_->setOperation(state_.isPreparing(), state_.isTrashing());
    idleRow_->setVisible(!busy);
    close_->setEnabled(!busy);
    rows_->forEachBuilt([&](QWidget* widget, std::size_t at) {
        static_cast<CleanupPreviewItemRow*>(widget)->setRowDisabled(busy || items_[at].blockedReason.has_value());
    });
    move_->setEnabled(state_.canConfirm());
    if (state_.review() && state_.review()->items.empty())
        placeholder_->setText(state_.isPreparing() ? QStringLiteral("Checking items…")
                                                   : QStringLiteral("There are no items to review."));
}

void CleanupReviewSheet::setShowsConfirmation(bool shows) {
    if (shows == showsConfirmation()) return;
    if (!shows) {
        dialog_->done(QMessageBox::Cancel);
        return;
    }
    // Not modal to the window system, which would also block the menu bar and the commands'
    // shortcuts; the sheet itself ignores the pointer and the keys while the dialog is open
    // (see eventFilter).
    auto* box = new ThemedMessageBox(this);
    box->setWindowModality(Qt::NonModal);
    confirm_ = box->addButton(QString(), QMessageBox::DestructiveRole);
    confirm_->setObjectName(QStringLiteral("cleanup-confirm-trash"));
    ThemedMessageBox::setButtonKind(confirm_, ThemedMessageBox::ButtonKind::destructive);
    keep_ = box->addButton(QStringLiteral("Keep reviewing"), QMessageBox::RejectRole);
    box->setDefaultButton(keep_);
    box->setEscapeButton(keep_);
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        // The state may have changed since the dialog opened.
        if (state_.canConfirm()) state_.confirmTrash();
    });
    connect(box, &QDialog::finished, this, [this, box] {
        if (dialog_ == box) dialog_ = nullptr;
        box->deleteLater();
    });
    dialog_ = box;
    updateConfirmation();
    box->show();
    box->raise();
    box->activateWindow();
}

bool CleanupReviewSheet::eventFilter(QObject* watched, QEvent* event) {
    if (!isUserInput(*event)) return false;
    if (!dialog_ || !dialog_->isVisible()) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The sheet's own window: the sheet, its children and the frame that holds it.
    if (!widget || widget->window() != window()) return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        dialog_->raise();
        dialog_->activateWindow();
    }
    return true;
}

void CleanupReviewSheet::updateConfirmation() {
    if (!dialog_) return;
    const Totals t = totals(state_);
    dialog_->setText(confirmationTitle(t.count));
    dialog_->setInformativeText(confirmationMessage(t));
    if (confirm_) confirm_->setText(confirmButtonText(t.count));
}

bool CleanupReviewSheet::showsConfirmation() const { return dialog_ != nullptr; }
QPushButton* CleanupReviewSheet::confirmButton() const { return dialog_ ? confirm_.data() : nullptr; }
QPushButton* CleanupReviewSheet::keepReviewingButton() const { return dialog_ ? keep_.data() : nullptr; }

// Tab and Shift+Tab walk the rows in their order, those out of view included, as if every row
// had its widget. Where the rows stand among the sheet's other controls is left to the window's
// own Tab order.
bool CleanupReviewSheet::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // The first row from `at` on (backwards for Shift+Tab) whose checkbox takes the focus.
    auto enabledFrom = [&](std::ptrdiff_t at) -> std::optional<std::size_t> {
        if (state_.isPreparing() || state_.isTrashing()) return std::nullopt;
        for (; at >= 0 && at < static_cast<std::ptrdiff_t>(rows_->count()); at += next ? 1 : -1)
            if (!items_[rows_->sourceIndex(static_cast<std::size_t>(at))].blockedReason)
                return static_cast<std::size_t>(at);
        return std::nullopt;
    };
    // The row whose checkbox is `widget`.
    auto checkBoxRow = [this](QWidget* widget) -> std::optional<std::size_t> {
        const auto at = rows_->indexOf(widget);
        if (at && static_cast<CleanupPreviewItemRow*>(rows_->widgetAt(*at))->checkBox() == widget) return at;
        return std::nullopt;
    };
    const auto from = focus && isAncestorOf(focus) ? checkBoxRow(focus) : std::nullopt;
    if (from) {
        if (const auto target = enabledFrom(static_cast<std::ptrdiff_t>(*from) + (next ? 1 : -1))) {
            rows_->focusRow(*target, reason);
            return true;
        }
    }
    bool moved = QWidget::focusNextPrevChild(next);
    if (!moved) return false;
    if (from) {
        // Out of the rows: past any other row that has a widget.
        for (int guard = 0; guard < 64 && checkBoxRow(QApplication::focusWidget()); ++guard)
            if (!QWidget::focusNextPrevChild(next)) break;
        return true;
    }
    // Into the rows: at the first one (the last for Shift+Tab), wherever the list is scrolled.
    if (const auto landed = checkBoxRow(QApplication::focusWidget())) {
        if (const auto target = enabledFrom(next ? 0 : static_cast<std::ptrdiff_t>(rows_->count()) - 1);
            target && *target != *landed)
            rows_->focusRow(*target, reason);
    }
    return true;
}

}  // namespace morvo
