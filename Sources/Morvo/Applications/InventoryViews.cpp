/*
 * Builds the shared parts of the inventory screens: a page header with the scan and add-folder
 * buttons and a status caption, a scan notice that shows progress, an error or status note and a
 * foldable list of scan warnings, selectable rows for related files, an application icon fetched
 * lazily on the GUI thread, and the workspace base that stacks header and notice. Header and
 * notice each listen to InventoryState::changed and redraw from the state, keeping only what they
 * last showed. The workspace base starts the first load when shown, and its queue adds candidates
 * to CleanupState and reports the count through the inventory's status message. The rows scroll
 * area gives keyboard handling that finds InventoryRelatedRow children and clicks their check
 * boxes.
 */
#include "Morvo/Applications/InventoryViews.h"

#include "Morvo/Kit/ListKeys.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/State/InventoryState.h"
#include "Morvo/Widgets/DisclosureButtons.h"
#include "MorvoCore/Platform/Text.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvo {

// Loading is checked first, so a rescan shows the checking caption even though an earlier result
// exists; after a load with 12 apps the caption reads "12 APPLICATIONS CHECKED", the number
// formatted by text::formatInteger.
QString inventoryStatusCaption(const InventoryState& state) {
    if (state.isLoading()) return QStringLiteral("CHECKING THIS MAC");
    if (state.hasLoaded())
        return displayText(text::formatInteger(static_cast<std::int64_t>(state.result().apps.size()))) +
               QStringLiteral(" APPLICATIONS CHECKED");
    return QStringLiteral("READY TO SCAN");
}

// Example: a count of 1 gives "Added 1 item to your cleanup queue. …" and a count of 3 gives
// "Added 3 items …"; queue never calls this with zero because it handles an empty list first.
std::string inventoryAddedMessage(std::size_t count) {
    return "Added " + std::to_string(count) + (count == 1 ? " item" : " items") +
           " to your cleanup queue. Review the queue before anything moves.";
}

// The badge is made without a parent; it belongs to whatever layout the caller adds it to.
QWidget* inventoryQueuedBadge() {
    auto* badge = new QWidget;
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new SymbolView(QStringLiteral("checkmark"), 10, Theme::mint));
    row->addWidget(new TextLabel(QStringLiteral("Queued"), systemFont(9, QFont::Medium), Theme::mint));
    return badge;
}

