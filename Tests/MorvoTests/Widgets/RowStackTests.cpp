// The list that keeps its rows by id: rows are reused, made and dropped by id, in the given order.

#include "Morvo/Widgets/RowStack.h"

#include <QLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvo;

TEST(RowStack, ReusesRowsByIdAndFollowsTheOrder) {
    RowStack stack(4);
    int made = 0;
    std::vector<std::string> updated;
    auto sync = [&](std::vector<std::string> ids) {
        stack.sync(
            ids,
            [&](std::size_t i) {
                ++made;
                auto* w = new QWidget;
                w->setObjectName(QString::fromStdString(ids[i]));
                return w;
            },
            [&](QWidget*, std::size_t i) { updated.push_back(ids[i]); });
    };
    sync({"a", "b", "c"});
    QWidget* b = stack.row("b");
    // The second pass drops "a", reuses "c" and "b", makes only "d", and the repeated "b" adds no
    // second row.
    sync({"c", "b", "d", "b"});
    // Three rows come from the first pass and one more for "d".
    EXPECT_EQ(made, 4);
    EXPECT_EQ(stack.row("b"), b);
    EXPECT_EQ(stack.row("a"), nullptr);
    EXPECT_EQ(stack.ids(), (std::vector<std::string>{"c", "b", "d"}));
    // The update callback runs only for reused rows, and only once for "b" despite the duplicate
    // id.
    EXPECT_EQ(updated, (std::vector<std::string>{"c", "b"}));
    auto* layout = stack.layout();
    ASSERT_EQ(layout->count(), 3);
    // Layout positions follow the synced order, so "c" comes first and "d" comes last.
    EXPECT_EQ(layout->itemAt(0)->widget()->objectName(), QStringLiteral("c"));
    EXPECT_EQ(layout->itemAt(2)->widget()->objectName(), QStringLiteral("d"));
}
