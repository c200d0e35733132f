// The sidebar's selection rules, category rows and scan card; the inspector's rows and actions.
#include "Morvo/Shell/AboutView.h"
#include "Morvo/Shell/InspectorView.h"
#include "Morvo/Shell/SidebarView.h"
#include "Morvo/State/CleanupState.h"
#include "Support/ShellTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::shelltest;

namespace {

// Each test gets its own Fixture and a fresh AppState built from its services, so no test sees
// another's section, selection or queue; state is declared after fixture, so it is destroyed
// first.
class ShellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pins the locale to US English because the assertions compare formatted text such as "4
        // KB", "100.0%" and "2 files in this scan".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        state = std::make_unique<AppState>(fixture.services());
    }
    Fixture fixture;
    std::unique_ptr<AppState> state;
};

TEST_F(ShellViewTest, SidebarHighlightsTheCategoryOverTheWorkspaceRow) {
    int settingsOpened = 0;
    // The callback counts how often the sidebar asks for settings; only the appearance button
    // further down should call it, exactly once.
    SidebarView sidebar(*state, [&] { ++settingsOpened; });
    EXPECT_TRUE(sidebar.sectionRow(AppSection::overview)->isSelected());

    // A category row switches to Large files and sets the category, and the highlight moves to the
    // category row alone.
    sidebar.categoryRow(FileCategory::media)->click();
    settleViews();
    EXPECT_EQ(state->section(), AppSection::largeFiles);
    EXPECT_EQ(state->category(), FileCategory::media);
    EXPECT_FALSE(sidebar.sectionRow(AppSection::largeFiles)->isSelected());
    EXPECT_TRUE(sidebar.categoryRow(FileCategory::media)->isSelected());

    // Changing the section through the state keeps the category, so two rows end up highlighted
    // here.
    state->setSection(AppSection::caches);
    settleViews();
    EXPECT_TRUE(sidebar.sectionRow(AppSection::caches)->isSelected()) << "Make room rows ignore the category";
    EXPECT_TRUE(sidebar.categoryRow(FileCategory::media)->isSelected()) << "in any section";

    state->setSection(AppSection::largeFiles);
    settleViews();
    // Clicking the Large files row while already in that section clears the category and moves the
    // highlight back to the section row.
    sidebar.sectionRow(AppSection::largeFiles)->click();
    settleViews();
    EXPECT_FALSE(state->category());
    EXPECT_TRUE(sidebar.sectionRow(AppSection::largeFiles)->isSelected());
    EXPECT_FALSE(sidebar.categoryRow(FileCategory::media)->isSelected());

    buttonLabelled(&sidebar, "About Morvo")->click();
    settleViews();
    EXPECT_EQ(state->sheet(), AppSheet::about);
    // This button leaves the sheet alone and only calls the callback passed to the constructor.
    buttonLabelled(&sidebar, "Choose Light or Dark appearance (Ctrl+,)")->click();
    settleViews();
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(ShellViewTest, ScanCardAndTotalsFollowTheScan) {
    // An empty callback is enough because nothing here presses the settings button.
    SidebarView sidebar(*state, {});
    ScanCard* card = sidebar.scanCard();
    EXPECT_EQ(card->statusWord(), "YOUR MAC");
    EXPECT_EQ(card->sizeText(), "—");
    EXPECT_EQ(card->footerText(), "Not scanned") << "nothing is being indexed before a scan starts";
    EXPECT_TRUE(sidebar.categoryRow(FileCategory::developer)->totalText().isEmpty());

    // The second argument makes the snapshot partial, which the card reports as "PARTIAL SCAN";
    // category totals arrive after the publish, hence the wait.
    ASSERT_TRUE(publish(*state, fixture, makeSnapshot(fixture.home.root(), true)));
    ASSERT_TRUE(waitFor([&] { return !state->categoryTotals().empty(); }));
    EXPECT_EQ(card->statusWord(), "PARTIAL SCAN");
    EXPECT_EQ(card->footerText(), "2 files in this scan");
    EXPECT_EQ(sidebar.categoryRow(FileCategory::developer)->totalText(), "4 KB");
    // Media has no files in this snapshot, so its row shows nothing rather than a zero size.
    EXPECT_TRUE(sidebar.categoryRow(FileCategory::media)->totalText().isEmpty()) << "no size for an empty category";

    // Segments: none for empty categories, at least 1 point for a tiny share, nothing at all for all-zero.
    const auto widths = ScanCard::segmentWidths({0, 1, 999999, 0, 0, 0}, 110);
    EXPECT_EQ(widths[0], 0);
    EXPECT_EQ(widths[1], 1);
    EXPECT_NEAR(widths[2], 100, 0.01);
    // With every value zero there is no total to share out, and each width comes back as 0.
    for (double w : ScanCard::segmentWidths({0, 0, 0, 0, 0, 0}, 110)) EXPECT_EQ(w, 0);
}

TEST_F(ShellViewTest, VersionAndBuildAgreeBetweenTheAboutSheetAndTheSidebar) {
    AboutView about(*makeProcessAppLocation(), [] {});
    EXPECT_TRUE(showsText(&about, "Version 0.4.1 · Build 9"));
    SidebarView sidebar(*state, {});
    // qobject_cast gives null if the row is not a KitButton, which the assertion catches before
    // parts() is read.
    auto* row = qobject_cast<KitButton*>(buttonLabelled(&sidebar, "About Morvo"));
    ASSERT_NE(row, nullptr);
    // The About sheet shows the full version, while the sidebar row shows it cut to "0.4".
    EXPECT_EQ(row->parts().back().value, "0.4");
}

TEST_F(ShellViewTest, InspectorShowsThePromptThenTheSelectedNode) {
    InspectorView inspector(*state);
    EXPECT_TRUE(showsText(&inspector, "Follow your curiosity."));
    ASSERT_TRUE(publish(*state, fixture, makeSnapshot(fixture.home.root())));
    const std::string root = fixture.home.root();

    state->setSelectedID(root);
    settleViews();
    // The root measured against itself gives 100.0%.
    EXPECT_TRUE(showsText(&inspector, "100.0% of this scan"));
    EXPECT_TRUE(showsText(&inspector, "Files inside"));
    EXPECT_TRUE(showsText(&inspector, "Direct items"));
    QAbstractButton* explore = buttonLabelled(&inspector, "Explore folder");
    ASSERT_NE(explore, nullptr);
    EXPECT_FALSE(explore->isEnabled()) << "the root is the map root";

    state->setSelectedID(root + "/Projects");
    settleViews();
    // Looked up again after the selection changes instead of reusing the earlier pointer.
    explore = buttonLabelled(&inspector, "Explore folder");
    ASSERT_TRUE(explore && explore->isEnabled());
    EXPECT_TRUE(showsText(&inspector, "Folder · Other"));
    // Leaving the overview first shows that Explore also brings the section back to the overview,
    // besides setting the map root.
    state->setSection(AppSection::largeFiles);
    settleViews();
    explore->click();
    settleViews();
    EXPECT_EQ(state->mapRootID(), root + "/Projects");
    EXPECT_EQ(state->section(), AppSection::overview);

    state->setSelectedID(root + "/notes.txt");
    settleViews();
    // 20.0% means notes.txt is a fifth of the root's size in this snapshot.
    EXPECT_TRUE(showsText(&inspector, "20.0% of this scan"));
    EXPECT_FALSE(showsText(&inspector, "Files inside"));
    EXPECT_FALSE(showsText(&inspector, "Modified")) << "no date, no row";
    EXPECT_TRUE(showsText(&inspector, "Path: " + QString::fromStdString(root + "/notes.txt")) ||
                showsText(&inspector, QString::fromStdString(root + "/notes.txt")));
    auto* add = byIdentifier(&inspector, "add-to-cleanup");
    ASSERT_TRUE(add && add->isEnabled());
    add->click();
    settleViews();
    EXPECT_TRUE(state->cleanup().contains(Url::file(root + "/notes.txt")));
    add = byIdentifier(&inspector, "add-to-cleanup");
    // Once queued, the button stays but is disabled and renamed, so the same file cannot be added
    // twice.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->accessibleName(), "In cleanup queue");

    buttonLabelled(&inspector, "Reveal in Finder")->click();
    settleViews();
    ASSERT_EQ(fixture.desktop->revealed.size(), 1u);
    // revealed[0][0] is the first path of the first reveal request the fake desktop recorded.
    EXPECT_EQ(fixture.desktop->revealed[0][0].path, root + "/notes.txt");
    buttonLabelled(&inspector, "Copy path")->click();
    settleViews();
    EXPECT_FALSE(fixture.pasteboard->operations.empty());
    buttonLabelled(&inspector, "Show folder on map")->click();
    settleViews();
    // The map root moves to the file's parent folder, which here is the scan root.
    EXPECT_EQ(state->mapRootID(), root);

    // An ID not in the snapshot brings the prompt back, as no selection does.
    state->setSelectedID(std::string("/not/in/snapshot"));
    settleViews();
    EXPECT_TRUE(showsText(&inspector, "Follow your curiosity."));

    // Hidden with its section, it catches up when shown again.
    inspector.hide();
    settleViews();
    // The selection changes while the inspector is hidden, so its refresh can only happen once it
    // is shown.
    state->setSelectedID(root + "/Projects");
    settleViews();
    inspector.show();
    settleViews();
    EXPECT_TRUE(showsText(&inspector, "Folder · Other"));
}

TEST(InspectorShare, EmptyRootGivesZero) {
    // Default-constructed nodes measure zero, and a zero root size gives a share of 0 rather than
    // a division by zero.
    DiskNode root, node;
    EXPECT_EQ(InspectorView::percentText(node, root), "0.0");
    EXPECT_EQ(InspectorView::shareFraction(node, root), 0.0);
    root.logicalSize = 100;
    node.logicalSize = 250;
    // 250 over 100 is 2.5: the fraction is clamped to 1.0, while the text keeps "250.0".
    EXPECT_EQ(InspectorView::shareFraction(node, root), 1.0) << "bar capped";
    EXPECT_EQ(InspectorView::percentText(node, root), "250.0") << "percentage not capped";
}

}  // namespace