namespace {

// The scroll area of the scan notes: as tall as its notes need at its width, at most `limit`.
class NotesScrollArea : public ContentScrollArea {
public:
    // The maximum height is set as well, so the area stays within the limit even where a layout
    // ignores heightForWidth.
    explicit NotesScrollArea(int limit) : limit_(limit) { setMaximumHeight(limit); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QLayout* content = widget() ? widget()->layout() : nullptr;
        if (!content) return 0;
        // Example: with a limit of 130 and notes that need 300 at this width the result is 130,
        // and the vertical scroll bar covers the rest.
        return std::min(limit_, content->totalHeightForWidth(width));
    }
    QSize sizeHint() const override {
        // Before the area has been laid out its width is 0, so 400 stands in as the width for the
        // estimate.
        const int width = this->width() > 0 ? this->width() : 400;
        return {width, heightForWidth(width)};
    }
    // Lets the area shrink to 20, or to the limit if that is smaller.
    QSize minimumSizeHint() const override { return {0, std::min(limit_, 20)}; }

private:
    int limit_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

InventoryPageHeader::InventoryPageHeader(InventoryState& state, const QString& title, const QString& subtitle,
                                         QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(new TextLabel(title, metrics::pageTitleFont(), Theme::text));
    auto* sub = new WrappedText(subtitle, metrics::pageSubtitleFont(), Theme::secondary, 3);
    left->addWidget(sub);
    // Filled by refresh; selectable so the listed folders can be copied, and kept to two lines.
    locations_ = new TextLabel(QString(), systemFont(9), Theme::muted);
    locations_->setWordWrap(true);
    locations_->setMaximumLines(2);
    locations_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(locations_);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    addFolder_ = new KitButton(std::make_shared<QuietButtonStyle>());
    addFolder_->addSymbol(QStringLiteral("folder.badge.plus"), 14);
    addFolder_->setToolTip(QStringLiteral("Check an additional applications folder"));
    addFolder_->setAccessibleName(QStringLiteral("Scan an additional applications folder"));
    // Choosing a folder goes through the state; as refresh notes, adding one starts a load, which
    // brings the new locations text.
    connect(addFolder_, &QAbstractButton::clicked, this, [this] { state_.chooseApplicationsFolder(); });
    buttons->addWidget(addFolder_);
    scan_ = new KitButton(std::make_shared<AccentButtonStyle>());
    scan_->setObjectName(QStringLiteral("inventory-scan-applications"));
    scan_->addSymbol(QStringLiteral("magnifyingglass"), 13).addText(QStringLiteral("Scan applications"));
    connect(scan_, &QAbstractButton::clicked, this, [this] { state_.load(); });
    buttons->addWidget(scan_);
    right->addLayout(buttons);
    caption_ = new TextLabel(QString(), systemFont(8, QFont::DemiBold, FontDesign::standard, 1), Theme::muted);
    caption_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(caption_, 0, Qt::AlignRight);
    right->addStretch(1);
    row->addLayout(right, 0);
    row->setAlignment(right, Qt::AlignTop);
    row->setAlignment(left, Qt::AlignTop);

    // Every state change redraws the header, and the call below shows the state as it is at
    // construction.
    connect(&state_, &InventoryState::changed, this, &InventoryPageHeader::refresh);
    refresh();
}

QString InventoryPageHeader::scanTitle() const { return scan_->labelText(); }
QString InventoryPageHeader::scanSymbol() const { return scan_->symbolName(); }
QString InventoryPageHeader::captionText() const { return caption_->text(); }
QString InventoryPageHeader::locationsText() const { return locations_->text(); }

void InventoryPageHeader::refresh() {
    const bool loading = state_.isLoading();
    // Both buttons are off while loading, so neither a second load nor a folder choice can begin
    // in the middle of a scan.
    addFolder_->setEnabled(!loading);
    scan_->setEnabled(!loading);
    // Once any load has finished, the button offers a rescan with its own symbol and label.
    const bool again = state_.hasLoaded();
    scan_->setSymbolName(again ? QStringLiteral("arrow.clockwise") : QStringLiteral("magnifyingglass"));
    scan_->setLabelText(again ? QStringLiteral("Scan again") : QStringLiteral("Scan applications"));
    // The accessible name follows the visible label, which was just set.
    scan_->setAccessibleName(scanTitle());
    caption_->setText(inventoryStatusCaption(state_));
    // The folders change when one is added, which always starts a load.
    locations_->setText(QStringLiteral("Locations: ") + displayText(state_.locationsDescription()));
}

// ---------------------------------------------------------------------------------------------

InventoryScanNotice::InventoryScanNotice(InventoryState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);

    auto* progress = new ThemedBackground(Theme::accent, 0.055);
    progress->setCornerRadius(9);
    progress_ = progress;
    auto* bar = new QHBoxLayout(progress_);
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(10);
    bar->addWidget(new SmallSpinner(16, 1.8));
    bar->addWidget(
        new TextLabel(QStringLiteral("Checking applications and related files…"), systemFont(11), Theme::secondary));
    bar->addStretch(1);
    cancel_ = new KitButton;
    cancel_->addText(QStringLiteral("Cancel"), systemFont(11), Theme::accent);
    cancel_->setCursor(Qt::PointingHandCursor);
    // Cancelling goes through the state; the change it signals moves the notice off the progress
    // bar.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { state_.cancel(); });
    bar->addWidget(cancel_);
    stack->addWidget(progress_);

    note_ = new InlineNote(QStringLiteral("info.circle"), QString(), Theme::secondary);
    stack->addWidget(note_);

    notes_ = new QWidget;
    auto* notes = new QVBoxLayout(notes_);
    notes->setContentsMargins(3, 0, 3, 0);
    notes->setSpacing(0);
    notesToggle_ = new ChevronDisclosure;
    notes->addWidget(notesToggle_, 0, Qt::AlignLeft);
    // Notes taller than 130 scroll inside the area instead of pushing the screen down.
    notesArea_ = new NotesScrollArea(130);
    makeTransparent(notesArea_);
    showFocusRing(notesArea_);
    notesArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesList_ = new QWidget;
    notesList_->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(notesList_);
    list->setContentsMargins(0, 7, 0, 0);
    list->setSpacing(8);
    notesArea_->setWidget(notesList_);
    notesList_->setAutoFillBackground(false);  // setWidget turns it on
    // The notes start folded; the chevron's toggled signal below shows and hides the scroll area.
    notesArea_->setVisible(false);
    notes->addWidget(notesArea_);
    connect(notesToggle_, &QAbstractButton::toggled, notesArea_, &QWidget::setVisible);
    stack->addWidget(notes_);

