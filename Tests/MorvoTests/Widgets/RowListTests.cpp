// The list of rows kept by id, with widgets only for the rows in view or one for every row: heights
// of real rows, the focus kept, and every click acting on the row its widget shows at that moment.
// The first placement reuses widgets; the second keeps one per row and leaves the rows alone that
// do not move when others come or go.

#include "Morvo/Widgets/RowList.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace morvo;

namespace {

struct Item {
    std::string id;
    int lines = 1;  // of the row's text, so rows differ in height
};

// A row: a button that acts on the row, and a text of `lines` lines.
class TestRow : public QWidget {
public:
    explicit TestRow(std::function<void()> act) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        button = new QPushButton(QStringLiteral("Act"));
        connect(button, &QPushButton::clicked, this, std::move(act));
        layout->addWidget(button);
        text = new QLabel;
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    void show(const Item& item) {
        shownID = item.id;
        QStringList lines;
        for (int i = 0; i < item.lines; ++i) lines << QString::fromStdString(item.id);
        text->setText(lines.join(QLatin1Char('\n')));
    }
    QPushButton* button;
    QLabel* text;
    std::string shownID;  // what the row shows; the list never reads it
};

struct ListFixture {
    static constexpr int spacing = 6;
    std::vector<Item> items;
    std::vector<std::string> acted;
    int made = 0;
    QScrollArea scroll;
    RowList* list;

    explicit ListFixture(RowList::Build build = RowList::Build::inView, bool shown = true) {
        scroll.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(10, 10, 10, 10);
        column->addWidget(new QLabel(QStringLiteral("Above the rows")));
        list = new RowList(
            build, &scroll, spacing,
            [this](std::size_t at, const RowList::Bind& bind) {
                ++made;
                auto* row = new TestRow(bind([this](const std::string& id) { acted.push_back(id); }));
                row->show(items[at]);
                return row;
            },
            [this](QWidget* row, std::size_t at) { static_cast<TestRow*>(row)->show(items[at]); });
        column->addWidget(list);
        column->addStretch();
        scroll.setWidget(content);
        scroll.resize(320, 240);
        if (shown) scroll.show();
    }

