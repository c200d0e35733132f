#pragma once
// The logging category of the state objects, "morvo.state": failures they show the user (a scan,
// the discovery or the inventory that failed, a hand-over the desktop refused, a review or a move
// that could not run). Off unless QT_LOGGING_RULES turns it on.

#include <QLoggingCategory>

namespace morvo {

Q_DECLARE_LOGGING_CATEGORY(logState)

}  // namespace morvo
