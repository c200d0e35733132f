#include "Morvo/State/StateLog.h"

namespace morvo {

// QtCriticalMsg: debug lines and warnings are off until a rule turns them on.
Q_LOGGING_CATEGORY(logState, "morvo.state", QtCriticalMsg)

}  // namespace morvo