    void setItems(std::vector<Item> next) {
        items = std::move(next);
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.id);
        list->setRows(ids);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The rows with widgets that are shown, top to bottom.
    std::vector<TestRow*> shownRows() const {
        std::vector<TestRow*> rows;
        for (auto* row : list->findChildren<TestRow*>(Qt::FindDirectChildrenOnly))
            if (row->isVisible()) rows.push_back(row);
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return rows;
    }
    // Until every row is measured.
    void measureAll() {
        for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    }
};

std::vector<Item> numbered(int n, int from = 0) {
    std::vector<Item> items;
    for (int i = from; i < from + n; ++i) items.push_back({"row-" + std::to_string(i), 1 + i % 3});
    return items;
}

// The behaviours both placements share run over both.
class BothPlacements : public ::testing::TestWithParam<RowList::Build> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(RowList, BothPlacements, ::testing::Values(RowList::Build::inView, RowList::Build::everyRow),
                         [](const auto& info) {
                             return std::string(info.param == RowList::Build::inView ? "InView" : "EveryRow");
                         });

// Each row is as high as the same row laid out alone at the list's width, the rows stand `spacing`
// apart, and the list is as high as all of them.
TEST_P(BothPlacements, RowsHaveTheHeightsOfRealRowsAtTheListsWidth) {
    ListFixture f(GetParam());
    f.setItems(numbered(40));
    f.measureAll();
    TestRow reference([] {});
    int y = 0;
    std::vector<int> offsets;
    for (const auto& item : f.items) {
        reference.show(item);
        offsets.push_back(y);
        y += reference.heightForWidth(f.list->width()) + ListFixture::spacing;
    }
    EXPECT_EQ(f.list->heightForWidth(f.list->width()), y - ListFixture::spacing);
    for (int value : {0, f.scroll.verticalScrollBar()->maximum() / 2, f.scroll.verticalScrollBar()->maximum()}) {
        f.scroll.verticalScrollBar()->setValue(value);
        ListFixture::settle();
        const auto rows = f.shownRows();
        ASSERT_FALSE(rows.empty());
        for (TestRow* row : rows) {
            const auto at = f.list->indexOf(row);
            ASSERT_TRUE(at);
            reference.show(f.items[*at]);
            EXPECT_EQ(row->shownID, f.items[*at].id);
            EXPECT_EQ(row->y(), offsets[*at]);
            EXPECT_EQ(row->height(), reference.heightForWidth(f.list->width())) << row->shownID;
        }
    }
    if (GetParam() == RowList::Build::everyRow) {
        EXPECT_EQ(f.made, 40);
        EXPECT_EQ(f.shownRows().size(), 40u);
    } else {
        // Only the rows near the view have widgets, and scrolling reuses them.
        EXPECT_LT(f.made, 20);
    }
}

// Rows are kept by id: a repeated id is left out, a row that stays keeps its widget, and the list
// says which row a widget (or a control inside it) shows.
TEST_P(BothPlacements, KeepsRowsByIdAndAnswersWhichRowAWidgetShows) {
    ListFixture f(GetParam());
    f.setItems({{"a", 1}, {"b", 1}, {"c", 1}});
    QWidget* b = f.list->row("b");
    ASSERT_NE(b, nullptr);
    f.setItems({{"c", 1}, {"b", 2}, {"d", 1}, {"b", 1}});
    EXPECT_EQ(f.list->ids(), (std::vector<std::string>{"c", "b", "d"}));
    EXPECT_EQ(f.list->row("b"), b);
    EXPECT_EQ(f.list->row("a"), nullptr);
    EXPECT_EQ(static_cast<TestRow*>(b)->text->text(), QStringLiteral("b\nb"));
    EXPECT_EQ(f.list->idOf(static_cast<TestRow*>(b)->button), std::optional<std::string>("b"));
    EXPECT_EQ(f.list->sourceIndex(2), 2u);
    EXPECT_EQ(f.list->idOf(&f.scroll), std::nullopt);
    f.setItems({});
    EXPECT_TRUE(f.shownRows().empty());
    EXPECT_EQ(f.list->heightForWidth(f.list->width()), 0);
}

// Long ids (deep paths) that agree in their length, start, middle and end are still told apart
// by their whole bytes: each keeps its own row, and a repeat of one is left out.
TEST_P(BothPlacements, LongIdsThatDifferOnlyInsideAreTwoRows) {
    ListFixture f(GetParam());
    auto id = [](std::size_t differsAt) {
        std::string path(4000, 'd');
        for (std::size_t i = 1; i < path.size(); i += 2) path[i] = '/';
        if (differsAt != std::string::npos) path[differsAt] = 'e';
        return path;
    };
    const std::string plain = id(std::string::npos), early = id(1000), late = id(3000);
    f.setItems({{plain, 1}, {early, 1}, {late, 1}, {early, 1}});
    EXPECT_EQ(f.list->ids(), (std::vector<std::string>{plain, early, late}));
    QWidget* earlyRow = f.list->row(early);
    ASSERT_NE(earlyRow, nullptr);
    EXPECT_NE(earlyRow, f.list->row(late));
    EXPECT_EQ(static_cast<TestRow*>(earlyRow)->shownID, early);
    f.setItems({{late, 1}, {early, 1}});
    EXPECT_EQ(f.list->row(early), earlyRow);
    EXPECT_EQ(f.list->row(plain), nullptr);
    EXPECT_EQ(f.list->idOf(static_cast<TestRow*>(earlyRow)->button), std::optional<std::string>(early));
}

// Ids given as views of strings held elsewhere are the list's own: those strings may change or go
// afterwards. A row that stays keeps its widget and is given its row again; a repeat is left out.
TEST_P(BothPlacements, IdsGivenAsViewsAreCopiedIntoTheList) {
    ListFixture f(GetParam());
    auto give = [&](std::vector<Item> items) {
        f.items = std::move(items);
        auto held = std::make_unique<std::vector<std::string>>();
        for (const auto& item : f.items) held->push_back(item.id);
        f.list->setRowsFrom(std::vector<std::string_view>(held->begin(), held->end()));
        for (auto& id : *held) id.assign(id.size(), '?');
        held.reset();
        ListFixture::settle();
    };
    const std::string deep = std::string(3000, 'd') + "/b";
    give({{"a", 1}, {deep, 1}});
    QWidget* b = f.list->row(deep);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f.list->ids(), (std::vector<std::string>{"a", deep}));
    give({{deep, 2}, {"c", 1}, {"c", 1}});
    EXPECT_EQ(f.list->ids(), (std::vector<std::string>{deep, "c"}));
    EXPECT_EQ(f.list->row(deep), b);
    EXPECT_EQ(f.list->row("a"), nullptr);
    EXPECT_EQ(static_cast<TestRow*>(b)->shownID, deep);
    EXPECT_EQ(static_cast<TestRow*>(b)->text->text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(f.list->idOf(static_cast<TestRow*>(b)->button), std::optional<std::string>(deep));
    f.setItems({{"c", 1}, {deep, 1}});
    EXPECT_EQ(f.list->row(deep), b);
    EXPECT_EQ(f.list->ids(), (std::vector<std::string>{"c", deep}));
}

// Rows given to a list not yet shown are made when it is shown, at the width it is shown at, the
// rows in view before it is first drawn; no widget is made for a width the list does not keep.
TEST(RowList, InViewMakesTheRowsOnceTheListIsShown) {
    ListFixture f(RowList::Build::inView, /*shown*/ false);
    f.setItems(numbered(200));
    EXPECT_EQ(f.list->row("row-0"), nullptr);
    EXPECT_LE(f.made, 1) << "at most the measurer";
    f.scroll.show();
    ASSERT_NE(f.list->row("row-0"), nullptr) << "the first rows are there for the first paint";
    EXPECT_EQ(f.list->row("row-0")->width(), f.list->width());
    ListFixture::settle();
    EXPECT_EQ(static_cast<std::size_t>(f.made), f.list->findChildren<TestRow*>(Qt::FindDirectChildrenOnly).size())
        << "no widget was made and let go";
    EXPECT_LT(f.made, 20);
}

// A widget's callback acts on the row the widget shows when it runs: after the widget is given
// another row, on that row; once it shows none (retired while the list is scrolled), on nothing.
TEST(RowList, ACallbackActsOnTheRowItsWidgetShowsNow) {
    ListFixture f;
    f.setItems(numbered(200));
    TestRow* first = f.shownRows().front();
    ASSERT_EQ(first->shownID, "row-0");
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();  // a focused row stays
    f.scroll.verticalScrollBar()->setValue(f.scroll.verticalScrollBar()->maximum());
    ListFixture::settle();
    ASSERT_EQ(f.list->row("row-0"), nullptr);
    first->button->click();  // retired, or given a row near the end
    if (first->isVisible()) {
        EXPECT_EQ(f.acted, std::vector<std::string>{first->shownID});
        EXPECT_NE(first->shownID, "row-0");
    } else {
        EXPECT_TRUE(f.acted.empty());
    }
}

// The focused row stays built while it is scrolled away, and focusRow scrolls to any row, makes it
// and focuses its first control.
TEST_P(BothPlacements, KeepsTheFocusedRowAndFocusesAnyRow) {
    ListFixture f(GetParam());
    f.scroll.activateWindow();
    f.setItems(numbered(200));
    f.list->focusRow(150, Qt::OtherFocusReason);
    ASSERT_NE(f.list->row("row-150"), nullptr);
    QPushButton* button = static_cast<TestRow*>(f.list->row("row-150"))->button;
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_TRUE(button->visibleRegion().boundingRect().height() > 0);
    f.scroll.verticalScrollBar()->setValue(0);
    ListFixture::settle();
    EXPECT_EQ(f.list->row("row-150"), static_cast<QWidget*>(button->parentWidget()));
    EXPECT_EQ(f.list->idOf(QApplication::focusWidget()), std::optional<std::string>("row-150"));
}

// Whatever is scrolled, resized or changed (a row holding the focus dropped among them), a click on
// a row's control acts once, on the row that the widget shows, one of the rows there are now.
void scrollResizeChangeAndClick(RowList::Build build, unsigned seed) {
    ListFixture f(build);
    std::mt19937 random(seed);
    std::vector<Item> items = numbered(120);
    int next = 120;
    f.setItems(items);
    std::vector<std::string> log;
    for (int step = 0; step < 300; ++step) {
        const int kind = static_cast<int>(random() % 10);
        QScrollBar* bar = f.scroll.verticalScrollBar();
        if (kind < 3) {
            const int value =
                bar->maximum() ? static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)) : 0;
            log.push_back("scroll " + std::to_string(value));
            bar->setValue(value);
        } else if (kind < 4) {
            const int width = 200 + static_cast<int>(random() % 300), height = 120 + static_cast<int>(random() % 300);
            log.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
            f.scroll.resize(width, height);
        } else if (kind < 6) {
            // Drop some rows, add some, change some heights, shuffle a few.
            std::vector<Item> changed;
            for (const auto& item : items)
                if (random() % 5)
                    changed.push_back({item.id, random() % 4 ? item.lines : 1 + static_cast<int>(random() % 4)});
            for (int i = static_cast<int>(random() % 8); i > 0; --i)
                changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(random() % (changed.size() + 1)),
                               {"row-" + std::to_string(next++), 1 + static_cast<int>(random() % 4)});
            if (random() % 3 == 0 && changed.size() > 1)
                std::swap(changed[random() % changed.size()], changed[random() % changed.size()]);
            items = std::move(changed);
            log.push_back("rows " + std::to_string(items.size()));
            f.items = items;
            std::vector<std::string> ids;
            for (const auto& item : items) ids.push_back(item.id);
            f.list->setRows(ids);
        } else {
            QCoreApplication::processEvents();
            auto rows = f.shownRows();
            // Only rows the user can see can be clicked.
            std::erase_if(rows, [](TestRow* row) { return row->button->visibleRegion().isEmpty(); });
            if (rows.empty()) continue;
            TestRow* row = rows[random() % rows.size()];
            // What the user ticks is what the row shows, and that is one of the rows there are now.
            const std::string expected = row->shownID;
            ASSERT_TRUE(std::any_of(items.begin(), items.end(), [&](const Item& item) { return item.id == expected; }))
                << expected << " after " << ::testing::PrintToString(log);
            f.acted.clear();
            QTest::mouseClick(row->button, Qt::LeftButton);
            ASSERT_EQ(f.acted, std::vector<std::string>{expected}) << ::testing::PrintToString(log);
            log.push_back("click " + expected);
        }
        if (random() % 2) QCoreApplication::processEvents();
    }
    // The widgets shown stand in the rows' order, and there are few of them.
    ListFixture::settle();
    std::map<std::string, std::size_t> order;
    for (std::size_t i = 0; i < items.size(); ++i) order[items[i].id] = i;
    const auto rows = f.shownRows();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(order.at(rows[i - 1]->shownID), order.at(rows[i]->shownID));
    if (build == RowList::Build::inView)
        EXPECT_LT(f.list->findChildren<TestRow*>(Qt::FindDirectChildrenOnly).size(), 40u);
    else EXPECT_EQ(rows.size(), items.size());
}

