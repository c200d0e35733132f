#pragma once
// What changed in a state object, by domain, and the batch that says it once per turn of the
// event loop.
//
// Every state object has one `changed(StateChanges)` that carries the domains whose values changed
// since it last fired; each setter marks its value's domain on the object's batch (see
// ObservedProperty.h). The views listen to that signal only: a scan that sets its snapshot, its
// flags and its results in one go costs each view one refresh, run when the event loop turns next.

#include <QFlags>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace morvo {

enum class StateChange : unsigned {
    scan = 1u << 0,            // the scan, its progress, its snapshot and its category totals
    search = 1u << 1,          // the large-files filters and their results
    navigation = 1u << 2,      // the section, the map root, the selection, the open sheet
    queue = 1u << 3,           // the cleanup queue, its outcomes and its status line
    review = 1u << 4,          // the review, its ticked items, preparing and moving
    inventory = 1u << 5,       // applications and leftovers, with their filters and selections
    cacheDiscovery = 1u << 6,  // caches and logs, with their filters and selection
    notice = 1u << 7,          // the window's notice line
};
Q_DECLARE_FLAGS(StateChanges, StateChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(StateChanges)

inline constexpr StateChanges allStateChanges{0xFFu};

// The domains marked during one turn of the event loop, said once by a queued call on the owner.
// A batch dies with its owner, and so does a call still queued.
class ChangeBatch {
public:
    ChangeBatch(QObject* owner, std::function<void(StateChanges)> announce)
        : owner_(owner), announce_(std::move(announce)) {}
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    void mark(StateChanges what) {
        pending_ |= what;
        if (scheduled_) return;
        scheduled_ = true;
        QMetaObject::invokeMethod(
            owner_, [this] { flush(); }, Qt::QueuedConnection);
    }

    // Says what is pending now, if anything.
    void flush() {
        scheduled_ = false;
        const StateChanges what = std::exchange(pending_, StateChanges{});
        if (what) announce_(what);
    }

    StateChanges pending() const { return pending_; }

private:
    QObject* owner_;
    std::function<void(StateChanges)> announce_;
    StateChanges pending_;
    bool scheduled_ = false;
};

}  // namespace morvo
