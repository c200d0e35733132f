/*
 * Sizes and places windows that stand over another window, keeping them within the available area
 * of a screen. ownerOf gives the top-level window of a widget's parent. windowFrame prefers the
 * window's own frame margins, and screenOf prefers the owner's screen, each with a fallback.
 * roomOnScreen and placeOverParent combine these with the screen's available geometry, and
 * movedInside clamps the result into that area.
 */
#include "Morvo/Kit/ScreenFit.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace morvo {

namespace {

QWidget* ownerOf(const QWidget* window) {
    QWidget* parent = window->parentWidget();
    return parent ? parent->window() : nullptr;
}

// Margins are the difference between the frame geometry and the client geometry. A null or hidden
// window yields all-zero margins, which windowFrame reads as "no frame yet".
QMargins marginsOf(const QWidget* window) {
    if (!window || !window->isVisible()) return {};
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

QMargins windowFrame(const QWidget* window) {
    const QMargins own = marginsOf(window);
    return own.isNull() ? marginsOf(ownerOf(window)) : own;
}

QScreen* screenOf(const QWidget* window) {
    if (QWidget* owner = ownerOf(window))
        if (QScreen* screen = owner->screen()) return screen;
    return window->screen();
}

QSize roomOnScreen(const QWidget* window) {
    QScreen* screen = screenOf(window);
    // With no screen, no limit is imposed.
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // expandedTo keeps the size at least 1×1 even when the frame is larger than the free area.
    return screen->availableGeometry().marginsRemoved(windowFrame(window)).size().expandedTo(QSize(1, 1));
}

QRect movedInside(QRect frame, const QRect& area) {
    // min then max: the max wins when the frame is wider than the area, pinning the left edge.
    // Example: area from 0 to 999, frame at 800. A width of 300 gives min(800, 700) = 700. A width
    // of 1200 gives min(800, -200) = -200, then max(0, -200) = 0.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

void placeOverParent(QWidget* window) {
    QScreen* screen = screenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = windowFrame(window);
    const QSize framed = window->size().grownBy(frame);
    // The window itself centred on the one it belongs to (or on the screen), its frame around it.
    QWidget* owner = ownerOf(window);
    // The owner's geometry() is its client area, without its frame.
    const QRect over = owner && owner->isVisible() ? owner->geometry() : area;
    const QPoint inner =
        over.topLeft() + QPoint(over.width() / 2 - window->width() / 2, over.height() / 2 - window->height() / 2);
    // The frame's top-left sits the left and top margins above and to the left of the client's
    // top-left.
    const QRect wanted(inner - QPoint(frame.left(), frame.top()), framed);
    // A window's position is its frame's.
    window->move(movedInside(wanted, area).topLeft());
}

}  // namespace morvo
