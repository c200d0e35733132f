#include "Morvo/Kit/Cards.h"

#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/TextLines.h"
#include "Morvo/Platform/Fonts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextLine>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace morvo {

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

bool coversWholePixels(const QRectF& rect, double radius, const QRectF& inner) {
    constexpr double margin = 2;  // a pixel of antialiasing, and another for fractional scales
    const QRectF drawn = inner.adjusted(-margin, -margin, margin, margin);
    if (!rect.adjusted(margin, margin, -margin, -margin).contains(drawn)) return false;
    // Clear of the squares at the corners, where the shape curves: between the left and right
    // corners, or between the top and bottom ones.
    const double corner = std::max(0.0, radius) + margin;
    const bool acrossMiddle = drawn.left() >= rect.left() + corner && drawn.right() <= rect.right() - corner;
    const bool downMiddle = drawn.top() >= rect.top() + corner && drawn.bottom() <= rect.bottom() - corner;
    return acrossMiddle || downMiddle;
}

namespace {

// A straight side of an outline: parallel to an axis, at `at` across it, from `from` to `to` along it.
struct Side {
    bool horizontal;
    double at, from, to;
};

bool onPixelCentre(double v) { return v - std::floor(v) == 0.5; }

// The four sides of a closed outline whose straight stretches are exactly parallel to the axes on
// pixel centres, joined by curves; nothing for any other path.
std::optional<std::array<Side, 4>> straightSides(const QPainterPath& path) {
    std::array<Side, 4> sides{};
    std::size_t count = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF at(e.x, e.y);
        if (e.isMoveTo()) {
            if (i != 0) return std::nullopt;
            last = at;
        } else if (e.isCurveTo()) {
            if (i + 2 >= path.elementCount()) return std::nullopt;
            last = path.elementAt(i + 2);
            i += 2;
        } else if (at != last) {
            if (count == sides.size()) return std::nullopt;
            if (at.y() == last.y() && onPixelCentre(at.y()))
                sides[count++] = {true, at.y(), std::min(at.x(), last.x()), std::max(at.x(), last.x())};
            else if (at.x() == last.x() && onPixelCentre(at.x()))
                sides[count++] = {false, at.x(), std::min(at.y(), last.y()), std::max(at.y(), last.y())};
            else return std::nullopt;
            last = at;
        }
    }
    if (count != sides.size()) return std::nullopt;
    return sides;
}

