#pragma once
// The views follow a state's changes when the event loop turns next; a test that changes a state
// and then reads a view lets it turn once.

#include <QCoreApplication>

inline void settleViews() { QCoreApplication::processEvents(); }
