// The candidates the cleanup queue is filled with, and the rules of what may be offered: first as
// functions of their inputs, then as read from real InventoryState and CleanupState objects.

#include "Morvo/State/CleanupCandidates.h"
#include "Morvo/State/CleanupState.h"
#include "Support/InventoryScreenFixture.h"

#include <gtest/gtest.h>

using namespace morvo;
using namespace morvo::testing;

namespace {

// Returns the candidates' paths in their order, so the table comparisons also check the order.
std::vector<std::string> paths(const std::vector<CleanupCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.url.path);
    return out;
}

}  // namespace

// Each case's inputs are given by position. As the case names show, they are: the app is running,
// the bundle is included, another copy exists, the ticked set, and a predicate that is true for
// paths already queued.
TEST(ApplicationCandidates, FollowTheBundleTheTicksTheOtherCopyAndTheQueue) {
    // Judging by the later expectations, related file 0 holds caches, related file 1 the
    // container, and related file 2 the saved state.
    const InstalledApp editor = sampleAppsResult().apps[0];
    const std::string cachesPath = editor.relatedFiles[0].url.path;
    const std::string containerPath = editor.relatedFiles[1].url.path;
    const std::string statePath = editor.relatedFiles[2].url.path;
    // Ticks are a set; candidates come in the order of the application's related files.
    const InventoryIDSet ticked{statePath, cachesPath};

    struct Case {
        const char* name;
        ApplicationCandidateInputs inputs;
        std::vector<std::string> expected;
    };
    // "queued paths dropped": the predicate is true for every path except statePath, so both the
    // bundle and the caches are treated as queued and only statePath is left. "unknown ticks
    // ignored": a path inside the container and an unrelated path match no related file exactly,
    // so nothing is offered.
    const std::vector<Case> cases = {
        {"bundle only", {false, true, false, {}, {}}, {editor.bundleURL.path}},
        {"bundle then ticks in file order",
         {false, true, false, ticked, {}},
         {editor.bundleURL.path, cachesPath, statePath}},
        {"ticks without the bundle", {false, false, false, ticked, {}}, {cachesPath, statePath}},
        {"nothing chosen", {false, false, false, {}, {}}, {}},
        {"running", {true, true, false, ticked, {}}, {}},
        {"other copy keeps only the bundle", {false, true, true, ticked, {}}, {editor.bundleURL.path}},
        {"other copy without the bundle", {false, false, true, ticked, {}}, {}},
        {"queued paths dropped",
         {false, true, false, ticked, [&](const Url& u) { return u.path != statePath; }},
         {statePath}},
        {"unknown ticks ignored", {false, false, false, {containerPath + "/inner", "/elsewhere"}, {}}, {}},
    };
    // Streaming the case name labels any failing expectation with the row it came from.
    for (const auto& c : cases) EXPECT_EQ(paths(applicationCandidates(editor, c.inputs)), c.expected) << c.name;
}

TEST(ApplicationCandidates, CarryTheRecordsFieldsForTheQueue) {
    const InstalledApp editor = sampleAppsResult().apps[0];
    // The bundle comes first, then the two ticked related files in related-file order, giving
    // three candidates.
    const auto list = applicationCandidates(
        editor, {false, true, false, {editor.relatedFiles[0].url.path, editor.relatedFiles[1].url.path}, {}});
    ASSERT_EQ(list.size(), 3u);
    // Candidate fields in position order: URL, title, reason, kind, an optional value left empty
    // here, and the owner's bundle identifier.
    EXPECT_EQ(list[0],
              (CleanupCandidate{editor.bundleURL, "Editor", "Application bundle explicitly selected for review.",
                                CleanupKinds::Application{}, std::nullopt, "com.example.editor"}));
    // An empty caution still leaves the space after the reason.
    EXPECT_EQ(list[1], (CleanupCandidate{editor.relatedFiles[0].url, "Caches", "Kept by com.example.editor. ",
                                         AppRelatedKind::caches, std::nullopt, "com.example.editor"}));
    // The container's reason adds the caution "May hold documents." after "Kept by <owner>. ".
    EXPECT_EQ(list[2].reason, "Kept by com.example.editor. May hold documents.");
    EXPECT_EQ(list[2].kind, CleanupKind{AppRelatedKind::containers});

    // No identifier: the bundle has no owner.
    const InstalledApp tool = sampleAppsResult().apps[3];
    // The tool has no bundle identifier, so its candidate's owner stays empty.
    EXPECT_EQ(applicationCandidates(tool, {false, true, false, {}, {}}).at(0).ownerBundleID, std::nullopt);
}

