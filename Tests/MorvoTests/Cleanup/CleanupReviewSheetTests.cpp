// The review sheet over a real CleanupState and Trash service: the ticked rows and their totals,
// the move button, the confirmation dialog, and leaving the review.

#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/RowList.h"
#include "Support/Fakes.h"
#include "Support/ReviewSheetParts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

using namespace morvo;
using namespace morvo::testing;

namespace {

struct SheetFixture {
    FixtureTree folder;
    std::string home = folder.folder("home");
    std::shared_ptr<FolderMover> mover = std::make_shared<FolderMover>(folder.path("trash"));
    std::shared_ptr<GatedTrashService> service =
        std::make_shared<GatedTrashService>(TrashPolicy({}, 100000, 900, Url::file(home, true)), mover);
    CleanupState state{service, CleanupStateServices{
                                    std::make_shared<FakeRunningApplications>(), home, std::make_shared<FakeDesktop>(),
                                    std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};

    // A system folder, which the rules refuse.
    const std::string blocked = "/usr";

    // Queues `files` (name -> size) and, optionally, the refused folder.
    void prepare(const std::vector<std::pair<std::string, std::int64_t>>& files, bool withBlocked = true) {
        for (const auto& [name, size] : files) {
            const std::string path = folder.file("home/" + name, size);
            state.add(CleanupCandidate{Url::file(path), name, "Because", CleanupKinds::File{}, size, {}});
            settleViews();
        }
        if (withBlocked)
            state.add(CleanupCandidate{Url::file(blocked, true), "usr", "Because", CleanupKinds::Folder{}, {}, {}});
        state.prepareReview();
        settleViews();
        QTRY_VERIFY_WITH_TIMEOUT(state.review().has_value(), 5000);
        settleViews();
    }
    std::string path(const std::string& name) const { return folder.path("home/" + name); }

    // `count` files named item0000…; every seventh has a long name, so that its path wraps.
    std::vector<std::string> prepareMany(int count) {
        std::vector<std::pair<std::string, std::int64_t>> files;
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "item%04d", i);
            std::string file = name;
            if (i % 7 == 3) file += "-" + std::string(120, 'w');
            files.emplace_back(file, 10 + i);
            paths.push_back(path(file));
        }
        prepare(files, /*withBlocked*/ false);
        return paths;
    }
};

QScrollBar* listScrollBar(CleanupReviewSheet& sheet) { return sheet.findChild<QScrollArea*>()->verticalScrollBar(); }

std::size_t rowWidgets(const CleanupReviewSheet& sheet) {
    std::size_t count = 0;
    for (auto* row : sheet.findChildren<CleanupPreviewItemRow*>())
        if (row->isVisibleTo(&sheet)) ++count;
    return count;
}

