// The cards of the cleanup flow: what each shows for its item, and that actions reach only the
// closures they were given.

#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "MorvoCore/Platform/Text.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;

namespace {

// Builds a queue candidate titled "My App" with the reason "Rebuilt on demand" in the caches area.
// The size is passed through as given, so std::nullopt makes a candidate of unknown size. The path
// is the default unless a test needs its own, such as one with spaces.
CleanupCandidate candidate(std::optional<std::int64_t> size, std::string path = "/home/u/Library/Caches/My App") {
    return CleanupCandidate{Url::file(path), "My App", "Rebuilt on demand", CleanupArea::caches, size, {}};
}

// Builds a preview row whose id is its own path, so the checkbox object name checked below reads
// "cleanup-select-/home/u/Old Stuff". Only the file count, the blocked reason and the warnings
// vary between tests.
CleanupPreviewRow previewRow(std::int64_t files, std::optional<std::string> blocked = {},
                             std::vector<std::string> warnings = {}) {
    CleanupPreviewRow row;
    row.id = "/home/u/Old Stuff";
    row.url = Url::file(row.id, true);
    row.title = "Old Stuff";
    row.logicalSize = 2048;
    row.fileCount = files;
    row.blockedReason = std::move(blocked);
    row.warnings = std::move(warnings);
    row.reason = "Selected from your storage scan";
    return row;
}

// Counts of four digits or more are built with text::formatInteger instead of a literal, so the
// expectation holds whatever grouping that formatter applies.
QString grouped(std::int64_t n) { return QString::fromStdString(text::formatInteger(n)); }

}  // namespace

TEST(CleanupQueueRow, SizeTextIsTheByteCountOrAskForTheReview) {
    struct Case {
        std::optional<std::int64_t> size;
        QString expected;
    };
    // An unknown size reads as a prompt to check in review, while a known size, zero included,
    // goes through formatByteCount.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Check in review")},
        {0, formatByteCount(0)},
        {1234567, formatByteCount(1234567)},
    };
    for (const auto& c : cases) {
        CleanupQueueRow row(candidate(c.size), false, {}, {});
        EXPECT_EQ(row.shownSizeText(), c.expected);
    }
    // A formatter that printed the review prompt for zero bytes would let the zero case above pass
    // while showing it as unknown. This check rules that out.
    EXPECT_NE(formatByteCount(0), QStringLiteral("Check in review"));
}

TEST(CleanupQueueRow, EachKindShowsItsLabelAndIcon) {
    struct Case {
        CleanupKind kind;
        const char* label;
        const char* symbol;
    };
    // Application and folder kinds, file categories, cleanup areas and app-related kinds all go
    // into the same kind field. The label alone does not fix the icon: both file cases read "File"
    // but differ by category, and "Caches" is used by an area and by an app-related kind with
    // different symbols.
    const Case cases[] = {
        {CleanupKinds::Application{}, "Application", "app.fill"},
        {CleanupKinds::Folder{}, "Folder", "folder"},
        {CleanupKinds::File{FileCategory::media}, "File", "photo.on.rectangle.angled"},
        {CleanupKinds::File{FileCategory::other}, "File", "square.grid.2x2"},
        {CleanupArea::caches, "Caches", "square.stack.3d.up"},
        {CleanupArea::logs, "Logs", "doc.text"},
        {CleanupArea::developer, "Developer", "curlybraces"},
        {AppRelatedKind::caches, "Caches", "folder"},
        {AppRelatedKind::containers, "App container", "folder"},
        {AppRelatedKind::savedState, "Saved application state", "folder"},
    };
    // One row reused through setItem is checked beside a freshly built one. Anything left over
    // from the previous kind in the table would show as a mismatch on the reused row only.
    CleanupQueueRow reused(candidate(1), false, {}, {});
    for (const auto& c : cases) {
        CleanupCandidate item = candidate(1);
        item.kind = c.kind;
        CleanupQueueRow row(item, false, {}, {});
        reused.setItem(item);
        for (const CleanupQueueRow* shown : {&row, &reused}) {
            EXPECT_EQ(shown->detailText(), QString::fromUtf8(c.label) + QStringLiteral(" · Rebuilt on demand"));
            EXPECT_EQ(shown->shownSymbol(), QString::fromUtf8(c.symbol)) << c.label;
        }
    }
}

