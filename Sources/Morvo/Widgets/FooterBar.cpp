/*
 * Paints a footer strip: an optional Theme::sidebar fill with a one-pixel Theme::border rule on
 * top, clipped to the parent pane's rounded outline when a radius is given.
 */
#include "Morvo/Widgets/FooterBar.h"

#include "Morvo/Kit/Cards.h"
#include "Morvo/Kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace morvo {

FooterBar::FooterBar(std::optional<double> fill, double paneRadius, QWidget* parent)
    : QWidget(parent), fill_(fill), paneRadius_(paneRadius) {}

void FooterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (paneRadius_ > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        if (QWidget* pane = parentWidget()) {
            QPainterPath shape = roundedRect(QRectF(pane->rect()).adjusted(0.5, 0.5, -0.5, -0.5), paneRadius_);
            // The pane's shape is in pane coordinates; shifting by the footer's position puts it
            // in the footer's own.
            shape.translate(-QPointF(pos()));
            p.setClipPath(shape);
        }
    }
    if (fill_) p.fillRect(rect(), Theme::sidebar(*fill_));
    p.fillRect(QRectF(0, 0, width(), 1), Theme::border());
}

}  // namespace morvo