// Scrolls the list to `value` and lets the rows follow.
void scrollTo(CleanupReviewSheet& sheet, int value) {
    listScrollBar(sheet)->setValue(value);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(CleanupReviewSheet, PresetSelectionCountsOnlyMovableRows) {
    SheetFixture f;
    f.prepare({{"a", 1000}, {"b", 2000}, {"c", 3000}});
    CleanupReviewSheet sheet(f.state);
    sheet.show();  // the rows are placed once the sheet is shown
    settleViews();
    EXPECT_EQ(sheet.objectName(), QStringLiteral("cleanup-review-sheet"));
    EXPECT_EQ(review(sheet).rowCount(), 4u);
    EXPECT_EQ(review(sheet).selectedCountText(), QStringLiteral("3 selected"));
    EXPECT_EQ(review(sheet).selectedBytesText(), formatByteCount(6000) + QStringLiteral(" logical size"));
    EXPECT_EQ(review(sheet).includedFilesText(), QStringLiteral("3 included files"));
    EXPECT_EQ(review(sheet).moveButton()->labelText(), QStringLiteral("Move 3 items to Trash…"));
    EXPECT_EQ(review(sheet).moveButton()->objectName(), QStringLiteral("cleanup-open-confirmation"));
    EXPECT_TRUE(review(sheet).moveButton()->isEnabled());

    CleanupPreviewItemRow* blocked = review(sheet).row(f.blocked);
    ASSERT_NE(blocked, nullptr);
    EXPECT_NE(blocked->blockedLine(), nullptr);
    EXPECT_FALSE(blocked->checkBox()->isEnabled());
    EXPECT_TRUE(review(sheet).row(f.path("a"))->checkBox()->isEnabled());

    ASSERT_EQ(review(sheet).noteLines().size(), 1u);
    EXPECT_EQ(review(sheet).noteLines()[0]->text(),
              QString::fromUtf8(cleanupReviewNote.data(), cleanupReviewNote.size()));
    EXPECT_EQ(review(sheet).placeholderText(), QString());
}

TEST(CleanupReviewSheet, UntickingFollowsIntoTotalsAndTheMoveButton) {
    SheetFixture f;
    f.prepare({{"a", 1000}, {"b", 2000}});
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    QTest::mouseClick(review(sheet).row(f.path("a"))->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(review(sheet).row(f.path("a"))->checkBox()->isSelected());
    EXPECT_EQ(review(sheet).selectedCountText(), QStringLiteral("1 selected"));
    EXPECT_EQ(review(sheet).includedFilesText(), QStringLiteral("1 included file"));
    EXPECT_EQ(review(sheet).moveButton()->labelText(), QStringLiteral("Move 1 item to Trash…"));

    QTest::mouseClick(review(sheet).row(f.path("b"))->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(review(sheet).selectedCountText(), QStringLiteral("0 selected"));
    EXPECT_EQ(review(sheet).selectedBytesText(), formatByteCount(0) + QStringLiteral(" logical size"));
    EXPECT_EQ(review(sheet).moveButton()->labelText(), QStringLiteral("Move 0 items to Trash…"));
    EXPECT_FALSE(review(sheet).moveButton()->isEnabled());

    // The blocked row refuses the tick; the state decides and the box stays clear.
    QTest::mouseClick(review(sheet).row(f.blocked)->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(review(sheet).row(f.blocked)->checkBox()->isSelected());

    QTest::mouseClick(review(sheet).row(f.path("b"))->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(review(sheet).moveButton()->isEnabled());
}

TEST(CleanupReviewSheet, AllBlockedReviewOffersNothingToMove) {
    SheetFixture f;
    f.prepare({});
    CleanupReviewSheet sheet(f.state);
    EXPECT_EQ(review(sheet).selectedCountText(), QStringLiteral("0 selected"));
    EXPECT_EQ(review(sheet).includedFilesText(), QStringLiteral("0 included files"));
    EXPECT_EQ(review(sheet).moveButton()->labelText(), QStringLiteral("Move 0 items to Trash…"));
    EXPECT_FALSE(review(sheet).moveButton()->isEnabled());
}

TEST(CleanupReviewSheet, TextsUsePlainCountsInTheButtonAndGroupedOnesInTheMessage) {
    EXPECT_EQ(CleanupReviewSheet::moveButtonText(1000), QStringLiteral("Move 1000 items to Trash…"));
    EXPECT_EQ(CleanupReviewSheet::confirmationTitle(1), QStringLiteral("Move 1 item to Trash?"));
    EXPECT_EQ(CleanupReviewSheet::confirmButtonText(2), QStringLiteral("Move 2 items to Trash"));
    EXPECT_EQ(CleanupReviewSheet::confirmationMessage({1, 5000, 1}),
              QStringLiteral("You selected ") + formatByteCount(5000) +
                  QStringLiteral(" of logical file size across 1 included files. Moves to Trash; does not empty Trash. "
                                 "Space is not reclaimed until Trash is emptied."));
}

TEST(CleanupReviewSheet, KeepReviewingClosesTheDialogAndMovesNothing) {
    SheetFixture f;
    f.prepare({{"a", 10}});
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    QTest::mouseClick(review(sheet).moveButton(), Qt::LeftButton);
    settleViews();
    ASSERT_TRUE(sheet.showsConfirmation());
    QMessageBox* dialog = sheet.confirmationDialog();
    EXPECT_EQ(dialog->text(), QStringLiteral("Move 1 item to Trash?"));
    ASSERT_NE(sheet.confirmButton(), nullptr);
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Move 1 item to Trash"));
    EXPECT_EQ(sheet.confirmButton()->objectName(), QStringLiteral("cleanup-confirm-trash"));
    EXPECT_EQ(dialog->buttonRole(sheet.confirmButton()), QMessageBox::DestructiveRole);
    EXPECT_EQ(sheet.keepReviewingButton()->text(), QStringLiteral("Keep reviewing"));

    sheet.keepReviewingButton()->click();
    settleViews();
    EXPECT_FALSE(sheet.showsConfirmation());
    EXPECT_TRUE(f.state.review().has_value());
    EXPECT_TRUE(f.mover->movedPaths().empty());
}

TEST(CleanupReviewSheet, DestructiveButtonMovesTheTickedRowsOnly) {
    SheetFixture f;
    f.prepare({{"a", 10}, {"b", 20}}, /*withBlocked*/ false);
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    QTest::mouseClick(review(sheet).row(f.path("b"))->checkBox(), Qt::LeftButton);
    settleViews();
    sheet.setShowsConfirmation(true);
    f.mover->holdMoves();
    sheet.confirmButton()->click();
    settleViews();
    ASSERT_TRUE(f.mover->waitUntilHeld());
    EXPECT_FALSE(sheet.showsConfirmation());
    EXPECT_EQ(review(sheet).busyText(), QStringLiteral("Moving selected items…"));
    EXPECT_EQ(review(sheet).cancelButton()->labelText(), QStringLiteral("Stop remaining"));
    EXPECT_FALSE(review(sheet).closeButton()->isEnabled());
    EXPECT_FALSE(review(sheet).backButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(review(sheet).row(f.path("a"))->checkBox()->isEnabled());
    f.mover->release();
    settleViews();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.isTrashing(), 5000);
    settleViews();
    EXPECT_EQ(f.mover->movedPaths(), (std::vector<std::string>{f.path("a")}));
    EXPECT_FALSE(f.state.review().has_value());
}

TEST(CleanupReviewSheet, ConfirmationThatArrivesTooLateDoesNothing) {
    SheetFixture f;
    f.prepare({{"a", 10}}, false);
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    sheet.setShowsConfirmation(true);
    QPushButton* confirm = sheet.confirmButton();
    f.state.togglePreviewItem(f.path("a"));  // nothing ticked any more
    settleViews();
    EXPECT_EQ(confirm->text(), QStringLiteral("Move 0 items to Trash"));
    confirm->click();
    settleViews();
    EXPECT_FALSE(f.state.isTrashing());
    EXPECT_TRUE(f.mover->movedPaths().empty());
}

TEST(CleanupReviewSheet, BackAndCloseDropTheReviewAndKeepTheQueue) {
    for (bool useClose : {false, true}) {
        SheetFixture f;
        f.prepare({{"a", 10}});
        CleanupReviewSheet sheet(f.state);
        EXPECT_EQ(review(sheet).closeButton()->accessibleName(), QStringLiteral("Close cleanup review"));
        QTest::mouseClick(useClose ? review(sheet).closeButton() : review(sheet).backButton(), Qt::LeftButton);
        settleViews();
        EXPECT_FALSE(f.state.review().has_value());
        EXPECT_EQ(f.state.queue().size(), 2u);
        EXPECT_TRUE(f.mover->movedPaths().empty());
        EXPECT_EQ(review(sheet).placeholderText(), QStringLiteral("There are no items to review."));
    }
}

TEST(CleanupReviewSheet, LongReviewBuildsOnlyTheRowsInViewAndShowsTheCurrentStateOnScroll) {
    SheetFixture f;
    const std::vector<std::string> paths = f.prepareMany(1500);
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    QCoreApplication::processEvents();
    EXPECT_EQ(review(sheet).rowCount(), paths.size());
    EXPECT_LT(sheet.findChildren<CleanupPreviewItemRow*>().size(), 40u) << "rows exist only for the view";
    ASSERT_NE(review(sheet).row(paths.front()), nullptr);
    EXPECT_EQ(review(sheet).row(paths.back()), nullptr);

    // Changes to rows out of view reach them when they come into view.
    f.state.togglePreviewItem(paths.back());
    settleViews();
    EXPECT_EQ(review(sheet).selectedCountText(), QStringLiteral("1,499 selected"));
    scrollTo(sheet, listScrollBar(sheet)->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(review(sheet).row(paths.back()) != nullptr &&
                                 listScrollBar(sheet)->value() == listScrollBar(sheet)->maximum(),
                             5000);
    EXPECT_FALSE(review(sheet).row(paths.back())->checkBox()->isSelected());
    EXPECT_TRUE(review(sheet).row(paths[paths.size() - 2])->checkBox()->isSelected());
    EXPECT_EQ(review(sheet).row(paths.front()), nullptr);
    EXPECT_LT(sheet.findChildren<CleanupPreviewItemRow*>().size(), 40u);

    // While the move runs every row is disabled, the ones that come into view too.
    f.mover->holdMoves();
    f.state.confirmTrash();
    settleViews();
    ASSERT_TRUE(f.mover->waitUntilHeld());
    QTRY_VERIFY_WITH_TIMEOUT(review(sheet).row(paths[paths.size() - 2]) != nullptr, 5000);
    EXPECT_FALSE(review(sheet).row(paths[paths.size() - 2])->checkBox()->isEnabled());
    scrollTo(sheet, listScrollBar(sheet)->maximum() / 2);
    const std::string middle = paths[paths.size() / 2];
    QTRY_VERIFY_WITH_TIMEOUT(review(sheet).row(middle) != nullptr, 5000);
    EXPECT_FALSE(review(sheet).row(middle)->checkBox()->isEnabled());
    EXPECT_LT(rowWidgets(sheet), 40u);
    f.state.cancelOperation();
    settleViews();
    f.mover->release();
    settleViews();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.isTrashing(), 10000);
    settleViews();
}

TEST(CleanupReviewSheet, RowsOfALongReviewStackWithTheirOwnHeights) {
    SheetFixture f;
    const std::vector<std::string> paths = f.prepareMany(300);
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    QCoreApplication::processEvents();
    // Each row in view has the height it asks for at its width, 10 below the one before it, at
    // the top and at the bottom of the list; the list ends with its last row.
    for (bool bottom : {false, true}) {
        if (bottom) {
            // The rows not yet seen are measured meanwhile; the end stays put once they are.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    scrollTo(sheet, listScrollBar(sheet)->maximum());
                    CleanupPreviewItemRow* last = review(sheet).row(paths.back());
                    return last && last->geometry().bottom() + 1 == last->parentWidget()->height();
                }(),
                5000);
        }
        std::vector<CleanupPreviewItemRow*> shown;
        for (const std::string& path : paths)
            if (CleanupPreviewItemRow* row = review(sheet).row(path); row && row->isVisibleTo(&sheet))
                shown.push_back(row);
        ASSERT_GT(shown.size(), 3u);
        bool wraps = false;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i]->height(), shown[i]->heightForWidth(shown[i]->width())) << i;
            if (i > 0) {
                EXPECT_EQ(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1 + 10) << i;
            }
            wraps = wraps || shown[i]->height() != shown[0]->height();
        }
        EXPECT_TRUE(wraps) << "long paths take more lines";
        if (!bottom) {
            EXPECT_EQ(shown.front()->y(), 0);
        }
    }
}

