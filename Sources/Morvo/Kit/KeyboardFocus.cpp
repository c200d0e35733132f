/*
 * Draws a focus ring around the focused control during keyboard use, and moves focus through a
 * widget tree in reading order. One RingController, made on first use as a child of the
 * QApplication, filters the events of every object. Navigation keys switch keyboard mode on, and
 * clicks or mouse focus switch it off. Geometry, visibility and layout changes touching the
 * focused control, its ancestors or its frame queue a single deferred refresh. refresh works out
 * the ring's shape, maps it into the window, clips it to enclosing scroll viewports and places a
 * mouse-transparent RingOverlay child on top. focusNextInReadingOrder walks the tree in layout
 * order and focuses the next tab stop, scrolling it into view.
 */
#include "Morvo/Kit/KeyboardFocus.h"

#include "Morvo/Kit/Theme.h"
#include "Morvo/Kit/ViewKit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace morvo {

namespace {

// --- Reading order -------------------------------------------------------------------------------

bool isStop(const QWidget* w) {
    // A tab stop: not a window, visible, enabled, without a focus proxy, and taking focus by Tab.
    return !w->isWindow() && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The widgets of `layout` (and of the layouts inside it) that are children of `owner`, in the
// order the layout places them.
void layoutWidgets(QLayout* layout, QWidget* owner, std::vector<QWidget*>& out) {
    std::vector<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i) items.push_back(layout->itemAt(i));
    // Grid items are ordered by row, then column; the sort is stable, so items starting in the
    // same cell keep their layout order.
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        auto cell = [grid](QLayoutItem* item) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(item), &row, &column, &rows, &columns);
            return std::pair(row, column);
        };
        std::stable_sort(items.begin(), items.end(), [&](QLayoutItem* a, QLayoutItem* b) { return cell(a) < cell(b); });
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        // Reversed boxes place their first item at the right or bottom, so reversing gives
        // left-to-right, top-to-bottom order.
        if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
            std::reverse(items.begin(), items.end());
    }
    for (QLayoutItem* item : items) {
        if (QWidget* w = item->widget()) {
            // Only direct children of `owner` are taken; widgets owned elsewhere are reached
            // through their own parent.
            if (w->parentWidget() == owner) out.push_back(w);
        } else if (QLayout* inner = item->layout()) {
            layoutWidgets(inner, owner, out);
        }
    }
}

// Children placed by the widget's layout come first, in layout order; the remaining child widgets
// follow, top to bottom, then left to right. Child windows are left out.
std::vector<QWidget*> orderedChildren(QWidget* widget) {
    std::vector<QWidget*> ordered;
    if (QLayout* layout = widget->layout()) layoutWidgets(layout, widget, ordered);
    const std::unordered_set<QWidget*> placed(ordered.begin(), ordered.end());
    std::vector<QWidget*> rest;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !placed.count(child)) rest.push_back(child);
    }
    std::stable_sort(rest.begin(), rest.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->pos(), pb = b->pos();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    return ordered;
}

// Every widget under `widget` in reading order. Hidden parts are left out, except the one that
// holds `keep` (a control being hidden still has its place to move on from).
void walk(QWidget* widget, const QWidget* keep, std::vector<QWidget*>& out) {
    // Pre-order: a widget precedes everything inside it.
    out.push_back(widget);
    for (QWidget* child : orderedChildren(widget)) {
        // isHidden is the widget's own hidden flag, so children of a merely invisible ancestor are
        // still walked.
        if (child->isHidden() && !(keep && (child == keep || child->isAncestorOf(keep)))) continue;
        walk(child, keep, out);
    }
}

// --- The ring ------------------------------------------------------------------------------------

constexpr const char* kFrameProperty = "morvoFocusRingFrame";
// Both properties are written by FocusRing::setShape and read in refresh and frameOf.
constexpr const char* kRadiusProperty = "morvoFocusRingRadius";

