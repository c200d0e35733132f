// The Large files screen against a real AppState whose scans return snapshots built in code.

#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Storage/LargeFilesView.h"
#include "Support/AppStateTestSupport.h"
#include "Support/NamedPart.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace morvo::appstatetest {
namespace {

// The page's parts, found by the object names the view gives them.
template <class T = QWidget>
T* part(const QWidget* view, const char* name) {
    // Delegates to the shared test helper, so each test names a part by its object name instead of
    // walking the widget tree.
    return morvo::testing::namedPart<T>(*view, name);
}
// The text of the label `name`; empty while it is hidden.
QString shownText(const QWidget* view, const char* name) {
    auto* label = part<TextLabel>(view, name);
    // A hidden label reads as empty, which lets one comparison cover both "not shown" and "shows
    // nothing".
    return label->isHidden() ? QString() : label->text();
}
// The search bar's own drawing, without the field and buttons in it: its outline.
QImage searchOutline(const QWidget* view) {
    QWidget* bar = part(view, "files-search-bar");
    // The image starts transparent and render gets only DrawWindowBackground, without
    // DrawChildren. The line edit and buttons inside the bar are therefore left out, and a change
    // of focus shows up only through the bar's own painting.
    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar->render(&image, {}, {}, QWidget::DrawWindowBackground);
    return image;
}

NodeFacts folderFacts() { return NodeFacts{true, false, 0, 0, 0, std::nullopt, FileCategory::other}; }

// /r with `count` files of 100, 200, ... bytes; every fifth one a movie.
std::shared_ptr<const DiskSnapshot> withFiles(int count) {
    // Every file sits in /r/sub. With count 4 the files are file0.mov at 100 bytes, file1.txt at
    // 200, file2.txt at 300 and file3.txt at 400, so a list sorted largest first starts at
    // file3.txt.
    DiskSnapshotBuilder b("/r", "r", folderFacts());
    auto sub = b.add(0, "sub", folderFacts());
    for (int i = 0; i < count; ++i) {
        const bool movie = i % 5 == 0;
        const std::int64_t size = 100 * (i + 1);
        b.add(sub, "file" + std::to_string(i) + (movie ? ".mov" : ".txt"),
              NodeFacts{false, false, size, size, 1, std::nullopt,
                        movie ? FileCategory::media : FileCategory::documents});
    }
    // Totals are accumulated once every file has been added, before finish builds the snapshot.
    b.accumulateTotals();
    return b.finish({}, {}, {}, count, 0, false);
}

// Each test builds its own AppState on the test services and gets a fresh FixtureTree home.
// makeState must run before scan or makeView, because both dereference state.
class LargeFilesViewTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<FixtureTree>(); }

    // The scanner ignores the URL, the progress handler and the stop token, and returns the same
    // prebuilt snapshot every time, so a scan's result depends only on files. Calling makeState
    // again replaces the previous AppState.
    void makeState(int files) {
        auto snapshot = withFiles(files);
        state = std::make_unique<AppState>(
            services.make(home->root(), [snapshot](const Url&, const DiskScanner::ProgressHandler&, std::stop_token) {
                return snapshot;
            }));
    }
    void scan() {
        // Views are settled first so the UI sees the scan start; then the state itself is settled
        // and must report success.
        state->startScan(Url::file("/r", true), false);
        settleViews();
        ASSERT_TRUE(settle(*state));
    }
    std::unique_ptr<LargeFilesView> makeView() {
        // The view is shown and must be exposed, because the clicks and visibility checks that
        // follow need a mapped window.
        auto view = std::make_unique<LargeFilesView>(*state);
        view->resize(800, 700);
        view->show();
        settleViews();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    void clickRow(LargeFilesView& view, int row) {
        // The click goes to the list's viewport, which receives a QListView's mouse events, at the
        // centre of the row's visual rectangle.
        QListView* list = part<QListView>(&view, "files-list");
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settleViews();
    }
    static std::vector<QString> menuTexts(QMenu* menu) {
        std::vector<QString> texts;
        for (QAction* action : menu->actions()) texts.push_back(action->text());
        return texts;
    }

    TestServices services;
    std::unique_ptr<FixtureTree> home;
    std::unique_ptr<AppState> state;
};

}  // namespace