TEST(CleanupQueueRow, RemoveAndRevealReachTheirClosuresAndDisabledBlocksOnlyRemove) {
    int removed = 0;
    int revealed = 0;
    CleanupQueueRow row(
        candidate(10, "/tmp/a b/c"), false, [&] { ++removed; }, [&] { ++revealed; });
    // The object name is a fixed prefix joined to the path as given, with spaces and slashes kept.
    EXPECT_EQ(row.objectName(), QStringLiteral("cleanup-queue-item-/tmp/a b/c"));
    EXPECT_EQ(row.removeButton()->accessibleName(), QStringLiteral("Remove My App from cleanup queue"));
    EXPECT_EQ(row.removeButton()->toolTip(), QStringLiteral("Remove from queue"));
    EXPECT_EQ(row.detailText(), QStringLiteral("Caches · Rebuilt on demand"));
    QTest::mouseClick(row.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);

    // The context menu is built on demand and owned by the caller, and the unique_ptr deletes it.
    // After setRowDisabled, reset replaces it with a new menu, so the enabled states read there
    // belong to a menu built after disabling.
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Reveal in Finder"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Remove from queue"));
    // The menu's remove entry calls the same closure as the button, so the count goes from 1 to 2.
    menu->actions()[1]->trigger();
    EXPECT_EQ(removed, 2);

    // Disabling blocks removal only: the button and the remove entry turn off, and reveal stays
    // on. Triggering both entries then runs reveal once and leaves removed at 2, because a
    // disabled QAction ignores trigger().
    row.setRowDisabled(true);
    EXPECT_FALSE(row.removeButton()->isEnabled());
    menu.reset(row.makeContextMenu());
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(revealed, 1);
    EXPECT_EQ(removed, 2);
}

TEST(CleanupPreviewItemRow, CountTextUsesTheSingularOnlyForOne) {
    // Only a count of exactly one takes the singular. Zero uses "files", like every larger count.
    const std::pair<std::int64_t, QString> cases[] = {
        {0, QStringLiteral("0 included files")},
        {1, QStringLiteral("1 included file")},
        {2, QStringLiteral("2 included files")},
        {1234, grouped(1234) + QStringLiteral(" included files")},
    };
    for (const auto& [files, expected] : cases) {
        CleanupPreviewItemRow row(previewRow(files), false, false, {});
        EXPECT_EQ(row.shownCountText(), expected) << files;
    }
}

TEST(CleanupPreviewItemRow, CheckboxShowsTheGivenValueAndOnlyAsks) {
    int toggles = 0;
    // The row is built selected, with a toggle closure. Clicking the box calls the closure and
    // does not flip the box. The box changes only when the owner calls setSelected.
    CleanupPreviewItemRow row(previewRow(3), true, false, [&] { ++toggles; });
    StateCheckBox* box = row.checkBox();
    EXPECT_EQ(box->objectName(), QStringLiteral("cleanup-select-/home/u/Old Stuff"));
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Include Old Stuff in Trash selection"));
    // The highlight follows the selection here: on while selected, off after setSelected(false).
    EXPECT_TRUE(row.isHighlighted());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(box->isSelected()) << "the owner did not change the selection";
    row.setSelected(false);
    EXPECT_FALSE(box->isSelected());
    EXPECT_FALSE(row.isHighlighted());
    // With no blocked reason and no warnings, the row has no blocked line at all (null, not
    // hidden) and an empty warning list.
    EXPECT_EQ(row.blockedLine(), nullptr);
    EXPECT_TRUE(row.warningLines().empty());
}

TEST(CleanupPreviewItemRow, BlockedSelectedRowKeepsThePanelLookAndShowsEveryWarning) {
    // This row is blocked but built selected, so it is not highlighted and its checkbox is
    // disabled. The two identical warnings give two lines, not one.
    CleanupPreviewItemRow row(previewRow(1, "Protected folder", {"Changed recently", "Changed recently"}), true, true,
                              {});
    EXPECT_FALSE(row.isHighlighted());
    ASSERT_NE(row.blockedLine(), nullptr);
    EXPECT_EQ(row.blockedLine()->text(), QStringLiteral("Protected folder"));
    EXPECT_EQ(row.blockedLine()->symbol(), QStringLiteral("lock"));
    ASSERT_EQ(row.warningLines().size(), 2u);
    EXPECT_EQ(row.warningLines()[1]->text(), QStringLiteral("Changed recently"));
    EXPECT_FALSE(row.checkBox()->isEnabled());

    // Reused for a new measurement of the same item, the notes follow it.
    row.setItem(previewRow(1));
    // After setItem with a row that has neither blocked reason nor warnings, the blocked line goes
    // back to null and the warnings clear. The highlight returns because the row is still selected
    // and no longer blocked.
    EXPECT_EQ(row.blockedLine(), nullptr);
    EXPECT_TRUE(row.warningLines().empty());
    EXPECT_TRUE(row.isHighlighted());
}

