// The Overview screen against a real AppState whose scans return snapshots built in code.

#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/ByteCountFormatter.h"
#include "Morvo/Storage/FileRow.h"
#include "Morvo/Storage/OverviewView.h"
#include "Morvo/Storage/StorageMapView.h"
#include "Support/AppStateTestSupport.h"
#include "Support/NamedPart.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace morvo::appstatetest {
namespace {

NodeFacts folderFacts() { return NodeFacts{true, false, 0, 0, 0, std::nullopt, FileCategory::other}; }
NodeFacts fileFacts(std::int64_t size, FileCategory category = FileCategory::other) {
    return NodeFacts{false, false, size, size, 1, std::nullopt, category};
}

using namespace std::chrono_literals;

// The overview's parts, found by the object names the view gives them. Widgets a refresh replaced
// are gone first.
template <class T = QWidget>
T* part(const QWidget* view, const char* name) {
    return morvo::testing::namedPart<T>(*view, name);
}
QList<KitButton*> breadcrumbs(const QWidget* view) {
    // Widgets that a refresh replaced are deleted later, and findChildren still finds them until
    // the deferred deletes run. Those events are therefore flushed before searching.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view->findChildren<KitButton*>(QStringLiteral("overview-breadcrumb"));
}
// File rows are looked up inside the largest-files panel only, so rows anywhere else in the view
// are not counted.
QList<FileRow*> fileRows(const QWidget* view) { return part(view, "overview-largest-files")->findChildren<FileRow*>(); }
StorageMapView* storageMap(const QWidget* view) { return part<StorageMapView>(view, "overview-storage-map"); }

// /r { a/ { b/ { c/ { d/ { e/ { f/ { deep.bin 4000 } } } } } }, big.mov 9000, doc.txt 500, tiny 1 }
// visited 1234 files, scanned in `duration`.
std::shared_ptr<const DiskSnapshot> sample(std::chrono::milliseconds duration = 12340ms, int extraFiles = 0) {
    // The files under /r add up to 4000 + 9000 + 500 + 1 = 13501 bytes, which is the scanned size
    // the metrics expect.
    DiskSnapshotBuilder b("/r", "r", folderFacts());
    DiskSnapshot::Index parent = 0;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) parent = b.add(parent, name, folderFacts());
    b.add(parent, "deep.bin", fileFacts(4000));
    b.add(0, "big.mov", fileFacts(9000, FileCategory::media));
    b.add(0, "doc.txt", fileFacts(500, FileCategory::documents));
    b.add(0, "tiny", fileFacts(1));
    for (int i = 0; i < extraFiles; ++i) b.add(0, "x" + std::to_string(i), fileFacts(2));
    b.accumulateTotals();
    // The scan's start is start and its end is start + duration, which is what the scan-time
    // metric reads. 1234 is passed to finish as the visited-file count.
    const Date start = Date{} + 1000s;
    return b.finish(start, start + duration, {}, 1234, 0, false);
}

std::shared_ptr<const DiskSnapshot> withFiles(int count) {
    DiskSnapshotBuilder b("/r", "r", folderFacts());
    // The files file0 to file{count-1} sit directly under /r with 100, 200, ... bytes, so the last
    // file is the largest.
    for (int i = 0; i < count; ++i) b.add(0, "file" + std::to_string(i), fileFacts(100 * (i + 1)));
    b.accumulateTotals();
    return b.finish({}, {}, {}, count, 0, false);
}

// A scan that waits until the test lets it finish, reporting what the test sends meanwhile.
struct HeldScan {
    std::promise<void> release;
    // The future is shared so the scanner can wait on it while the test keeps the promise that
    // releases it.
    std::shared_future<void> released = release.get_future().share();
    // The scanner's progress handler is stored here so the test can send progress while the scan
    // is held. The mutex guards it because the scanner sets it while the test thread polls it.
    std::function<void(const ScanProgress&)> report;
    std::mutex mutex;
};

class OverviewViewTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<FixtureTree>(); }

    // nextSnapshot is called at the end of every scan, so one state can scan again and again.
    void makeState(std::function<std::shared_ptr<const DiskSnapshot>()> next) {
        nextSnapshot = std::move(next);
        state = std::make_unique<AppState>(services.make(
            home->root(), [this](const Url&, const DiskScanner::ProgressHandler& progress, std::stop_token) {
                // held is read at the moment the scan runs. A test sets it before startScan to
                // make that scan block until release is fulfilled.
                if (held) {
                    {
                        std::lock_guard lock(held->mutex);
                        held->report = progress;
                    }
                    // The scan blocks here, after its handler is published and before any snapshot
                    // is returned.
                    held->released.wait();
                }
                return nextSnapshot();
            }));
    }

    void scan() {
        state->startScan(Url::file("/r", true), false);
        settleViews();
        ASSERT_TRUE(settle(*state));
        // The largest-files list may fill after the state settles, so this also waits for it. A
        // snapshot made of the root alone never has files, hence the second condition.
        ASSERT_TRUE(waitFor([&] { return !state->overviewFiles().empty() || state->snapshot()->nodeCount() == 1; }));
    }

    std::unique_ptr<OverviewView> makeView() {
        auto view = std::make_unique<OverviewView>(*state);
        view->resize(900, 1100);
        view->show();
        settleViews();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    static bool hasText(QWidget* root, const QString& text) {
        // Only labels visible within the view count, so text in a hidden panel does not satisfy a
        // check.
        for (auto* label : root->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(root)) return true;
        return false;
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TestServices services;
    std::unique_ptr<FixtureTree> home;
    std::unique_ptr<AppState> state;
    std::function<std::shared_ptr<const DiskSnapshot>()> nextSnapshot;
    std::shared_ptr<HeldScan> held;
};

}  // namespace

TEST_F(OverviewViewTest, FirstScanPanelFollowsTheFirstScanOnly) {
    makeState([] { return sample(); });
    auto view = makeView();
    EXPECT_TRUE(part(view.get(), "overview-first-scan")->isVisibleTo(view.get()));
    EXPECT_FALSE(part(view.get(), "overview-metrics")->isVisibleTo(view.get()));
    EXPECT_TRUE(hasText(view.get(), "Choose where to look."));
    const char* reading = "Reading the files on your Mac. Everything here comes from your storage.";
    EXPECT_FALSE(hasText(view.get(), reading)) << "nothing is read before a scan starts";
    EXPECT_TRUE(hasText(view.get(), "Your files, seen from a different perspective."));
    EXPECT_TRUE(hasText(view.get(), "Scan a folder or disk to build its storage map and find large files."));
    auto* path = view->findChild<PathText*>();
    ASSERT_NE(path, nullptr);
    // With no scan URL yet, the path text shows the root of the state's current snapshot.
    EXPECT_EQ(path->text().toStdString(), state->snapshot()->root().url.path);  // no scan URL yet
    for (auto* button : view->findChildren<KitButton*>())
        if (button->labelText() == "Choose a folder") QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(services.folderPanel->shown.size(), 1u);
    services.folderPanel->finish(std::nullopt);
    settleViews();

    // This scan blocks in the scanner until release is set, which holds the first-scan panel in
    // its scanning state for the checks below.
    held = std::make_shared<HeldScan>();
    state->startScan(Url::file("/r", true), false);
    settleViews();
    EXPECT_TRUE(hasText(view.get(), "Getting to know your storage."));
    EXPECT_TRUE(hasText(view.get(), reading));
    EXPECT_TRUE(hasText(view.get(), "0 files found"));
    EXPECT_TRUE(hasText(view.get(), formatByteCount(0) + " indexed so far"));
    EXPECT_EQ(path->text(), "/r");
    EXPECT_FALSE(hasText(view.get(), "Scan a folder or disk to build its storage map and find large files."));

    // The scan runs off the test thread, so the test waits until the scan has stored its progress
    // handler.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(held->mutex);
        return bool(held->report);
    }));
    {
        std::lock_guard lock(held->mutex);
        // 1234 files and 5,000,000 bytes show as "1,234 files found" and "5 MB indexed so far".
        // The report is sent under the mutex because the scanner thread stored the handler.
        held->report(ScanProgress{1234, 1300, 5000000, "/r/a"});
    }
    EXPECT_TRUE(waitFor([&] { return hasText(view.get(), "1,234 files found"); }));
    EXPECT_TRUE(hasText(view.get(), "5 MB indexed so far"));

    // Releasing lets the scan return its snapshot. Once the state settles, the first-scan panel
    // gives way to the metrics.
    held->release.set_value();
    ASSERT_TRUE(settle(*state));
    EXPECT_FALSE(part(view.get(), "overview-first-scan")->isVisibleTo(view.get()));
    EXPECT_TRUE(part(view.get(), "overview-metrics")->isVisibleTo(view.get()));
    EXPECT_TRUE(hasText(view.get(), "Your files, seen from a different perspective."));

    // A second scan keeps the last results on screen.
    held = std::make_shared<HeldScan>();
    state->startScan(Url::file("/r", true), false);
    settleViews();
    EXPECT_TRUE(state->isScanning());
    EXPECT_FALSE(part(view.get(), "overview-first-scan")->isVisibleTo(view.get()));
    EXPECT_TRUE(part(view.get(), "overview-metrics")->isVisibleTo(view.get()));
    // The second scan is released too, so it can finish before the test ends.
    held->release.set_value();
    ASSERT_TRUE(settle(*state));
}

