#include "Morvo/Widgets/RowList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace morvo {

namespace {

// Drops the size caches of `layout` and of every layout inside it. A hidden widget's layout is never
// activated, so a change of its texts alone would leave the inner layouts' sizes as they were.
void invalidateAll(QLayout* layout) {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidateAll(inner);
}

// A widget's layout item that counts it as shown: a row is measured before it is shown (or, the
// measurer, without ever being shown), as a column layout would place it once shown.
class ShownItem : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    bool isEmpty() const override { return false; }
};

// The height a column layout gives `widget` at `width`: its height for the width (or its size
// hint's), within its minimum and maximum heights.
int rowHeight(QWidget* widget, int width) {
    const ShownItem item(widget);
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

}  // namespace

// The placement of every row: the rows one under the other, each as high as it asks to be at the
// list's width. When a row is added, the list is laid out once in the space it had before it grows;
// a box layout squeezed every row into that space and then stretched it back, resizing every row
// twice per add. Here rows keep their heights, and a row that stays put is not touched. Each row's
// sizes are cached by its layout item until the row's own geometry changes.
class RowList::EveryRowLayout : public QLayout {
public:
    explicit EveryRowLayout(QWidget* parent) : QLayout(parent) {}
    ~EveryRowLayout() override {
        while (!items_.empty()) delete takeAt(static_cast<int>(items_.size()) - 1);
    }

    void insertWidget(int index, QWidget* widget) {
        addChildWidget(widget);
        items_.insert(items_.begin() + std::clamp<qsizetype>(index, 0, qsizetype(items_.size())),
                      new QWidgetItemV2(widget));
        invalidate();
    }
    void addItem(QLayoutItem* item) override {
        items_.push_back(item);
        invalidate();
    }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    // Takes the items of `widgets` out, all in one pass.
    void removeWidgets(const std::unordered_set<QWidget*>& widgets) {
        std::erase_if(items_, [&](QLayoutItem* item) {
            if (!widgets.count(item->widget())) return false;
            delete item;
            return true;
        });
        invalidate();
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        invalidate();
        return item;
    }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const QMargins m = contentsMargins();
        const int inner = width - m.left() - m.right();
        int height = m.top() + m.bottom(), shown = 0;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) {
                height += itemHeight(item, inner);
                ++shown;
            }
        height += std::max(0, shown - 1) * spacing();
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    QSize sizeHint() const override {
        int width = 0;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) width = std::max(width, item->sizeHint().width());
        const QMargins m = contentsMargins();
        width += m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override {
        int width = 0;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), 0};
    }
    void invalidate() override {
        heights_.clear();
        QLayout::invalidate();
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect inner = rect.marginsRemoved(contentsMargins());
        int y = inner.top();
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            const int height = itemHeight(item, inner.width());
            item->setGeometry(QRect(inner.left(), y, inner.width(), height));
            y += height + spacing();
        }
    }

private:
    static int itemHeight(QLayoutItem* item, int width) {
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        return std::clamp(height, item->minimumSize().height(),
                          std::max(item->minimumSize().height(), item->maximumSize().height()));
    }

    std::vector<QLayoutItem*> items_;
    mutable std::vector<std::pair<int, int>> heights_;  // width, height
};

std::function<void()> RowList::Bind::operator()(Action action) const {
    return [list = list_, widget = widget_, action = std::move(action)] {
        if (!list || !*widget) return;
        if (auto id = list->idOf(*widget)) action(*id);
    };
}

int RowList::Heights::estimate() const {
    return measured ? static_cast<int>(measuredSum / static_cast<long long>(measured)) : 0;
}

RowList::RowList(Build build, QScrollArea* scroll, int spacing, Make make, Update update, QWidget* parent)
    : QWidget(parent), scroll_(scroll), spacing_(spacing), make_(std::move(make)), update_(std::move(update)) {
    if (build == Build::everyRow) {
        // Rows hang from the top: growing by a row at the end repaints only what is new.
        setAttribute(Qt::WA_StaticContents);
        everyRow_ = new EveryRowLayout(this);
        everyRow_->setContentsMargins(0, 0, 0, 0);
        everyRow_->setSpacing(spacing);
        return;
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    measureTimer_.setInterval(0);
    connect(&measureTimer_, &QTimer::timeout, this, &RowList::measureSome);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (pendingShift_ == 0) return;
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int shift = pendingShift_;
        pendingShift_ = 0;
        bar->setValue(bar->value() + shift);
    });
}

