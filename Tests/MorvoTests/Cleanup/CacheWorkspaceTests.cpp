// The caches workspace over a real CleanupDiscoveryState whose scan the test scripts: the first
// load, cards, search, area segments, empty states, scan notes and queueing the selection.

#include "Morvo/Cleanup/CacheEntryRow.h"
#include "Morvo/Cleanup/CacheWorkspaceView.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/State/CleanupDiscoveryState.h"
#include "Morvo/State/CleanupState.h"
#include "Morvo/Widgets/RowList.h"
#include "Morvo/Widgets/RowPieces.h"
#include "MorvoCore/Platform/Text.h"
#include "Support/Fakes.h"
#include "Support/NamedPart.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Builds an entry whose url comes from Url::file(path, true) and whose title is the last component
// of the plain file URL, e.g. "Tool" for "/h/Library/Logs/Tool". fileCount defaults to 2.
CleanupDiscoveryEntry entry(const std::string& path, CleanupArea area, std::int64_t size, std::int64_t files = 2) {
    CleanupDiscoveryEntry e;
    e.url = Url::file(path, true);
    e.title = Url::file(path).lastPathComponent();
    e.area = area;
    e.logicalSize = size;
    e.fileCount = files;
    return e;
}

// The scan returns whatever `next` holds; with `gate` set it waits there first.
struct ScriptedScan {
    // Guards next and gate, which the test thread writes and the scan thread reads.
    std::mutex mutex;
    CleanupDiscoveryResult next;
    std::shared_ptr<Gate> gate;
    // Counts scan invocations, including ones later cancelled; atomic because the scan runs off
    // the test thread.
    std::atomic<int> calls{0};
};

// The page's parts, found as the window finds them: by the object names the page gives them.
struct CachePage {
    // A reference to the view, not a copy. In CacheFixture, view is declared before page, so the
    // view exists before the page that points to it.
    CacheWorkspaceView& view;

    template <class T = QWidget>
    T* part(const char* name) const {
        return namedPart<T>(view, name);
    }
    // Dereferences the found part, so the name must exist on the page.
    bool shown(const char* name) const { return !part(name)->isHidden(); }
    // The text of label `label`; empty while the region `region` that holds it is hidden.
    QString text(const char* label, const char* region) const {
        return shown(region) ? part<TextLabel>(label)->text() : QString();
    }

    // Index 0 is measured size, 1 is locations found, 2 is your selection, in the same order as
    // cardValue.
    QString cardSubtitle(int card) const {
        static const char* const cards[] = {"cache-card-measured-size", "cache-card-locations-found",
                                            "cache-card-your-selection"};
        return part(cards[card])->findChild<TextLabel*>(QStringLiteral("cache-card-subtitle"))->text();
    }
    QLineEdit* searchField() const { return part<QLineEdit>("cache-search"); }
    KitButton* clearSearchButton() const { return part<KitButton>("cache-clear-search"); }
    QWidget* areaPicker() const { return part("cache-category"); }
    KitButton* scanButton() const { return part<KitButton>("cache-scan"); }
    KitButton* cancelScanButton() const { return part<KitButton>("cache-cancel-scan"); }
    KitButton* clearSelectionButton() const { return part<KitButton>("cache-clear-selection"); }
    KitButton* addButton() const { return part<KitButton>("cache-add-to-queue"); }
    QString progressText() const { return text("cache-progress-text", "cache-progress"); }
    // The error or status note; empty when none shows.
    QString noteText() const {
        return shown("cache-note") ? part("cache-note")->findChild<SymbolLabel*>()->text() : QString();
    }
    // Errors are told apart from status notes only by the symbol's color matching Theme::warning.
    bool noteIsError() const {
        return shown("cache-note") && part("cache-note")->findChild<SymbolLabel*>()->color() == Theme::warning;
    }
    QAbstractButton* scanNotesToggle() const { return part<QAbstractButton>("cache-scan-notes-toggle"); }
    bool scanNotesShown() const { return shown("cache-scan-notes"); }
    bool scanNotesExpanded() const { return shown("cache-scan-notes-list"); }
    // Only non-hidden labels count, so labels hidden in the list are left out.
    std::vector<QString> scanNoteTexts() const {
        std::vector<QString> texts;
        for (TextLabel* label : part("cache-scan-notes-list")->findChildren<TextLabel*>())
            if (!label->isHidden()) texts.push_back(label->text());
        return texts;
    }
    QString listCountText() const { return text("cache-list-count", "cache-list-header"); }
    bool isShowingEmptyState() const { return shown("cache-empty"); }
    QString emptyTitle() const { return part<TextLabel>("cache-empty-title")->text(); }
    // RowList stores generic rows; the cast assumes every row on this page is a CacheEntryRow.
    CacheEntryRow* row(const std::string& id) const {
        return static_cast<CacheEntryRow*>(view.findChild<RowList*>()->row(id));
    }
    std::vector<std::string> rowIDs() const { return view.findChild<RowList*>()->ids(); }
};

