// Runs GoogleTest inside a QApplication so widgets, timers and queued calls work, in a home of its
// own: made before the QApplication, whose settings and standard paths read the environment.
#include "Morvo/Platform/PlatformLog.h"
#include "Support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    morvo::test::isolateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    morvo::forwardCoreLog();  // as the application does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
