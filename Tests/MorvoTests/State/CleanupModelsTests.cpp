/*
 * Checks the pure path helpers of the cleanup models without touching the file system. Outcome
 * statuses must share raw values with the Trash service's item statuses. The per-bundle Library
 * locations must come in a fixed order and be refused for unsafe identifiers. owner and contains
 * must map a path back to a bundle identifier under a given home, ignoring case. Every test builds
 * paths from one fixed home string and compares plain path strings.
 */
#include "Morvo/State/CleanupModels.h"
#include "MorvoCore/TrashRecords.h"

#include <gtest/gtest.h>

using namespace morvo;

namespace {

const std::string home = "/Users/ann";

// Reduces URLs to their path strings so a whole list, order included, can be checked with one
// EXPECT_EQ.
std::vector<std::string> paths(const std::vector<Url>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.path);
    return out;
}

}  // namespace

// An outcome carries the Trash service's status under the same name.
TEST(CleanupOutcomeStatus, RawValuesAreTheServiceStatusNames) {
    // Each pair is compared by raw value, so renaming a case in one enum without the other fails
    // here.
    const std::pair<CleanupOutcomeStatus, TrashItemStatus> cases[] = {
        {CleanupOutcomeStatus::moved, TrashItemStatus::moved},
        {CleanupOutcomeStatus::failed, TrashItemStatus::failed},
        {CleanupOutcomeStatus::skipped, TrashItemStatus::skipped},
    };
    for (const auto& [outcome, service] : cases) EXPECT_EQ(rawValue(outcome), rawValue(service));
}

TEST(CleanupAppDataPaths, UrlsListTheDataFoldersInOrder) {
    // Eight locations, all under the home's Library, in a fixed order; preferences and saved state
    // add a suffix to the identifier instead of using a folder of that exact name.
    EXPECT_EQ(paths(CleanupAppDataPaths::urls("com.example.app", home)),
              (std::vector<std::string>{
                  "/Users/ann/Library/Caches/com.example.app",
                  "/Users/ann/Library/Preferences/com.example.app.plist",
                  "/Users/ann/Library/Application Support/com.example.app",
                  "/Users/ann/Library/Containers/com.example.app",
                  "/Users/ann/Library/Logs/com.example.app",
                  "/Users/ann/Library/Saved Application State/com.example.app.savedState",
                  "/Users/ann/Library/WebKit/com.example.app",
                  "/Users/ann/Library/HTTPStorages/com.example.app",
              }));
    // This identifier in upper case still gets a ninth location, its DerivedData folder, added
    // last, which shows the match ignores case.
    auto xcode = CleanupAppDataPaths::urls("COM.APPLE.DT.XCODE", home);
    ASSERT_EQ(xcode.size(), 9u);
    EXPECT_EQ(xcode.back().path, "/Users/ann/Library/Developer/Xcode/DerivedData");
    // Empty, dot, dot-dot, slash-bearing and root identifiers give no locations at all rather than
    // a path built from them.
    for (const char* unsafe : {"", ".", "..", "com.example/evil", "/"})
        EXPECT_TRUE(CleanupAppDataPaths::urls(unsafe, home).empty()) << unsafe;
}

TEST(CleanupAppDataPaths, OwnerOfDataItems) {
    struct Case {
        const char* path;
        std::optional<std::string> owner;
    };
    // The owner is the first component below a data folder, so deeper files still map to it; a
    // preferences name needs text before a .plist suffix matched in any case; DerivedData, paths
    // outside Library and a home that only shares a prefix map to nothing.
    const Case cases[] = {
        {"/Users/ann/Library/Preferences/com.example.app.plist", "com.example.app"},
        {"/Users/ann/Library/Preferences/com.example.app.PLIST", "com.example.app"},
        {"/Users/ann/Library/Preferences/com.example.app", std::nullopt},
        {"/Users/ann/Library/Preferences/.plist", std::nullopt},
        {"/Users/ann/Library/Saved Application State/com.example.app.savedState", "com.example.app"},
        {"/Users/ann/Library/Caches/anything at all/deeper/file", "anything at all"},
        {"/Users/ann/Library/Caches", std::nullopt},
        {"/Users/ann/library/CACHES/com.example.app", "com.example.app"},
        {"/Users/ann/Library/Containers/com.example.app/Data", "com.example.app"},
        {"/Users/ann/Library/Developer/Xcode/DerivedData/Project", std::nullopt},
        {"/Users/ann/Documents/com.example.app", std::nullopt},
        {"/Users/annb/Library/Caches/com.example.app", std::nullopt},
    };
    // The path is streamed on failure so the broken case can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(CleanupAppDataPaths::owner(Url::file(c.path), home), c.owner) << c.path;
}

// A Library folder whose name changes length when lower-cased: the name below it must be cut
// from the original path where the matched folder ends, not at the lower-cased length.
TEST(CleanupAppDataPaths, OwnerCutsAtTheOriginalPrefixWhenLowercasingChangesLength) {
    const std::string oddHome = "/Users/\xC4\xB0nci";  // "İnci": İ lower-cases to two code points
    auto owner = CleanupAppDataPaths::owner(Url::file("/Users/\xC4\xB0nci/Library/Caches/com.example.app/x"), oddHome);
    EXPECT_EQ(owner, "com.example.app");
}

TEST(CleanupAppDataPaths, ContainsLocationsAndTheirContentsIgnoringCase) {
    EXPECT_TRUE(
        CleanupAppDataPaths::contains(Url::file("/Users/ann/Library/Caches/com.example.app"), "com.example.app", home));
    EXPECT_TRUE(CleanupAppDataPaths::contains(Url::file("/Users/ann/library/caches/COM.EXAMPLE.APP/blob"),
                                              "com.example.app", home));
    EXPECT_TRUE(CleanupAppDataPaths::contains(Url::file("/Users/ann/Library/Preferences/com.example.app.plist"),
                                              "com.example.app", home));
    // A longer identifier that shares the prefix does not match, so containment works by whole
    // path component and not by string prefix.
    EXPECT_FALSE(CleanupAppDataPaths::contains(Url::file("/Users/ann/Library/Caches/com.example.application"),
                                               "com.example.app", home));
    EXPECT_FALSE(CleanupAppDataPaths::contains(Url::file("/Users/ann/Library/Caches"), "com.example.app", home));
    // An empty identifier matches nothing, even inside a data folder.
    EXPECT_FALSE(CleanupAppDataPaths::contains(Url::file("/Users/ann/Library/Caches/x"), "", home));
}