    // Notes are refreshed before the message: both end in updateOwnVisibility, and only the second
    // call sees the new shown_, so the final visibility follows the current state.
    connect(&state_, &InventoryState::changed, this, [this] {
        refreshNotes();
        refreshMessage();
    });
    refreshNotes();
    refreshMessage();
}

QString InventoryScanNotice::notesTitle() const { return notesToggle_->text(); }
bool InventoryScanNotice::notesExpanded() const { return notesToggle_->isChecked(); }
void InventoryScanNotice::collapseNotes() { notesToggle_->setChecked(false); }

// Reads the direct SelectableText children of the list, which refreshNotes creates one per warning
// in order.
QStringList InventoryScanNotice::noteTexts() const {
    QStringList out;
    for (auto* text : notesList_->findChildren<SelectableText*>(QString(), Qt::FindDirectChildrenOnly))
        out << text->text();
    return out;
}

// Loading outranks an error, and an error outranks a status, so during a rescan an earlier error
// or status is not shown.
void InventoryScanNotice::refreshMessage() {
    if (state_.isLoading()) {
        shown_ = Shown::progress;
    } else if (const auto& error = state_.errorMessage()) {
        shown_ = Shown::error;
        note_->setContent(QStringLiteral("exclamationmark.circle"), displayText(*error), Theme::warning);
    } else if (const auto& status = state_.statusMessage()) {
        shown_ = Shown::status;
        note_->setContent(QStringLiteral("info.circle"), displayText(*status), Theme::secondary);
    } else {
        shown_ = Shown::nothing;
    }
    progress_->setVisible(shown_ == Shown::progress);
    note_->setVisible(shown_ == Shown::error || shown_ == Shown::status);
    updateOwnVisibility();
}

void InventoryScanNotice::updateOwnVisibility() {
    // Nothing to show takes no room (and no spacing) in the screen's stack. Shown again only when
    // hidden here and placed in a view, so a notice never opens a window of its own (it would when
    // hidden by the first refresh and shown by the second, before it has a parent).
    const bool wanted = shown_ != Shown::nothing || !state_.result().warnings.empty();
    // With no message and no warnings the notice hides itself completely.
    if (!wanted) hide();
    else if (parentWidget() && isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) show();
}

void InventoryScanNotice::refreshNotes() {
    const auto& warnings = state_.result().warnings;
    // Comparing against the warnings last shown skips rebuilding, and so keeps the scroll
    // position, when a change leaves the warnings as they were.
    if (shownWarnings_ == warnings) return;
    shownWarnings_ = warnings;
    // Removes the texts of the previous warnings before the new ones are added.
    for (auto* child : notesList_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    auto* list = static_cast<QVBoxLayout*>(notesList_->layout());
    // One text per warning, by position, so equal warnings each get their own line.
    for (const auto& warning : warnings) {
        auto* text = new SelectableText(displayText(warning), systemFont(10), Theme::secondary, notesList_);
        list->addWidget(text);
    }
    notesArea_->updateGeometry();
    // Example: three warnings make the toggle read "Scan notes · 3".
    notesToggle_->setText(QStringLiteral("Scan notes · ") + QString::number(warnings.size()));
    notesToggle_->setAccessibleName(notesToggle_->text());
    notesToggle_->updateGeometry();
    // With no warnings the whole notes block, toggle included, takes no room; the toggle keeps its
    // checked state.
    notes_->setVisible(!warnings.empty());
    updateOwnVisibility();
}

// ---------------------------------------------------------------------------------------------

InventoryRelatedRow::InventoryRelatedRow(AppRelatedFile file, bool selected, bool disabled, bool queued,
                                         std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(11);
    const QString title = displayText(file_.title);
    const QString path = displayText(file_.url.path);
    // The check box calls the given toggle when clicked; its object name holds the path, so each
    // related file's box can be found by path.
    check_ = new StateCheckBox(std::move(toggle));
    check_->setText(QStringLiteral("Include ") + title);
    check_->setAccessibleName(QStringLiteral("Include ") + title + QStringLiteral(", ") + path);
    check_->setObjectName(QStringLiteral("inventory-include-") + path);
    row->addWidget(check_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(new TextLabel(title, systemFont(12, QFont::Medium), Theme::text));
    line->addSpacing(10);
    line->addStretch(1);
    queuedBadge_ = inventoryQueuedBadge();
    line->addWidget(queuedBadge_);
    kind_ = new TextLabel(displayText(morvo::title(file_.kind)), systemFont(9), Theme::muted);
    line->addWidget(kind_);
    column->addLayout(line);
    auto* reason = new WrappedText(displayText(file_.reason), systemFont(10), Theme::secondary, 3);
    column->addWidget(reason);
    // A caution line is added only when the file has one.
    if (!file_.caution.empty()) {
        caution_ = new WrappedText(displayText(file_.caution), systemFont(10), Theme::muted, 3);
        column->addWidget(caution_);
    }
    column->addWidget(new InventoryPath(file_.url));
    row->addLayout(column, 1);

    selected_ = !selected;  // forces the first update
    queued_ = !queued;
    setFlags(selected, disabled, queued);
}

// The check box is set every time; the badge swap and the repaint happen only when their flag
// actually changes.
void InventoryRelatedRow::setFlags(bool selected, bool disabled, bool queued) {
    check_->setSelected(selected);
    check_->setEnabled(!disabled);
    if (queued != queued_) {
        queued_ = queued;
        // While queued, the "Queued" badge takes the place of the kind label in the title line.
        queuedBadge_->setVisible(queued);
        kind_->setVisible(!queued);
    }
    if (selected != selected_) {
        selected_ = selected;
        // paintEvent tints the panel by selected_, so a change of selection needs a repaint.
        update();
    }
}

QString InventoryRelatedRow::trailingText() const { return queued_ ? QStringLiteral("Queued") : kind_->text(); }

void InventoryRelatedRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres so it is drawn sharp inside
    // the widget.
    const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    p.fillPath(shape, selected_ ? Theme::accent(0.055) : Theme::panel());
    p.setPen(QPen(selected_ ? Theme::accent(0.22) : Theme::border(), 1));
    drawOutline(p, shape);
}

// ---------------------------------------------------------------------------------------------

QIcon InventoryAppIcon::platformIcon(const std::string& bundlePath) {
    QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(QFile::decodeName(QByteArray::fromStdString(bundlePath))));
    // A null icon from the provider, or one that renders to no image, gives the placeholder drawn
    // in paintEvent.
    if (icon.isNull()) return {};
    // A bundle with no icon of its own comes back as the plain folder icon; the placeholder
    // says "application" better than that does.
    const QIcon folder = provider.icon(QAbstractFileIconProvider::Folder);
    const QImage image = icon.pixmap(32).toImage();
    if (image.isNull()) return {};
    // The two icons are compared as 32-pixel images; a match means the bundle has only the folder
    // look.
    if (!folder.isNull() && image == folder.pixmap(32).toImage()) return {};
    return icon;
}

InventoryAppIcon::InventoryAppIcon(const InstalledApp& app, double size, QWidget* parent)
    : InventoryAppIcon(app, size, &InventoryAppIcon::platformIcon, parent) {}

// Only the path is kept here; the icon is fetched later, when the widget is first painted.
InventoryAppIcon::InventoryAppIcon(const InstalledApp& app, double size, IconSource source, QWidget* parent)
    : QWidget(parent), path_(app.bundleURL.path), size_(size), source_(std::move(source)) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    // Clicks pass through the icon to the row beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize InventoryAppIcon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void InventoryAppIcon::setApp(const InstalledApp& app) {
    // The same path keeps the icon already loaded.
    if (app.bundleURL.path == path_) return;
    path_ = app.bundleURL.path;
    icon_ = QIcon();
    ++generation_;  // a fetch still pending for the old path is dropped
    // Clearing the flag lets the next paint schedule a fetch for the new path.
    fetchScheduled_ = false;
    update();
}

