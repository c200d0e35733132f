#pragma once
// The application: owns the one AppState for the whole run, the appearance setting, the main
// window with its menus and the settings window; applies the appearance to the whole
// application and runs the start-up task when the main window's content is shown.

#include "Morvo/Kit/Theme.h"
#include "Morvo/State/AppServices.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
#include <QMainWindow>
class QMenuBar;
class QPalette;
class QWidget;

namespace morvo {

class AppState;
class AppearanceStore;
class ContentView;

class MorvoApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::vector<std::string> arguments;  // the process's arguments, the executable first
        AppServices services;                // main gives desktopServices()
        Required<QSettings> settings;        // main gives AppearanceStore::standardSettings()
    };

    // The composition root's real services: the file manager and desktop handlers, the folder
    // dialog, the clipboard, this executable's bundle, the running applications read from /proc,
    // the freedesktop Trash mover (which first recovers interrupted moves) and the user's home.
    // Only `main` calls it; tests and benchmarks name their own.
    static AppServices desktopServices();

    explicit MorvoApp(Options options, QObject* parent = nullptr);
    ~MorvoApp() override;

    AppState& state() const { return *state_; }
    AppearanceStore& appearance() const { return *appearance_; }
    QMainWindow* mainWindow() const { return window_; }
    ContentView* contentView() const { return content_; }
    // The settings window, when it has been opened.
    QWidget* settingsWindow() const { return settings_; }

    // Shows the main window and brings the application to the front; the first time, it sizes the
    // window to its screen and, once the window is up and its frame known, brings it inside.
    void show();
    void openSettings();
    // The menu item titled `title` as shown (without its mnemonic's "&"; for tests and tools), or null.
    QAction* menuAction(const QString& title) const;

    // The size the first window asks for, menu bar included.
    static constexpr QSize defaultWindowSize{1340, 860};
    // The first window's size: `preferred` within `room`, the screen's free area less the frame.
    static QSize initialWindowSize(QSize room, QSize preferred = defaultWindowSize);
    // The free area (`available`, of a screen at `geometry`) a first window fits into on `platform`.
    // A Wayland client is told the whole screen, its panels included (only the compositor knows
    // them): there a tenth of the screen each way is left for them. Whether the area is such a
    // guess is set in `guessed`.
    static QRect firstWindowArea(const QString& platform, const QRect& geometry, const QRect& available,
                                 bool* guessed = nullptr);
    // Where a window of `size` sits centred in `available` (at its top left when larger).
    static QPoint centredIn(const QRect& available, QSize size);
    // `frame` moved by the least that brings it inside `available` (to its top left edges when larger).
    static QRect movedInside(const QRect& frame, const QRect& available);

    // The path right after the first "--scan", when one follows it.
    static std::optional<std::string> startupScanPath(const std::vector<std::string>& arguments);
    // Scans the --scan path, or else the home folder when nothing is scanned or scanning; then the
    // first inventory load unless one has started.
    void runStartupTask();

    // The application palette of an appearance, for the platform's own controls.
    static QPalette palette(AppAppearance appearance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus(QMenuBar* bar);
    void placeFirstWindow();
    void fitFirstWindow();
    // Lowers the content's minimum where the screen's `room` (less the frame) is smaller.
    void fitMinimumTo(QSize room);
    void applyAppearance(AppAppearance appearance);

    Options options_;
    std::unique_ptr<AppState> state_;
    AppearanceStore* appearance_;
    QPointer<QMainWindow> window_;
    ContentView* content_ = nullptr;
    QPointer<QWidget> settings_;
    std::vector<QAction*> appearanceActions_;
    bool placed_ = false;
};

}  // namespace morvo
