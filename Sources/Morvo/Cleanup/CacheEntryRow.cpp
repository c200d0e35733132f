/*
 * Builds and keeps current the card for one discovered cleanup location. The constructor lays out
 * four columns (checkbox, symbol tile, text column, size with a reveal button), then fills them
 * through applyEntry and applyState. setEntry and setState store new values and repeat those steps
 * only when something actually differs. applyEntry writes everything that comes from the entry
 * itself: names, texts, area look, link and size. applyState writes everything that comes from the
 * flags the caller passes: tick, enabled state, queued mark, blocked reason and highlight. The
 * reveal button and the context menu both end in the stored revealAction_.
 */
#include "Morvo/Cleanup/CacheEntryRow.h"

#include "Morvo/Kit/Symbols.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"
#include "MorvoCore/Platform/Text.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace morvo {

// Each area gets a symbol, a tint and a label, and the label always comes from title(area). The
// return after the switch handles a value outside the three listed enumerators and gives it the
// caches look.
CacheEntryRow::AreaLook CacheEntryRow::look(CleanupArea area) {
    const QString label = displayText(title(area));
    switch (area) {
    case CleanupArea::caches:
        return {QStringLiteral("square.stack.3d.up"), Theme::mint, label};
    case CleanupArea::logs:
        return {QStringLiteral("doc.text"), Theme::blue, label};
    case CleanupArea::developer:
        return {QStringLiteral("curlybraces"), Theme::accent, label};
    }
    return {QStringLiteral("square.stack.3d.up"), Theme::mint, label};
}

// For example, fileCount 1 with isPartial set gives "1 file · partial measurement", and fileCount
// 2 with isPartial clear gives "2 files".
QString CacheEntryRow::countLine(const CleanupDiscoveryEntry& entry) {
    QString line = countText(entry.fileCount, QStringLiteral("file"), QStringLiteral("files"));
    if (entry.isPartial) line += QStringLiteral(" \u00B7 partial measurement");
    return line;
}

