#include "Morvo/Platform/PlatformLog.h"

#include "MorvoCore/Platform/Log.h"

namespace morvo {

// QtCriticalMsg: debug lines and warnings are off until a rule turns them on.
Q_LOGGING_CATEGORY(logPlatform, "morvo.platform", QtCriticalMsg)
Q_LOGGING_CATEGORY(logCore, log::coreCategory, QtCriticalMsg)

namespace {

bool coreEnabled(log::Level level) {
    return logCore().isEnabled(level == log::Level::debug ? QtDebugMsg : QtWarningMsg);
}

void coreWrite(log::Level level, std::string_view line) {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (level == log::Level::debug) qCDebug(logCore).noquote() << text;
    else qCWarning(logCore).noquote() << text;
}

const log::Sink coreSink{coreEnabled, coreWrite};

}  // namespace

void forwardCoreLog() { log::installSink(&coreSink); }

}  // namespace morvo
