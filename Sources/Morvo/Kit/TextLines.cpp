#include "Morvo/Kit/TextLines.h"

#include <QFontMetricsF>
#include <QHash>
#include <QStyle>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvo {

namespace {

// Laid-out texts and elided texts, for the GUI thread's painting. Shaping a run of text costs far
// more than drawing it, and a window draws the same few hundred texts again and again. Each cache is
// dropped whole when it fills, as a long scroll through a list fills it.
constexpr int keptTextsAtMost = 4096;

struct LineKey {
    QString text;
    QFont font;
    Qt::LayoutDirection direction;
    bool operator==(const LineKey& other) const {
        return direction == other.direction && text == other.text && font == other.font;
    }
};
size_t qHash(const LineKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, static_cast<int>(key.direction));
}

struct KeptLines {
    QTextLayout layout;
    qreal width = 0;
    qreal height = 0;
};

struct ElideKey {
    QString text;
    QFont font;
    int mode;
    qreal width;
    bool operator==(const ElideKey& other) const {
        return mode == other.mode && width == other.width && text == other.text && font == other.font;
    }
};
size_t qHash(const ElideKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.mode, key.width); }

// What QPainter's own text drawing does in more than one plain run: those texts it draws itself.
bool drawsAsOneRun(const QPainter& painter, int flags, const QString& text) {
    constexpr int alignments = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask;
    if ((flags & ~alignments) != 0 || (flags & Qt::AlignJustify) || text.isEmpty()) return false;
    // A painter on an image follows the text's own direction, as a left-to-right text has it.
    if (painter.layoutDirection() == Qt::RightToLeft || text.isRightToLeft()) return false;
    const QFont& font = painter.font();
    if (font.pixelSize() <= 0 || font.underline() || font.strikeOut() || font.overline()) return false;
    for (QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'&' || c == QChar(0x9c) || c == QChar::LineSeparator)
            return false;
    return true;
}

}  // namespace

// The steps of QPainter's own layout of plain text: lines as wide as need be, placed on whole
// pixels, the block aligned in the rectangle, each line aligned on its own, clipped to the rectangle
// only where the block overflows it.
void drawTextLine(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    if (!drawsAsOneRun(painter, flags, text)) return painter.drawText(rect, flags, text);
    if (painter.pen().style() == Qt::NoPen) return;
    static QHash<LineKey, std::shared_ptr<KeptLines>> kept;
    LineKey key{text, painter.font(), painter.layoutDirection()};
    std::shared_ptr<KeptLines> lines = kept.value(key);
    if (!lines) {
        lines = std::make_shared<KeptLines>();
        QTextLayout& layout = lines->layout;
        layout.setText(text);
        layout.setFont(key.font);
        QTextOption option;
        option.setTextDirection(key.direction);
        option.setAlignment(Qt::AlignLeft);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        const qreal leading = QFontMetricsF(key.font).leading();
        qreal height = -leading, width = 0;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(0x01000000);
            height += leading;
            height = std::ceil(height);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
            width = std::max(width, line.naturalTextWidth());
        }
        layout.endLayout();
        lines->width = width;
        lines->height = height;
        if (kept.size() >= keptTextsAtMost) kept.clear();
        kept.insert(std::move(key), lines);
    }
    const int aligned = QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags));
    qreal x = 0, y = 0;
    if (aligned & Qt::AlignBottom) y = rect.height() - lines->height;
    else if (aligned & Qt::AlignVCenter) y = (rect.height() - lines->height) / 2;
    if (aligned & Qt::AlignRight) x = rect.width() - lines->width;
    else if (aligned & Qt::AlignHCenter) x = (rect.width() - lines->width) / 2;
    const bool clipped = !rect.contains(QRectF(rect.x() + x, rect.y() + y, lines->width, lines->height));
    if (clipped) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    const QTextLayout& layout = lines->layout;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        const qreal lineX = (aligned & Qt::AlignRight)     ? rect.width() - advance
                            : (aligned & Qt::AlignHCenter) ? (rect.width() - advance) / 2
                                                           : 0;
        line.draw(&painter, QPointF(rect.x() + lineX, rect.y() + y));
    }
    if (clipped) painter.restore();
}

QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width) {
    if (font.pixelSize() <= 0) return QFontMetricsF(font).elidedText(text, mode, width);
    static QHash<ElideKey, QString> kept;
    ElideKey key{text, font, static_cast<int>(mode), width};
    if (auto found = kept.constFind(key); found != kept.cend()) return *found;
    QString shown = QFontMetricsF(font).elidedText(text, mode, width);
    if (kept.size() >= keptTextsAtMost) kept.clear();
    kept.insert(std::move(key), shown);
    return shown;
}

}  // namespace morvo