std::size_t RowList::IdHash::operator()(std::string_view id) const {
    constexpr std::size_t kPiece = 64;
    const std::hash<std::string_view> hash;
    if (id.size() <= 3 * kPiece) return hash(id);
    std::size_t h = id.size();
    for (std::string_view piece :
         {id.substr(0, kPiece), id.substr(id.size() / 2 - kPiece / 2, kPiece), id.substr(id.size() - kPiece)})
        h = (h ^ hash(piece)) * 0x9E3779B97F4A7C15ull;
    return h;
}

void RowList::setRows(std::vector<std::string> ids) {
    std::vector<SharedId> shared;
    shared.reserve(ids.size());
    for (std::string& id : ids) {
        auto found = index_.find(id);
        shared.push_back(found != index_.end() ? ids_[found->second]
                                               : std::make_shared<const std::string>(std::move(id)));
    }
    setShared(std::move(shared));
}

void RowList::setRowsFrom(const std::vector<std::string_view>& ids) {
    std::vector<SharedId> shared;
    shared.reserve(ids.size());
    for (std::string_view id : ids) {
        auto found = index_.find(id);
        shared.push_back(found != index_.end() ? ids_[found->second] : std::make_shared<const std::string>(id));
    }
    setShared(std::move(shared));
}

std::vector<std::string> RowList::ids() const {
    std::vector<std::string> ids;
    ids.reserve(ids_.size());
    for (const SharedId& id : ids_) ids.push_back(*id);
    return ids;
}

// An id the list held before is the same string as then: its row is found without comparing it.
void RowList::setShared(std::vector<SharedId> ids) {
    std::vector<SharedId> old = std::exchange(ids_, std::move(ids));
    sources_.clear();
    // The index refers to the strings of the ids, which stay where they are while the list holds them.
    index_.clear();
    index_.reserve(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (!index_.emplace(*ids_[i], i).second) {
            // A repeated id: one row per id, each knowing where it came from.
            std::vector<SharedId> given = std::move(ids_);
            ids_.clear();
            ids_.reserve(given.size());
            index_.clear();
            for (std::size_t j = 0; j < given.size(); ++j)
                if (!index_.count(*given[j])) {
                    sources_.push_back(j);
                    ids_.push_back(std::move(given[j]));
                    index_.emplace(*ids_.back(), ids_.size() - 1);
                }
            break;
        }
    if (everyRow_) return setEveryRow(old);
    caches_.clear();
    offsetsWidth_ = -1;
    // Widgets keep their place in the focus chain; the ones in view are given their rows again by
    // place(), by id where they can be.
    std::unordered_map<std::size_t, QWidget*> built;
    // Hiding a row that holds the focus moves the focus, which may ask for the rows to be placed
    // again: that waits until the rows are given theirs.
    placing_ = true;
    for (auto& [at, widget] : built_) {
        auto found = at < old.size() ? index_.find(*old[at]) : index_.end();
        if (found != index_.end() && !built.count(found->second)) {
            built.emplace(found->second, widget);
            update_(widget, sourceIndex(found->second));
        } else {
            retire(widget);
        }
    }
    built_ = std::move(built);
    placing_ = false;
    updateGeometry();
    place();
    if (!ids_.empty()) measureTimer_.start();
}

// Every row keeps its widget by id; the missing ones are made, those whose id left are deleted.
void RowList::setEveryRow(const std::vector<SharedId>& old) {
    std::unordered_map<std::string_view, QWidget*, IdHash, IdEqual> previous;
    previous.reserve(built_.size());
    for (const auto& [at, widget] : built_) previous.emplace(*old[at], widget);
    std::unordered_map<std::size_t, QWidget*> built;
    built.reserve(ids_.size());
    std::vector<QWidget*> ordered;
    ordered.reserve(ids_.size());
    std::unordered_set<QWidget*> kept;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        QWidget* widget = nullptr;
        if (auto found = previous.find(*ids_[i]); found != previous.end()) {
            widget = found->second;
            previous.erase(found);
            kept.insert(widget);
            update_(widget, sourceIndex(i));
        } else {
            widget = makeWidget(i);
        }
        built.emplace(i, widget);
        ordered.push_back(widget);
    }
    built_ = std::move(built);
    // Dropped rows leave the list at once and are deleted later: one of them may hold the button
    // whose click brought us here. They stay children until then: taking each out of the window
    // (a new parent) would restyle all of its widgets, which for a long list took a while.
    if (!previous.empty()) {
        std::unordered_set<QWidget*> dropped;
        for (const auto& [id, widget] : previous) dropped.insert(widget);
        everyRow_->removeWidgets(dropped);
        for (QWidget* widget : dropped) {
            widget->hide();
            widget->deleteLater();
        }
    }

    // Usually the rows that stay keep their order (items appended, removed or changed): then only
    // the new rows are inserted. Inserting costs a walk of the layout, so a full rebuild, which
    // inserts every row, is kept for real reorders.
    bool sameOrder = true;
    std::size_t next = 0;
    for (QWidget* widget : ordered) {
        if (!kept.count(widget)) continue;
        QLayoutItem* item = everyRow_->itemAt(static_cast<int>(next++));
        if (!item || item->widget() != widget) {
            sameOrder = false;
            break;
        }
    }
    if (sameOrder && static_cast<int>(next) == everyRow_->count()) {
        bool appendedOnly = true;  // new rows only after every kept one: the focus chain is in order
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (kept.count(ordered[i])) {
                appendedOnly = appendedOnly && (i == 0 || kept.count(ordered[i - 1]));
                continue;
            }
            everyRow_->insertWidget(static_cast<int>(i), ordered[i]);
            ordered[i]->setVisible(!hidden_.count(*ids_[i]));
        }
        if (!appendedOnly) orderFocusChain(ordered);
        return;
    }
    while (everyRow_->count() > 0) delete everyRow_->takeAt(everyRow_->count() - 1);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        everyRow_->insertWidget(everyRow_->count(), ordered[i]);
        ordered[i]->setVisible(!hidden_.count(*ids_[i]));
    }
    orderFocusChain(ordered);
}