// leftoverCandidates takes the result, the ticked set, a running test on owner identifiers, and a
// queued test on URLs.
TEST(LeftoverCandidates, TickedItemsInGroupOrderThatAreNeitherRunningNorQueued) {
    const AppInventoryResult result = sampleLeftoversResult();
    const std::string alphaCaches = result.leftovers[0].files[0].url.path;
    const std::string alphaPrefs = result.leftovers[0].files[1].url.path;
    const std::string betaLogs = result.leftovers[1].files[0].url.path;
    // Output follows the leftover groups and their file order, not the order of the ticked set.
    const InventoryIDSet all{betaLogs, alphaPrefs, alphaCaches};
    AppInventoryResult incomplete = result;
    // The same leftovers, but marked incomplete; the table expects nothing to be offered from
    // them.
    incomplete.isComplete = false;

    // A generic lambda that always answers false, used as both the running test and the queued
    // test.
    auto none = [](const auto&) { return false; };
    struct Case {
        const char* name;
        const AppInventoryResult& result;
        InventoryIDSet selected;
        std::function<bool(const std::string&)> running;
        std::function<bool(const Url&)> queued;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing ticked", result, {}, none, none, {}},
        {"group after group", result, all, none, none, {alphaCaches, alphaPrefs, betaLogs}},
        {"incomplete scan", incomplete, all, none, none, {}},
        {"owner running", result, all, [](const std::string& o) { return o == "com.gone.alpha"; }, none, {betaLogs}},
        {"already queued",
         result,
         all,
         none,
         [&](const Url& u) { return u.path == alphaPrefs; },
         {alphaCaches, betaLogs}},
        {"unknown ticks", result, {"/nowhere"}, none, none, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths(leftoverCandidates(c.result, c.selected, c.running, c.queued)), c.expected) << c.name;

    // The leftover reason is "Named after <owner>. " followed by the kind's caution, which is
    // empty for caches.
    const auto list = leftoverCandidates(result, {alphaCaches, alphaPrefs}, none, none);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (CleanupCandidate{Url::file(alphaCaches, true), "Caches", "Named after com.gone.alpha. ",
                                         AppRelatedKind::caches, std::nullopt, "com.gone.alpha"}));
    EXPECT_EQ(list[1].reason, "Named after com.gone.alpha. Holds settings.");
    EXPECT_EQ(list[1].kind, CleanupKind{AppRelatedKind::preferences});
}

