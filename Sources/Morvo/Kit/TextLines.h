#pragma once
// One line of plain text, drawn and elided with its shaping kept between paints. Both keep what
// they made in caches of their own without a lock: they are for painting, on the GUI thread only.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace morvo {

// `painter.drawText(rect, flags, text)`, drawn exactly as it draws it, with the text's layout kept
// for the next time the same text is drawn in the same font: one run of plain text in a font of a
// pixel size, placed by alignment flags alone. Anything else (line breaks, tabs, mnemonics,
// right-to-left text, decorations, other flags) is handed to the painter as it is.
void drawTextLine(QPainter& painter, const QRectF& rect, int flags, const QString& text);

// `QFontMetricsF(font).elidedText(text, mode, width)`, kept for the next time it is asked for.
QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width);

}  // namespace morvo