// A part of an entry's card by its object name; null while it is hidden.
template <class T = QWidget>
T* shownPart(const CacheEntryRow* row, const char* name) {
    // namedPart may come back null, so both null and hidden give nullptr here.
    auto* found = namedPart<T>(*row, name);
    return found && !found->isHidden() ? found : nullptr;
}
QString shownText(const CacheEntryRow* row, const char* name) {
    auto* label = shownPart<TextLabel>(row, name);
    return label ? label->text() : QString();
}

// Members are built in declaration order: script, running, desktop, service, cleanup, state, view,
// page. Both states exist before the view, and the view exists before the page.
struct CacheFixture {
    std::shared_ptr<ScriptedScan> script = std::make_shared<ScriptedScan>();
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<GatedTrashService> service = std::make_shared<GatedTrashService>(
        TrashPolicy({}, 100000, 900, Url::file("/h", true)), std::make_shared<FolderMover>("/nonexistent-trash"));
    CleanupState cleanup{service,
                         CleanupStateServices{running, "/h", desktop,
                                              std::make_shared<FakeAppLocation>(Url::file("/opt/Morvo.app", true))}};
    CleanupDiscoveryState state{CleanupDiscoveryStateServices{
        running, "/h", [script = script](const Url&, std::int64_t, std::int64_t, std::stop_token stop) {
            ++script->calls;
            std::shared_ptr<Gate> gate;
            {
                std::lock_guard lock(script->mutex);
                gate = script->gate;
            }
            if (gate && !gate->wait(stop)) throw CancellationError();
            std::lock_guard lock(script->mutex);
            return script->next;
        }}};
    CacheWorkspaceView view{state, cleanup};
    CachePage page{view};

    CacheFixture() { view.resize(1000, 900); }

    // Replaces what the next scan returns. Because the result is read after the gate, this also
    // works for a scan already waiting at the gate.
    void answer(CleanupDiscoveryResult result) {
        std::lock_guard lock(script->mutex);
        script->next = std::move(result);
    }
    // Starts a scan and waits up to 5000 ms for it to finish, then settles again so the view
    // rebuilds from the result.
    void loadAndWait(CleanupDiscoveryResult result) {
        answer(std::move(result));
        state.load();
        settleViews();
        QTRY_VERIFY_WITH_TIMEOUT(!state.isLoading(), 5000);
        settleViews();
    }
    // Sizes 3000000 + 2000 + 1000 give a measured total of 3003000. Only the logs entry counts a
    // single file.
    static CleanupDiscoveryResult three() {
        CleanupDiscoveryResult r;
        r.entries = {entry("/h/Library/Caches/com.big", CleanupArea::caches, 3000000),
                     entry("/h/Library/Logs/Tool", CleanupArea::logs, 2000, 1),
                     entry("/h/.cache/pip", CleanupArea::developer, 1000)};
        return r;
    }
};

}  // namespace

TEST(CacheWorkspace, FirstShowStartsOneScanAndCardsWaitForIt) {
    CacheFixture f;
    auto gate = std::make_shared<Gate>();
    f.script->gate = gate;
    // Before any scan, size and count show a dash; the selection card shows 0 items.
    EXPECT_EQ(f.view.cardValue(0), QStringLiteral("\u2014"));
    EXPECT_EQ(f.view.cardValue(1), QStringLiteral("\u2014"));
    EXPECT_EQ(f.view.cardValue(2), QStringLiteral("0 items"));
    EXPECT_EQ(f.page.cardSubtitle(2), formatByteCount(0) + QStringLiteral(" logical size"));
    EXPECT_EQ(f.page.emptyTitle(), QStringLiteral("Your cache locations, in view."));

    f.view.show();
    settleViews();
    ASSERT_TRUE(f.state.isLoading());
    EXPECT_EQ(f.page.progressText(), QStringLiteral("Checking cache locations on this Mac…"));
    EXPECT_EQ(f.page.emptyTitle(), QStringLiteral("Looking beneath the surface…"));
    EXPECT_FALSE(f.page.scanButton()->isEnabled());
    // The answer is set after the scan has started but before the gate opens; the scan reads it
    // only once the gate lets it through.
    f.answer(CacheFixture::three());
    settleViews();
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.isLoading(), 5000);
    settleViews();
    // 3000000 + 2000 + 1000 = 3003000 bytes.
    EXPECT_EQ(f.view.cardValue(0), formatByteCount(3003000));
    EXPECT_EQ(f.view.cardValue(1), QStringLiteral("3"));
    EXPECT_EQ(f.page.listCountText(), QStringLiteral("3 locations"));
    EXPECT_EQ(f.page.rowIDs(),
              (std::vector<std::string>{"/h/Library/Caches/com.big", "/h/Library/Logs/Tool", "/h/.cache/pip"}));

    // Showing it again, or another view of it, starts nothing.
    f.view.hide();
    settleViews();
    f.view.show();
    settleViews();
    CacheWorkspaceView again(f.state, f.cleanup);
    again.show();
    settleViews();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.script->calls.load(), 1);
    EXPECT_FALSE(f.state.isLoading());
}