// A new row joins the focus chain at its end, wherever it stands in the list: the rows' widgets
// that take the focus are put together, row after row in the list's order and each row's in its
// own, where the first of them stands. The chain is changed one focus-taking widget at a time (a
// row itself usually takes none, and the chain keeps such a widget where it is).
void RowList::orderFocusChain(const std::vector<QWidget*>& rows) {
    // Each row's focus-taking widgets in their present order, and the focus-taking widget the first
    // of them follows now: the rows' widgets are put after it. A row's widgets need not stand
    // together in the chain (an earlier reorder moved them without the row), so the window's whole
    // chain is walked once.
    std::unordered_map<QWidget*, std::vector<QWidget*>> stops;
    for (QWidget* row : rows) stops.emplace(row, std::vector<QWidget*>());
    QWidget* anchor = nullptr;
    bool anchored = false;
    QWidget* start = window();
    QWidget* w = start;
    do {
        if (w->focusPolicy() != Qt::NoFocus) {
            QWidget* row = w;
            while (row && row->parentWidget() != this) row = row->parentWidget();
            if (auto found = row ? stops.find(row) : stops.end(); found != stops.end()) {
                found->second.push_back(w);
                anchored = true;
            } else if (!anchored) {
                anchor = w;
            }
        }
        w = w->nextInFocusChain();
    } while (w && w != start);
    if (!anchored) return;  // no row takes the focus
    // Nothing before them takes the focus: the list stands in for it while it is changed.
    const Qt::FocusPolicy ownPolicy = focusPolicy();
    if (!anchor) {
        setFocusPolicy(Qt::TabFocus);
        anchor = this;
    }
    QWidget* previous = anchor;
    for (QWidget* row : rows)
        for (QWidget* stop : stops[row]) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    setFocusPolicy(ownPolicy);
}

