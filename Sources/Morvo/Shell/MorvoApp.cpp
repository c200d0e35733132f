#include "Morvo/Shell/MorvoApp.h"

#include "Morvo/Kit/KeyboardFocus.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/AppearanceStore.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/FolderPanel.h"
#include "Morvo/Platform/Pasteboard.h"
#include "Morvo/Platform/RunningApplications.h"
#include "Morvo/Shell/AppearanceSettingsView.h"
#include "Morvo/Shell/ContentView.h"
#include "Morvo/State/AppState.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/InventoryState.h"
#include "MorvoCore/Platform/TrashMover.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace morvo {

namespace {

// Closing the main window quits, whatever other window (settings) is open.
class MainWindow : public QMainWindow {
protected:
    // With no focus in the content (the focused control went away), Tab starts its reading
    // order rather than the window's order of creation.
    bool focusNextPrevChild(bool next) override {
        if (QWidget* content = centralWidget()) return focusNextInReadingOrder(content, next);
        return QMainWindow::focusNextPrevChild(next);
    }

    void closeEvent(QCloseEvent* event) override {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != this && w->isVisible()) w->close();
            QCoreApplication::quit();
        }
    }
};

class SettingsWindow : public QWidget {
public:
    explicit SettingsWindow(AppearanceStore& store) : QWidget(nullptr, Qt::Window) {
        setWindowTitle(QStringLiteral("Appearance"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new AppearanceSettingsView(store, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background());
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The first focus rests on the window, not on the first card's ring; Tab reaches the cards.
        if (!focusWidget()) setFocus(Qt::OtherFocusReason);
    }
};

// A menu title as shown: `text` without the "&" that marks its mnemonic ("&&" shows one "&").
QString shownTitle(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Whether a window manager places the windows; not on the platforms that have none.
bool platformPlacesWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

AppServices MorvoApp::desktopServices() {
    return AppServices{
        .desktop = makeDesktop(),
        .folderPanel = makeDialogFolderPanel(),
        .pasteboard = makeClipboardPasteboard(),
        .appLocation = makeProcessAppLocation(),
        .runningApplications = std::make_shared<ProcRunningApplications>(),
        .trashMover = makeDefaultTrashMover(),
        .homeDirectory = userHomeDirectory(),
        .scan = {},
        .applicationRoots = std::nullopt,
    };
}

MorvoApp::MorvoApp(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      state_(std::make_unique<AppState>(options_.services)),
      appearance_(new AppearanceStore(options_.settings.shared(), this)) {
    applyAppearance(appearance_->appearance());
    connect(appearance_, &AppearanceStore::appearanceChanged, this, &MorvoApp::applyAppearance);

    window_ = new MainWindow();
    window_->setObjectName(QStringLiteral("main"));
    window_->setWindowTitle(QStringLiteral("Morvo"));
    content_ = new ContentView(*state_, [this] { openSettings(); });
    window_->setCentralWidget(content_);
    buildMenus(window_->menuBar());
    // The minimum is the content's (ContentView); the window adds its menu bar to it.
    window_->resize(defaultWindowSize);
    connect(content_, &ContentView::shown, this, [this] {
        // After the window is up: the start-up task only issues calls, so it ends at once.
        QMetaObject::invokeMethod(this, &MorvoApp::runStartupTask, Qt::QueuedConnection);
    });
}

MorvoApp::~MorvoApp() {
    delete settings_.data();
    delete window_.data();
}

void MorvoApp::show() {
    if (!placed_) {
        placeFirstWindow();
        // Where a window manager placed the window, its frame is known once the window is up: the
        // first window is then brought wholly inside its screen.
        window_->winId();
        if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool MorvoApp::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_->windowHandle() && event->type() == QEvent::Expose &&
        window_->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &MorvoApp::fitFirstWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void MorvoApp::placeFirstWindow() {
    placed_ = true;
    // The first window fits the screen it opens on, frame included as far as it is known before
    // the window is up (a window manager adds its frame only then: fitFirstWindow finishes).
    // The position is left to the window manager; only where there is none is the window centred.
    const bool placesItself = platformPlacesWindows();
    if (!placesItself) window_->winId();  // where no window manager comes, the frame is known now
    const QScreen* screen = window_->screen();
    if (!screen) return;
    bool guessed = false;
    const QRect available =
        firstWindowArea(QGuiApplication::platformName(), screen->geometry(), screen->availableGeometry(), &guessed);
    const QMargins frame = window_->windowHandle() ? window_->windowHandle()->frameMargins() : QMargins();
    const QSize room = available.marginsRemoved(frame).size();
    fitMinimumTo(room);
    const QSize size = initialWindowSize(room);
    if (placesItself) {
        window_->resize(size);
        // Where the panels' room is a guess, a window smaller than it asks for starts maximized:
        // the compositor then gives it what its panels leave, and restoring it gives this size.
        if (guessed && size != defaultWindowSize) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    } else {
        const QRect framed = QRect(QPoint(), size).marginsAdded(frame);
        window_->setGeometry(QRect(centredIn(available, framed.size()), size).translated(frame.left(), frame.top()));
    }
}

void MorvoApp::fitFirstWindow() {
    // A maximized window is the window manager's to fit.
    if (!window_ || !window_->isVisible() || window_->isMaximized()) return;
    const QScreen* screen = window_->screen();
    if (!screen) return;
    const QRect available =
        firstWindowArea(QGuiApplication::platformName(), screen->geometry(), screen->availableGeometry());
    QRect frame = window_->frameGeometry();
    if (available.contains(frame)) return;
    const QRect inner = window_->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QSize room = available.marginsRemoved(margins).size();
    fitMinimumTo(room);
    if (inner.width() > room.width() || inner.height() > room.height()) {
        window_->resize(inner.size().boundedTo(room));
        frame.setSize(window_->size().grownBy(margins));
    }
    // A top-level window's position is its frame's.
    window_->move(movedInside(frame, available).topLeft());
}

void MorvoApp::fitMinimumTo(QSize room) {
    // Below the content's own minimum the window still fits: the sidebar, the inspector and the
    // sections scroll. The menu bar stands above the content.
    const int menuBar = window_->menuBar() ? window_->menuBar()->sizeHint().height() : 0;
    const QSize contentRoom(room.width(), room.height() - menuBar);
    content_->setMinimumSize(ContentView::minimumContentSize.boundedTo(contentRoom).expandedTo(QSize(1, 1)));
    // The window's own minimum follows at once, so that a resize right after is not held back.
    if (QLayout* layout = window_->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void MorvoApp::openSettings() {
    if (!settings_) settings_ = new SettingsWindow(*appearance_);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

QAction* MorvoApp::menuAction(const QString& title) const {
    if (!window_) return nullptr;
    for (QAction* action : window_->findChildren<QAction*>())
        if (shownTitle(action->text()) == title) return action;
    return nullptr;
}

QSize MorvoApp::initialWindowSize(QSize room, QSize preferred) {
    return preferred.boundedTo(room).expandedTo(QSize(1, 1));
}

QRect MorvoApp::firstWindowArea(const QString& platform, const QRect& geometry, const QRect& available, bool* guessed) {
    const bool unknown = platform.startsWith(QLatin1String("wayland")) && available == geometry;
    if (guessed) *guessed = unknown;
    if (!unknown) return available;
    return {available.topLeft(), QSize(available.width() * 9 / 10, available.height() * 9 / 10)};
}

QPoint MorvoApp::centredIn(const QRect& available, QSize size) {
    return {available.x() + std::max(0, (available.width() - size.width()) / 2),
            available.y() + std::max(0, (available.height() - size.height()) / 2)};
}

QRect MorvoApp::movedInside(const QRect& frame, const QRect& available) {
    const int x =
        std::max(available.left(), std::min(frame.left(), available.left() + available.width() - frame.width()));
    const int y =
        std::max(available.top(), std::min(frame.top(), available.top() + available.height() - frame.height()));
    return {QPoint(x, y), frame.size()};
}

std::optional<std::string> MorvoApp::startupScanPath(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != "--scan") continue;
        // Only the first --scan counts; without a following argument it is ignored.
        if (i + 1 < arguments.size()) return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

void MorvoApp::runStartupTask() {
    AppState& state = *state_;
    if (const auto path = startupScanPath(options_.arguments)) {
        state.startScan(Url::file(*path, true), false);
    } else if (!state.hasScannedFolder() && !state.isScanning()) {
        state.startScan(Url::file(state.homeDirectory(), true), true);
    }
    if (!state.inventory().hasStartedInitialLoad()) state.inventory().load();
}

// Titles carry the desktop's mnemonics: "&" marks the letter that Alt (in a menu, the letter
// alone) chooses; it is not shown.
void MorvoApp::buildMenus(QMenuBar* bar) {
    AppState& state = *state_;
    // The section commands leave the focus on the section, never on one of its controls.
    auto openSection = [this, &state](AppSection section) {
        state.setSection(section);
        state.setCategory(std::nullopt);
        if (content_) content_->focusSection();
    };
    auto add = [this](QMenu* menu, const QString& title, QKeySequence key, auto&& slot) {
        QAction* action = menu->addAction(title);
        if (!key.isEmpty()) action->setShortcut(key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu* app = bar->addMenu(QStringLiteral("&Morvo"));
    add(app, QStringLiteral("&About Morvo"), {}, [&state] { state.setSheet(AppSheet::about); });
    add(app, QStringLiteral("&Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), [this] { openSettings(); });
    app->addSeparator();
    add(app, QStringLiteral("&Quit Morvo"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] {
        if (window_) window_->close();
    });

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("Scan &Folder…"), QKeySequence(QStringLiteral("Ctrl+O")),
        [&state] { state.chooseFolder(); });
    add(file, QStringLiteral("Scan &Home Folder"), {},
        [&state] { state.startScan(Url::file(state.homeDirectory(), true), false); });
    add(file, QStringLiteral("&Rescan"), QKeySequence(QStringLiteral("Ctrl+R")), [&state] { state.rescan(); });
    file->addSeparator();
    add(file, QStringLiteral("Review Cleanup &Queue"), QKeySequence(QStringLiteral("Ctrl+Shift+K")),
        [openSection] { openSection(AppSection::cleanup); });
    add(file, QStringLiteral("Scan &Applications"), {}, [openSection, &state] {
        openSection(AppSection::applications);
        state.inventory().load();
    });
    add(file, QStringLiteral("Scan &Caches and Logs"), {}, [openSection, &state] {
        openSection(AppSection::caches);
        state.cacheDiscovery().load();
    });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QMenu* appearanceMenu = view->addMenu(QStringLiteral("&Appearance"));
    auto* group = new QActionGroup(appearanceMenu);
    group->setExclusive(true);
    for (AppAppearance a : allAppAppearances) {
        const auto t = title(a);
        QAction* action = appearanceMenu->addAction(QStringLiteral("&") +
                                                    QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())));
        action->setCheckable(true);
        action->setChecked(a == appearance_->appearance());
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, a] { appearance_->setAppearance(a); });
        appearanceActions_.push_back(action);
    }

    // F10 opens the first menu, as on the desktop.
    auto* menuKey = new QAction(window_);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    connect(menuKey, &QAction::triggered, bar, [bar] {
        if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().constFirst());
    });
    window_->addAction(menuKey);
}

void MorvoApp::applyAppearance(AppAppearance appearance) {
    QApplication::setPalette(palette(appearance));
    // The style sheet first: setting it polishes every widget again, which puts back the palettes
    // they had; the theme's change then gives each widget its colours of the new appearance.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(applicationStyleSheet(appearance));
    Theme::current().setAppearance(appearance);
    for (std::size_t i = 0; i < appearanceActions_.size(); ++i)
        appearanceActions_[i]->setChecked(allAppAppearances[i] == appearance);
}

QPalette MorvoApp::palette(AppAppearance appearance) {
    auto c = [appearance](const AdaptiveColor& color, double opacity = 1.0) {
        QColor resolved = color.resolve(appearance);
        resolved.setAlphaF(static_cast<float>(resolved.alphaF() * opacity));
        return resolved;
    };
    QPalette p;
    p.setColor(QPalette::Window, c(Theme::background));
    p.setColor(QPalette::WindowText, c(Theme::text));
    p.setColor(QPalette::Base, c(Theme::panel));
    p.setColor(QPalette::AlternateBase, c(Theme::elevated));
    p.setColor(QPalette::Text, c(Theme::text));
    p.setColor(QPalette::PlaceholderText, c(Theme::muted));
    p.setColor(QPalette::Button, c(Theme::elevated));
    p.setColor(QPalette::ButtonText, c(Theme::text));
    p.setColor(QPalette::BrightText, c(Theme::onAccent));
    p.setColor(QPalette::Highlight, c(Theme::accent));
    p.setColor(QPalette::HighlightedText, c(Theme::onAccent));
    p.setColor(QPalette::Link, c(Theme::accent));
    p.setColor(QPalette::ToolTipBase, c(Theme::panel));
    p.setColor(QPalette::ToolTipText, c(Theme::text));
    p.setColor(QPalette::Light, c(Theme::elevated));
    p.setColor(QPalette::Midlight, c(Theme::elevated));
    p.setColor(QPalette::Mid, c(Theme::muted));
    p.setColor(QPalette::Dark, c(Theme::sidebar));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    p.setColor(QPalette::Disabled, QPalette::Text, c(Theme::muted));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(Theme::muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(Theme::muted));
    return p;
}

}  // namespace morvo