// The rows come last in the sheet's Tab order, after the footer's buttons.
TEST(CleanupReviewSheet, TabWalksEveryRowInOrderBeyondTheView) {
    SheetFixture f;
    const std::vector<std::string> paths = f.prepareMany(40);
    CleanupReviewSheet sheet(f.state);
    sheet.show();
    settleViews();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    review(sheet).moveButton()->setFocus(Qt::TabFocusReason);
    settleViews();
    auto tab = [](bool forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        settleViews();
    };
    for (const std::string& path : paths) {
        tab(true);
        CleanupPreviewItemRow* row = review(sheet).row(path);
        ASSERT_NE(row, nullptr) << path;
        ASSERT_EQ(QApplication::focusWidget(), row->checkBox()) << path;
        EXPECT_EQ(row->checkBox()->visibleRegion().boundingRect(), row->checkBox()->rect())
            << "scrolled into view: " << path;
    }
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), review(sheet).closeButton());
    tab(false);
    ASSERT_NE(review(sheet).row(paths.back()), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), review(sheet).row(paths.back())->checkBox());

    // Back from the first row to the move button, then forward into the list from its top while
    // its end is in view.
    scrollTo(sheet, 0);
    review(sheet).row(paths.front())->checkBox()->setFocus(Qt::TabFocusReason);
    settleViews();
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), review(sheet).moveButton());
    scrollTo(sheet, listScrollBar(sheet)->maximum());
    tab(true);
    ASSERT_NE(review(sheet).row(paths.front()), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), review(sheet).row(paths.front())->checkBox());
}