// A hidden row's layout item counts as empty: it gets no height and no spacing, and a hidden
// widget is skipped by Tab. Its widget stays in the layout and the focus chain where it was.
void RowList::setHidden(std::unordered_set<std::string> ids) {
    hidden_ = std::move(ids);
    if (!everyRow_) return;
    bool changed = false;
    for (const auto& [at, widget] : built_) {
        const bool hide = hidden_.count(*ids_[at]) > 0;
        if (widget->isHidden() == hide) continue;
        widget->setVisible(!hide);
        changed = true;
    }
    if (changed) everyRow_->invalidate();
}

QWidget* RowList::row(const std::string& id) const {
    auto found = index_.find(id);
    return found == index_.end() ? nullptr : widgetAt(found->second);
}

QWidget* RowList::widgetAt(std::size_t at) const {
    auto built = built_.find(at);
    return built == built_.end() ? nullptr : built->second;
}

std::optional<std::size_t> RowList::indexOf(const QWidget* widget) const {
    while (widget && widget->parentWidget() != this) widget = widget->parentWidget();
    if (!widget) return std::nullopt;
    for (const auto& [at, built] : built_)
        if (built == widget) return at;
    return std::nullopt;
}

std::optional<std::string> RowList::idOf(const QWidget* widget) const {
    const auto at = indexOf(widget);
    return at ? std::optional<std::string>(*ids_[*at]) : std::nullopt;
}

void RowList::forEachBuilt(const std::function<void(QWidget*, std::size_t)>& f) const {
    const std::vector<std::pair<std::size_t, QWidget*>> built(built_.begin(), built_.end());
    for (const auto& [at, widget] : built)
        if (at < ids_.size()) f(widget, sourceIndex(at));
}

QWidget* RowList::focusTargetOf(QWidget* row) const {
    if (focusTarget_) return focusTarget_(row);
    for (QWidget* w = row->nextInFocusChain(); w && w != row && row->isAncestorOf(w); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(row)) return w;
    return row;
}

// Scrolls row `at` into view and makes it; its widget.
QWidget* RowList::bringRow(std::size_t at) {
    if (at >= ids_.size()) return nullptr;
    if (everyRow_) return widgetAt(at);
    const int width = this->width();
    const std::vector<int>& offsets = offsetsFor(width);
    const int top = mapTo(scroll_->widget(), QPoint(0, 0)).y() + offsets[at];
    const int height = heightAt(width, at);
    scroll_->ensureVisible(0, top + height / 2, 0, height / 2);
    place();
    QWidget* row = widgetAt(at);
    if (!row) return nullptr;
    // Rows measured on the way change the list's height; the scroll view follows before the
    // row is scrolled to, or a row at the end could stay below its reach.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return row;
}

void RowList::focusRow(std::size_t at, Qt::FocusReason reason) {
    QWidget* row = bringRow(at);
    if (!row) return;
    QWidget* target = focusTargetOf(row);
    target->setFocus(reason);
    scroll_->ensureWidgetVisible(target);
}

bool RowList::hasHeightForWidth() const { return everyRow_ ? QWidget::hasHeightForWidth() : true; }

int RowList::heightForWidth(int width) const {
    if (everyRow_) return QWidget::heightForWidth(width);
    if (ids_.empty()) return 0;
    auto* self = const_cast<RowList*>(this);
    const std::vector<int>& offsets = self->offsetsFor(width);
    return offsets.back() + self->heightAt(width, ids_.size() - 1);
}

QSize RowList::sizeHint() const { return everyRow_ ? QWidget::sizeHint() : QSize(0, heightForWidth(width())); }

QSize RowList::minimumSizeHint() const { return everyRow_ ? QWidget::minimumSizeHint() : QSize(0, 0); }

RowList::Heights& RowList::heightsFor(int width) {
    for (Heights& heights : caches_)
        if (heights.width == width) return heights;
    // A few widths: the list is laid out with and without the scroll bar.
    if (caches_.size() == 3) caches_.erase(caches_.begin());
    caches_.push_back(Heights{width, std::vector<int>(ids_.size(), -1)});
    if (!ids_.empty()) {
        measure(caches_.back(), 0);
        measureTimer_.start();
    }
    return caches_.back();
}

