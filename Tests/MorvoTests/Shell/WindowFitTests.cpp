// The first window on the screen it opens on: its frame lies inside the screen's free area, it takes
// the default size or what the screen leaves, the controls at its edges are in reach and nothing
// shown is squeezed. ctest runs
// this on several small screens (the offscreen platform, one screen configuration each) and on a
// virtual display under a real window manager (Support/under-window-manager.sh). With
// MORVO_WINDOW_SHOT set, a picture of the screen is written to that path.
#include "Morvo/Shell/ContentView.h"
#include "Morvo/Shell/MorvoApp.h"
#include "Morvo/State/InventoryState.h"
#include "Support/ShellTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::shelltest;

namespace {

// The screen as the user sees it: where a window manager draws frames, the screen's own pixels;
// elsewhere the window drawn where it stands on an empty screen.
QPixmap pictureOfScreen(QMainWindow* window) {
    QScreen* screen = window->screen();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return screen->grabWindow(0);
    QPixmap out(screen->geometry().size());
    out.fill(QColor(0x30, 0x30, 0x38));
    QPainter p(&out);
    p.drawPixmap(window->geometry().topLeft() - screen->geometry().topLeft(), window->grab());
    return out;
}

}  // namespace

TEST(WindowFit, FirstWindowLiesInsideItsScreenWithItsEdgeControlsInReach) {
    Fixture fixture;
    QTemporaryDir settingsDir;
    auto settings = std::make_shared<QSettings>(settingsDir.filePath("morvo.ini"), QSettings::IniFormat);
    MorvoApp app(MorvoApp::Options{{"morvo"}, fixture.services(), settings});
    app.state().setSection(AppSection::cleanup);  // the section whose footer holds "Review for Trash"
    QMainWindow* window = app.mainWindow();
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    const std::string screen = QGuiApplication::platformName().toStdString() + " " + describe(available);

    // Under a window manager the frame comes a moment after the window is up, and the window with it.
    EXPECT_TRUE(waitFor([&] { return available.contains(window->frameGeometry()); }, 5000))
        << screen << ": frame " << describe(window->frameGeometry());
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    const QSize room = available.size() - (frame.size() - inner.size());
    // (A pixel either way where the frame's logical size is rounded at a fractional scale.)
    const QSize expected = MorvoApp::defaultWindowSize.boundedTo(room);
    EXPECT_NEAR(window->width(), expected.width(), 1) << screen;
    EXPECT_NEAR(window->height(), expected.height(), 1) << screen;
    EXPECT_LE(window->minimumSize().width(), room.width()) << screen;
    EXPECT_LE(window->minimumSize().height(), room.height()) << screen;
    if (room.width() >= 1100 && room.height() >= 740 + window->menuBar()->height()) {
        EXPECT_EQ(app.contentView()->minimumSize(), ContentView::minimumContentSize)
            << screen << ": kept where it fits";
    }

    QWidget* footerNote = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Your file scans stay on this Mac.")) footerNote = label;
    QWidget* review = byIdentifier<QWidget>(window, "cleanup-prepare-review");
    QWidget* about = buttonLabelled(window, "About Morvo");
    ASSERT_TRUE(footerNote && review && about);
    const std::pair<const char*, QWidget*> edges[] = {
        {"the footer", footerNote->parentWidget()}, {"Review for Trash", review}, {"About Morvo", about}};
    for (const auto& [name, widget] : edges) {
        EXPECT_TRUE(widget->isVisible()) << screen << ": " << name;
        EXPECT_TRUE(available.contains(globalRect(widget)))
            << screen << ": " << name << " at " << describe(globalRect(widget));
        // Wholly shown: no ancestor (the window included) cuts it off.
        EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect()) << screen << ": " << name;
    }

    // Whatever is shown gets the height it needs, in every section: what has less room scrolls
    // instead of being squeezed until its lines run into each other (an empty state, say).
    ASSERT_TRUE(waitFor([&] { return !app.state().isScanning() && !app.state().inventory().isLoading(); }));
    for (AppSection section : allAppSections) {
        app.state().setSection(section);
        QTest::qWait(50);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            EXPECT_GE(label->height(), label->minimumSizeHint().height())
                << screen << ", " << rawValue(section) << ": \"" << label->text().toStdString() << "\" squeezed";
        }
    }
    app.state().setSection(AppSection::cleanup);

    if (const QByteArray shot = qgetenv("MORVO_WINDOW_SHOT"); !shot.isEmpty()) {
        QTest::qWait(300);  // the first scan's results drawn
        EXPECT_TRUE(pictureOfScreen(window).save(QString::fromLocal8Bit(shot))) << shot.constData();
    }
    ASSERT_TRUE(waitFor([&] { return !app.state().isScanning() && !app.state().inventory().isLoading(); }));
}