namespace {

// A random walk over a review as a user would take it, with a model of the ticks kept apart from
// the sheet and the state: every movable item starts ticked, and an item changes only when the
// user clicks the box of the row that shows it or presses Space on it.
class ReviewWalk {
public:
    ReviewWalk(SheetFixture& f, CleanupReviewSheet& sheet, std::mt19937& random)
        : f_(f), sheet_(sheet), random_(random) {
        for (const auto& row : f_.state.review()->items) {
            order_.push_back(row.id);
            blocked_.emplace(row.id, row.blockedReason.has_value());
            titles_.emplace(row.id, row.title);
            if (!row.blockedReason) ticked_.insert(row.id);
        }
    }

    const std::set<std::string>& ticked() const { return ticked_; }
    const std::vector<std::string>& log() const { return log_; }

    void step() {
        const int kind = pick(0, 11);
        if (kind < 3) scroll();
        else if (kind < 7) click();
        else if (kind < 10) keys();
        else if (kind < 11) resize();
        else idle();
    }

    // What the rows in view show agrees with the model and the state; empty when it does.
    std::string disagreement() const {
        std::ostringstream out;
        out << focusProblem_;
        const auto& selected = f_.state.selectedPreviewIDs();
        for (const auto& id : selected)
            if (!ticked_.count(id)) out << id << ": selected in the state, not ticked; ";
        for (const auto& id : ticked_)
            if (!selected.count(id)) out << id << ": ticked, not selected in the state; ";
        const QString count = QString::number(ticked_.size()) + QStringLiteral(" selected");
        if (review(sheet_).selectedCountText() != count)
            out << "summary " << review(sheet_).selectedCountText().toStdString() << "; ";
        std::vector<std::pair<int, std::size_t>> shownOrder;
        for (CleanupPreviewItemRow* row : rowsInView()) {
            const std::string id = shownID(row);
            const auto at = std::find(order_.begin(), order_.end(), id);
            if (at == order_.end()) {
                out << "a row shows " << id << ", which the review lacks; ";
                continue;
            }
            shownOrder.emplace_back(row->y(), static_cast<std::size_t>(at - order_.begin()));
            const bool blocked = blocked_.at(id);
            const QString title = QString::fromStdString(titles_.at(id));
            StateCheckBox* box = row->checkBox();
            if (box->isSelected() != (ticked_.count(id) > 0)) out << id << ": box shows " << box->isSelected() << "; ";
            if (box->isEnabled() == blocked) out << id << ": box enabled " << box->isEnabled() << "; ";
            if (row->isHighlighted() != (ticked_.count(id) > 0 && !blocked)) out << id << ": card look; ";
            if ((row->blockedLine() != nullptr) != blocked) out << id << ": lock line; ";
            if (row->objectName() != QStringLiteral("cleanup-review-item-") + QString::fromStdString(id) ||
                box->objectName() != QStringLiteral("cleanup-select-") + QString::fromStdString(id))
                out << id << ": identifiers " << box->objectName().toStdString() << "; ";
            if (box->accessibleName() != QStringLiteral("Include ") + title + QStringLiteral(" in Trash selection"))
                out << id << ": accessible name " << box->accessibleName().toStdString() << "; ";
        }
        // The rows in view are the review's, in its order, one after another.
        std::sort(shownOrder.begin(), shownOrder.end());
        for (std::size_t i = 1; i < shownOrder.size(); ++i)
            if (shownOrder[i].second != shownOrder[i - 1].second + 1) {
                out << "rows in view out of order; ";
                break;
            }
        return out.str();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // The path the row shows, which is the item's id.
    static std::string shownID(CleanupPreviewItemRow* row) {
        return row->findChild<CleanupExactPath*>()->text().toStdString();
    }

    // The rows of which some part is in the list's view.
    std::vector<CleanupPreviewItemRow*> rowsInView() const {
        std::vector<CleanupPreviewItemRow*> rows;
        for (CleanupPreviewItemRow* row : sheet_.findChildren<CleanupPreviewItemRow*>())
            if (row->isVisibleTo(&sheet_) && !row->visibleRegion().isEmpty()) rows.push_back(row);
        return rows;
    }

    // Rows whose whole checkbox is in view, which a user can click.
    std::vector<CleanupPreviewItemRow*> clickable() const {
        std::vector<CleanupPreviewItemRow*> rows;
        for (CleanupPreviewItemRow* row : rowsInView())
            if (row->checkBox()->visibleRegion().boundingRect() == row->checkBox()->rect()) rows.push_back(row);
        return rows;
    }

    void flip(const std::string& id) {
        if (blocked_.at(id)) return;
        if (!ticked_.erase(id)) ticked_.insert(id);
    }

    void scroll() {
        QScrollBar* bar = listScrollBar(sheet_);
        const int value = pick(0, std::max(0, bar->maximum()));
        log_.push_back("scroll to " + std::to_string(value));
        bar->setValue(value);
        QCoreApplication::processEvents();
    }

    void click() {
        const auto rows = clickable();
        if (rows.empty()) return idle();
        CleanupPreviewItemRow* row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
        const std::string id = shownID(row);
        log_.push_back("click " + id);
        QTest::mouseClick(row->checkBox(), Qt::LeftButton);
        settleViews();
        flip(id);
        QCoreApplication::processEvents();
    }

    // Focus on a row's box (a click into the list, or where Tab left it), Tab or Shift+Tab a few
    // times, then Space.
    void keys() {
        std::optional<std::size_t> at;
        for (CleanupPreviewItemRow* row : sheet_.findChildren<CleanupPreviewItemRow*>())
            if (QApplication::focusWidget() == row->checkBox())
                at = static_cast<std::size_t>(std::find(order_.begin(), order_.end(), shownID(row)) - order_.begin());
        if (!at || pick(0, 2) == 0) {
            std::vector<CleanupPreviewItemRow*> rows;
            for (CleanupPreviewItemRow* row : clickable())
                if (!blocked_.at(shownID(row))) rows.push_back(row);
            if (rows.empty()) return scroll();
            CleanupPreviewItemRow* row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
            log_.push_back("focus " + shownID(row));
            row->checkBox()->setFocus(Qt::MouseFocusReason);
            settleViews();
            at = static_cast<std::size_t>(std::find(order_.begin(), order_.end(), shownID(row)) - order_.begin());
        }
        for (int tabs = pick(0, 3); tabs > 0 && at; --tabs) {
            const bool forward = pick(0, 3) != 0;
            log_.push_back(forward ? "tab" : "shift+tab");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            settleViews();
            // Tab skips the rows that cannot be ticked and leaves the list past either end.
            std::optional<std::size_t> next;
            for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(*at) + (forward ? 1 : -1);
                 i >= 0 && i < static_cast<std::ptrdiff_t>(order_.size()); i += forward ? 1 : -1)
                if (!blocked_.at(order_[static_cast<std::size_t>(i)])) {
                    next = static_cast<std::size_t>(i);
                    break;
                }
            at = next;
        }
        QCoreApplication::processEvents();
        if (!at) return;  // out of the list: Space would press another control
        const std::string id = order_[*at];
        CleanupPreviewItemRow* focused = nullptr;
        for (CleanupPreviewItemRow* row : sheet_.findChildren<CleanupPreviewItemRow*>())
            if (QApplication::focusWidget() == row->checkBox()) focused = row;
        if (!focused || shownID(focused) != id) {
            focusProblem_ = "the focus is not on " + id + "; ";
            return;
        }
        log_.push_back("space on " + id);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settleViews();
        flip(id);
        QCoreApplication::processEvents();
    }

