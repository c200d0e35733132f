#pragma once
// The session (at logout), a service manager or `kill` asks a desktop program to end with SIGTERM,
// a terminal with SIGINT. Left to the default action, either kills the process on the spot, in
// the middle of a move to the Trash if one runs; here they become an ordinary request to quit,
// delivered on the GUI thread, so the run ends the way closing the window ends it.

#include <QObject>

#include <functional>

namespace morvo {

// From now on SIGTERM and SIGINT call `request` on the GUI thread (once per signal received)
// while `context` lives. Call once, from the GUI thread.
void onQuitSignals(QObject* context, std::function<void()> request);

}  // namespace morvo
