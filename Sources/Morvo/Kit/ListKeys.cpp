/*
 * Turns key presses inside a scroll area's rows into moves of the keyboard focus between those
 * rows. An application-wide event filter sees each key press first. It uses rowOf to find the row
 * that holds the pressed widget, and rebuilds the visible rows sorted by their top through rows()
 * on every press. It then hands the chosen row to moveTo, which scrolls the row into view, tells
 * FocusRing that keys moved the focus, and focuses the row's target. The Rows callbacks decide
 * what counts as a row, which widget of a row takes the focus, and what Return does.
 */
#include "Morvo/Kit/ListKeys.h"

#include "Morvo/Kit/KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace morvo {

// Parented to the scroll area, so the filter object dies with it, and Qt then drops it from qApp's
// filters.
ListKeys::ListKeys(QScrollArea* scroll, Rows rows) : QObject(scroll), scroll_(scroll), rows_(std::move(rows)) {
    // Buttons inside a row take the arrow keys for themselves, so the keys are seen before any
    // widget of the list handles them.
    qApp->installEventFilter(this);
}

std::vector<QWidget*> ListKeys::rows() const {
    std::vector<QWidget*> found;
    QWidget* content = scroll_->widget();
    if (!content) return found;
    // findChildren searches the whole subtree, so nested rows count too. isVisibleTo(content)
    // keeps rows shown relative to the content even while the window itself is hidden.
    for (QWidget* w : content->findChildren<QWidget*>())
        if (rows_.isRow(w) && w->isVisibleTo(content)) found.push_back(w);
    // The stable sort keeps findChildren's order for rows whose tops are equal.
    std::stable_sort(found.begin(), found.end(), [content](QWidget* a, QWidget* b) {
        return a->mapTo(content, QPoint()).y() < b->mapTo(content, QPoint()).y();
    });
    return found;
}

QWidget* ListKeys::rowOf(QWidget* widget) const {
    QWidget* content = scroll_->widget();
    // Walks up from the widget that got the key to the nearest row, and stops at the content
    // widget so nothing above the list can match.
    for (QWidget* w = widget; w && w != content; w = w->parentWidget())
        if (rows_.isRow(w)) return w;
    return nullptr;
}

void ListKeys::moveTo(QWidget* row) {
    // A missing focusTarget callback, or one that returns null, falls back to the row itself.
    QWidget* target = rows_.focusTarget ? rows_.focusTarget(row) : row;
    if (!target) target = row;
    scroll_->ensureWidgetVisible(row, 0, 0);
    FocusRing::keysMovedFocus();  // the keys never reach the ring's own filter
    target->setFocus(Qt::OtherFocusReason);
}

bool ListKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !scroll_->isAncestorOf(widget)) return false;
    QWidget* row = rowOf(widget);
    if (!row) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Any modifier but the keypad flag (Shift, Ctrl, Alt) lets the key through, so Shift+Tab or
    // Ctrl+End keep their usual meaning. Keypad arrows still count.
    if (key->modifiers() & ~(Qt::KeypadModifier)) return false;

    const std::vector<QWidget*> all = rows();
    const auto at = std::find(all.begin(), all.end(), row);
    // A row that isRow accepts but that is hidden relative to the content is not in the list, so
    // its keys pass through.
    if (at == all.end()) return false;
    const auto index = static_cast<std::ptrdiff_t>(at - all.begin());
    const auto last = static_cast<std::ptrdiff_t>(all.size()) - 1;
    QWidget* content = scroll_->widget();
    auto top = [content](QWidget* w) { return w->mapTo(content, QPoint()).y(); };
    // At least 1, so the page arithmetic stays meaningful before the viewport has a size.
    const int page = std::max(1, scroll_->viewport()->height());

    switch (key->key()) {
    case Qt::Key_Up:
        // Clamped: Up on the first row refocuses that row and still consumes the key.
        moveTo(all[static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, index - 1))]);
        return true;
    case Qt::Key_Down:
        moveTo(all[static_cast<std::size_t>(std::min(last, index + 1))]);
        return true;
    case Qt::Key_Home:
        moveTo(all.front());
        return true;
    case Qt::Key_End:
        moveTo(all.back());
        return true;
    case Qt::Key_PageDown: {
        // The last row that starts within a page below this one, and at least the next row.
        std::ptrdiff_t next = std::min(last, index + 1);
        for (std::ptrdiff_t i = next; i <= last; ++i)
            if (top(all[static_cast<std::size_t>(i)]) <= top(row) + page) next = i;
        moveTo(all[static_cast<std::size_t>(next)]);
        return true;
    }
    case Qt::Key_PageUp: {
        std::ptrdiff_t previous = std::max<std::ptrdiff_t>(0, index - 1);
        for (std::ptrdiff_t i = previous; i >= 0; --i)
            if (top(all[static_cast<std::size_t>(i)]) >= top(row) - page) previous = i;
        moveTo(all[static_cast<std::size_t>(previous)]);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even with no activate callback.
        if (rows_.activate) rows_.activate(row);
        return true;
    // Space and all other keys go on to the focused control.
    default:
        return false;
    }
}

}  // namespace morvo
