/*
 * A word-wrapped label with extra line spacing whose minimum is eight average characters wide and
 * one line high, so a layout can shrink it and let its height follow the width.
 */
#include "Morvo/Widgets/WrappedText.h"

#include <QFontMetricsF>

#include <cmath>

namespace morvo {

WrappedText::WrappedText(const QString& text, const QFont& font, AdaptiveColor color, double lineSpacing,
                         QWidget* parent)
    : TextLabel(text, font, color, parent) {
    setWordWrap(true);
    setLineSpacing(lineSpacing);
}

QSize WrappedText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.averageCharWidth() * 8)), static_cast<int>(std::ceil(metrics.height()))};
}

}  // namespace morvo
