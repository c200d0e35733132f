// The `morvo` executable: one main window that scans at launch.
#include "Morvo/Kit/AppIcon.h"
#include "Morvo/Platform/AppearanceStore.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Platform/PlatformLog.h"
#include "Morvo/Platform/QuitSignals.h"
#include "Morvo/Platform/TaskRunner.h"
#include "Morvo/Shell/MorvoApp.h"
#include "Morvo/Shell/ShellLog.h"

#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Arguments stay bytes: a --scan path is never re-encoded.
    std::vector<std::string> arguments(argv, argv + argc);

    QApplication app(argc, argv);
    // Logging stays silent unless QT_LOGGING_RULES turns the "morvo.*" categories on.
    morvo::forwardCoreLog();
    qCDebug(morvo::logShell, "Morvo %s (build %s) starting", MORVO_VERSION, MORVO_BUILD);
    QApplication::setApplicationName(QStringLiteral("Morvo"));
    QApplication::setOrganizationName(QStringLiteral("Morvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Morvo"));
    // The compositor, dock and taskbar match the windows to the menu entry of this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(morvo::applicationId));
    QApplication::setWindowIcon(morvo::applicationIcon());
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    morvo::loadFonts();
    QApplication::setFont(morvo::systemFont(13));

    // The one place the real services are made.
    auto application = std::make_unique<morvo::MorvoApp>(morvo::MorvoApp::Options{
        std::move(arguments), morvo::MorvoApp::desktopServices(), morvo::AppearanceStore::standardSettings()});
    // Asked to end by a signal, the run ends as closing the window ends it.
    morvo::onQuitSignals(&app, [&application] {
        if (QMainWindow* window = application ? application->mainWindow() : nullptr) window->close();
        QCoreApplication::quit();
    });
    application->show();
    const int status = app.exec();
    // As the event loop ended, the work still running was asked to stop and given a moment;
    // whatever did not end by then must not see the application torn down under it.
    application.reset();
    morvo::endProcessIfWorkRemains(status);
    return status;
}
