// The storage map widget: what it draws for a folder, and what clicks, double clicks, menus,
// hover and the selection do.

#include "Morvo/Kit/Theme.h"
#include "Morvo/Storage/StorageMapView.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;

namespace {

// A folder starts with zero sizes; the snapshots below call accumulateTotals before finishing, so
// a folder's weight comes from its children.
NodeFacts folder() { return NodeFacts{true, false, 0, 0, 0, std::nullopt, FileCategory::other}; }
// The size is given twice, with a count of one, for a single file.
NodeFacts file(std::int64_t size, FileCategory category = FileCategory::other) {
    return NodeFacts{false, false, size, size, 1, std::nullopt, category};
}

// /r { big/ { a 3000, b 2000, c 1000 }, clip.mov 3000, zero 0, empty/ }
std::shared_ptr<const DiskSnapshot> sample() {
    // add takes the parent's index (0 is the root) and returns the new node's index; ids are then
    // paths under "/r", such as "/r/big/a".
    DiskSnapshotBuilder b("/r", "r", folder());
    auto big = b.add(0, "big", folder());
    b.add(big, "a", file(3000));
    b.add(big, "b", file(2000));
    b.add(big, "c", file(1000));
    b.add(0, "clip.mov", file(3000, FileCategory::media));
    b.add(0, "zero", file(0));
    b.add(0, "empty", folder());
    b.accumulateTotals();
    return b.finish({}, {}, {}, 5, 0, false);
}

// /r with `count` files of distinct positive sizes.
std::shared_ptr<const DiskSnapshot> wide(int count) {
    DiskSnapshotBuilder b("/r", "r", folder());
    // Sizes 1000 + 10·i are distinct, so the ranking is fixed: f0 is the smallest and is the first
    // to be folded into a group tile.
    for (int i = 0; i < count; ++i) b.add(0, "f" + std::to_string(i), file(1000 + 10 * i));
    b.accumulateTotals();
    return b.finish({}, {}, {}, count, 0, false);
}

// What the platform delivers for a double click: press, release, double-click press, release.
void doubleClick(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// Each callback appends a line, so tests compare the exact order of select and open calls. The
// lambdas capture this, so a map must not outlive its fixture.
struct Calls {
    std::vector<std::string> log;
    StorageMapView::Callback select() {
        return [this](const std::string& id) { log.push_back("select " + id); };
    }
    StorageMapView::Callback open() {
        return [this](const std::string& id) { log.push_back("open " + id); };
    }
};

class StorageMapViewTest : public ::testing::Test {
protected:
    // The fixed 600 by 267 size and waiting for the window to be exposed give each test laid-out
    // tiles that mouse events can reach.
    std::unique_ptr<StorageMapView> makeMap(std::shared_ptr<const DiskSnapshot> snapshot, std::string root = "/r",
                                            std::optional<std::string> selected = std::nullopt) {
        auto map = std::make_unique<StorageMapView>(std::move(snapshot), std::move(root), std::move(selected),
                                                    calls.select(), calls.open());
        map->resize(600, 267);
        map->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(map.get()));
        return map;
    }

    // The centre of a tile's frame, truncated to whole pixels for QTest events.
    static QPoint centre(const StorageMapView& map, const std::string& id) {
        auto tile = map.tileIndex(id);
        EXPECT_TRUE(tile.has_value()) << id;
        const Rect& f = map.tiles()[*tile].frame;
        return QPoint(static_cast<int>(f.x + f.width / 2), static_cast<int>(f.y + f.height / 2));
    }

    static std::vector<QString> actionTexts(QMenu* menu) {
        std::vector<QString> texts;
        for (QAction* a : menu->actions()) texts.push_back(a->text());
        return texts;
    }

    Calls calls;
};

}  // namespace