TEST(CacheWorkspace, SearchAndAreaSegmentsFilterTheListButNotTheCards) {
    CacheFixture f;
    f.loadAndWait(CacheFixture::three());
    EXPECT_EQ(f.page.searchField()->objectName(), QStringLiteral("cache-search"));
    EXPECT_TRUE(f.page.clearSearchButton()->isHidden());
    // "TOOL" matches only "/h/Library/Logs/Tool", so matching ignores case. The locations card
    // still counts 3, because search filters only the list.
    QTest::keyClicks(f.page.searchField(), QStringLiteral("TOOL"));
    settleViews();
    EXPECT_EQ(f.state.query(), "TOOL");
    EXPECT_EQ(f.page.listCountText(), QStringLiteral("1 location"));
    EXPECT_FALSE(f.page.clearSearchButton()->isHidden());
    EXPECT_EQ(f.view.cardValue(1), QStringLiteral("3"));
    QTest::mouseClick(f.page.clearSearchButton(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(f.state.query(), "");
    EXPECT_EQ(f.page.searchField()->text(), QString());

    struct Case {
        int segment;
        std::optional<CleanupArea> area;
        std::vector<std::string> ids;
    };
    // Segment 0 is all areas, 1 caches, 2 logs, 3 developer. The order ends on segment 0, which
    // must reset the area to nullopt.
    const Case cases[] = {
        {2, CleanupArea::logs, {"/h/Library/Logs/Tool"}},
        {3, CleanupArea::developer, {"/h/.cache/pip"}},
        {1, CleanupArea::caches, {"/h/Library/Caches/com.big"}},
        {0, std::nullopt, {"/h/Library/Caches/com.big", "/h/Library/Logs/Tool", "/h/.cache/pip"}},
    };
    EXPECT_EQ(f.page.areaPicker()->objectName(), QStringLiteral("cache-category"));
    for (const auto& c : cases) {
        QTest::mouseClick(f.view.areaSegment(c.segment), Qt::LeftButton);
        settleViews();
        EXPECT_EQ(f.state.area(), c.area);
        EXPECT_EQ(f.page.rowIDs(), c.ids) << c.segment;
    }

    // A search that matches nothing shows the no-match state without a list header.
    f.state.setQuery("nothing here");
    settleViews();
    EXPECT_TRUE(f.page.isShowingEmptyState());
    EXPECT_EQ(f.page.emptyTitle(), QStringLiteral("No matches in this view."));
    EXPECT_EQ(f.page.listCountText(), QString());
}

TEST(CacheWorkspace, CardsShowBlockedPartialNotesAndLinks) {
    CacheFixture f;
    CleanupDiscoveryResult r;
    // A partial entry with 0 files shows the partial caption and the blocked note, and its
    // checkbox is disabled.
    auto partial = entry("/h/Library/Caches/partial", CleanupArea::caches, 10, 0);
    partial.isPartial = true;
    auto owned = entry("/h/Library/Caches/com.run.app", CleanupArea::caches, 20, 1);
    owned.ownerBundleIdentifier = "com.run.app";
    auto documented = entry("/h/.gradle/caches", CleanupArea::developer, 30);
    documented.note = "Gradle downloads these again.";
    documented.documentationURL = Url::parse("https://docs.example.org/gradle");
    // The list keeps the result's order: documented, owned, then partial.
    r.entries = {documented, owned, partial};
    // A running "com.run.app.helper" blocks the entry owned by "com.run.app", because its
    // identifier extends the owner's.
    f.running->set({FakeRunningApplications::app("com.run.app.helper")});
    f.loadAndWait(r);

    CacheEntryRow* p = f.page.row("/h/Library/Caches/partial");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shownText(p, "cache-entry-count"), QStringLiteral("0 files · partial measurement"));
    ASSERT_NE(shownPart<SymbolLabel>(p, "cache-entry-blocked"), nullptr);
    EXPECT_EQ(
        shownPart<SymbolLabel>(p, "cache-entry-blocked")->text(),
        QStringLiteral("This item couldn\u2019t be read completely. Scan again before reviewing it for cleanup."));
    EXPECT_FALSE(p->checkBox()->isEnabled());

    CacheEntryRow* o = f.page.row("/h/Library/Caches/com.run.app");
    EXPECT_EQ(shownText(o, "cache-entry-count"), QStringLiteral("1 file"));
    ASSERT_NE(shownPart<SymbolLabel>(o, "cache-entry-blocked"), nullptr);
    EXPECT_EQ(o->checkBox()->objectName(), QStringLiteral("cache-select-/h/Library/Caches/com.run.app"));
    EXPECT_EQ(o->checkBox()->accessibleName(), QStringLiteral("Include com.run.app, /h/Library/Caches/com.run.app"));
    EXPECT_EQ(o->objectName(), QStringLiteral("cache-entry-/h/Library/Caches/com.run.app"));

    CacheEntryRow* d = f.page.row("/h/.gradle/caches");
    EXPECT_EQ(shownText(d, "cache-entry-area"), QStringLiteral("Developer"));
    EXPECT_EQ(shownPart<SymbolLabel>(d, "cache-entry-blocked"), nullptr);
    ASSERT_NE(shownPart(d, "cache-entry-note"), nullptr);
    ASSERT_NE(shownPart<KitButton>(d, "cache-entry-documentation"), nullptr);
    EXPECT_EQ(shownPart<KitButton>(d, "cache-entry-documentation")->toolTip(),
              QStringLiteral("https://docs.example.org/gradle"));
    QTest::mouseClick(shownPart<KitButton>(d, "cache-entry-documentation"), Qt::LeftButton);
    settleViews();
    // The partial entry has no note or documentation URL, so both parts stay hidden.
    EXPECT_EQ(shownPart(p, "cache-entry-note"), nullptr);
    EXPECT_EQ(shownPart<KitButton>(p, "cache-entry-documentation"), nullptr);

    // Reveal works from the button and the menu, also while the view is busy.
    f.state.load();
    settleViews();
    EXPECT_FALSE(d->checkBox()->isEnabled());
    QTest::mouseClick(d->revealButton(), Qt::LeftButton);
    settleViews();
    std::unique_ptr<QMenu> menu(d->makeContextMenu());
    menu->actions()[0]->trigger();
    settleViews();
    ASSERT_EQ(f.desktop->revealed.size(), 2u);
    EXPECT_EQ(f.desktop->revealed[1][0].path, "/h/.gradle/caches");
    // Waits for the rescan to finish before the fixture is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.isLoading(), 5000);
    settleViews();
}

TEST(CacheWorkspace, AddQueuesOnlyPendingSelectedEntries) {
    CacheFixture f;
    f.loadAndWait(CacheFixture::three());
    EXPECT_EQ(f.page.addButton()->labelText(), QStringLiteral("Add 0 to queue"));
    EXPECT_FALSE(f.page.addButton()->isEnabled());
    EXPECT_TRUE(f.page.clearSelectionButton()->isHidden());

    QTest::mouseClick(f.page.row("/h/Library/Caches/com.big")->checkBox(), Qt::LeftButton);
    settleViews();
    QTest::mouseClick(f.page.row("/h/Library/Logs/Tool")->checkBox(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(f.page.addButton()->labelText(), QStringLiteral("Add 2 to queue"));
    EXPECT_EQ(f.view.cardValue(2), QStringLiteral("2 items"));
    // The two ticked entries' sizes add up: 3000000 + 2000 = 3002000.
    EXPECT_EQ(f.page.cardSubtitle(2), formatByteCount(3002000) + QStringLiteral(" logical size"));
    EXPECT_TRUE(f.page.row("/h/Library/Logs/Tool")->isHighlighted());
    QTest::mouseClick(f.page.addButton(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(f.cleanup.contains(Url::file("/h/Library/Logs/Tool")));
    EXPECT_EQ(f.cleanup.queue().size(), 2u);
    EXPECT_NE(shownPart(f.page.row("/h/Library/Logs/Tool"), "cache-entry-queued"), nullptr);
    EXPECT_EQ(shownPart(f.page.row("/h/.cache/pip"), "cache-entry-queued"), nullptr);
    // After adding, the note shows the state's status message in its non-warning color.
    EXPECT_EQ(f.page.noteText(), QString::fromStdString(*f.state.statusMessage()));
    EXPECT_FALSE(f.page.noteIsError());

    // A selection of already queued entries counts 0 and leaves "Clear selection" usable.
    f.state.setSelectedIDs({"/h/Library/Logs/Tool"});
    settleViews();
    EXPECT_EQ(f.page.addButton()->labelText(), QStringLiteral("Add 0 to queue"));
    EXPECT_FALSE(f.page.addButton()->isEnabled());
    EXPECT_FALSE(f.page.clearSelectionButton()->isHidden());
    EXPECT_TRUE(f.page.clearSelectionButton()->isEnabled());
    EXPECT_TRUE(f.page.row("/h/Library/Logs/Tool")->checkBox()->isEnabled()) << "being queued does not disable";
    QTest::mouseClick(f.page.clearSelectionButton(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(f.state.selectedIDs().empty());
}

TEST(CacheWorkspace, CleanupBusyDisablesSelectionButNotSearch) {
    CacheFixture f;
    f.loadAndWait(CacheFixture::three());
    f.state.setSelectedIDs({"/h/.cache/pip"});
    settleViews();
    f.cleanup.add(CleanupCandidate{Url::file("/h/x"), "x", "r", CleanupKinds::File{}, 1, {}});
    settleViews();
    // Holding the service keeps prepareReview in progress. Scan, add, clear and the checkboxes are
    // disabled, but search and the area picker stay enabled.
    f.service->hold();
    f.cleanup.prepareReview();
    settleViews();
    ASSERT_TRUE(f.cleanup.isPreparing());
    EXPECT_FALSE(f.page.scanButton()->isEnabled());
    EXPECT_FALSE(f.page.addButton()->isEnabled());
    EXPECT_FALSE(f.page.clearSelectionButton()->isEnabled());
    EXPECT_FALSE(f.page.row("/h/.cache/pip")->checkBox()->isEnabled());
    EXPECT_TRUE(f.page.searchField()->isEnabled());
    EXPECT_TRUE(f.page.areaPicker()->isEnabled());
    // Cancels the preparation; once it ends, the add button is enabled again for the
    // still-selected pip entry.
    f.cleanup.cancelOperation();
    settleViews();
    f.service->open();
    EXPECT_TRUE(f.page.addButton()->isEnabled());
}

TEST(CacheWorkspace, NoticesErrorsOverStatusAndScanNotesStayWhileRescanning) {
    CacheFixture f;
    CleanupDiscoveryResult r = CacheFixture::three();
    // Two identical warnings both count: the toggle reads "Scan notes · 2" and the list shows two
    // texts.
    r.warnings = {"Couldn’t read Library/Caches/x", "Couldn’t read Library/Caches/x"};
    r.isComplete = false;
    f.loadAndWait(r);
    ASSERT_TRUE(f.page.scanNotesShown());
    EXPECT_EQ(static_cast<KitButton*>(f.page.scanNotesToggle())->labelText(), QStringLiteral("Scan notes · 2"));
    EXPECT_FALSE(f.page.scanNotesExpanded());
    QTest::mouseClick(f.page.scanNotesToggle(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(f.page.scanNotesExpanded());
    EXPECT_EQ(f.page.scanNoteTexts().size(), 2u);
    EXPECT_FALSE(f.page.noteText().isEmpty()) << "an incomplete scan says so";

    auto gate = std::make_shared<Gate>();
    f.script->gate = gate;
    // The gate holds the rescan, so the progress text changes to the previous-results wording;
    // scan notes stay visible and the note gives way to the progress row.
    f.state.load();
    settleViews();
    EXPECT_EQ(f.page.progressText(),
              QStringLiteral("Checking cache locations… showing previous results until complete."));
    EXPECT_TRUE(f.page.scanNotesShown());
    EXPECT_EQ(f.page.noteText(), QString()) << "the progress row takes the note's place";
    EXPECT_EQ(f.page.cancelScanButton()->objectName(), QStringLiteral("cache-cancel-scan"));
    // Cancelling keeps the three earlier rows and shows the cancellation status in the note.
    QTest::mouseClick(f.page.cancelScanButton(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(f.page.noteText(), QStringLiteral("Scan cancelled. Previous results are still here."));
    EXPECT_EQ(f.page.rowIDs().size(), 3u);
    gate->open();
}