void InventoryAppIcon::scheduleFetch() {
    // At most one fetch per path; without a source the placeholder stays.
    if (fetchScheduled_ || !source_) return;
    fetchScheduled_ = true;
    const unsigned generation = generation_;
    // A step of its own on the GUI thread; dropped with the view.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != generation_) return;
        // A null icon from the source leaves the placeholder, and because fetchScheduled_ stays
        // true it is not fetched again.
        icon_ = source_(path_);
        update();
    });
}

void InventoryAppIcon::paintEvent(QPaintEvent*) {
    // Fetching on paint means icons are loaded only for widgets that actually get drawn.
    scheduleFetch();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size_, size_);
    if (!icon_.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is asked for at the device pixel ratio so it stays sharp on high-density
        // screens.
        const QPixmap pixmap =
            icon_.pixmap(QSize(static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_))), ratio);
        QSizeF shown = pixmap.deviceIndependentSize();
        // Example: a 32-by-16 pixmap in a 32 square scales to 32 by 16 and is placed from y 8 to
        // 24, centred in the square.
        shown.scale(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - shown.width() / 2, square.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        return;
    }
    // The placeholder is an accent-tinted rounded square, corner radius 22 percent of the size,
    // with a symbol at 61 percent.
    p.fillPath(roundedRect(square, size_ * 0.22), Theme::accent(0.075));
    drawSymbol(p, square, "app.fill", size_ * 0.61, Theme::accent());
}