// Three ways to have nothing to draw: a root missing from the snapshot, a folder with no children,
// and a folder whose only child weighs zero.
TEST_F(StorageMapViewTest, EmptyStatesForMissingEmptyAndZeroFolders) {
    DiskSnapshotBuilder b("/z", "z", folder());
    b.add(0, "nothing", file(0));
    auto zeros = b.finish({}, {}, {}, 1, 0, false);
    for (auto [snapshot, root] : {std::pair{sample(), std::string("/r/missing")},
                                  std::pair{sample(), std::string("/r/empty")}, std::pair{zeros, std::string("/z")}}) {
        SCOPED_TRACE(root);
        auto map = makeMap(snapshot, root);
        EXPECT_TRUE(map->isEmptyState());
        EXPECT_TRUE(map->tiles().empty());
        // A grab forces a paint, so the empty-state placeholder draws without any tiles.
        EXPECT_FALSE(map->grab().isNull());  // paints the placeholder without tiles
    }
}

// A folder too large to rank between two frames is ranked on a worker: the map stays blank (not
// the empty state) until its entries come, shows what the rule gives, ignores a folder left
// before its entries came, and any map shows a folder of the snapshot again at once.
TEST_F(StorageMapViewTest, LargeFoldersAreRankedOnAWorkerOnlyTheNewestApplies) {
    // huge gets one child past rankedInBackground, pushing its ranking onto a worker; sizes cycle
    // through 1 to 7.
    DiskSnapshotBuilder b("/r", "r", folder());
    const auto huge = b.add(0, "huge", folder());
    const auto small = b.add(0, "small", folder());
    for (std::size_t i = 0; i <= StorageMapView::rankedInBackground; ++i)
        b.add(huge, "f" + std::to_string(i), file(static_cast<std::int64_t>(1 + i % 7)));
    b.add(small, "a", file(10));
    b.add(small, "b", file(5));
    b.accumulateTotals();
    auto snapshot = b.finish({}, {}, {}, 0, 0, false);
    // The expected entries come from the same ranking rule the widget uses, with a limit of 40 and
    // the folder's group id.
    const auto hugeEntries = StorageMapEntry::make(*snapshot, snapshot->children(huge), 40, "group:/r/huge");
    const auto smallEntries = StorageMapEntry::make(*snapshot, snapshot->children(small), 40, "group:/r/small");

    // Checked before any event is handled: the worker's result may arrive while the window shows.
    auto map = std::make_unique<StorageMapView>(snapshot, "/r/huge", std::nullopt, calls.select(), calls.open());
    // Right after construction the worker has been started but no event has run, so the map is
    // ranking, not empty, and has no tiles.
    EXPECT_TRUE(map->isRanking());
    EXPECT_FALSE(map->isEmptyState());
    EXPECT_TRUE(map->tiles().empty());
    map->resize(600, 267);
    map->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
    // The worker's result is delivered through the event loop; give it up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->isRanking(); }, 10000));
    EXPECT_EQ(map->entries(), hugeEntries);
    EXPECT_FALSE(map->tiles().empty());

    map->setRootID("/r");  // holds the huge folder: ranked on a worker too
    EXPECT_TRUE(map->isRanking());
    map->setRootID("/r/small");
    // small is under the threshold, so it is ranked at once and no ranking is pending.
    EXPECT_FALSE(map->isRanking());
    // Draining the pool and processing events delivers the result for /r, which must not replace
    // the entries of /r/small.
    taskPool(TaskPriority::userInitiated).waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(map->entries(), smallEntries) << "the result for the folder left is dropped";

    map->setRootID("/r/huge");
    // Returning to /r/huge reuses the result computed the first time instead of ranking again.
    EXPECT_FALSE(map->isRanking()) << "kept from the first time";
    EXPECT_EQ(map->entries(), hugeEntries);
    auto another = makeMap(snapshot, "/r");
    EXPECT_FALSE(another->isRanking()) << "kept for every map of the snapshot, though its map had left it";
    EXPECT_EQ(another->entries(), StorageMapEntry::make(*snapshot, snapshot->children(0), 40, "group:/r"));
}

