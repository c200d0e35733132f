#include "Morvo/Shell/ShellLog.h"

namespace morvo {

// QtCriticalMsg: debug lines and warnings are off until a rule turns them on.
Q_LOGGING_CATEGORY(logShell, "morvo.shell", QtCriticalMsg)

}  // namespace morvo