// ---------------------------------------------------------------------------------------------

InventoryWorkspace::InventoryWorkspace(InventoryState& state, CleanupState& cleanup, const QString& objectName,
                                       const QString& title, const QString& subtitle, QWidget* parent)
    : FollowingSectionView(parent), state_(state), cleanup_(cleanup), stack_(new QVBoxLayout(this)) {
    // Each subclass passes its own object name, by which the screen is found.
    setObjectName(objectName);
    stack_->setContentsMargins(metrics::pageMargin, metrics::pageMargin, metrics::pageMargin, metrics::pageMargin);
    stack_->setSpacing(18);
    header_ = new InventoryPageHeader(state_, title, subtitle);
    stack_->addWidget(header_);
    // The notice gets its parent at once, which updateOwnVisibility requires before it will show
    // the notice again.
    notice_ = new InventoryScanNotice(state_, this);
    stack_->addWidget(notice_);
}

bool InventoryWorkspace::isBusy() const {
    // Busy during a scan, or while the cleanup queue is preparing or moving items to the Trash.
    return state_.isLoading() || cleanup_.isPreparing() || cleanup_.isTrashing();
}

void InventoryWorkspace::reset() {
    FollowingSectionView::reset();
    // A reset also folds the scan notes.
    notice_->collapseNotes();
}

void InventoryWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show that comes before any load has started triggers one; later shows keep the
    // current result.
    if (!state_.hasStartedInitialLoad()) state_.load();
}

void InventoryWorkspace::queue(const std::vector<CleanupCandidate>& candidates, const std::string& noneAdded) {
    // An empty list adds nothing and shows the caller's message; otherwise each candidate is
    // added, e.g. two give "Added 2 items …".
    if (candidates.empty()) {
        state_.setStatusMessage(noneAdded);
        return;
    }
    for (const auto& candidate : candidates) cleanup_.add(candidate);
    state_.setStatusMessage(inventoryAddedMessage(candidates.size()));
}

QScrollArea* inventoryRowsScrollArea() {
    auto* scroll = new ContentScrollArea;
    makeTransparent(scroll);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first callback picks InventoryRelatedRow widgets out of the scroll content, the second
    // returns a row's check box, and the third clicks it.
    new ListKeys(scroll, ListKeys::Rows{[](QWidget* w) { return qobject_cast<InventoryRelatedRow*>(w) != nullptr; },
                                        [](QWidget* row) -> QWidget* {
                                            return static_cast<InventoryRelatedRow*>(row)->checkBox();
                                        },
                                        [](QWidget* row) {
                                            StateCheckBox* check = static_cast<InventoryRelatedRow*>(row)->checkBox();
                                            // A disabled box is not clicked, matching what the
                                            // mouse allows.
                                            if (check->isEnabled()) check->click();
                                        }});
    return scroll;
}

}  // namespace morvo