TEST(CleanupResultRow, StatusDecidesLabelSymbolColourAndTheRevealButton) {
    struct Case {
        CleanupOutcomeStatus status;
        bool hasTrashURL;
        QString label;
        QString symbol;
        AdaptiveColor color;
        bool reveal;
    };
    // The status alone decides label, symbol and tint. A reveal button exists only for a moved
    // outcome that has a trash URL; a failed outcome with a trash URL still gets none.
    const Case cases[] = {
        {CleanupOutcomeStatus::moved, true, QStringLiteral("Moved to Trash"), QStringLiteral("checkmark.circle"),
         Theme::mint, true},
        {CleanupOutcomeStatus::moved, false, QStringLiteral("Moved to Trash"), QStringLiteral("checkmark.circle"),
         Theme::mint, false},
        {CleanupOutcomeStatus::failed, true, QStringLiteral("Couldn\u2019t move"),
         QStringLiteral("exclamationmark.circle"), Theme::warning, false},
        {CleanupOutcomeStatus::skipped, false, QStringLiteral("Skipped"), QStringLiteral("exclamationmark.circle"),
         Theme::warning, false},
    };
    for (const auto& c : cases) {
        // The last field is the trash URL, set only when hasTrashURL is true.
        CleanupOutcome outcome{
            "/tmp/x y", Url::file("/tmp/x y"),
            "x y",      c.status,
            "Done",     c.hasTrashURL ? std::optional<Url>(Url::file("/t/files/x y")) : std::nullopt};
        int revealed = 0;
        CleanupResultRow row(outcome, [&] { ++revealed; });
        EXPECT_EQ(row.shownStatusText(), c.label);
        EXPECT_EQ(row.statusSymbolView()->symbol(), c.symbol);
        EXPECT_EQ(row.statusSymbolView()->tint(), c.color);
        // Presence is compared, so a row with no reveal button has a null pointer, not a hidden
        // widget. The checks after continue run only for rows that have a button.
        ASSERT_EQ(row.revealButton() != nullptr, c.reveal) << c.label.toStdString();
        if (!c.reveal) continue;
        EXPECT_EQ(row.revealButton()->objectName(), QStringLiteral("cleanup-reveal-trash-/tmp/x y"));
        EXPECT_EQ(row.revealButton()->accessibleName(), QStringLiteral("Reveal x y in Trash"));
        EXPECT_EQ(row.revealButton()->title(), QStringLiteral("Reveal in Trash"));
        QTest::mouseClick(row.revealButton(), Qt::LeftButton);
        EXPECT_EQ(revealed, 1);
    }
}

TEST(CleanupQueueRow, GrowsWhenANewItemWrapsOntoMoreLines) {
    CleanupQueueRow row(candidate(10), false, {}, {});
    row.resize(420, 100);
    row.show();
    // Asking twice at the same width must give the same answer before the item changes.
    const int before = row.heightForWidth(420);
    EXPECT_EQ(row.heightForWidth(420), before);
    CleanupCandidate longer = candidate(10);
    longer.reason = "Rebuilt on demand by the application the next time it starts, so moving it costs nothing "
                    "but the time it takes to build it again";
    row.setItem(longer);
    QCoreApplication::sendPostedEvents();  // the layout request of the new texts
    // At 420 wide the longer reason wraps onto more lines, so a height kept from the old item
    // would fail this strict greater-than check.
    EXPECT_GT(row.heightForWidth(420), before) << "the height measured for the old item is not kept";
}

TEST(CleanupMessage, ShowsItsTextSymbolAndColour) {
    // The message keeps its text, symbol and colour as given and sets no object name.
    CleanupMessage message(QStringLiteral("Preview cancelled. No files were moved."), QStringLiteral("info.circle"),
                           Theme::secondary);
    EXPECT_EQ(message.text(), QStringLiteral("Preview cancelled. No files were moved."));
    EXPECT_EQ(message.symbol(), QStringLiteral("info.circle"));
    EXPECT_EQ(message.color(), Theme::secondary);
    EXPECT_TRUE(message.objectName().isEmpty());
}
