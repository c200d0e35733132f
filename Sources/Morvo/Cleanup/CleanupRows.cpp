/*
 * Builds the row widgets of the cleanup flow: the busy footer line, the tinted message box, and
 * the queue, review and result cards. The queue and review cards share one assembly path:
 * cardLayout gives each card a CardLayout that caches heights per width, and cardTexts fills in
 * the title, size, path and detail column, with a Look value setting the spacing and colours. Each
 * card keeps a copy of its item and rewrites its labels from that copy in its setters. Each action
 * is a closure stored on the row and called only when it is non-empty.
 */
#include "Morvo/Cleanup/CleanupRows.h"

#include "Morvo/Cleanup/CacheEntryRow.h"
#include "Morvo/Kit/Metrics.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"
#include "MorvoCore/Platform/Text.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <unordered_set>
#include <utility>
#include <vector>

namespace morvo {

namespace {

// Calls the one of `cases` that takes the alternative `value` holds.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Spelled out for compilers that do not yet deduce an aggregate's arguments from its initialisers.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

// Digits come from text::formatInteger, and only a count of exactly 1 takes `singular`, so
// countText(0, "item", "items") gives "0 items" and countText(1, …) gives "1 item".
QString countText(std::int64_t count, const QString& singular, const QString& plural) {
    return displayText(text::formatInteger(count)) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

// ---------------------------------------------------------------------------------------------

CleanupBusyRow::CleanupBusyRow(int spacing, std::function<void()> cancel, QWidget* parent) : QWidget(parent) {
    // The stretch before the cancel button pushes the button to the right edge, while the spinner
    // and text stay on the left.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(new SmallSpinner);
    text_ = new TextLabel(QString(), systemFont(11), Theme::secondary);
    row->addWidget(text_);
    row->addStretch();
    cancel_ = new KitButton(std::make_shared<QuietButtonStyle>());
    cancel_->addText(QStringLiteral("Cancel"));
    cancel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is connected only when a cancel closure is given; without one it still shows but
    // a click does nothing. The closure is moved into the lambda, so the connection owns it.
    if (cancel) connect(cancel_, &QAbstractButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
    row->addWidget(cancel_);
}

void CleanupBusyRow::setOperation(bool preparing, bool trashing) {
    // Trashing wins over preparing: setOperation(true, true) shows "Moving selected items…" with
    // "Stop remaining". (false, false) hides the row and clears its text.
    const bool busy = preparing || trashing;
    setVisible(busy);
    text_->setText(!busy      ? QString()
                   : trashing ? QStringLiteral("Moving selected items…")
                              : QStringLiteral("Checking your selection…"));
    // The button label follows `trashing` alone, so it is set even while the row is hidden.
    cancel_->setLabelText(trashing ? QStringLiteral("Stop remaining") : QStringLiteral("Cancel"));
}

QString CleanupBusyRow::text() const { return text_->text(); }

// ---------------------------------------------------------------------------------------------

CleanupMessage::CleanupMessage(QString text, QString symbol, AdaptiveColor color, QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    line_ = new SymbolLabel(std::move(symbol), std::move(text), 11, color);
    line_->label()->setLineSpacing(3);
    layout->addWidget(line_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CleanupMessage::setText(const QString& text) { line_->setText(text); }
QString CleanupMessage::text() const { return line_->text(); }
QString CleanupMessage::symbol() const { return line_->symbol(); }

void CleanupMessage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the whole widget with a rounded path of radius 9, in the row's colour taken at 0.055,
    // behind the symbol line drawn in the full colour.
    p.fillPath(roundedRect(QRectF(rect()), 9), color_(0.055));
}

// ---------------------------------------------------------------------------------------------

namespace {

// A card's layout that keeps its height for the last few widths it was asked about, until its
// content changes. A list asks every card for its height whenever a card comes or goes, and at
// more than one width; the box layout remembers one width only, and each miss lays the card's
// wrapped texts out again.
class CardLayout : public QHBoxLayout {
public:
    explicit CardLayout(QWidget* card) : QHBoxLayout(card) {}

    // Both height queries go through the cache, so a width asked for again after the first time is
    // answered without laying the wrapped texts out again.
    int heightForWidth(int width) const override { return measured(width).height; }
    int minimumHeightForWidth(int width) const override { return measured(width).minimum; }
    // Any content change invalidates the layout, and clearing here makes the next query measure
    // anew instead of returning a stale height.
    void invalidate() override {
        heights_.clear();
        QHBoxLayout::invalidate();
    }

private:
    struct Heights {
        int width, height, minimum;
    };
    // Linear search over at most four entries. A miss evicts the oldest entry, and a hit does not
    // refresh its age. Example: with 300, 400, 500 and 600 cached, asking for 700 drops 300.
    const Heights& measured(int width) const {
        for (const Heights& h : heights_)
            if (h.width == width) return h;
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        // The entry is pushed with a minimum of 0 before that minimum is measured. The returned
        // reference is valid only until the next miss changes the vector.
        heights_.push_back({width, QHBoxLayout::heightForWidth(width), 0});
        // The box layout derives its minimum from its height for the width it measured last,
        // asking for that height again first (which now finds it here).
        heights_.back().minimum = QHBoxLayout::minimumHeightForWidth(width);
        return heights_.back();
    }
    // Mutable because the height queries are const overrides that still fill the cache.
    mutable std::vector<Heights> heights_;
};

// Even padding on all four sides. Top alignment keeps the tile or checkbox at the card's top edge
// when the texts wrap to several lines.
QHBoxLayout* cardLayout(QWidget* card, int spacing) {
    auto* row = new CardLayout(card);
    row->setContentsMargins(metrics::cardPadding, metrics::cardPadding, metrics::cardPadding, metrics::cardPadding);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignTop);
    return row;
}

// A word-wrapping label aligned top-left that takes all spare width, used for the reason and
// message texts.
TextLabel* wrapping(const QString& text, const QFont& font, AdaptiveColor color) {
    auto* label = new TextLabel(text, font, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A new policy drops the height-for-width that word wrap set; without it the layout reserves
    // the label's size-hint height (its text wrapped at a guessed width) instead of what it draws.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// A fixed policy keeps the size, the lead and the dot at their natural width, so the wrapping
// texts beside them get the rest.
TextLabel* fixedText(const QString& text, const QFont& font, AdaptiveColor color) {
    auto* label = new TextLabel(text, font, color);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The title expands and reports height-for-width, so its wrapped height counts when the card is
// measured.
SelectableText* titleText(const QString& text, const QFont& font) {
    auto* title = new SelectableText(text, font, Theme::text);
    title->setSizePolicy([] {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        return policy;
    }());
    return title;
}

// The texts of a queue or review card: the title with the size beside it, the exact path, and the
// detail line "lead · reason". The two cards set their lines apart differently; `Look` says how.
struct CardTexts {
    struct Look {
        int lineSpacing;      // between the title line, the path and the detail line
        int detailSpacing;    // between the lead, the dot and the reason
        QFont leadFont;       // the lead's font (the dot and the reason are system 10)
        AdaptiveColor muted;  // the lead's and the dot's colour
    };

    SelectableText* title;
    TextLabel* size;
    CleanupExactPath* path;
    TextLabel* lead;
    TextLabel* reason;
    QVBoxLayout* column;
};

// Builds the column: the title line (title stretch 1, size stretch 0), then the path, then the
// detail line lead · reason, where only the reason stretches. The caller keeps the returned
// pointers to update the texts later.
CardTexts cardTexts(const CardTexts::Look& look, const QString& title, const QString& size, const Url& url,
                    const QString& lead, const QString& reason) {
    CardTexts texts{};
    texts.column = new QVBoxLayout;
    texts.column->setSpacing(look.lineSpacing);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(10);
    texts.title = titleText(title, systemFont(13, QFont::Medium));
    texts.size = fixedText(size, monospacedFont(11, QFont::Medium), Theme::secondary);
    titleLine->addWidget(texts.title, 1, Qt::AlignTop);
    titleLine->addWidget(texts.size, 0, Qt::AlignTop);
    texts.column->addLayout(titleLine);

    texts.path = new CleanupExactPath(url);
    texts.column->addWidget(texts.path);

    auto* detail = new QHBoxLayout;
    detail->setSpacing(look.detailSpacing);
    texts.lead = fixedText(lead, look.leadFont, look.muted);
    texts.reason = wrapping(reason, systemFont(10), Theme::secondary);
    detail->addWidget(texts.lead, 0, Qt::AlignTop);
    detail->addWidget(fixedText(QStringLiteral("·"), systemFont(10), look.muted), 0, Qt::AlignTop);
    detail->addWidget(texts.reason, 1, Qt::AlignTop);
    texts.column->addLayout(detail);
    return texts;
}

}  // namespace

CleanupQueueRow::CleanupQueueRow(CleanupCandidate item, bool disabled, std::function<void()> remove,
                                 std::function<void()> reveal, QWidget* parent)
    : CardFrame(metrics::cardRadius, parent),
      item_(std::move(item)),
      disabled_(disabled),
      removeAction_(std::move(remove)),
      revealAction_(std::move(reveal)) {
    // The object name carries the item's path, so the card can be found by path, and showItem
    // renames it when the item changes.
    setObjectName(QStringLiteral("cleanup-queue-item-") + displayText(item_.url.path));
    auto* row = cardLayout(this, 13);

    tile_ = new SymbolTile(kindSymbol(item_.kind), Theme::accent, 0.07, QSize(37, 39));
    row->addWidget(tile_, 0, Qt::AlignTop);

    // The queue card's Look: 7 between lines, 5 around the dot, a medium size-10 lead, and the
    // secondary colour for the lead and the dot.
    const CardTexts texts = cardTexts({7, 5, systemFont(10, QFont::Medium), Theme::secondary}, displayText(item_.title),
                                      sizeText(item_), item_.url, kindLabel(item_.kind), displayText(item_.reason));
    title_ = texts.title;
    size_ = texts.size;
    path_ = texts.path;
    kind_ = texts.lead;
    reason_ = texts.reason;
    row->addLayout(texts.column, 1);

    remove_ = new KitButton(std::make_shared<PlainButtonStyle>());
    remove_->addSymbol(QStringLiteral("xmark"), 10, Theme::muted);
    remove_->setFixedSize(22, 22);
    remove_->setToolTip(QStringLiteral("Remove from queue"));
    remove_->setAccessibleName(QStringLiteral("Remove ") + displayText(item_.title) +
                               QStringLiteral(" from cleanup queue"));
    remove_->setEnabled(!disabled_);
    // The closure is checked at click time, so a row built with an empty remove action ignores
    // clicks.
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        if (removeAction_) removeAction_();
    });
    row->addWidget(remove_, 0, Qt::AlignTop);
}

QString CleanupQueueRow::sizeText(const CleanupCandidate& item) {
    // The logical size is optional; an item that has not been measured yet shows "Check in review"
    // instead of a byte count.
    return item.logicalSize ? formatByteCount(*item.logicalSize) : QStringLiteral("Check in review");
}

QString CleanupQueueRow::kindLabel(const CleanupKind& kind) {
    // Each alternative of the kind variant gets its own lambda; areas and application-data kinds
    // use their own titles.
    return std::visit(Overloaded{[](CleanupKinds::Application) { return QStringLiteral("Application"); },
                                 [](CleanupKinds::Folder) { return QStringLiteral("Folder"); },
                                 [](CleanupKinds::File) { return QStringLiteral("File"); },
                                 [](CleanupArea area) { return displayText(title(area)); },
                                 [](AppRelatedKind data) { return displayText(title(data)); }},
                      kind);
}

QString CleanupQueueRow::kindSymbol(const CleanupKind& kind) {
    return std::visit(
        Overloaded{[](CleanupKinds::Application) { return QStringLiteral("app.fill"); },
                   [](CleanupKinds::Folder) { return QStringLiteral("folder"); },
                   [](CleanupKinds::File file) { return QString::fromLatin1(categorySymbol(file.category)); },
                   [](CleanupArea area) { return CacheEntryRow::look(area).symbol; },
                   [](AppRelatedKind) { return QStringLiteral("folder"); }},
        kind);
}

void CleanupQueueRow::setItem(const CleanupCandidate& item) {
    // Equal items do nothing; any difference rewrites every label through showItem.
    if (item == item_) return;
    showItem(item);
}

void CleanupQueueRow::setItemOfSamePath(const CleanupCandidate& item) {
    // Compares the fields listed here but leaves out the URL's path, which the caller has already
    // matched. Any difference rewrites every label.
    const bool same = item.url.scheme == item_.url.scheme && item.url.host == item_.url.host &&
                      item.title == item_.title && item.reason == item_.reason && item.kind == item_.kind &&
                      item.logicalSize == item_.logicalSize && item.ownerBundleID == item_.ownerBundleID;
    if (same) return;
    showItem(item);
}

// The tile is always tinted with the accent colour, whatever the kind.
void CleanupQueueRow::showItem(const CleanupCandidate& item) {
    item_ = item;
    setObjectName(QStringLiteral("cleanup-queue-item-") + displayText(item_.url.path));
    tile_->set(kindSymbol(item_.kind), Theme::accent);
    title_->setText(displayText(item_.title));
    size_->setText(sizeText(item_));
    path_->setUrl(item_.url);
    kind_->setText(kindLabel(item_.kind));
    reason_->setText(displayText(item_.reason));
    remove_->setAccessibleName(QStringLiteral("Remove ") + displayText(item_.title) +
                               QStringLiteral(" from cleanup queue"));
}

// Only the × button follows this at once. The context menu reads disabled_ when it is built and
// again when its remove entry fires.
void CleanupQueueRow::setRowDisabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    remove_->setEnabled(!disabled_);
}

QString CleanupQueueRow::shownSizeText() const { return size_->text(); }
QString CleanupQueueRow::detailText() const { return kind_->text() + QStringLiteral(" · ") + reason_->text(); }
QString CleanupQueueRow::shownSymbol() const { return tile_->symbol(); }

// "Reveal in Finder" is always enabled. The remove lambda checks disabled_ again because the row
// can be disabled while the menu is still open.
QMenu* CleanupQueueRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* reveal =
        menu->addAction(symbolIcon("arrow.up.forward.app", Theme::text()), QStringLiteral("Reveal in Finder"));
    connect(reveal, &QAction::triggered, this, [this] {
        if (revealAction_) revealAction_();
    });
    QAction* remove = menu->addAction(QStringLiteral("Remove from queue"));
    remove->setEnabled(!disabled_);
    connect(remove, &QAction::triggered, this, [this] {
        if (removeAction_ && !disabled_) removeAction_();
    });
    return menu;
}

void CleanupQueueRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup does not block, so deleting on close is what frees the menu after the user dismisses
    // it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------

CleanupPreviewItemRow::CleanupPreviewItemRow(CleanupPreviewRow item, bool selected, bool disabled,
                                             std::function<void()> toggle, QWidget* parent)
    : CardFrame(metrics::cardRadius, parent), item_(std::move(item)), selected_(selected), toggle_(std::move(toggle)) {
    // Review cards and their checkboxes are named by the item's id rather than its path.
    setObjectName(QStringLiteral("cleanup-review-item-") + displayText(item_.id));
    auto* row = cardLayout(this, 12);

    // The checkbox always calls through toggle_ at click time, so setToggle can swap the action
    // without reconnecting anything.
    check_ = new StateCheckBox([this] {
        if (toggle_) toggle_();
    });
    check_->setObjectName(QStringLiteral("cleanup-select-") + displayText(item_.id));
    check_->setAccessibleName(QStringLiteral("Include ") + displayText(item_.title) +
                              QStringLiteral(" in Trash selection"));
    check_->setSelected(selected);
    check_->setEnabled(!disabled);
    // A 1-pixel top margin and a trailing stretch keep the checkbox at the top, level with the
    // title line, however tall the card grows.
    auto* checkColumn = new QVBoxLayout;
    checkColumn->setContentsMargins(0, 1, 0, 0);
    checkColumn->addWidget(check_);
    checkColumn->addStretch();
    row->addLayout(checkColumn);

    // The review card's Look: 8 between lines, 7 around the dot, a regular size-10 lead, and the
    // muted colour.
    const CardTexts texts =
        cardTexts({8, 7, systemFont(10), Theme::muted}, displayText(item_.title), formatByteCount(item_.logicalSize),
                  item_.url, countText(item_.fileCount), displayText(item_.reason));
    title_ = texts.title;
    size_ = texts.size;
    path_ = texts.path;
    count_ = texts.lead;
    reason_ = texts.reason;

    // The notes column goes below the detail line and holds the blocked line and the warning
    // lines.
    notes_ = new QVBoxLayout;
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(8);
    texts.column->addLayout(notes_);
    row->addLayout(texts.column, 1);

    rebuildNotes();
    updateLook();
}

// For example, 1 gives "1 included file", and 2 or 0 give "2 included files" and "0 included
// files".
QString CleanupPreviewItemRow::countText(std::int64_t fileCount) {
    return displayText(text::formatInteger(fileCount)) + QStringLiteral(" included ") +
           (fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

void CleanupPreviewItemRow::setItem(const CleanupPreviewRow& item) {
    if (item == item_) return;
    // Computed before item_ is overwritten. The notes are rebuilt only when the blocked reason or
    // the warnings differ, so other changes keep the existing note widgets.
    const bool notesChanged = item.blockedReason != item_.blockedReason || item.warnings != item_.warnings;
    item_ = item;
    setObjectName(QStringLiteral("cleanup-review-item-") + displayText(item_.id));
    check_->setObjectName(QStringLiteral("cleanup-select-") + displayText(item_.id));
    check_->setAccessibleName(QStringLiteral("Include ") + displayText(item_.title) +
                              QStringLiteral(" in Trash selection"));
    title_->setText(displayText(item_.title));
    size_->setText(formatByteCount(item_.logicalSize));
    path_->setUrl(item_.url);
    count_->setText(countText(item_.fileCount));
    reason_->setText(displayText(item_.reason));
    if (notesChanged) rebuildNotes();
    updateLook();
}

void CleanupPreviewItemRow::setToggle(std::function<void()> toggle) { toggle_ = std::move(toggle); }

// Unlike setItem there is no early return, so the checkbox and the highlight are always set again.
void CleanupPreviewItemRow::setSelected(bool selected) {
    selected_ = selected;
    check_->setSelected(selected);
    updateLook();
}

// Touches only the checkbox; selected_ and the highlight stay as they were.
void CleanupPreviewItemRow::setRowDisabled(bool disabled) { check_->setEnabled(!disabled); }

// A ticked item with a blocked reason is not highlighted, even though its box stays ticked.
void CleanupPreviewItemRow::updateLook() { setHighlighted(selected_ && !item_.blockedReason); }

void CleanupPreviewItemRow::rebuildNotes() {
    // Old lines are deleted later by the event loop; the pointers are dropped at once so the
    // accessors never return them.
    if (blocked_) blocked_->deleteLater();
    blocked_ = nullptr;
    for (SymbolLabel* line : warnings_) line->deleteLater();
    warnings_.clear();
    // The blocked line comes first, then one line per warning in the item's order.
    if (item_.blockedReason) {
        blocked_ = new SymbolLabel(QStringLiteral("lock"), displayText(*item_.blockedReason), 10, Theme::warning);
        notes_->addWidget(blocked_);
    }
    for (const std::string& warning : item_.warnings) {
        auto* line = new SymbolLabel(QStringLiteral("info.circle"), displayText(warning), 10, Theme::secondary);
        notes_->addWidget(line);
        warnings_.push_back(line);
    }
}

QString CleanupPreviewItemRow::shownSizeText() const { return size_->text(); }
QString CleanupPreviewItemRow::shownCountText() const { return count_->text(); }
SymbolLabel* CleanupPreviewItemRow::blockedLine() const { return blocked_; }
std::vector<SymbolLabel*> CleanupPreviewItemRow::warningLines() const { return warnings_; }

// ---------------------------------------------------------------------------------------------

QString CleanupResultRow::statusLabel(CleanupOutcomeStatus status) {
    switch (status) {
    case CleanupOutcomeStatus::moved:
        return QStringLiteral("Moved to Trash");
    case CleanupOutcomeStatus::failed:
        return QStringLiteral("Couldn\u2019t move");
    case CleanupOutcomeStatus::skipped:
        return QStringLiteral("Skipped");
    }
    // Reached only for a status value outside the three cases above, which then reads as skipped.
    return QStringLiteral("Skipped");
}

QString CleanupResultRow::statusSymbol(CleanupOutcomeStatus status) {
    // Only moved items get the checkmark; failed and skipped share the exclamation mark.
    return status == CleanupOutcomeStatus::moved ? QStringLiteral("checkmark.circle")
                                                 : QStringLiteral("exclamationmark.circle");
}

AdaptiveColor CleanupResultRow::statusColor(CleanupOutcomeStatus status) {
    return status == CleanupOutcomeStatus::moved ? Theme::mint : Theme::warning;
}

CleanupResultRow::CleanupResultRow(CleanupOutcome item, std::function<void()> reveal, QWidget* parent)
    : CardFrame(metrics::cardRadius, parent), item_(std::move(item)), revealAction_(std::move(reveal)) {
    auto* row = cardLayout(this, 12);
    symbol_ = new SymbolView(statusSymbol(item_.status), 17, statusColor(item_.status));
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 1, 0, 0);
    symbolColumn->addWidget(symbol_);
    symbolColumn->addStretch();
    row->addLayout(symbolColumn);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* titleLine = new QHBoxLayout;
    title_ = titleText(displayText(item_.title), systemFont(12, QFont::Medium));
    status_ = fixedText(statusLabel(item_.status), systemFont(9, QFont::Medium), statusColor(item_.status));
    titleLine->addWidget(title_, 1, Qt::AlignTop);
    titleLine->addWidget(status_, 0, Qt::AlignTop);
    column->addLayout(titleLine);
    path_ = new CleanupExactPath(item_.url);
    column->addWidget(path_);
    message_ = wrapping(displayText(item_.message), systemFont(10), Theme::secondary);
    column->addWidget(message_);

    reveal_ = new ActionButton(QStringLiteral("Reveal in Trash"), QStringLiteral("arrow.up.forward.app"), [this] {
        if (revealAction_) revealAction_();
    });
    reveal_->setButtonStyle(std::make_shared<QuietButtonStyle>());
    reveal_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(reveal_, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    // Running setItem at the end sets the object name, the accessible name and the reveal button's
    // visibility by the same path that later updates use.
    setItem(item_);
}

void CleanupResultRow::setItem(const CleanupOutcome& item) {
    // No equality check: every call rewrites all the texts, the symbol and the tint.
    item_ = item;
    symbol_->setSymbol(statusSymbol(item_.status));
    symbol_->setTint(statusColor(item_.status));
    title_->setText(displayText(item_.title));
    status_->setText(statusLabel(item_.status));
    status_->setForeground(statusColor(item_.status));
    path_->setUrl(item_.url);
    message_->setText(displayText(item_.message));
    reveal_->setObjectName(QStringLiteral("cleanup-reveal-trash-") + displayText(item_.id));
    reveal_->setAccessibleName(QStringLiteral("Reveal ") + displayText(item_.title) + QStringLiteral(" in Trash"));
    // The same condition as revealButton, so the button is visible exactly when that accessor
    // returns it.
    reveal_->setVisible(item_.status == CleanupOutcomeStatus::moved && item_.trashURL.has_value());
}

QString CleanupResultRow::shownStatusText() const { return status_->text(); }

ActionButton* CleanupResultRow::revealButton() const {
    return item_.status == CleanupOutcomeStatus::moved && item_.trashURL ? reveal_ : nullptr;
}

}  // namespace morvo