bool isNavigationKey(const QKeyEvent& key) {
    // Shift is not excluded, so Shift+Tab counts, while Ctrl+Tab and similar shortcuts do not.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// The ring itself: a child of the focused control's window, over everything else in it.
class RingOverlay : public QWidget {
public:
    // Starts hidden; refresh shows it once there is a ring to draw.
    explicit RingOverlay(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("morvo-focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // `outer`: the ring's outer edge in the window; `radius`: the control's corner radius.
    void setRing(const QRectF& outer, double radius) {
        const QRect bounds = outer.toAlignedRect();
        // Nothing changed: skips the repaint that every scheduled refresh would otherwise cause.
        if (outer == outer_ && radius == radius_ && bounds == geometry()) return;
        outer_ = outer;
        radius_ = radius;
        setGeometry(bounds);
        update();
    }

protected:
    // `outer_` lies (g + w) outside the control's shape. Two strokes are drawn. A band in the
    // background colour, g wide, is centred g/2 outside the shape, separating the ring from the
    // control. The accent ring, w wide, sits outside that band. Each radius grows by the distance
    // of its stroke's centre from the shape.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        // `outer_` is in window coordinates; it is shifted into the overlay's own.
        const QRectF outer = outer_.translated(-QPointF(pos()));
        const double w = FocusRing::width, g = FocusRing::gap;
        p.setPen(QPen(Theme::background(), g));
        drawOutline(p, roundedRect(outer.adjusted(w + g / 2, w + g / 2, -(w + g / 2), -(w + g / 2)), radius_ + g / 2));
        p.setPen(QPen(Theme::accent(), w));
        drawOutline(p, roundedRect(outer.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius_ + g + w / 2));
    }

private:
    QRectF outer_;
    double radius_ = 0;
};

class RingController : public QObject {
public:
    // Filtering at the application sees events of every widget. The initial target covers focus
    // that existed before the controller.
    explicit RingController(QApplication* app) : QObject(app) {
        app->installEventFilter(this);
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            target_ = now;
            refresh();
        });
        target_ = QApplication::focusWidget();
    }

    bool keyboard() const { return keyboard_; }

    void setKeyboard(bool keyboard) {
        if (keyboard == keyboard_) return;
        keyboard_ = keyboard;
        refresh();
    }

    // An empty rectangle unless the ring is currently shown in `window`.
    QRect geometry(const QWidget* window) const {
        if (!overlay_ || overlay_->parentWidget() != window || overlay_->isHidden()) return {};
        return overlay_->geometry();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Seen unless a filter before this one took it (a list's keys say so themselves).
            if (isNavigationKey(*static_cast<QKeyEvent*>(event))) setKeyboard(true);
            break;
        case QEvent::FocusIn:
            // The platform gives focus for Tab also when a dialog opens: only a click says more.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) setKeyboard(false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setKeyboard(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::LayoutRequest:
        case QEvent::EnabledChange:
            if (target_ && watched->isWidgetType() && affects(static_cast<QWidget*>(watched))) schedule();
            break;
        case QEvent::Paint:
            // A control may move its ring without moving itself (the map's focused tile).
            if (target_ && watched == target_.data()) schedule();
            break;
        case QEvent::ChildAdded:
            // A new child of the window would lie over the ring.
            if (overlay_ && watched == overlay_->parentWidget()) schedule();
            break;
        default:
            break;
        }
        // Only observes: no event is ever consumed.
        return false;
    }

private:
    bool affects(QWidget* widget) const {
        // The frame counts too, because the ring follows the frame's geometry rather than the
        // control's.
        return widget == target_.data() || widget->isAncestorOf(target_) || widget == frameOf(target_);
    }

    // Many events in one pass (a layout moving dozens of widgets) collapse into one refresh after
    // they are handled; `pending_` keeps a second timer from being queued.
    void schedule() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            refresh();
        });
    }

    // The widget the ring goes around for `control`: the frame it was given while that is still
    // the control or one of its ancestors (compared, never touched, as it may be gone), else itself.
    static QWidget* frameOf(QWidget* control) {
        if (!control) return nullptr;
        // The stored object is cast without being dereferenced; the loop below only compares
        // pointers.
        auto* frame = static_cast<QWidget*>(control->property(kFrameProperty).value<QObject*>());
        for (QWidget* w = control; w && frame; w = w->parentWidget())
            if (w == frame) return frame;
        return control;
    }

    // Recomputes the ring from scratch for the current target and keyboard mode.
    void refresh() {
        QWidget* control = target_;
        QWidget* window = control ? control->window() : nullptr;
        // Popups get no ring; controls that take focus only by click get none either.
        const bool wanted = keyboard_ && control && window && window->windowType() != Qt::Popup &&
                            control->isVisible() && (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        QRectF shape;
        double radius = 6;
        QWidget* frame = frameOf(control);
        if (wanted) {
            // A control's own FocusRingShape is used only when no separate frame was set for it.
            if (auto* custom = dynamic_cast<const FocusRingShape*>(control); custom && frame == control) {
                shape = custom->focusRingRect();
                radius = custom->focusRingRadius();
            } else if (frame == control && qobject_cast<QLineEdit*>(control)) {
                // A frameless field is its line of text: the ring keeps clear of the glyphs.
                shape = QRectF(control->rect()).adjusted(-4, -3, 4, 3);
            } else {
                // Default radius 6, unless setShape gave one.
                shape = QRectF(frame->rect());
                const QVariant given = control->property(kRadiusProperty);
                if (given.isValid()) radius = given.toDouble();
            }
        }
        if (!wanted || shape.isEmpty()) return hideRing();

        // The shape is in the frame's coordinates.
        shape = QRectF(frame->mapTo(window, shape.topLeft()), shape.size());
        // The ring stays inside the scroll areas that show the control, as the control does.
        QRectF clip(QPointF(0, 0), QSizeF(window->size()));
        // Each ancestor that is a scroll area's viewport narrows the clip to its visible
        // rectangle.
        for (QWidget* w = frame; w && w != window; w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            if (area && area->viewport() == w) clip &= QRectF(w->mapTo(window, QPointF(0, 0)), QSizeF(w->size()));
        }
        // The control is scrolled fully out of view.
        if ((shape & clip).isEmpty()) return hideRing();
        const double out = FocusRing::gap + FocusRing::width;
        // The ring is widened by gap and width, then cut where a viewport edge crosses it.
        const QRectF ring = shape.adjusted(-out, -out, out, out) & clip;

        // Focus moved to another window: the old overlay is destroyed and a new one made as a
        // child there.
        if (!overlay_ || overlay_->parentWidget() != window) {
            delete overlay_.data();
            overlay_ = new RingOverlay(window);
        }
        overlay_->setRing(ring, radius);
        // Raised only when not already the topmost child; a new child (ChildAdded) schedules a
        // refresh, which raises it again.
        if (window->children().isEmpty() || window->children().constLast() != overlay_.data()) overlay_->raise();
        overlay_->show();
    }

    void hideRing() {
        if (overlay_) overlay_->hide();
    }

    bool keyboard_ = false;
    bool pending_ = false;
    QPointer<QWidget> target_;
    QPointer<RingOverlay> overlay_;
};