// Measures row `at` on the spare widget that is never shown, unless it is measured; true when its
// height was not known.
bool RowList::measure(Heights& heights, std::size_t at) {
    if (heights.heights[at] >= 0) return false;
    if (!measurer_) {
        measurer_ = makeWidget(at);
        measurer_->hide();
    } else {
        update_(measurer_, sourceIndex(at));
        if (measurer_->layout()) invalidateAll(measurer_->layout());
    }
    record(heights, at, rowHeight(measurer_, heights.width));
    return true;
}

// Measures row `at` on its own widget, making it (or giving it a spare) first, unless it is
// measured; true when its height was not known. A row that comes into view is laid out once, at
// the width it is measured at, instead of on the measurer and again on its widget.
bool RowList::measureBuilt(Heights& heights, std::size_t at, std::vector<QWidget*>& fresh) {
    if (heights.heights[at] >= 0) return false;
    QWidget*& widget = built_[at];
    if (!widget) {
        widget = bringWidget(at);
        fresh.push_back(widget);
    }
    record(heights, at, rowHeight(widget, heights.width));
    return true;
}

// A widget for row `at`: a spare given the row, or a new one. It stays hidden until placed.
QWidget* RowList::bringWidget(std::size_t at) {
    if (spare_.empty()) return makeWidget(at);
    QWidget* widget = spare_.back();
    spare_.pop_back();
    update_(widget, sourceIndex(at));
    // Hidden, its layout was not told of the row's new texts.
    if (widget->layout()) invalidateAll(widget->layout());
    return widget;
}

void RowList::record(Heights& heights, std::size_t at, int height) {
    heights.heights[at] = height;
    while (heights.measuredFromTop < heights.heights.size() && heights.heights[heights.measuredFromTop] >= 0)
        ++heights.measuredFromTop;
    ++heights.measured;
    heights.measuredSum += height;
    if (heights.width == offsetsWidth_) offsetsWidth_ = -1;
}

int RowList::heightAt(int width, std::size_t at) {
    const Heights& heights = heightsFor(width);
    return heights.heights[at] >= 0 ? heights.heights[at] : heights.estimate();
}

const std::vector<int>& RowList::offsetsFor(int width) {
    if (width != offsetsWidth_) {
        Heights& heights = heightsFor(width);
        offsets_.resize(ids_.size());
        const int estimate = heights.estimate();
        int y = 0;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            offsets_[i] = y;
            y += (heights.heights[i] >= 0 ? heights.heights[i] : estimate) + spacing_;
        }
        offsetsWidth_ = width;
    }
    return offsets_;
}

// The rows that meet the scroll view's viewport, `margin_` more either side.
std::pair<std::size_t, std::size_t> RowList::rangeInView(int width) {
    const std::vector<int>& offsets = offsetsFor(width);
    const int top = scroll_->verticalScrollBar()->value() - mapTo(scroll_->widget(), QPoint(0, 0)).y();
    const int bottom = top + scroll_->viewport()->height();
    auto first = static_cast<std::size_t>(std::upper_bound(offsets.begin(), offsets.end(), top) - offsets.begin());
    first = first > 0 ? first - 1 : 0;
    auto last = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), bottom) - offsets.begin());
    first = first > margin_ ? first - margin_ : 0;
    last = std::min(ids_.size(), last + margin_);
    return {first, last};
}

// Hiding a row that leaves the view may move the focus, and a focus that moves may scroll and ask
// for the rows to be placed again: that is done once this placing is over, never inside it.
void RowList::place() {
    if (everyRow_ || !isVisible()) return;  // the layout places every row
    if (placing_) {
        placeAgain_ = true;
        return;
    }
    placing_ = true;
    for (int pass = 0; pass < 4; ++pass) {
        placeAgain_ = false;
        placeOnce();
        if (!placeAgain_) break;
    }
    placing_ = false;
}

// The rows are placed once the list is shown, at the width it is shown at: the scroll view shows
// or hides its scroll bar one queued call after its range changes, and does it now, before the
// rows are made for a width they would not keep. Only the rows in view are made at once; those
// either side of them wait for the first slice of measuring, on a later turn of the event loop.
// The measurer, made while the list was laid out unshown, becomes the first of them; a new one is
// made when the measuring goes on.
void RowList::showEvent(QShowEvent*) {
    if (everyRow_) return;
    QCoreApplication::sendPostedEvents(scroll_, QEvent::MetaCall);
    if (measurer_ && built_.empty() && spare_.empty()) spare_.push_back(std::exchange(measurer_, nullptr));
    margin_ = 0;
    place();
    if (!ids_.empty()) measureTimer_.start();
}