TEST_F(LargeFilesViewTest, BeforeAnyScanTheEmptyStateShows) {
    makeState(3);
    auto view = makeView();
    EXPECT_EQ(shownText(view.get(), "files-title"), "Find your space.");
    EXPECT_TRUE(part(view.get(), "files-empty")->isVisibleTo(view.get()));
    EXPECT_FALSE(part<QListView>(view.get(), "files-list")->isVisibleTo(view.get()));
    EXPECT_TRUE(part<KitButton>(view.get(), "files-clear-filters")->isVisibleTo(view.get()));
    // With no snapshot scanned, the summary still reads zero files and zero bytes. Reset stays
    // hidden because no filter is set.
    EXPECT_EQ(shownText(view.get(), "files-count"), "0 files");
    EXPECT_EQ(shownText(view.get(), "files-bytes"), "· " + formatByteCount(0) + " logical size");
    EXPECT_TRUE(shownText(view.get(), "files-cap-notice").isEmpty());
    EXPECT_FALSE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));
    EXPECT_EQ(part<QLineEdit>(view.get(), "file-search")->objectName(), "file-search");
    EXPECT_EQ(part<QLineEdit>(view.get(), "file-search")->accessibleName(), "Search files");
    EXPECT_EQ(part<QLineEdit>(view.get(), "file-search")->placeholderText(), "Search file names or paths…");
}

TEST_F(LargeFilesViewTest, SummaryCountsAndTheCapNotice) {
    struct Case {
        int files;
        const char* count;
        const char* notice;
    };
    // 1,234 files exceed the 500-row cap. The count shows every match with digit grouping, the
    // list holds 500 rows and the notice appears. At exactly 500 files there is no notice.
    for (const Case& c : {Case{1, "1 file", ""}, Case{2, "2 files", ""}, Case{500, "500 files", ""},
                          Case{1234, "1,234 files", "Showing first 500"}}) {
        SCOPED_TRACE(c.files);
        // Each case builds a new state, scans and opens a new view, so nothing carries over from
        // the case before.
        makeState(c.files);
        scan();
        auto view = makeView();
        EXPECT_EQ(shownText(view.get(), "files-count"), c.count);
        EXPECT_EQ(shownText(view.get(), "files-cap-notice"), c.notice);
        EXPECT_EQ(part<QListView>(view.get(), "files-list")->model()->rowCount(), std::min(c.files, 500));
        // The byte total comes from the state's matchingBytes rather than from the capped rows.
        EXPECT_EQ(shownText(view.get(), "files-bytes"),
                  "· " + formatByteCount(state->matchingBytes()) + " logical size");
        EXPECT_FALSE(part(view.get(), "files-empty")->isVisibleTo(view.get()));
    }
}

TEST_F(LargeFilesViewTest, FiltersShowResetAndResetClearsThem) {
    makeState(10);
    scan();
    auto view = makeView();

    // The picker words each order in the order the state lists them.
    const QStringList titles = {"Largest first", "Name", "Recently modified"};
    ASSERT_EQ(part<QComboBox>(view.get(), "files-sort")->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(part<QComboBox>(view.get(), "files-sort")->itemText(i), titles[i]);

    // The sort order alone is not a filter.
    emit part<QComboBox>(view.get(), "files-sort")->activated(1);
    settleViews();
    EXPECT_EQ(state->sort(), FileSort::name);
    // Index 0, the default order, is picked back before checking that Reset stays hidden.
    emit part<QComboBox>(view.get(), "files-sort")->activated(0);
    settleViews();
    EXPECT_FALSE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));

    // One blank is a query: the clear button and Reset both show.
    part<QLineEdit>(view.get(), "file-search")->setFocus();
    settleViews();
    // The query is kept untrimmed, so a single space starts a search.
    QTest::keyClick(part<QLineEdit>(view.get(), "file-search"), Qt::Key_Space);
    settleViews();
    EXPECT_EQ(state->query(), " ");
    EXPECT_TRUE(state->isSearching());
    EXPECT_TRUE(part<KitButton>(view.get(), "files-clear-search")->isVisibleTo(view.get()));
    EXPECT_TRUE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));

    // The clear button empties the query, hides itself and searches again.
    ASSERT_TRUE(settle(*state));
    QTest::mouseClick(part<KitButton>(view.get(), "files-clear-search"), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->query(), "");
    EXPECT_TRUE(state->isSearching());
    EXPECT_FALSE(part<KitButton>(view.get(), "files-clear-search")->isVisibleTo(view.get()));
    EXPECT_FALSE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));

    // Index 2 of the size picker sets a minimum of one billion bytes. The largest file here is
    // 1,000 bytes, so the list goes empty.
    emit part<QComboBox>(view.get(), "files-size")->activated(2);
    settleViews();
    EXPECT_EQ(state->minimumSize(), 1000000000);
    EXPECT_TRUE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));
    ASSERT_TRUE(settle(*state));
    EXPECT_TRUE(part(view.get(), "files-empty")->isVisibleTo(view.get()));  // nothing that large

    // Category and sort are changed on the state directly, and the title follows the category.
    // Reset must undo all four settings (query, category, minimum size and sort) and move both
    // pickers back to their first texts.
    state->showFiles(FileCategory::media);
    settleViews();
    state->setSort(FileSort::modified);
    settleViews();
    EXPECT_EQ(shownText(view.get(), "files-title"), "Media");
    QTest::mouseClick(part<KitButton>(view.get(), "files-reset"), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->query(), "");
    EXPECT_FALSE(state->category().has_value());
    EXPECT_EQ(state->minimumSize(), 0);
    EXPECT_EQ(state->sort(), FileSort::size);
    EXPECT_EQ(shownText(view.get(), "files-title"), "Find your space.");
    EXPECT_FALSE(part<KitButton>(view.get(), "files-reset")->isVisibleTo(view.get()));
    EXPECT_EQ(part<QComboBox>(view.get(), "files-size")->currentText(), "Any size");
    EXPECT_EQ(part<QComboBox>(view.get(), "files-sort")->currentText(), "Largest first");

    // "Clear filters" in the empty state does the same.
    state->setQuery("no such file");
    // No file name contains this text, so the empty state and its Clear filters button appear.
    settleViews();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(part(view.get(), "files-empty")->isVisibleTo(view.get()));
    QTest::mouseClick(part<KitButton>(view.get(), "files-clear-filters"), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->query(), "");
    ASSERT_TRUE(settle(*state));
    // With the query cleared, all ten files match again.
    EXPECT_EQ(part<QListView>(view.get(), "files-list")->model()->rowCount(), 10);
}