TEST_F(OverviewViewTest, MetricsShowTheWholeScan) {
    struct Case {
        std::chrono::milliseconds duration;
        const char* text;
    };
    // 12,340 ms shows as 12.3s and 40 ms as 0.0s, so the time is shown with one decimal place.
    for (const Case& c : {Case{12340ms, "12.3s"}, Case{40ms, "0.0s"}}) {
        makeState([d = c.duration] { return sample(d); });
        scan();
        auto view = makeView();
        const auto metrics = part(view.get(), "overview-metrics")->findChildren<MetricView*>();
        ASSERT_EQ(metrics.size(), 3u);
        EXPECT_EQ(metrics[0]->title(), "SCANNED SIZE");
        // 13501 is the sum of all four files that sample builds.
        EXPECT_EQ(metrics[0]->value(), formatByteCount(13501));
        EXPECT_EQ(metrics[0]->subtitle(), "Logical file size");
        EXPECT_EQ(metrics[1]->title(), "FILES INDEXED");
        EXPECT_EQ(metrics[1]->value(), "1,234");
        EXPECT_EQ(metrics[2]->title(), "SCAN TIME");
        EXPECT_EQ(metrics[2]->value(), c.text);

        // The map panel's size follows the folder; the metric stays the whole scan.
        state->navigate("/r/a");
        settleViews();
        EXPECT_TRUE(hasText(view.get(), formatByteCount(4000)));
        EXPECT_EQ(metrics[0]->value(), formatByteCount(13501));
    }
}