// QPainter::drawPath as it is, only faster where the painter has no clip of its own: the raster
// engine then sends every span of a thin line through the device's clip, where a clip rectangle
// of the painter's lets it draw the spans straight. A rectangle well around the path and its pen
// leaves every pixel as it was; a line drawn so cost some fifty times less.
void strokeWhole(QPainter& painter, const QPainterPath& path) {
    if (painter.hasClipping() || painter.deviceTransform().type() > QTransform::TxScale) return painter.drawPath(path);
    const QPen pen = painter.pen();
    const double margin = std::max(1.0, pen.widthF()) * std::max(2.0, pen.miterLimit()) + 2;
    painter.save();
    painter.setClipRect(path.controlPointRect().adjusted(-margin, -margin, margin, margin).toAlignedRect());
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

// A pen one pixel wide is drawn by the painter's thin-line stroker, pixel by pixel along the whole
// outline. Along a straight side on a pixel centre it covers that row or column of pixels fully
// and nothing beside it, which a filled rectangle does in one go; the corners are stroked as
// before, each with the painter clipped to its own square, past which the stroker skips the path.
// The squares reach a few pixels into the sides, so that where a curve meets a side the stroker
// draws every pixel as it did. Anything else, or any other painter state, is stroked as a whole.
void drawOutline(QPainter& painter, const QPainterPath& path) {
    const QPen pen = painter.pen();
    const QTransform device = painter.deviceTransform();
    const bool thinLine =
        painter.testRenderHint(QPainter::Antialiasing) && pen.style() == Qt::SolidLine && !pen.isCosmetic() &&
        pen.widthF() == 1.0 && pen.brush().style() == Qt::SolidPattern && painter.brush().style() == Qt::NoBrush &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver && device.type() <= QTransform::TxTranslate &&
        device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy());
    const std::optional<std::array<Side, 4>> sides = thinLine ? straightSides(path) : std::nullopt;
    if (!sides) return strokeWhole(painter, path);
    const Side *top = nullptr, *bottom = nullptr, *left = nullptr, *right = nullptr;
    for (const Side& s : *sides) {
        const Side*& low = s.horizontal ? top : left;
        const Side*& high = s.horizontal ? bottom : right;
        if (!low || s.at < low->at) low = &s;
        if (!high || s.at > high->at) high = &s;
    }
    // The pixels of a side filled: those a margin away from either end.
    constexpr int kMargin = 3;
    struct Run {
        int line, begin, end;
    };
    auto run = [](const Side& s) {
        return Run{static_cast<int>(std::floor(s.at)), static_cast<int>(std::floor(s.from)) + kMargin,
                   static_cast<int>(std::ceil(s.to)) - kMargin};
    };
    // Two sides across each axis, each long enough to fill some of it.
    if (!top || !left || top == bottom || left == right) return strokeWhole(painter, path);
    const Run t = run(*top), b = run(*bottom), l = run(*left), r = run(*right);
    if (t.begin >= t.end || b.begin >= b.end || l.begin >= l.end || r.begin >= r.end) return strokeWhole(painter, path);
    const QRectF box = path.controlPointRect();
    const int x0 = static_cast<int>(std::floor(box.left())) - 2, y0 = static_cast<int>(std::floor(box.top())) - 2;
    const int x1 = static_cast<int>(std::ceil(box.right())) + 2, y1 = static_cast<int>(std::ceil(box.bottom())) + 2;
    for (const QRect& corner :
         {QRect(QPoint(x0, y0), QPoint(t.begin - 1, l.begin - 1)), QRect(QPoint(t.end, y0), QPoint(x1, r.begin - 1)),
          QRect(QPoint(x0, l.end), QPoint(b.begin - 1, y1)), QRect(QPoint(b.end, r.end), QPoint(x1, y1))}) {
        painter.save();
        painter.setClipRect(corner, Qt::IntersectClip);
        painter.drawPath(path);
        painter.restore();
    }
    const QBrush brush = pen.brush();
    painter.fillRect(QRect(t.begin, t.line, t.end - t.begin, 1), brush);
    painter.fillRect(QRect(b.begin, b.line, b.end - b.begin, 1), brush);
    painter.fillRect(QRect(l.line, l.begin, 1, l.end - l.begin), brush);
    painter.fillRect(QRect(r.line, r.begin, 1, r.end - r.begin), brush);
}

// ---------------------------------------------------------------------------------------------

Panel::Panel(double padding, QWidget* parent) : QWidget(parent), padding_(padding), layout_(new QVBoxLayout(this)) {
    const int m = static_cast<int>(std::lround(padding));
    layout_->setContentsMargins(m, m, m, m);
    layout_->setSpacing(0);
}

void Panel::paintEvent(QPaintEvent*) { paintCard(*this, 16); }

// ---------------------------------------------------------------------------------------------

namespace {
QFont eyebrowFont() { return systemFont(9, QFont::DemiBold, FontDesign::standard, 1.7); }
}  // namespace

SectionEyebrow::SectionEyebrow(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void SectionEyebrow::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QString SectionEyebrow::displayedText() const { return text_.toUpper(); }

QSize SectionEyebrow::sizeHint() const {
    const QFontMetricsF fm(eyebrowFont());
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(displayedText()))),
            static_cast<int>(std::ceil(fm.height()))};
}

void SectionEyebrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(eyebrowFont());
    p.setPen(Theme::muted());
    const QString shown = elidedText(eyebrowFont(), displayedText(), Qt::ElideRight, width());
    drawTextLine(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---------------------------------------------------------------------------------------------

MorvoMark::MorvoMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    const int side = static_cast<int>(std::lround(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MorvoMark::paint(QPainter& p, const QRectF& rect, double size, std::optional<AppAppearance> appearance) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = appearance ? Theme::accent.resolve(appearance) : Theme::accent();
    QColor wash = accent;
    wash.setAlphaF(accent.alphaF() * 0.12f);
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    p.fillPath(roundedRect(square, size * 0.29), wash);
    drawSymbol(p, square, "sparkle", size * 0.68, accent);
    p.restore();
}

void MorvoMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), size_);
}

void paintCard(QWidget& widget, double radius) {
    QPainter p(&widget);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    p.fillPath(shape, Theme::panel());
    p.setPen(QPen(Theme::border(), 1));
    drawOutline(p, shape);
}

}  // namespace morvo