    void resize() {
        const int width = pick(560, 1100);
        log_.push_back("width " + std::to_string(width));
        sheet_.resize(width, sheet_.height());
        QCoreApplication::processEvents();
    }

    // The list measures rows not yet seen while the GUI thread is idle.
    void idle() {
        const int ms = pick(0, 30);
        log_.push_back("idle " + std::to_string(ms) + " ms");
        QTest::qWait(ms);
    }

    SheetFixture& f_;
    CleanupReviewSheet& sheet_;
    std::mt19937& random_;
    std::vector<std::string> order_;
    std::map<std::string, bool> blocked_;
    std::map<std::string, std::string> titles_;
    std::set<std::string> ticked_;
    std::vector<std::string> log_;
    std::string focusProblem_;
};

unsigned walkSeed() {
    const QByteArray given = qgetenv("MORVO_TEST_SEED");
    return given.isEmpty() ? std::random_device{}() : static_cast<unsigned>(given.toULong());
}

}  // namespace

// Whatever the user scrolls, clicks, tabs to or resizes, each box in view shows whether its own
// item is ticked, the state's selection is what the user ticked, and the move takes exactly the
// ticked items. Reviews of 5 to 200 items, some refused (deleted before the review, so they carry
// a blocked reason) and some with an extra warning (folders holding a symbolic link); every few a
// long name, so that rows differ in height. MORVO_TEST_SEED=n repeats a run.
TEST(CleanupReviewSheet, RandomWalksTickExactlyTheItemsTheUserActsOn) {
    const unsigned seed = walkSeed();
    for (int round = 0; round < 3; ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        SCOPED_TRACE("MORVO_TEST_SEED=" + std::to_string(seed) + ", round " + std::to_string(round));
        SheetFixture f;
        const int count = std::uniform_int_distribution<int>(5, 200)(random);
        std::vector<std::string> gone;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "item%03d", i);
            std::string file = name;
            if (i % 5 == 2) file += "-" + std::string(100, 'w');
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            std::string path;
            if (kind == 0) {
                path = f.folder.folder("home/" + file);
                std::filesystem::create_symlink("/tmp", path + "/link");
            } else {
                path = f.folder.file("home/" + file, 10 + i);
            }
            f.state.add(
                CleanupCandidate{Url::file(path, kind == 0), file, "Because", CleanupKinds::File{}, 10 + i, {}});
            settleViews();
            if (kind == 1) gone.push_back(path);
        }
        for (const std::string& path : gone) std::filesystem::remove(path);
        f.state.prepareReview();
        settleViews();
        ASSERT_TRUE(waitUntil([&] { return f.state.review().has_value(); }));

        CleanupReviewSheet sheet(f.state);
        sheet.show();
        settleViews();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        ReviewWalk walk(f, sheet, random);
        ASSERT_EQ(walk.disagreement(), "");
        for (int step = 0; step < 120; ++step) {
            walk.step();
            const std::string wrong = walk.disagreement();
            if (!wrong.empty()) {
                std::string last;
                const auto& log = walk.log();
                for (std::size_t i = log.size() > 8 ? log.size() - 8 : 0; i < log.size(); ++i) last += "\n  " + log[i];
                FAIL() << "after step " << step << " of " << count << " items: " << wrong << "\nlast steps:" << last;
            }
        }

        sheet.setShowsConfirmation(true);
        ASSERT_NE(sheet.confirmButton(), nullptr);
        sheet.confirmButton()->click();
        settleViews();
        ASSERT_TRUE(waitUntil([&] { return !f.state.isTrashing(); }, 10000));
        std::vector<std::string> moved = f.mover->movedPaths();
        std::sort(moved.begin(), moved.end());
        EXPECT_EQ(moved, std::vector<std::string>(walk.ticked().begin(), walk.ticked().end()));
        EXPECT_EQ(f.service->lastConfirmed(), walk.ticked());
    }
}
namespace {

// Counts the resize events of the watched widgets and how deeply they nest: a resize that leads to
// another before it is over is one level deeper. Past `cap` levels it drops them, so that a layout
// that would resize itself without end fails the test instead of overflowing the stack.
class ResizeNesting : public QObject {
public:
    static constexpr int cap = 24;
    void watch(QObject* object) { object->installEventFilter(this); }
    int deepest = 0;
    int events = 0;
    std::map<QObject*, int> of;  // per widget

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize || event == passing_) return false;
        ++events;
        ++of[watched];
        if (depth_ >= cap) return true;
        deepest = std::max(deepest, ++depth_);
        // Delivered from here, so that its end is known.
        QEvent* outer = std::exchange(passing_, event);
        QCoreApplication::sendEvent(watched, event);
        passing_ = outer;
        --depth_;
        return true;
    }

