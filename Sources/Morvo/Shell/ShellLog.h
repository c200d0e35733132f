#pragma once
// The logging category of the application shell, "morvo.shell". Off unless QT_LOGGING_RULES
// turns it on.

#include <QLoggingCategory>

namespace morvo {

Q_DECLARE_LOGGING_CATEGORY(logShell)

}  // namespace morvo