TEST_F(OverviewViewTest, ParentButtonAndBreadcrumbsNavigate) {
    makeState([] { return sample(); });
    scan();
    auto view = makeView();
    // At the scan root the parent button is disabled and the map is rooted at /r.
    EXPECT_FALSE(part<KitButton>(view.get(), "overview-map-parent")->isEnabled());
    EXPECT_EQ(storageMap(view.get())->rootID(), "/r");

    state->navigate("/r/a");
    settleViews();
    EXPECT_TRUE(part<KitButton>(view.get(), "overview-map-parent")->isEnabled());
    EXPECT_EQ(storageMap(view.get())->rootID(), "/r/a");
    QTest::mouseClick(part<KitButton>(view.get(), "overview-map-parent"), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->mapRootID(), "/r");
    EXPECT_EQ(storageMap(view.get())->rootID(), "/r");

    state->navigate("/r/a/b/c/d/e/f");  // six levels down: seven crumbs, four shown
    settleViews();
    flushDeletes();
    auto crumbs = breadcrumbs(view.get());
    // The seven crumbs are r, a, b, c, d, e and f; only the last four are kept.
    ASSERT_EQ(crumbs.size(), 4u);
    std::vector<QString> names;
    for (auto* crumb : crumbs) names.push_back(crumb->labelText());
    EXPECT_EQ(names, (std::vector<QString>{"c", "d", "e", "f"}));
    // The current folder's crumb uses the text colour, and the earlier ones use the secondary
    // colour.
    EXPECT_EQ(crumbs.back()->parts()[0].color, Theme::text);
    EXPECT_EQ(crumbs.front()->parts()[0].color, Theme::secondary);
    int chevrons = 0;
    for (auto* symbol : view->findChildren<SymbolView*>())
        if (symbol->symbol() == "chevron.right") ++chevrons;
    EXPECT_EQ(chevrons, 3);  // none before the first crumb shown

    // The crumb of the map root keeps the map where it is and selects that folder.
    state->setSelectedID(std::nullopt);
    settleViews();
    QTest::mouseClick(crumbs.back(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->mapRootID(), "/r/a/b/c/d/e/f");
    EXPECT_EQ(state->selectedID(), "/r/a/b/c/d/e/f");
    flushDeletes();
    // The crumbs are fetched again because the click may have rebuilt them. The first crumb shown,
    // c, makes /r/a/b/c the map root.
    QTest::mouseClick(breadcrumbs(view.get()).front(), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->mapRootID(), "/r/a/b/c");
}

TEST_F(OverviewViewTest, LargestFilesRowsDividersAndSelection) {
    struct Case {
        int files;
        qsizetype rows;
        qsizetype dividers;
    };
    // One file gives one row and no divider. Five files are cut to three rows with a hairline
    // between each pair, so two dividers.
    for (const Case& c : {Case{1, 1, 0}, Case{2, 2, 1}, Case{5, 3, 2}}) {
        SCOPED_TRACE(c.files);
        makeState([n = c.files] { return withFiles(n); });
        scan();
        auto view = makeView();
        ASSERT_EQ(fileRows(view.get()).size(), c.rows);
        EXPECT_EQ(part(view.get(), "overview-largest-files")->findChildren<Hairline*>().size(), c.dividers);
        EXPECT_TRUE(fileRows(view.get())[0]->isCompact());
        // Row 0 is compact and holds the largest file, which is the last one withFiles made.
        EXPECT_EQ(fileRows(view.get())[0]->content().name, "file" + QString::number(c.files - 1));
    }

    // Clicking a row selects its file; selecting it on the map highlights the row too.
    auto view = makeView();
    FileRow* second = fileRows(view.get())[1];
    QTest::mouseClick(second, Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->selectedID(), second->nodeID());
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(fileRows(view.get())[0]->isSelected());
    // Selecting through the state moves the highlight from the clicked row to row 0, and also
    // selects that file's tile on the map.
    state->setSelectedID(fileRows(view.get())[0]->nodeID());
    settleViews();
    EXPECT_TRUE(fileRows(view.get())[0]->isSelected());
    EXPECT_FALSE(second->isSelected());
    EXPECT_TRUE(
        storageMap(view.get())->isSelected(*storageMap(view.get())->tileIndex(fileRows(view.get())[0]->nodeID())));
}

TEST_F(OverviewViewTest, EmptyScanShowsNoFilesAndTheFullLegend) {
    // The snapshot holds the root and one empty folder, so there are no files to list and the map
    // is in its empty state.
    DiskSnapshotBuilder b("/r", "r", folderFacts());
    b.add(0, "empty", folderFacts());
    auto empty = b.finish({}, {}, {}, 0, 0, false);
    makeState([empty] { return empty; });
    state->startScan(Url::file("/r", true), false);
    settleViews();
    ASSERT_TRUE(settle(*state));
    auto view = makeView();
    EXPECT_TRUE(fileRows(view.get()).empty());
    EXPECT_TRUE(hasText(view.get(), "No files to show yet."));
    EXPECT_TRUE(storageMap(view.get())->isEmptyState());
    // The legend lists all six categories even though none of them has any bytes.
    for (const char* name : {"Applications", "Developer", "Documents", "Media", "Archives", "Other"})
        EXPECT_TRUE(hasText(view.get(), name)) << name;
}

TEST_F(OverviewViewTest, ViewAllFilesAndMapCallbacksReachTheState) {
    makeState([] { return sample(); });
    scan();
    // A category is set first, so the check below can see View all files clear it.
    state->setCategory(FileCategory::media);
    settleViews();
    auto view = makeView();
    KitButton* viewAll = nullptr;
    for (auto* button : view->findChildren<KitButton*>())
        if (button->labelText() == "View all files") viewAll = button;
    ASSERT_NE(viewAll, nullptr);
    QTest::mouseClick(viewAll, Qt::LeftButton);
    settleViews();
    EXPECT_EQ(state->section(), AppSection::largeFiles);
    EXPECT_FALSE(state->category().has_value());

    // Selecting and opening a tile of the map.
    StorageMapView* map = storageMap(view.get());
    // The click goes to the centre of /r/a's tile frame, in the map's coordinates.
    const Rect& frame = map->tiles()[*map->tileIndex("/r/a")].frame;
    const QPoint centre(int(frame.x + frame.width / 2), int(frame.y + frame.height / 2));
    QTest::mouseClick(map, Qt::LeftButton, {}, centre);
    settleViews();
    EXPECT_EQ(state->selectedID(), "/r/a");
    // A second click, a double click and a release on the same tile open /r/a: the map is
    // re-rooted there while the section stays the overview.
    QTest::mouseClick(map, Qt::LeftButton, {}, centre);
    settleViews();
    QTest::mouseDClick(map, Qt::LeftButton, {}, centre);
    settleViews();
    QTest::mouseRelease(map, Qt::LeftButton, {}, centre);
    settleViews();
    EXPECT_EQ(state->mapRootID(), "/r/a");
    EXPECT_EQ(state->section(), AppSection::overview);
}

}  // namespace morvo::appstatetest