private:
    int depth_ = 0;
    QEvent* passing_ = nullptr;
};

// The sheet in a window of its own with a 1-point edge, as the main window presents it.
struct HeldSheet {
    QWidget holder;
    CleanupReviewSheet* sheet;
    QWidget* viewport;
    ResizeNesting nesting;

    explicit HeldSheet(CleanupState& state) {
        auto* edge = new QVBoxLayout(&holder);
        edge->setContentsMargins(1, 1, 1, 1);
        sheet = new CleanupReviewSheet(state);
        edge->addWidget(sheet);
        auto* scroll = sheet->findChild<QScrollArea*>();
        viewport = scroll->viewport();
        nesting.watch(viewport);
        nesting.watch(scroll->widget());
        nesting.watch(sheet->findChild<RowList*>());
    }

    // Resizes (or first shows) the sheet and waits until nothing is resized for a while (the rows
    // out of view are measured meanwhile, and the list's height follows); false when that does not
    // come within a few seconds.
    bool settleAt(QSize size) {
        holder.resize(size);
        if (!holder.isVisible()) holder.show();
        QElapsedTimer clock;
        clock.start();
        for (int seen = -1; seen != nesting.events;) {
            if (clock.elapsed() > 5000) return false;
            seen = nesting.events;
            QTest::qWait(100);
        }
        return true;
    }
};

}  // namespace