TEST_F(LargeFilesViewTest, RowClicksMoveTheSelection) {
    makeState(4);
    scan();
    auto view = makeView();
    clickRow(*view, 0);
    // Row 0 holds the largest file, file3.txt at 400 bytes; row 2 holds file1.txt at 200 bytes.
    EXPECT_EQ(state->selectedID(), "/r/sub/file3.txt");
    clickRow(*view, 2);
    EXPECT_EQ(state->selectedID(), "/r/sub/file1.txt");
    // A row's accessible text is its name and its size, joined by a comma.
    EXPECT_EQ(part<QListView>(view.get(), "files-list")->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              "file3.txt, " + formatByteCount(400));
}

TEST_F(LargeFilesViewTest, RowMenuQueuesRevealsAndCopies) {
    makeState(4);
    scan();
    auto view = makeView();
    // makeRowMenu hands back a menu the caller owns, hence the unique_ptr. The actions are
    // triggered directly instead of opening the menu.
    std::unique_ptr<QMenu> menu(view->makeRowMenu(0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTexts(menu.get()), (std::vector<QString>{"Add to cleanup", "Reveal in Finder", "Copy path"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    settleViews();
    EXPECT_TRUE(state->cleanup().contains(Url::file("/r/sub/file3.txt")));
    menu->actions()[1]->trigger();
    settleViews();
    // The desktop service records one reveal call holding one URL. The pasteboard logs a clear
    // followed by setting the path.
    ASSERT_EQ(services.desktop->revealed.size(), 1u);
    EXPECT_EQ(services.desktop->revealed[0], (std::vector<Url>{Url::file("/r/sub/file3.txt")}));
    menu->actions()[2]->trigger();
    settleViews();
    EXPECT_EQ(services.pasteboard->operations, (std::vector<std::string>{"clear", "set:/r/sub/file3.txt"}));

    // Once queued the item says so and cannot be used again.
    menu.reset(view->makeRowMenu(0));
    EXPECT_EQ(menu->actions()[0]->text(), "In cleanup queue");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // There is no row 9 among four rows, so no menu is made.
    EXPECT_EQ(view->makeRowMenu(9), nullptr);

    // While a review is being prepared no row can be added.
    state->cleanup().prepareReview();
    ASSERT_TRUE(state->cleanup().isPreparing());
    menu.reset(view->makeRowMenu(1));
    EXPECT_EQ(menu->actions()[0]->text(), "Add to cleanup");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // Cancelling ends the preparation, so the state is idle again before the test ends.
    state->cleanup().cancelOperation();
    settleViews();
}

TEST_F(LargeFilesViewTest, SearchOutlineFollowsFocus) {
    makeState(3);
    scan();
    auto view = makeView();
    // The window must be active for focus changes to reach the search field.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // A lone window hands its first field the focus; take it elsewhere first.
    part<QComboBox>(view.get(), "files-sort")->setFocus();
    settleViews();
    const QImage unfocused = searchOutline(view.get());
    QTest::mouseClick(part<QLineEdit>(view.get(), "file-search"), Qt::LeftButton);
    settleViews();
    // Clicking the field focuses it and changes the outline. Moving the focus back must restore
    // the exact unfocused pixels.
    EXPECT_NE(searchOutline(view.get()), unfocused);
    part<QComboBox>(view.get(), "files-sort")->setFocus();
    settleViews();
    EXPECT_EQ(searchOutline(view.get()), unfocused);
}

}  // namespace morvo::appstatetest
