/*
 * Two checkable disclosure buttons, both drawn in the warning colour. ChevronDisclosure paints
 * everything itself: a chevron centred at x=6, turned a quarter turn while checked, then its text
 * from x=18. TriangleDisclosure lets KitButton paint its plain-style content first, then draws a
 * filled triangle in a 14-point left margin.
 */
#include "Morvo/Widgets/DisclosureButtons.h"

#include "Morvo/Kit/KeyboardFocus.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/TextLines.h"
#include "Morvo/Kit/Theme.h"
#include "Morvo/Platform/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <memory>

namespace morvo {

ChevronDisclosure::ChevronDisclosure(QWidget* parent) : QAbstractButton(parent), font_(systemFont(10, QFont::Medium)) {
    setCheckable(true);
    setChecked(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    FocusRing::setShape(this, this, 5);
}

QSize ChevronDisclosure::sizeHint() const {
    const QFontMetricsF fm(font_);
    // Fits 18 points for the chevron, the text's advance and 6 points of slack; the height adds 6
    // to the font height.
    return {static_cast<int>(std::ceil(24 + fm.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(fm.height() + 6))};
}

void ChevronDisclosure::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = Theme::warning();
    // save/restore keeps the translation and rotation on the chevron alone, so the text below is
    // drawn upright.
    p.save();
    const QPointF centre(6, height() / 2.0);
    p.translate(centre);
    if (isChecked()) p.rotate(90);
    drawSymbol(p, QRectF(-6, -6, 12, 12), "chevron.right", 10, color);
    p.restore();
    p.setFont(font_);
    p.setPen(color);
    drawTextLine(p, QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---------------------------------------------------------------------------------------------

TriangleDisclosure::TriangleDisclosure(QWidget* parent) : KitButton(std::make_shared<PlainButtonStyle>(), parent) {
    // This margin holds the triangle, which spans x 1 to 9 when checked and 3 to 8 otherwise.
    setOuterMargins(QMarginsF(14, 0, 0, 0));
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TriangleDisclosure::paintEvent(QPaintEvent* event) {
    KitButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::warning());
    const QPointF c(5, height() / 2.0);
    QPolygonF triangle;
    // Checked points it down: an 8-wide base 2 above centre and the apex 3 below. Otherwise it
    // points right.
    if (isChecked())
        triangle << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
    else triangle << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() - 2, c.y() + 4) << QPointF(c.x() + 3, c.y());
    p.drawPolygon(triangle);
}

}  // namespace morvo