// However its rows wrap, the review's list takes one layout when the sheet opens or is resized:
// the rows' width does not depend on whether the list overflows, so the scroll indicator coming or
// going never sends the list back to lay its rows out again. The first case is a review that sent
// the sheet into endless resizing (a folder with three warnings and a long path among short ones,
// at several home folder name lengths); then reviews of 1 to 200 items with random warnings,
// blocked rows and name lengths, in sheets of random heights, resized while open.
// MORVO_TEST_SEED=n repeats a run.
TEST(CleanupReviewSheet, ListSettlesInOneLayoutWhateverItsRowsAndSize) {
    for (int length : {1, 4, 8, 13, 21}) {
        SCOPED_TRACE("home name length " + std::to_string(length));
        SheetFixture f;
        const std::string home = f.folder.folder("home/" + std::string(length, 'h'));
        const std::string script = home + "/Projects/app/node_modules/pkg4/lib/file57.js";
        const std::string documents = home + "/Documents";
        const std::string nested = documents + "/\u65e5\u672c\u8a9e \u30d5\u30a9\u30eb\u30c0/index 171.txt";
        for (const std::string& file : {script, nested}) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file) << "contents";
        }
        for (int i = 0; i < 3; ++i) std::filesystem::create_symlink("/tmp", documents + "/link" + std::to_string(i));
        const std::string reason = "Selected from your storage scan";
        f.state.add(CleanupCandidate{Url::file(script), "file57.js", reason, CleanupKinds::File{}, 8, {}});
        f.state.add(CleanupCandidate{Url::file(documents, true), "Documents", reason, CleanupKinds::Folder{}, 8, {}});
        f.state.add(CleanupCandidate{Url::file(nested), "index 171.txt", reason, CleanupKinds::File{}, 8, {}});
        settleViews();
        f.state.prepareReview();
        QTRY_VERIFY_WITH_TIMEOUT(f.state.review().has_value() && !f.state.isPreparing(), 5000);
        HeldSheet held(f.state);
        EXPECT_TRUE(held.settleAt(held.holder.sizeHint())) << "still resizing";
        EXPECT_LE(held.nesting.deepest, 3);
        EXPECT_EQ(held.nesting.of[held.viewport], 1) << "the list's viewport keeps its first size";
    }

    const unsigned seed = walkSeed();
    for (int round = 0; round < 8; ++round) {
        std::mt19937 random(seed + static_cast<unsigned>(round));
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        SCOPED_TRACE("MORVO_TEST_SEED=" + std::to_string(seed) + ", round " + std::to_string(round));
        SheetFixture f;
        const int count = round < 4 ? pick(1, 6) : pick(1, 200);
        std::vector<std::string> gone;
        for (int i = 0; i < count; ++i) {
            const std::string name = "item" + std::to_string(i) + std::string(pick(0, 3) == 0 ? pick(1, 160) : 0, 'w');
            const int kind = pick(0, 5);  // 0 a folder with links (and 1 also a selection inside), 2 refused
            std::string path;
            if (kind <= 1) {
                path = f.folder.folder("home/" + name);
                for (int link = pick(1, 3); link > 0; --link)
                    std::filesystem::create_symlink("/tmp", path + "/link" + std::to_string(link));
            } else {
                path = f.folder.file("home/" + name, 10 + i);
            }
            f.state.add(CleanupCandidate{
                Url::file(path, kind <= 1), name, std::string(pick(1, 120), 'r'), CleanupKinds::File{}, 10 + i, {}});
            if (kind == 1) {
                const std::string inside = f.folder.file("home/" + name + "/inside", 5);
                f.state.add(CleanupCandidate{Url::file(inside), "inside", "Because", CleanupKinds::File{}, 5, {}});
            }
            if (kind == 2) gone.push_back(path);
        }
        settleViews();
        for (const std::string& path : gone) std::filesystem::remove(path);
        f.state.prepareReview();
        ASSERT_TRUE(waitUntil([&] { return f.state.review().has_value() && !f.state.isPreparing(); }));

        HeldSheet held(f.state);
        const QSize natural = held.holder.sizeHint();
        for (int resize = 0; resize < 4; ++resize) {
            const QSize size = resize == 0 ? natural
                                           : QSize(pick(natural.width() - 120, natural.width()),
                                                   pick(natural.height() - 220, natural.height()));
            const int viewportResizes = held.nesting.of[held.viewport];
            ASSERT_TRUE(held.settleAt(size))
                << count << " items, still resizing at " << size.width() << "x" << size.height();
            EXPECT_LE(held.nesting.of[held.viewport] - viewportResizes, 1)
                << count << " items: the list's viewport takes one size at " << size.width() << "x" << size.height();
        }
        EXPECT_LE(held.nesting.deepest, 3) << count << " items";
    }
}
