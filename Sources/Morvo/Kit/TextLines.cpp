#include "Morvo/Kit/TextLines.h"

#include <QFontMetricsF>
#include <QHash>
#include <QStyle>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <limits>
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

// Eliding measures the whole text: a path hundreds of thousands of folders deep would be shaped in
// full on every paint. The ends that eliding keeps lie within its first and last
// kElisionReachAtMost characters whenever each of those alone is wider than the room: then the
// text between them is left out (the ellipsis stands for it) and eliding gives the same result.
constexpr qsizetype kElisionReachAtMost = 1024;

// Where to cut `text` `at` from its start without splitting a surrogate pair.
qsizetype cutAt(const QString& text, qsizetype at) {
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

QString withoutUnseenMiddle(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width) {
    const qsizetype reach = kElisionReachAtMost;
    if (mode == Qt::ElideNone || text.size() <= 3 * reach) return text;
    const QFontMetricsF metrics(font);
    const QString head = text.left(cutAt(text, reach));
    const QString tail = text.mid(cutAt(text, text.size() - reach));
    const bool headFills = mode == Qt::ElideLeft || metrics.horizontalAdvance(head) > width;
    const bool tailFills = mode == Qt::ElideRight || metrics.horizontalAdvance(tail) > width;
    if (!headFills || !tailFills) return text;
    const QString ellipsis(QChar(0x2026));
    if (mode == Qt::ElideRight) return head + ellipsis;
    if (mode == Qt::ElideLeft) return ellipsis + tail;
    return head + ellipsis + tail;
}

}  // namespace

// The steps of QPainter's own layout of plain text.
TextBlock::TextBlock(const QString& text, const QFont& font, Qt::LayoutDirection direction, int flags, qreal lineWidth,
                     qreal maxHeight)
    : TextBlock(text, font, direction, flags) {
    layOut(lineWidth, maxHeight);
}

TextBlock::TextBlock(const QString& text, const QFont& font, Qt::LayoutDirection direction, int flags)
    : layout_(text, font), leading_(QFontMetricsF(font).leading()) {
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment((flags & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
}

void TextBlock::layOut(qreal lineWidth, qreal maxHeight) {
    if (lineWidth == lineWidth_ && maxHeight == maxHeight_) return;
    lineWidth_ = lineWidth;
    maxHeight_ = maxHeight;
    qreal height = -leading_;
    width_ = 0;
    layout_.beginLayout();
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        height += leading_;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width_ = std::max(width_, line.naturalTextWidth());
        if (height >= maxHeight) break;
    }
    layout_.endLayout();
    height_ = height;
}

QRectF TextBlock::bounds(const QRectF& rect, int flags) const {
    qreal x = 0, y = 0;
    if (flags & Qt::AlignBottom) y = rect.height() - height_;
    else if (flags & Qt::AlignVCenter) y = (rect.height() - height_) / 2;
    if (flags & Qt::AlignRight) x = rect.width() - width_;
    else if (flags & Qt::AlignHCenter) x = (rect.width() - width_) / 2;
    return QRectF(rect.x() + x, rect.y() + y, width_, height_);
}

void TextBlock::draw(QPainter& painter, const QRectF& rect, int flags) const {
    const QRectF block = bounds(rect, flags);
    const bool clipped = !rect.contains(block);
    if (clipped) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        const qreal lineX = (flags & Qt::AlignRight)     ? rect.width() - advance
                            : (flags & Qt::AlignHCenter) ? (rect.width() - advance) / 2
                                                         : 0;
        line.draw(&painter, QPointF(rect.x() + lineX, block.y()));
    }
    if (clipped) painter.restore();
}

void drawTextLine(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    if (!drawsAsOneRun(painter, flags, text)) return painter.drawText(rect, flags, text);
    if (painter.pen().style() == Qt::NoPen) return;
    static QHash<LineKey, std::shared_ptr<const TextBlock>> kept;
    LineKey key{text, painter.font(), painter.layoutDirection()};
    std::shared_ptr<const TextBlock> block = kept.value(key);
    if (!block) {
        // One run without breaks makes one line, whatever the rectangle's height.
        block = std::make_shared<const TextBlock>(text, key.font, key.direction, flags, TextBlock::unwrapped,
                                                  std::numeric_limits<qreal>::infinity());
        if (kept.size() >= keptTextsAtMost) kept.clear();
        kept.insert(std::move(key), block);
    }
    block->draw(painter, rect, QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags)));
}

QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width) {
    if (font.pixelSize() <= 0) return QFontMetricsF(font).elidedText(text, mode, width);
    const QString elided = withoutUnseenMiddle(font, text, mode, width);
    static QHash<ElideKey, QString> kept;
    ElideKey key{elided, font, static_cast<int>(mode), width};
    if (auto found = kept.constFind(key); found != kept.cend()) return *found;
    QString shown = QFontMetricsF(font).elidedText(elided, mode, width);
    if (kept.size() >= keptTextsAtMost) kept.clear();
    kept.insert(std::move(key), shown);
    return shown;
}

}  // namespace morvo