// The toggle goes straight to the checkbox and is not kept. The reveal and link callbacks are
// stored, so the click handlers can check at click time that they are set.
CacheEntryRow::CacheEntryRow(CleanupDiscoveryEntry entry, bool selected, std::optional<std::string> blockedReason,
                             bool disabled, bool queued, std::function<void()> toggle, std::function<void()> reveal,
                             OpenLink openLink, QWidget* parent)
    : CardFrame(11, parent),
      entry_(std::move(entry)),
      selected_(selected),
      blockedReason_(std::move(blockedReason)),
      disabled_(disabled),
      queued_(queued),
      revealAction_(std::move(reveal)),
      openLink_(std::move(openLink)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(13);
    row->setAlignment(Qt::AlignTop);

    // The top margin of 10 and the stretch below keep the checkbox near the top of the card,
    // however tall the text column grows.
    check_ = new StateCheckBox(std::move(toggle));
    auto* checkColumn = new QVBoxLayout;
    checkColumn->setContentsMargins(0, 10, 0, 0);
    checkColumn->addWidget(check_);
    checkColumn->addStretch();
    row->addLayout(checkColumn);

    // The tile, the title and the labels start empty. applyEntry gives them their symbol, tint and
    // text before the constructor returns.
    tile_ = new SymbolTile(QString(), Theme::mint, 0.075, QSize(37, 38));
    row->addWidget(tile_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(10);
    title_ = new SelectableText(QString(), systemFont(12, QFont::Medium), Theme::text);
    area_ = new TextLabel(QString(), systemFont(9), Theme::mint);
    area_->setObjectName(QStringLiteral("cache-entry-area"));
    area_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    queuedMark_ = new SymbolLabel(QStringLiteral("checkmark"), QStringLiteral("Queued"), 9, Theme::mint);
    queuedMark_->label()->setWordWrap(false);
    queuedMark_->setObjectName(QStringLiteral("cache-entry-queued"));
    queuedMark_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The title takes what it needs; the marks follow it and the spacer takes the rest.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(title_, 0, Qt::AlignTop);
    titleLine->addWidget(area_, 0, Qt::AlignVCenter);
    titleLine->addWidget(queuedMark_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    column->addLayout(titleLine);

    path_ = new PathText(entry_.url);
    column->addWidget(path_);
    count_ = new TextLabel(QString(), systemFont(9), Theme::muted);
    count_->setObjectName(QStringLiteral("cache-entry-count"));
    column->addWidget(count_);
    note_ = new TextLabel(QString(), systemFont(10), Theme::secondary);
    note_->setObjectName(QStringLiteral("cache-entry-note"));
    note_->setWordWrap(true);
    note_->setLineSpacing(3);
    column->addWidget(note_);
    link_ = new KitButton(std::make_shared<PlainButtonStyle>());
    link_->addText(QStringLiteral("Tool documentation"), systemFont(9), Theme::accent)
        .addSymbol(QStringLiteral("arrow.up.right"), 9, Theme::accent);
    link_->setObjectName(QStringLiteral("cache-entry-documentation"));
    link_->setSpacing(4);
    link_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    link_->setCursor(Qt::PointingHandCursor);
    // A click does nothing when the entry has no documentation URL or no handler was given.
    // Without a URL, applyEntry also hides the link.
    connect(link_, &QAbstractButton::clicked, this, [this] {
        if (entry_.documentationURL && openLink_) openLink_(*entry_.documentationURL);
    });
    column->addWidget(link_, 0, Qt::AlignLeft);
    blocked_ = new SymbolLabel(QStringLiteral("lock"), QString(), 10, Theme::warning);
    blocked_->setObjectName(QStringLiteral("cache-entry-blocked"));
    column->addWidget(blocked_);
    row->addLayout(column, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(12);
    size_ = new TextLabel(QString(), systemFont(13, QFont::Medium, FontDesign::rounded), Theme::text);
    size_->setObjectName(QStringLiteral("cache-entry-size"));
    size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    trailing->addWidget(size_, 0, Qt::AlignRight);
    // The guard matters because calling an empty std::function throws std::bad_function_call.
    reveal_ = new ActionButton(QStringLiteral("Reveal in Finder"), QStringLiteral("arrow.up.forward.app"), [this] {
        if (revealAction_) revealAction_();
    });
    reveal_->setIconOnly(true);
    reveal_->setSymbolColor(Theme::secondary);
    reveal_->setFixedSize(24, 22);
    trailing->addWidget(reveal_, 0, Qt::AlignRight);
    trailing->addStretch();
    row->addLayout(trailing);

    // Both steps run here so that every widget holds the entry's values and the initial flags
    // before the card is first shown.
    applyEntry();
    applyState();
}

void CacheEntryRow::setEntry(const CleanupDiscoveryEntry& entry) {
    // An equal entry returns early, so rebinding a card to unchanged data rewrites no texts or
    // object names.
    if (entry == entry_) return;
    entry_ = entry;
    applyEntry();
    applyState();
}

void CacheEntryRow::setState(bool selected, const std::optional<std::string>& blockedReason, bool disabled,
                             bool queued) {
    // All four values are compared together, so an unchanged state leaves every widget untouched.
    if (selected == selected_ && blockedReason == blockedReason_ && disabled == disabled_ && queued == queued_) return;
    selected_ = selected;
    blockedReason_ = blockedReason;
    disabled_ = disabled;
    queued_ = queued;
    applyState();
}

void CacheEntryRow::applyEntry() {
    const QString path = displayText(entry_.url.path);
    const QString entryTitle = displayText(entry_.title);
    // The object names carry the location's path, so a card and its checkbox can be found by that
    // path. For example, the path "/a" gives "cache-entry-/a" and "cache-select-/a".
    setObjectName(QStringLiteral("cache-entry-") + path);
    check_->setObjectName(QStringLiteral("cache-select-") + path);
    check_->setAccessibleName(QStringLiteral("Include ") + entryTitle + QStringLiteral(", ") + path);
    const AreaLook areaLook = look(entry_.area);
    tile_->set(areaLook.symbol, areaLook.tint);
    title_->setText(entryTitle);
    area_->setText(areaLook.label);
    area_->setForeground(areaLook.tint);
    path_->setUrl(entry_.url);
    count_->setText(countLine(entry_));
    note_->setText(displayText(entry_.note));
    // An empty note is hidden, so it does not leave a blank line in the column.
    note_->setVisible(!entry_.note.empty());
    link_->setVisible(entry_.documentationURL.has_value());
    // The tooltip shows the link's absolute string, or nothing when there is no link.
    link_->setToolTip(entry_.documentationURL ? displayText(entry_.documentationURL->absoluteString()) : QString());
    size_->setText(formatByteCount(entry_.logicalSize));
    reveal_->setAccessibleName(QStringLiteral("Reveal ") + entryTitle + QStringLiteral(" in Finder"));
}

void CacheEntryRow::applyState() {
    check_->setSelected(selected_);
    // The checkbox is disabled while the caller reports busy, or whenever a blocked reason is set.
    // This holds even if the entry is still selected.
    check_->setEnabled(!disabled_ && !blockedReason_);
    queuedMark_->setVisible(queued_);
    blocked_->setText(blockedReason_ ? displayText(*blockedReason_) : QString());
    blocked_->setVisible(blockedReason_.has_value());
    // Only a selected entry with no blocked reason is highlighted. A selected entry that is
    // blocked is drawn plain.
    setHighlighted(selected_ && !blockedReason_);
}

// A new menu is built on every call. Its action calls revealAction_ only if that callback is set.
QMenu* CacheEntryRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* reveal =
        menu->addAction(symbolIcon("arrow.up.forward.app", Theme::text()), QStringLiteral("Reveal in Finder"));
    connect(reveal, &QAction::triggered, this, [this] {
        if (revealAction_) revealAction_();
    });
    return menu;
}

void CacheEntryRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // A fresh menu is made on each right-click, so WA_DeleteOnClose frees it once it closes.
    // popup() returns at once and does not block.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace morvo
