#pragma once
// One line of plain text, drawn and elided with its shaping kept between paints. Both keep what
// they made in caches of their own without a lock: they are for painting, on the GUI thread only.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace morvo {

// Plain text laid out as `QPainter::drawText(rect, flags, text)` lays it out, kept to be drawn
// again: lines `lineWidth` wide (`unwrapped` for lines as wide as they need), placed on whole
// pixels, none after the first that reaches `maxHeight`; justified where `flags` asks for it.
class TextBlock {
public:
    // The painter's own width for lines that are not wrapped.
    static constexpr qreal unwrapped = 0x01000000;

    TextBlock(const QString& text, const QFont& font, Qt::LayoutDirection direction, int flags, qreal lineWidth,
              qreal maxHeight);
    // Not laid out yet: see layOut.
    TextBlock(const QString& text, const QFont& font, Qt::LayoutDirection direction, int flags);
    // Lays the lines out `lineWidth` wide, none after the first that reaches `maxHeight`, unless
    // they already are; the text is shaped only the first time, however often it is laid out.
    void layOut(qreal lineWidth, qreal maxHeight);
    // What the painter's text layout reports as the bounds of the block in `rect` with alignment
    // `flags` (QFontMetrics::boundingRect's rectangle before it is rounded).
    QRectF bounds(const QRectF& rect, int flags) const;
    // Draws the block in `rect`, aligned by `flags` (visual alignment, left to right), each line
    // aligned on its own, clipped to `rect` only where the block overflows it.
    void draw(QPainter& painter, const QRectF& rect, int flags) const;

private:
    QTextLayout layout_;
    qreal leading_;  // the font's, looked up once rather than at every layout
    qreal width_ = 0;
    qreal height_ = 0;
    qreal lineWidth_ = -1;
    qreal maxHeight_ = -1;
};

// `painter.drawText(rect, flags, text)`, drawn exactly as it draws it, with the text's layout kept
// for the next time the same text is drawn in the same font: one run of plain text in a font of a
// pixel size, placed by alignment flags alone. Anything else (line breaks, tabs, mnemonics,
// right-to-left text, decorations, other flags) is handed to the painter as it is.
void drawTextLine(QPainter& painter, const QRectF& rect, int flags, const QString& text);

// `QFontMetricsF(font).elidedText(text, mode, width)`, kept for the next time it is asked for.
QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width);

}  // namespace morvo