void RowList::placeOnce() {
    if (ids_.empty()) {
        for (auto& [at, widget] : built_) retire(widget);
        built_.clear();
        return;
    }
    const int width = this->width();
    Heights& heights = heightsFor(width);
    std::size_t first = 0, last = 0;
    std::tie(first, last) = rangeInView(width);
    // A row that holds the focus stays built wherever it is scrolled to. The rows out of view give
    // up their widgets before any is made, and again once the rows in view are known.
    QWidget* focus = QApplication::focusWidget();
    auto retireOutside = [&] {
        for (auto it = built_.begin(); it != built_.end();) {
            const bool keep = (it->first >= first && it->first < last) || (focus && it->second->isAncestorOf(focus));
            if (keep) {
                ++it;
                continue;
            }
            retire(it->second);
            it = built_.erase(it);
        }
    };
    retireOutside();
    // The rows that come into view are measured first; that may change what is in view. Where every
    // row above them is measured, they stay in view whatever their heights, and each is measured on
    // its own widget, laid out once; elsewhere on the measurer, as the mean height of the rows
    // measured, which places the rows not yet measured, changes with each.
    std::vector<QWidget*> fresh;
    for (int pass = 0; pass < 4; ++pass) {
        bool changed = false;
        for (std::size_t i = first; i < last; ++i) {
            if (heights.measuredFromTop < first ? !measure(heights, i) : !measureBuilt(heights, i, fresh)) continue;
            changed = true;
            // The rows below it move: the view may end at another row.
            last = rangeInView(width).second;
        }
        if (!changed) break;
        std::tie(first, last) = rangeInView(width);
        updateGeometry();
    }
    const std::vector<int>& offsets = offsetsFor(width);
    retireOutside();
    for (std::size_t i = first; i < last; ++i) {
        QWidget*& widget = built_[i];
        if (widget) continue;
        widget = bringWidget(i);
        fresh.push_back(widget);
    }
    for (auto& [at, widget] : built_) {
        widget->setGeometry(0, offsets[at], width, heightAt(width, at));
        if (widget->isHidden()) widget->show();
    }
    // A row that comes into view is laid out at once, so that its controls are where they are
    // drawn for a focus change that follows right away.
    for (QWidget* widget : fresh)
        if (widget->isVisible() && widget->layout()) widget->layout()->activate();
}

QWidget* RowList::makeWidget(std::size_t at) {
    Bind bind;
    bind.list_ = this;
    QWidget* widget = make_(sourceIndex(at), bind);
    if (widget->parentWidget() != this) widget->setParent(this);
    *bind.widget_ = widget;
    return widget;
}

void RowList::retire(QWidget* widget) {
    widget->hide();
    spare_.push_back(widget);
    // A few spares are enough to scroll with; the rest go.
    while (spare_.size() > 8) {
        spare_.front()->deleteLater();
        spare_.erase(spare_.begin());
    }
}

// Measures the rows not yet seen, a few milliseconds at a time, keeping what is in view in place.
void RowList::measureSome() {
    if (!isVisible()) return measureTimer_.stop();
    // The rows either side of the view, left out when the list was shown.
    const bool widen = margin_ == 0;
    margin_ = 2;
    const int width = this->width();
    Heights& heights = heightsFor(width);
    const std::size_t firstInView = built_.empty() ? 0 : std::min_element(built_.begin(), built_.end())->first;
    const int estimate = heights.estimate();
    QElapsedTimer clock;
    clock.start();
    int shift = 0;
    bool changed = false;
    while (heights.cursor < ids_.size() && clock.elapsed() < 4) {
        const std::size_t at = heights.cursor++;
        if (!measure(heights, at)) continue;
        changed = true;
        if (at < firstInView) shift += heights.heights[at] - estimate;
    }
    if (heights.cursor >= ids_.size()) measureTimer_.stop();
    if (!changed) {
        if (widen) place();
        return;
    }
    pendingShift_ += shift;
    updateGeometry();
    place();
}

}  // namespace morvo