// Created lazily and parented to the application, so it dies with it (the QPointer then resets).
// Without a QApplication it returns null, and every FocusRing call below does nothing.
RingController* controller() {
    static QPointer<RingController> instance;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!instance && app) instance = new RingController(app);
    return instance;
}

}  // namespace

void FocusRing::install() { controller(); }

// Records a frame and corner radius for `control`. The frame is stored as a plain QObject pointer,
// and frameOf only uses it while it is still `control` or one of its ancestors.
void FocusRing::setShape(QWidget* control, QWidget* frame, double radius) {
    install();
    control->setProperty(kFrameProperty, QVariant::fromValue(static_cast<QObject*>(frame)));
    control->setProperty(kRadiusProperty, radius);
}

// For views that move focus on their own keys, which the filter may not see.
void FocusRing::keysMovedFocus() {
    if (RingController* c = controller()) c->setKeyboard(true);
}

bool FocusRing::isKeyboardNavigation() {
    RingController* c = controller();
    return c && c->keyboard();
}

QRect FocusRing::geometry(const QWidget* window) {
    RingController* c = controller();
    return c ? c->geometry(window) : QRect();
}

// Moves focus from the window's focus widget (only if it is `root` or inside it) to the next tab
// stop in reading order, wrapping around. Returns false if no other stop exists.
bool focusNextInReadingOrder(QWidget* root, bool forward) {
    QWidget* from = root->window()->focusWidget();
    if (from && from != root && !root->isAncestorOf(from)) from = nullptr;
    std::vector<QWidget*> order;
    walk(root, from, order);
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const auto at = std::find(order.begin(), order.end(), from);
    // With no current control, start is one before the first or one past the last, so step 1 lands
    // on index 0 or n - 1.
    const std::ptrdiff_t start = at == order.end() ? (forward ? -1 : n) : at - order.begin();
    QWidget* target = nullptr;
    for (std::ptrdiff_t step = 1; step <= n && !target; ++step) {
        // Wraps both ways. With n = 5: forward from 4 gives (5 % 5 + 5) % 5 = 0, and backward from
        // 0 gives (-1 % 5 + 5) % 5 = 4.
        const std::ptrdiff_t i = ((start + (forward ? step : -step)) % n + n) % n;
        QWidget* candidate = order[static_cast<std::size_t>(i)];
        if (candidate != root && candidate != from && isStop(candidate)) target = candidate;
    }
    if (!target) return false;
    // Away from a control that is hidden or disabled, the move is the program's, not the keys'.
    const bool leaving = from && from != root && (!from->isVisible() || !from->isEnabled());
    target->setFocus(leaving ? Qt::OtherFocusReason : forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Into view with room for its ring.
    const int room = static_cast<int>(std::ceil(FocusRing::gap + FocusRing::width));
    // Every enclosing QScrollArea up to the window scrolls the target into view, leaving a margin
    // of `room` for the ring.
    for (QWidget* w = target->parentWidget(); w && w != root->window(); w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(target))
            area->ensureWidgetVisible(target, room, room);
    // Focus was moved.
    return true;
}

}  // namespace morvo
