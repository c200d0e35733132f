/*
 * Turns a scanned node into display texts and paints them as a row, for the FileRow widget and for
 * any caller with a painter. FileRowContent::make formats the texts once. layout places the
 * chevron at the right edge, the size before it, the icon at the left and the text column in what
 * is left. paint fills in that layout. The widget stores only the content, the node id and two
 * flags, and paintEvent hands them to the same static paint a list delegate can call. A click runs
 * the stored action; setSelected only changes the highlight.
 */
#include "Morvo/Storage/FileRow.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/Theme.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Platform/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvo {

namespace {

// The icon box is 31 by 34 points. `spacing` separates the icon from the text and the size from
// the chevron, and `textSpacing` separates the name line from the location line.
constexpr double iconWidth = 31, iconHeight = 34, spacing = 12, textSpacing = 5, minimumGap = 10;

QFont nameFont() { return systemFont(12, QFont::Medium); }
QFont locationFont() { return systemFont(9); }
QFont sizeFont() { return systemFont(11, QFont::Medium, FontDesign::monospaced); }
constexpr double chevronSize = 8;

// The taller of the icon and the two text lines. With a name line of 15 and a location line of 11,
// the text is 15 + 5 + 11 = 31, so the icon's 34 wins.
double contentHeight() {
    const double text = QFontMetricsF(nameFont()).height() + textSpacing + QFontMetricsF(locationFont()).height();
    return std::max(iconHeight, text);
}

}  // namespace

// The location is the node's path relative to `root`, and the size is its logical size, not its
// size on disk.
FileRowContent FileRowContent::make(const DiskNode& node, const DiskNode& root) {
    return FileRowContent{displayText(node.name), displayText(relativePath(node, root)),
                          formatByteCount(node.logicalSize), node.category};
}

FileRow::FileRow(const DiskNode& node, const DiskNode& root, bool selected, bool compact, std::function<void()> action,
                 QWidget* parent)
    : QAbstractButton(parent),
      content_(FileRowContent::make(node, root)),
      nodeID_(node.id),
      selected_(selected),
      compact_(compact),
      action_(std::move(action)) {
    // Screen readers get "name, size", the same label the list model's accessible role gives.
    setAccessibleName(content_.accessibleLabel());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::setShape(this, this, 9);
    // `action_` may be empty, and then a click does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void FileRow::setSelected(bool selected) {
    // Setting the same value again skips the repaint.
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

int FileRow::rowHeight(bool compact) {
    // The padding counts twice, 12 + 12 or 9 + 9. With a content height of 34 a full row is 58 and
    // a compact one is 52, rounded up so that fractional font heights are never cut off.
    return static_cast<int>(std::ceil(contentHeight() + 2 * verticalPadding(compact)));
}

QSize FileRow::sizeHint() const { return QSize(420, rowHeight(compact_)); }
QSize FileRow::minimumSizeHint() const { return QSize(160, rowHeight(compact_)); }

void FileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), content_, selected_, compact_);
}

FileRow::Layout FileRow::layout(const QRectF& rect, const FileRowContent& content, bool compact) {
    Layout l;
    const QRectF inner =
        rect.adjusted(horizontalPadding, verticalPadding(compact), -horizontalPadding, -verticalPadding(compact));
    const double midY = inner.center().y();
    l.icon = QRectF(inner.left(), midY - iconHeight / 2, iconWidth, iconHeight);
    // The chevron box is 8 wide and 16 tall, centred on the row's middle.
    l.chevron = QRectF(inner.right() - chevronSize, midY - chevronSize, chevronSize, 2 * chevronSize);
    const QFontMetricsF sizeMetrics(sizeFont());
    // Rounded up so that the right-aligned size text is never clipped by a fractional width.
    const double sizeWidth = std::ceil(sizeMetrics.horizontalAdvance(content.size));
    l.size = QRectF(l.chevron.left() - spacing - sizeWidth, midY - sizeMetrics.height() / 2, sizeWidth,
                    sizeMetrics.height());
    // The text column takes what is left between the icon and the size, keeping at least 10 points
    // (the stack's spacing of 12 here) before the size.
    const double textLeft = l.icon.right() + spacing;
    // In a 420-wide row the inner area runs from 13 to 407, the icon ends at 44 and the text
    // starts at 56. With the chevron at 399 and a size 50 wide starting at 337, the text gets 337
    // − 12 − 56 = 269. On narrow rows the width is clamped at 0 rather than going negative.
    const double textWidth = std::max(0.0, l.size.left() - std::max(spacing, minimumGap) - textLeft);
    const QFontMetricsF nameMetrics(nameFont()), locationMetrics(locationFont());
    const double top = midY - (nameMetrics.height() + textSpacing + locationMetrics.height()) / 2;
    l.name = QRectF(textLeft, top, textWidth, nameMetrics.height());
    l.location = QRectF(textLeft, top + nameMetrics.height() + textSpacing, textWidth, locationMetrics.height());
    return l;
}

void FileRow::paint(QPainter& painter, const QRectF& rect, const FileRowContent& content, bool selected, bool compact) {
    // The painter may belong to a list view that paints many rows, so its state is saved and then
    // restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (selected) painter.fillPath(roundedRect(rect, 9), Theme::accent(0.08));
    const Layout l = layout(rect, content, compact);
    const QColor tintColor = tint(content.category)();

    QColor iconBackground = tintColor;
    // The icon's backing is the category tint at 7% of its own opacity.
    iconBackground.setAlphaF(iconBackground.alphaF() * 0.07f);
    painter.fillPath(roundedRect(l.icon, 7), iconBackground);
    drawSymbol(painter, l.icon, categorySymbol(content.category), 14, tintColor);

    drawSymbol(painter, l.chevron, "chevron.right", chevronSize, Theme::muted());
    painter.setFont(sizeFont());
    painter.setPen(Theme::secondary());
    drawTextLine(painter, l.size, Qt::AlignRight | Qt::AlignVCenter, content.size);

    const QFont name = nameFont(), location = locationFont();
    painter.setFont(name);
    painter.setPen(Theme::text());
    drawTextLine(painter, l.name, Qt::AlignLeft | Qt::AlignVCenter,
                 elidedText(name, content.name, Qt::ElideRight, l.name.width()));
    painter.setFont(location);
    painter.setPen(Theme::muted());
    drawTextLine(painter, l.location, Qt::AlignLeft | Qt::AlignVCenter,
                 elidedText(location, content.location, Qt::ElideMiddle, l.location.width()));
    painter.restore();
}

}  // namespace morvo