TEST_P(BothPlacements, RandomScrollsResizesChangesAndClicksActOnTheRowShown) {
    for (unsigned seed : {1u, 7u, 20261212u}) {
        SCOPED_TRACE(seed);
        scrollResizeChangeAndClick(GetParam(), seed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// With every row built, each row keeps its own widget, and one whose id leaves is deleted; the
// rows' controls follow the rows' order in the focus chain.
TEST(RowList, EveryRowKeepsAWidgetPerRowAndDeletesTheRowsThatLeave) {
    ListFixture f(RowList::Build::everyRow);
    f.setItems(numbered(30));
    QPointer<QWidget> first = f.list->row("row-0"), last = f.list->row("row-29");
    ASSERT_TRUE(first && last);
    f.setItems(numbered(30, 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the row whose id left is deleted";
    EXPECT_EQ(f.list->row("row-29"), last.data());
    EXPECT_EQ(f.made, 31);
    EXPECT_EQ(f.list->findChildren<TestRow*>(Qt::FindDirectChildrenOnly).size(), 30u);
    // Tab goes from each row's button to the next row's.
    for (std::size_t i = 0; i + 1 < f.items.size(); ++i) {
        QWidget* next = static_cast<TestRow*>(f.list->row(f.items[i].id))->button->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        EXPECT_EQ(next, static_cast<TestRow*>(f.list->row(f.items[i + 1].id))->button) << f.items[i].id;
    }
}

// With every row built, Tab follows the rows' order however they came: rows put between others, in
// front of them, or in another order.
TEST(RowList, EveryRowKeepsTheTabOrderInTheRowsOrder) {
    const auto items = [](std::vector<int> numbers) {
        std::vector<Item> out;
        for (int n : numbers) out.push_back({"row-" + std::to_string(n), 1});
        return out;
    };
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
        {{0, 2}, {0, 1, 2}},
        {{1, 2}, {0, 1, 2}},
        {{0, 1, 2, 3}, {3, 2, 1, 0}},
        {{0, 3}, {1, 0, 2, 3, 4}},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(::testing::PrintToString(after));
        ListFixture f(RowList::Build::everyRow);
        f.setItems(items(before));
        f.setItems(items(after));
        for (std::size_t i = 0; i + 1 < f.items.size(); ++i) {
            QWidget* next = static_cast<TestRow*>(f.list->row(f.items[i].id))->button->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
            EXPECT_EQ(next, static_cast<TestRow*>(f.list->row(f.items[i + 1].id))->button) << f.items[i].id;
        }
    }
}

// With every row built, a row that keeps its place and size is not moved, resized or painted
// again when a row comes at the end or one after it goes; the rows stand where they did.
TEST(RowList, EveryRowLeavesTheRowsThatStayPutAlone) {
    ListFixture f(RowList::Build::everyRow);
    f.scroll.resize(320, 2000);
    f.setItems(numbered(10));
    QTest::qWait(20);
    struct Touches : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            const auto type = event->type();
            if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Paint) ++count;
            return false;
        }
    } touches;
    std::vector<QRect> before;
    for (int i = 0; i < 8; ++i) {
        QWidget* row = f.list->row("row-" + std::to_string(i));
        row->installEventFilter(&touches);
        before.push_back(row->geometry());
    }
    std::vector<Item> items = numbered(9);  // row-9 goes
    items.push_back({"row-10", 2});         // row-10 comes
    f.setItems(items);
    QTest::qWait(20);
    EXPECT_EQ(touches.count, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.list->row("row-" + std::to_string(i))->geometry(), before[static_cast<std::size_t>(i)]);
    const QRect added = f.list->row("row-10")->geometry();
    EXPECT_EQ(added.top(), f.list->row("row-8")->geometry().bottom() + 1 + ListFixture::spacing);
}

// With every row built, hidden rows keep their widgets but take no room and no Tab stop: the rows
// shown stand as if the hidden ones were not there, Tab goes from one shown row to the next, and a
// row shown again (or given later while hidden) acts on its own id.
TEST(RowList, EveryRowHidesRowsWithoutMakingThemAnew) {
    const std::vector<std::set<std::string>> cases = {
        {}, {"row-0"}, {"row-4", "row-5", "row-6"}, {"row-11"}, {"row-0", "row-2", "row-9", "row-11"},
    };
    ListFixture f(RowList::Build::everyRow);
    f.scroll.activateWindow();
    f.scroll.resize(320, 2000);
    f.setItems(numbered(12));
    TestRow reference([] {});
    for (const auto& hidden : cases) {
        SCOPED_TRACE(::testing::PrintToString(hidden));
        f.list->setHidden({hidden.begin(), hidden.end()});
        ListFixture::settle();
        std::vector<TestRow*> shown;
        int y = 0;
        for (const auto& item : f.items) {
            auto* row = static_cast<TestRow*>(f.list->row(item.id));
            ASSERT_NE(row, nullptr) << item.id;
            EXPECT_EQ(row->isHidden(), hidden.count(item.id) > 0) << item.id;
            if (hidden.count(item.id)) continue;
            reference.show(item);
            EXPECT_EQ(row->y(), y) << item.id;
            EXPECT_EQ(row->height(), reference.heightForWidth(f.list->width())) << item.id;
            y += row->height() + ListFixture::spacing;
            shown.push_back(row);
        }
        EXPECT_EQ(f.list->height(), std::max(0, y - ListFixture::spacing));
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            QWidget* next = shown[i]->button->nextInFocusChain();
            while (next && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(f.list)))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, shown[i + 1]->button) << shown[i]->shownID;
        }
        for (TestRow* row : shown) {
            f.acted.clear();
            QTest::mouseClick(row->button, Qt::LeftButton);
            EXPECT_EQ(f.acted, std::vector<std::string>{row->shownID});
        }
    }
    EXPECT_EQ(f.made, 12) << "hiding and showing makes no rows";
    // A row given while its id is hidden comes hidden, and shows when it is no longer.
    f.list->setHidden({"row-12"});
    f.setItems(numbered(13));
    ASSERT_NE(f.list->row("row-12"), nullptr);
    EXPECT_TRUE(f.list->row("row-12")->isHidden());
    f.list->setHidden({});
    ListFixture::settle();
    auto* last = static_cast<TestRow*>(f.list->row("row-12"));
    EXPECT_EQ(last->y(), f.list->row("row-11")->geometry().bottom() + 1 + ListFixture::spacing);
    f.acted.clear();
    QTest::mouseClick(last->button, Qt::LeftButton);
    EXPECT_EQ(f.acted, std::vector<std::string>{"row-12"});
}
