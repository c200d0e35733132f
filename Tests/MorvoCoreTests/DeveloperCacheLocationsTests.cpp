/*
 * Checks the cleanup-area and developer-cache tables against fixed expectations. It pins the area
 * list's order, raw values, titles and home-relative paths, and how location() joins an area's
 * path onto a home URL, resolving a relative home against the current folder. It then checks each
 * cache row's id, title, path, policy, documentation URL and note, and requires unique ids and a
 * single row that shares its path with an area.
 */
#include "MorvoCore/DeveloperCacheLocations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

using namespace morvo;

TEST(CleanupArea, RawValuesTitlesAndPaths) {
    // Only the first and last positions are pinned; the place of the middle entry is not checked
    // here.
    ASSERT_EQ(allCleanupAreas.size(), 3u);
    EXPECT_EQ(allCleanupAreas[0], CleanupArea::caches);
    EXPECT_EQ(allCleanupAreas[2], CleanupArea::developer);
    EXPECT_EQ(rawValue(CleanupArea::caches), "caches");
    EXPECT_EQ(rawValue(CleanupArea::developer), "developer");
    EXPECT_EQ(title(CleanupArea::logs), "Logs");
    EXPECT_EQ(relativePath(CleanupArea::caches), "Library/Caches");
    EXPECT_EQ(relativePath(CleanupArea::developer), "Library/Developer/Xcode/DerivedData");
}

TEST(CleanupArea, LocationIsAnAbsoluteDirectoryUnderHome) {
    // location() appends the area's relative path to the home folder and marks the result as a
    // directory file URL.
    Url url = location(CleanupArea::developer, Url::file("/Users/a", true));
    EXPECT_EQ(url.path, "/Users/a/Library/Developer/Xcode/DerivedData");
    EXPECT_TRUE(url.isDirectory);
    EXPECT_TRUE(url.isFileURL());

    // A home given as the relative path "someone" is expected to be made absolute against the
    // process's current folder.
    Url relative{"file", "", "someone", true};
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // When the current folder is "/", the prefix is empty, so the expected path starts "/someone"
    // rather than "//someone".
    std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(location(CleanupArea::logs, relative).path, base + "/someone/Library/Logs");
}

TEST(DeveloperCacheCleanupPolicy, RawValues) {
    EXPECT_EQ(rawValue(DeveloperCacheCleanupPolicy::vendorManaged), "vendorManaged");
    EXPECT_EQ(rawValue(DeveloperCacheCleanupPolicy::reviewAndTrash), "reviewAndTrash");
}

TEST(DeveloperCacheLocations, TableRowsInOrder) {
    struct Row {
        const char* id;
        const char* title;
        const char* relativeHomePath;
        bool vendorManaged;
        const char* documentationPath;
    };
    // Rows must come back in exactly this order; documentation URLs are compared by path only, and
    // the host only has to be non-empty.
    const Row expected[] = {
        {"npm-package-cache", "npm package cache", ".npm/_cacache", false, "/cli/cache/"},
        {"gradle-caches", "Gradle caches", ".gradle/caches", false, "/current/userguide/directory_layout.html"},
        {"cargo-crate-cache", "Cargo crate downloads", ".cargo/registry/cache", false, "/cargo/guide/cargo-home.html"},
        {"kubernetes-discovery-cache", "Kubernetes discovery cache", ".kube/cache/discovery", false,
         "/kubernetes/cli-runtime/blob/master/pkg/genericclioptions/config_flags.go"},
        {"kubernetes-http-cache", "Kubernetes HTTP cache", ".kube/cache/http", false,
         "/kubernetes/cli-runtime/blob/master/pkg/genericclioptions/config_flags.go"},
        {"minikube-resource-cache", "minikube cached resources", ".minikube/cache", true, "/docs/handbook/offline/"},
        {"xcode-derived-data", "Xcode Derived Data", "Library/Developer/Xcode/DerivedData", false,
         "/documentation/xcode-release-notes/xcode-26-release-notes"},
        {"docker-desktop-logs", "Docker Desktop logs", "Library/Containers/com.docker.docker/Data/log", true,
         "/engine/daemon/logs/"},
        {"uv-cache", "uv package cache", ".cache/uv", true, "/uv/concepts/cache/"},
    };
    const auto& all = DeveloperCacheLocations::all();
    ASSERT_EQ(all.size(), std::size(expected));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const DeveloperCacheLocation& row = all[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.id, expected[i].id);
        EXPECT_EQ(row.title, expected[i].title);
        EXPECT_EQ(row.relativeHomePath, expected[i].relativeHomePath);
        // The policy is compared as a bool: true means vendorManaged, and false covers any other
        // policy.
        EXPECT_EQ(row.cleanupPolicy == DeveloperCacheCleanupPolicy::vendorManaged, expected[i].vendorManaged);
        EXPECT_EQ(row.documentationURL.scheme, "https");
        EXPECT_FALSE(row.documentationURL.host.empty());
        EXPECT_EQ(row.documentationURL.path, expected[i].documentationPath);
        EXPECT_FALSE(row.note.empty());
        // A note containing the curly apostrophe U+2019 fails, with the reason in the message.
        EXPECT_EQ(row.note.find("\u2019"), std::string::npos) << "notes use straight apostrophes";
        ids.insert(row.id);
    }
    // The set drops duplicates, so equal sizes prove that every id is unique.
    EXPECT_EQ(ids.size(), all.size());
    // The two rows at positions 3 and 4 point at one documentation page.
    EXPECT_EQ(all[3].documentationURL, all[4].documentationURL);
    EXPECT_NE(all[3].note.find("kubectl's"), std::string::npos);
    // The last row's note is pinned word for word.
    EXPECT_EQ(all[8].note,
              "uv requires its own cache-cleanup commands to coordinate with running processes. Use uv cache clean "
              "or uv cache prune after reviewing their effects; Morvo does not manually move this cache to Trash.");
    // Only the Xcode row shares its path with an area.
    for (const auto& row : all)
        EXPECT_EQ(row.relativeHomePath == relativePath(CleanupArea::developer), row.id == "xcode-derived-data");
}
