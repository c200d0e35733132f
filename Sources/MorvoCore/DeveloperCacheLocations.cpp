/*
 * Maps each cleanup area and cleanup policy to its fixed strings and home-relative folder, and
 * holds the table of developer-tool cache folders. The three area arrays and the policy array are
 * indexed by the enum's underlying value, so their order must follow the enum declarations.
 * location() is the only function here that builds a path, and it does so by joining strings,
 * without touching the file system. The cache table is built once, on first call to all(), and
 * shared read-only afterwards.
 */
#include "MorvoCore/DeveloperCacheLocations.h"

#include "MorvoCore/Platform/Path.h"

namespace morvo {

namespace {

// Slot 0 is caches, 1 logs, 2 developer, matching the order in which CleanupArea declares them;
// reordering either side silently swaps strings.
constexpr std::array<std::string_view, 3> areaRawValues = {"caches", "logs", "developer"};
constexpr std::array<std::string_view, 3> areaTitles = {"Caches", "Logs", "Developer"};
// The developer area's path is the same folder as the "xcode-derived-data" row's relativeHomePath,
// so the two name one location and must be edited together.
constexpr std::array<std::string_view, 3> areaRelativePaths = {"Library/Caches", "Library/Logs",
                                                               "Library/Developer/Xcode/DerivedData"};
// Slot 0 is reviewAndTrash and slot 1 vendorManaged, in DeveloperCacheCleanupPolicy's declaration
// order.
constexpr std::array<std::string_view, 2> policyRawValues = {"reviewAndTrash", "vendorManaged"};

// Turns an area into an array slot through its underlying value, e.g. CleanupArea::logs gives 1.
std::size_t index(CleanupArea area) { return static_cast<std::size_t>(area); }

// Keeps the table rows short: the C strings become std::string fields, and the documentation text
// is parsed into a Url here rather than at each use.
DeveloperCacheLocation row(const char* id, const char* title, const char* relativeHomePath, const char* note,
                           DeveloperCacheCleanupPolicy policy, const char* documentation) {
    return DeveloperCacheLocation{id, title, relativeHomePath, note, policy, Url::parse(documentation)};
}

// Row order here is the order all() returns, and each id must stay unique.
std::vector<DeveloperCacheLocation> makeTable() {
    using P = DeveloperCacheCleanupPolicy;
    // Shared by both Kubernetes rows, which point to the same documentation.
    constexpr const char* kubectlSource =
        "https://github.com/kubernetes/cli-runtime/blob/master/pkg/genericclioptions/config_flags.go";
    return {
        row("npm-package-cache", "npm package cache", ".npm/_cacache",
            "Downloaded npm package data. Stop npm tasks before cleanup; subsequent installs may need to "
            "download packages again. This location can be customized in npm.",
            P::reviewAndTrash, "https://docs.npmjs.com/cli/cache/"),
        row("gradle-caches", "Gradle caches", ".gradle/caches",
            "Build caches and downloaded dependencies. Stop Gradle builds and daemons before cleanup. Later "
            "builds may need downloads, and offline builds can be affected. Gradle also provides its own "
            "cache-retention controls.",
            P::reviewAndTrash, "https://docs.gradle.org/current/userguide/directory_layout.html"),
        row("cargo-crate-cache", "Cargo crate downloads", ".cargo/registry/cache",
            "Downloaded crate archives used by Rust builds. Stop Cargo jobs before cleanup; subsequent builds "
            "may require network access to fetch dependencies again.",
            P::reviewAndTrash, "https://doc.rust-lang.org/cargo/guide/cargo-home.html"),
        row("kubernetes-discovery-cache", "Kubernetes discovery cache", ".kube/cache/discovery",
            "kubectl's cached API discovery information. Stop Kubernetes client operations before cleanup; "
            "future discovery requires contacting the cluster. Configurations and authentication-token "
            "caches are excluded.",
            P::reviewAndTrash, kubectlSource),
        row("kubernetes-http-cache", "Kubernetes HTTP cache", ".kube/cache/http",
            "kubectl's cached HTTP responses. Stop Kubernetes client operations before cleanup; future "
            "requests may need network access. Configurations and authentication-token caches are excluded.",
            P::reviewAndTrash, kubectlSource),
        row("minikube-resource-cache", "minikube cached resources", ".minikube/cache",
            "Cached VM resources and images, including images explicitly added by the user. These can be "
            "needed for offline starts. Review them with minikube's cache commands; Morvo does not move this "
            "directory to Trash.",
            P::vendorManaged, "https://minikube.sigs.k8s.io/docs/handbook/offline/"),
        row("xcode-derived-data", "Xcode Derived Data", "Library/Developer/Xcode/DerivedData",
            "Generated build and index data, plus local build and test results. Quit Xcode and build jobs "
            "before cleanup. Keep any results or artifacts you need; later builds will rebuild generated data.",
            P::reviewAndTrash, "https://developer.apple.com/documentation/xcode-release-notes/xcode-26-release-notes"),
        row("docker-desktop-logs", "Docker Desktop logs", "Library/Containers/com.docker.docker/Data/log",
            "Docker Desktop diagnostic logs. Review or manage them through Docker Desktop; Morvo only measures "
            "this protected location. Docker disk images, containers and volumes are excluded from these "
            "cleanup suggestions.",
            P::vendorManaged, "https://docs.docker.com/engine/daemon/logs/"),
        row("uv-cache", "uv package cache", ".cache/uv",
            "uv requires its own cache-cleanup commands to coordinate with running processes. Use uv cache "
            "clean or uv cache prune after reviewing their effects; Morvo does not manually move this cache "
            "to Trash.",
            P::vendorManaged, "https://docs.astral.sh/uv/concepts/cache/"),
    };
}

}  // namespace

// Each of the three lookups reads the same slot of its own array, e.g. caches gives "caches",
// "Caches" and "Library/Caches".
std::string_view rawValue(CleanupArea area) { return areaRawValues[index(area)]; }

std::string_view title(CleanupArea area) { return areaTitles[index(area)]; }

std::string_view relativePath(CleanupArea area) { return areaRelativePaths[index(area)]; }

// The copy keeps every part of home except the path, which is made absolute before joining. For a
// home path of "/h", the logs area gives the directory URL "/h/Library/Logs".
Url location(CleanupArea area, const Url& home) {
    Url base = home;
    base.path = path::absolute(home.path);
    return base.appending(relativePath(area), true);
}

std::string_view rawValue(DeveloperCacheCleanupPolicy policy) {
    return policyRawValues[static_cast<std::size_t>(policy)];
}

namespace DeveloperCacheLocations {

// Callers receive a reference to the one static vector, which stays valid until the program exits
// and is never modified, so it needs no copying or locking.
const std::vector<DeveloperCacheLocation>& all() {
    // A function-local static is initialised exactly once, even under concurrent first use.
    static const std::vector<DeveloperCacheLocation> table = makeTable();
    return table;
}

}  // namespace DeveloperCacheLocations

}  // namespace morvo
