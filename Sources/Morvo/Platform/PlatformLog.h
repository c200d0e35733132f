#pragma once
// The logging categories of the desktop seam ("morvo.platform") and of the core ("morvo.core").
// Like every category of the application they print nothing unless QT_LOGGING_RULES turns them
// on, e.g. QT_LOGGING_RULES="morvo.*=true".

#include <QLoggingCategory>

namespace morvo {

Q_DECLARE_LOGGING_CATEGORY(logPlatform)
Q_DECLARE_LOGGING_CATEGORY(logCore)

// Sends the core's lines to "morvo.core"; called once at start-up.
void forwardCoreLog();

}  // namespace morvo
