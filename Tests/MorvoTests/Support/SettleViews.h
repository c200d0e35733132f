#pragma once
// The one wait of the view tests. The views follow a state's changes when the event loop turns
// next: `settleViews()` lets it turn once, which is all a view needs to show what a state changed.
// A whole window also lays out, paints and deletes what it replaced on later turns and timers:
// `settleViews(ms)` then keeps the loop turning for `ms` more (a window grabbed for a picture
// waits 40).

#include <QCoreApplication>
#include <QTest>

inline void settleViews(int alsoWaitMs = 0) {
    QCoreApplication::processEvents();
    if (alsoWaitMs > 0) QTest::qWait(alsoWaitMs);
}