TEST_F(StorageMapViewTest, FoldersPastFortyChildrenGetAGroupTile) {
    auto map = makeMap(wide(45));
    // 45 children become the 39 largest plus one group tile, which stands for the other 45 - 39 =
    // 6.
    ASSERT_EQ(map->entries().size(), 40u);
    EXPECT_EQ(map->entries().back().id, "group:/r");
    EXPECT_EQ(map->entries().back().name, "6 smaller items");
    // Exactly 40 children all fit, with no group, so the smallest, f0, comes last.
    EXPECT_EQ(makeMap(wide(40))->entries().back().id, "/r/f0");

    // The group tile takes no clicks and has no menu, but explains itself on hover.
    auto group = map->tileIndex("group:/r");
    ASSERT_TRUE(group.has_value());
    {
        const Rect& f = map->tiles()[*group].frame;
        // A click on the group tile reaches neither callback.
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(int(f.x + f.width / 2), int(f.y + f.height / 2)));
        EXPECT_TRUE(calls.log.empty());
        EXPECT_EQ(map->makeContextMenu(*group), nullptr);
        EXPECT_TRUE(map->accessibleActionNames(*group).isEmpty());
        EXPECT_TRUE(map->toolTipText(*group).endsWith(
            "\nGrouped to keep the map readable. Use the file list to inspect individual items."));
        EXPECT_TRUE(map->accessibleLabel(*group).startsWith("6 smaller items, "));
        EXPECT_TRUE(map->accessibleLabel(*group).endsWith(", grouped for display"));
    }
}