TEST(ApplicationCandidates, FromTheInventoryARunningAppOffersNothingAndASharedIdentifierOnlyItsBundle) {
    InventoryScreen w(sampleAppsResult());
    ASSERT_TRUE(w.load());
    const InstalledApp editor = w.state.result().apps[0];
    const InstalledApp notes = w.state.result().apps[1];
    const std::string bundle = editor.bundleURL.path;
    const std::string caches = editor.relatedFiles[0].url.path;
    const std::string saved = editor.relatedFiles[2].url.path;
    // The files are ticked out of order (saved state before caches), yet the candidates follow the
    // related-file order.
    w.state.setSelectedAppID(editor.id());
    w.state.toggleRelated(saved);
    w.state.toggleRelated(caches);
    EXPECT_EQ(paths(applicationCandidates(editor, w.state, w.cleanup)),
              (std::vector<std::string>{bundle, caches, saved}));

    // Running under its identifier, as a process below it, or from its bundle under another
    // identifier: nothing at all, bundle included.
    for (const auto& running :
         {FakeRunningApplications::app("com.example.editor"), FakeRunningApplications::app("com.example.editor.helper"),
          FakeRunningApplications::app("com.example.other", bundle)}) {
        w.running->set({running});
        w.state.refreshRunningApplications();
        // Each of the three forms blocks every candidate, the bundle included. The message shows
        // which form failed.
        EXPECT_TRUE(applicationCandidates(editor, w.state, w.cleanup).empty()) << *running.bundleIdentifier;
    }
    // An identifier that merely begins with the same letters does not count.
    w.running->set({FakeRunningApplications::app("com.example.editorial")});
    w.state.refreshRunningApplications();
    // com.example.editorial only shares a prefix with the identifier, so all three candidates come
    // back.
    EXPECT_EQ(paths(applicationCandidates(editor, w.state, w.cleanup)).size(), 3u);

    // What is queued already is not offered again; without the bundle only the ticks remain.
    w.cleanup.add(applicationCandidates(editor, w.state, w.cleanup).at(1));
    EXPECT_EQ(paths(applicationCandidates(editor, w.state, w.cleanup)), (std::vector<std::string>{bundle, saved}));
    // Without the bundle, only the unqueued tick, the saved state, is left.
    w.state.setIncludeSelectedApp(false);
    EXPECT_EQ(paths(applicationCandidates(editor, w.state, w.cleanup)), (std::vector<std::string>{saved}));

    // Two copies share Notes' identifier: its ticked data stays out, the bundle alone is offered.
    w.state.setSelectedAppID(notes.id());
    // Notes' first related file is ticked. Since another copy shares its identifier, that tick is
    // withheld.
    w.state.toggleRelated(notes.relatedFiles[0].url.path);
    ASSERT_TRUE(w.state.hasOtherCopy(notes));
    EXPECT_EQ(paths(applicationCandidates(notes, w.state, w.cleanup)),
              (std::vector<std::string>{notes.bundleURL.path}));
    w.state.setIncludeSelectedApp(false);
    EXPECT_TRUE(applicationCandidates(notes, w.state, w.cleanup).empty());
}

TEST(LeftoverCandidates, FromTheInventoryLeaveOutRunningOwnersAndQueuedPaths) {
    InventoryScreen w(sampleLeftoversResult());
    ASSERT_TRUE(w.load());
    const auto& groups = w.state.result().leftovers;
    const std::string alphaCaches = groups[0].files[0].url.path;
    const std::string alphaPrefs = groups[0].files[1].url.path;
    const std::string betaLogs = groups[1].files[0].url.path;
    // The ticks are given in an order unlike the groups, yet the result follows group order.
    for (const auto& id : {betaLogs, alphaCaches, alphaPrefs}) w.state.toggleLeftover(id);
    EXPECT_EQ(paths(leftoverCandidates(w.state, w.cleanup)),
              (std::vector<std::string>{alphaCaches, alphaPrefs, betaLogs}));

    // A process whose identifier extends com.gone.alpha with a dot counts as that owner running,
    // and blocks both alpha files.
    w.running->set({FakeRunningApplications::app("com.gone.alpha.agent")});
    w.state.refreshRunningApplications();
    EXPECT_EQ(paths(leftoverCandidates(w.state, w.cleanup)), (std::vector<std::string>{betaLogs}));

    // Queueing betaLogs, the only remaining candidate, leaves nothing to offer.
    w.cleanup.add(leftoverCandidates(w.state, w.cleanup).at(0));
    EXPECT_TRUE(leftoverCandidates(w.state, w.cleanup).empty());
}
