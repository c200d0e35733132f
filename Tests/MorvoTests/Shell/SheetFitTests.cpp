// The sheets and the move's confirmation on small screens: each one's frame lies inside the
// screen's free area, its buttons are in reach, and where the screen holds it whole it keeps its
// size (the review's list its 340 points). ctest runs this on small screens (the offscreen platform,
// one screen configuration each) and on a small virtual display under a real window manager
// (Support/under-window-manager.sh). With MORVO_SHEET_SHOTS naming a folder, pictures of the screen
// with the review sheet up, in both appearances, are written there.
#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Shell/ContentView.h"
#include "Support/ReviewSheetParts.h"
#include "Support/WindowFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

using namespace morvo;
using morvo::testing::review;
using namespace morvo::shelltest;

namespace {

// The shown button of the kit that reads `text`.
QWidget* kitButton(QWidget* root, const QString& text) {
    for (KitButton* button : root->findChildren<KitButton*>())
        if (button->labelText() == text && !button->isHidden()) return button;
    return nullptr;
}

// The screen as the user sees it: where a window manager draws frames, the screen's own pixels;
// elsewhere the main window and `over` drawn where they stand on an empty screen.
QPixmap pictureOfScreen(QWidget* window, QWidget* over) {
    QScreen* screen = window->screen();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return screen->grabWindow(0);
    QPixmap out(screen->geometry().size());
    out.fill(QColor(0x30, 0x30, 0x38));
    QPainter p(&out);
    for (QWidget* w : {window, over}) p.drawPixmap(w->geometry().topLeft() - screen->geometry().topLeft(), w->grab());
    return out;
}

class SheetFit : public WindowFixture {
protected:
    // `dialog` lies inside the screen's free area, frame included (a window manager frames it a
    // moment after it is up), and each of `controls` is shown whole inside it.
    void expectFits(QWidget* dialog, const std::string& name,
                    const std::vector<std::pair<const char*, QWidget*>>& controls) {
        const QRect available = dialog->screen()->availableGeometry();
        const std::string where =
            QGuiApplication::platformName().toStdString() + " " + describe(available) + ", " + name;
        EXPECT_TRUE(waitFor([&] { return available.contains(dialog->frameGeometry()); }, 5000))
            << where << ": frame " << describe(dialog->frameGeometry());
        settle();
        for (const auto& [control, widget] : controls) {
            ASSERT_NE(widget, nullptr) << where << ": " << control;
            EXPECT_TRUE(widget->isVisible()) << where << ": " << control;
            EXPECT_TRUE(available.contains(globalRect(widget)))
                << where << ": " << control << " at " << describe(globalRect(widget));
            EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect()) << where << ": " << control << " cut";
        }
        // Nothing shown is squeezed below the height its text needs.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            EXPECT_GE(label->height(), label->minimumSizeHint().height())
                << where << ": \"" << label->text().toStdString() << "\" squeezed";
        }
    }
};

}  // namespace

TEST_F(SheetFit, EverySheetLiesInsideTheScreenWithItsButtonsInReach) {
    ASSERT_NO_FATAL_FAILURE(start());
    QMainWindow* window = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitFor([&] { return window->screen()->availableGeometry().contains(window->frameGeometry()); }, 5000));
    AppState& state = app->state();
    ContentView* content = app->contentView();
    show(AppSection::cleanup);

    // The review, whose list gives up height first, and its confirmation.
    state.cleanup().prepareReview();
    ASSERT_TRUE(waitFor([&] {
        QDialog* sheet = content->presentedReviewSheet();
        return sheet && sheet->isVisible() && !state.cleanup().isPreparing();
    }));
    QDialog* review = content->presentedReviewSheet();
    auto* reviewSheet = review->findChild<CleanupReviewSheet*>();
    ASSERT_NE(reviewSheet, nullptr);
    expectFits(review, "review",
               {{"Back to queue", morvo::testing::review(*reviewSheet).backButton()},
                {"the move button", morvo::testing::review(*reviewSheet).moveButton()},
                {"the close button", morvo::testing::review(*reviewSheet).closeButton()}});
    auto* list = reviewSheet->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    const QRect available = review->screen()->availableGeometry();
    if (available.height() - (review->frameGeometry().height() - review->height()) >= 616) {
        EXPECT_EQ(review->size(), QSize(742, 616)) << "the review keeps its size where it fits";
        EXPECT_EQ(list->height(), 340);
    } else {
        EXPECT_LT(list->height(), 340) << "the list gives up the height";
        EXPECT_EQ(review->frameGeometry().height(), available.height()) << "and the sheet takes all there is";
    }
    if (const QByteArray folder = qgetenv("MORVO_SHEET_SHOTS"); !folder.isEmpty()) {
        for (AppAppearance appearance : allAppAppearances) {
            app->appearance().setAppearance(appearance);
            QTest::qWait(300);
            const QString path =
                QDir(QString::fromLocal8Bit(folder))
                    .filePath(QStringLiteral("review-%1x%2-%3.png")
                                  .arg(window->screen()->size().width())
                                  .arg(window->screen()->size().height())
                                  .arg(QString::fromUtf8(title(appearance).data(), qsizetype(title(appearance).size()))
                                           .toLower()));
            EXPECT_TRUE(pictureOfScreen(window, review).save(path)) << path.toStdString();
        }
    }
    reviewSheet->setShowsConfirmation(true);
    ASSERT_TRUE(
        waitFor([&] { return reviewSheet->confirmationDialog() && reviewSheet->confirmationDialog()->isVisible(); }));
    expectFits(reviewSheet->confirmationDialog(), "confirmation",
               {{"the move", reviewSheet->confirmButton()}, {"Keep reviewing", reviewSheet->keepReviewingButton()}});
    reviewSheet->setShowsConfirmation(false);
    state.cleanup().invalidatePreview();
    ASSERT_TRUE(waitFor([&] { return content->presentedReviewSheet() == nullptr; }));

    // About, and the scan's details with a long list of scan notes.
    state.setSheet(AppSheet::about);
    ASSERT_TRUE(waitFor([&] { return content->presentedSheet() && content->presentedSheet()->isVisible(); }));
    expectFits(content->presentedSheet(), "about",
               {{"Keep exploring", kitButton(content->presentedSheet(), QStringLiteral("Keep exploring"))}});
    state.setSheet(std::nullopt);

    std::vector<ScanIssue> issues;
    for (int i = 0; i < 250; ++i)
        issues.push_back(makeScanIssue((home() / ("locked " + std::to_string(i))).string(), "Permission denied"));
    ASSERT_TRUE(publish(state, fixture, makeSnapshot(home().string(), true, issues)));
    state.setSheet(AppSheet::scanDetails);
    ASSERT_TRUE(waitFor([&] { return content->presentedSheet() && content->presentedSheet()->isVisible(); }));
    QDialog* details = content->presentedSheet();
    expectFits(details, "scan details",
               {{"Done", kitButton(details, QStringLiteral("Done"))},
                {"Full Disk Access settings", kitButton(details, QStringLiteral("Full Disk Access settings"))},
                {"the close button", buttonLabelled(details, QStringLiteral("Close"))}});
    state.setSheet(std::nullopt);
}