TEST_F(StorageMapViewTest, ClickSelectsAndDoubleClickOpensOnlyFolders) {
    auto map = makeMap(sample());
    // Only big and clip.mov remain; zero and empty weigh nothing.
    ASSERT_EQ(map->entries().size(), 2u);  // zero-sized and empty children get no tile

    QTest::mouseClick(map.get(), Qt::LeftButton, {}, centre(*map, "/r/clip.mov"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select /r/clip.mov"}));

    calls.log.clear();
    doubleClick(map.get(), centre(*map, "/r/clip.mov"));
    // A file's double click selects twice and never opens.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select /r/clip.mov", "select /r/clip.mov"}));

    calls.log.clear();
    doubleClick(map.get(), centre(*map, "/r/big"));
    // A folder's double click adds an open after the two selects.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select /r/big", "select /r/big", "open /r/big"}));

    // A click in the gap between tiles selects nothing.
    calls.log.clear();
    // (1, 1) lies inside the 2.5-point inset around every tile.
    QTest::mouseClick(map.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(StorageMapViewTest, ContextMenusAndAccessibilityFollowTheKindOfTile) {
    auto map = makeMap(sample());
    const std::size_t folderTile = *map->tileIndex("/r/big");
    const std::size_t fileTile = *map->tileIndex("/r/clip.mov");

    // The caller owns the returned menu; a null pointer means the tile has no menu.
    std::unique_ptr<QMenu> folderMenu(map->makeContextMenu(folderTile));
    ASSERT_TRUE(folderMenu);
    EXPECT_EQ(actionTexts(folderMenu.get()), (std::vector<QString>{"Open folder", "View details"}));
    // Open folder calls the open callback and View details the select callback.
    folderMenu->actions()[0]->trigger();
    folderMenu->actions()[1]->trigger();
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open /r/big", "select /r/big"}));

    std::unique_ptr<QMenu> fileMenu(map->makeContextMenu(fileTile));
    EXPECT_EQ(actionTexts(fileMenu.get()), (std::vector<QString>{"View details"}));

    EXPECT_TRUE(map->accessibleLabel(folderTile).endsWith(", folder"));
    EXPECT_TRUE(map->accessibleLabel(fileTile).startsWith("clip.mov, "));
    EXPECT_TRUE(map->accessibleLabel(fileTile).endsWith(", file"));
    EXPECT_EQ(map->accessibleHint(folderTile), "Select for details. Double-click to explore folder.");
    EXPECT_EQ(map->accessibleHint(fileTile), "Select to view file details.");
    // View details is listed first for both kinds; the second action depends on whether the tile
    // is a folder or a file.
    EXPECT_EQ(map->accessibleActionNames(folderTile), (QStringList{"View details", "Open folder"}));
    EXPECT_EQ(map->accessibleActionNames(fileTile), (QStringList{"View details", "Select file"}));
    EXPECT_TRUE(map->toolTipText(folderTile).endsWith("\nDouble-click to explore"));
    EXPECT_FALSE(map->toolTipText(fileTile).contains('\n'));
    EXPECT_TRUE(map->toolTipText(fileTile).startsWith(QString::fromUtf8("clip.mov \u00B7 ")));
    EXPECT_EQ(map->accessibleName(), "Storage map");

    calls.log.clear();
    // Accessible actions are performed by name and go through the same callbacks as the mouse.
    map->performAccessibleAction(fileTile, "Select file");
    map->performAccessibleAction(folderTile, "Open folder");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select /r/clip.mov", "open /r/big"}));
}

TEST_F(StorageMapViewTest, TilesAreAccessibleElementsOfTheMap) {
    auto map = makeMap(sample());
    // The map's accessible children are its tiles, and a child's index equals its tile index.
    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(map.get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->text(QAccessible::Name), "Storage map");
    ASSERT_EQ(container->childCount(), 2);
    const int folderIndex = static_cast<int>(*map->tileIndex("/r/big"));
    QAccessibleInterface* folderTile = container->child(folderIndex);
    ASSERT_NE(folderTile, nullptr);
    EXPECT_EQ(container->indexOfChild(folderTile), folderIndex);
    EXPECT_EQ(folderTile->text(QAccessible::Name), map->accessibleLabel(folderIndex));
    EXPECT_EQ(folderTile->text(QAccessible::Description), "Select for details. Double-click to explore folder.");
    ASSERT_NE(folderTile->actionInterface(), nullptr);
    EXPECT_EQ(folderTile->actionInterface()->actionNames(), (QStringList{"View details", "Open folder"}));
    folderTile->actionInterface()->doAction("Open folder");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open /r/big"}));

    // A new folder on the map drops the old elements.
    map->setRootID("/r/big");
    // /r/big has three children, so the count follows the new folder, and a child fetched
    // afterwards is valid.
    EXPECT_EQ(container->childCount(), 3);
    EXPECT_TRUE(container->child(0)->isValid());
}

TEST_F(StorageMapViewTest, LargeFolderTileShowsItsNestedMap) {
    auto map = makeMap(sample());
    // big's cell is over 195 by 205, so after the 2.5 inset its frame passes the 190 by 200
    // threshold for a nested map.
    const auto& tile = map->tiles()[*map->tileIndex("/r/big")];
    ASSERT_GT(tile.cell.width, 195);
    ASSERT_GT(tile.cell.height, 205);
    ASSERT_EQ(tile.children.size(), 2u);
    // Only the largest child, a, keeps its own nested tile; b and c fold into one nested: entry
    // named for the two of them.
    EXPECT_EQ(tile.children[0].id, "/r/big/a");
    EXPECT_EQ(tile.children[1].id, "nested:/r/big");
    EXPECT_EQ(tile.children[1].name, "2 smaller items");
    EXPECT_TRUE(map->tiles()[*map->tileIndex("/r/clip.mov")].children.empty());  // a file has none
}

TEST_F(StorageMapViewTest, SelectionBorderOnlyForADirectChildOnTheMap) {
    auto map = makeMap(sample(), "/r", std::string("/r/clip.mov"));
    // The selected id marks only the tile whose entry has that id.
    EXPECT_TRUE(map->isSelected(*map->tileIndex("/r/clip.mov")));
    EXPECT_FALSE(map->isSelected(*map->tileIndex("/r/big")));

    map->setSelectedID(std::string("/r/big/a"));  // a grandchild: no tile shows it
    for (std::size_t i = 0; i < map->tiles().size(); ++i) EXPECT_FALSE(map->isSelected(i));

    // A folded child is not selected either.
    auto folded = makeMap(wide(45), "/r", std::string("/r/f0"));
    for (std::size_t i = 0; i < folded->tiles().size(); ++i) EXPECT_FALSE(folded->isSelected(i));
}

TEST_F(StorageMapViewTest, NavigatingRebuildsEntriesForTheNewFolder) {
    auto map = makeMap(sample());
    map->setRootID("/r/big");
    ASSERT_EQ(map->entries().size(), 3u);
    EXPECT_EQ(map->entries()[0].id, "/r/big/a");
    // The map keeps /r/big as its root; the new snapshot has no such folder.
    map->setSnapshot(wide(3));
    EXPECT_TRUE(map->isEmptyState());  // /r/big is not in the new scan
}

TEST_F(StorageMapViewTest, HoverEasesInUnlessMotionIsReduced) {
    auto map = makeMap(sample());
    const std::size_t tile = *map->tileIndex("/r/clip.mov");
    QTest::mouseMove(map.get(), centre(*map, "/r/clip.mov"));
    // Right after the move the hover is still easing in; it reaches exactly 1 within two seconds.
    EXPECT_LT(map->hoverProgress(tile), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return map->hoverProgress(tile) == 1.0; }, 2000));

    map->setReduceMotion(true);
    QTest::mouseMove(map.get(), centre(*map, "/r/big"));
    // With reduced motion the new tile jumps straight to full hover and the one left drops to zero
    // at once.
    EXPECT_EQ(map->hoverProgress(*map->tileIndex("/r/big")), 1.0);
    EXPECT_EQ(map->hoverProgress(tile), 0.0);
}

TEST_F(StorageMapViewTest, HoverFollowsTheRoundedShapeThatTakesClicks) {
    auto map = makeMap(sample());
    map->setReduceMotion(true);
    const std::size_t tile = *map->tileIndex("/r/clip.mov");
    const Rect& f = map->tiles()[tile].frame;
    // One pixel in from the frame's corner lies outside the rounded corner, whose radius is at
    // least 7.
    const QPoint corner(static_cast<int>(f.x) + 1,
                        static_cast<int>(f.y) + 1);  // inside the frame, outside the rounding
    struct Case {
        QPoint at;
        bool onTile;
    } cases[] = {{centre(*map, "/r/clip.mov"), true}, {corner, false}, {centre(*map, "/r/clip.mov"), true}};
    for (const Case& c : cases) {
        QTest::mouseMove(map.get(), c.at);
        // tileAt uses the same rounded shape as hover: the corner maps to no tile.
        EXPECT_EQ(map->tileAt(QPointF(c.at)) == tile, c.onTile);
        EXPECT_EQ(map->hoverProgress(tile), c.onTile ? 1.0 : 0.0) << c.at.x() << "," << c.at.y();
    }
    QTest::mouseClick(map.get(), Qt::LeftButton, {}, corner);
    EXPECT_TRUE(calls.log.empty()) << "the corner takes neither hover nor clicks";
}

TEST_F(StorageMapViewTest, NodeTilesAreButtonsForTheKeyboard) {
    auto map = makeMap(wide(45));
    std::vector<std::string> buttons;  // node tiles in tile order; the group tile is no button
    for (const auto& tile : map->tiles())
        if (!map->entries()[tile.entry].isGroup()) buttons.push_back(map->entries()[tile.entry].id);
    // 45 children give 40 tiles, of which 39 are node tiles.
    ASSERT_EQ(buttons.size(), 39u);
    auto focused = [&]() -> std::string {
        auto tile = map->focusedTileIndex();
        return tile ? map->entries()[map->tiles()[*tile].entry].id : std::string("none");
    };
    EXPECT_EQ(map->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    map->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(map->hasFocus());
    EXPECT_EQ(focused(), buttons.front()) << "Tab enters at the first tile";

    // Arrow keys move through tiles in order (Right and Down forward, Left and Up back) and stop
    // at either end; Home and End jump to the first and last; Space and Return select; Tab and
    // Backtab move between tiles inside the map.
    struct Step {
        int key;
        std::string focus;
        std::vector<std::string> calls;
    } steps[] = {
        {Qt::Key_Right, buttons[1], {}},
        {Qt::Key_Down, buttons[2], {}},
        {Qt::Key_Left, buttons[1], {}},
        {Qt::Key_Space, buttons[1], {"select " + buttons[1]}},
        {Qt::Key_End, buttons.back(), {}},
        {Qt::Key_Right, buttons.back(), {}},
        {Qt::Key_Return, buttons.back(), {"select " + buttons.back()}},
        {Qt::Key_Home, buttons.front(), {}},
        {Qt::Key_Up, buttons.front(), {}},
        {Qt::Key_Tab, buttons[1], {}},
        {Qt::Key_Backtab, buttons[0], {}},
    };
    for (const Step& s : steps) {
        calls.log.clear();
        QTest::keyClick(map.get(), static_cast<Qt::Key>(s.key));
        EXPECT_EQ(focused(), s.focus) << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(calls.log, s.calls) << QKeySequence(s.key).toString().toStdString();
    }
    QAccessibleInterface* first = map->accessibleTile(*map->tileIndex(buttons.front()));
    // The accessible tile reports keyboard focus; after Backtab the focus is back on the first
    // tile.
    EXPECT_TRUE(first->state().focusable);
    EXPECT_TRUE(first->state().focused);

    // The menu key opens the keyboard tile's menu (a file: "View details" only).
    std::unique_ptr<QMenu> menu(map->makeContextMenu(*map->focusedTileIndex()));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 1);
}

TEST(StorageMapColors, DarkAppearanceColoursPerCategory) {
    // Components are compared to within 1e-3; alpha must be exactly opaque.
    const QColor media = mapColor(FileCategory::media);
    EXPECT_NEAR(media.redF(), 0.22, 1e-3);
    EXPECT_NEAR(media.greenF(), 0.76, 1e-3);
    EXPECT_NEAR(media.blueF(), 0.77, 1e-3);
    EXPECT_EQ(media.alphaF(), 1.0);
    EXPECT_NEAR(mapColor(FileCategory::developer).blueF(), 1.0, 1e-3);
}

// The map relaid out between a press and its release (its size changed meanwhile): the click
// belongs to the entry pressed, wherever its tile went, never to the tile that took its place in
// the tile order.
TEST_F(StorageMapViewTest, AClickBelongsToTheEntryPressedThoughTheMapWasRelaidOutMeanwhile) {
    // 40 children fit without a group, so every entry starts with a tile.
    auto map = makeMap(wide(40));
    // At 92×27 small tiles drop out of the map, and a later one takes the place of an earlier one.
    const QSize wide(600, 267), narrow(92, 27);
    constexpr std::size_t tile = 18;
    // Tile 18 is a position in the tile order; at the narrow size a different entry holds that
    // position.
    const std::string pressed = map->entries()[map->tiles()[tile].entry].id;
    map->resize(narrow);
    ASSERT_GT(map->tiles().size(), tile);
    const std::string other = map->entries()[map->tiles()[tile].entry].id;
    ASSERT_NE(other, pressed);

    map->resize(wide);
    // Press on pressed at the wide size, shrink, then release over other at the same tile index:
    // no click may result.
    QTest::mousePress(map.get(), Qt::LeftButton, {}, centre(*map, pressed));
    map->resize(narrow);
    QTest::mouseRelease(map.get(), Qt::LeftButton, {}, centre(*map, other));
    EXPECT_TRUE(calls.log.empty()) << "released over " << other << " after a press on " << pressed;

    // Pressed and released on the same entry, at another place in the tile order: a click.
    calls.log.clear();
    ASSERT_TRUE(map->tileIndex(other).has_value());
    // Now press on other at the narrow size and grow the map, which moves other to a new index;
    // the release over it still counts as a click.
    QTest::mousePress(map.get(), Qt::LeftButton, {}, centre(*map, other));
    map->resize(wide);
    ASSERT_NE(map->tileIndex(other), std::optional<std::size_t>(tile));
    QTest::mouseRelease(map.get(), Qt::LeftButton, {}, centre(*map, other));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"select " + other}));
}
