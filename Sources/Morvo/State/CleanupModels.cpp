/*
 * Gives outcome statuses their text names, ties bundle identifiers to the data locations under the
 * user's Library folder, and turns a stored exception into a message or a cancellation test. urls
 * builds one path per row of the data-folder table from an identifier. owner goes the other way,
 * matching a path against the same folder bases regardless of letter case and reading the
 * identifier from the component that follows. contains compares lower-cased paths with the
 * locations urls yields.
 */
#include "Morvo/State/CleanupModels.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"

namespace morvo {

// The final return covers a value outside the listed cases.
std::string_view rawValue(CleanupOutcomeStatus status) {
    switch (status) {
    case CleanupOutcomeStatus::moved:
        return "moved";
    case CleanupOutcomeStatus::failed:
        return "failed";
    case CleanupOutcomeStatus::skipped:
        return "skipped";
    }
    return "skipped";
}

namespace CleanupAppDataPaths {
namespace {

struct DataFolder {
    std::string_view folder;
    std::string_view suffix;
};

// Each row is a Library subfolder and the suffix added to the identifier. With an empty suffix the
// location is a folder named after the identifier; otherwise it is the identifier plus the suffix,
// for example Preferences/com.x.plist. owner tries the rows in this order.
constexpr std::array<DataFolder, 8> dataFolders = {{
    {"Caches", ""},
    {"Preferences", ".plist"},
    {"Application Support", ""},
    {"Containers", ""},
    {"Logs", ""},
    {"Saved Application State", ".savedState"},
    {"WebKit", ""},
    {"HTTPStorages", ""},
}};

// The home path is normalized before "Library" is joined, so owner and urls build the same bases.
std::string libraryFolder(std::string_view home) { return path::join(path::normalize(home), "Library"); }

// Only A to Z are folded, so the comparison never changes a string's length.
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i])) return false;
    }
    return true;
}

// The length of the leading part of `path` that is `base` apart from letter case, when `path`
// continues with "/" after it. Measured on `path` itself: lower-casing may change the length of
// a name, so an offset taken from a lower-cased copy could cut the original in the wrong place.
std::optional<std::size_t> matchedPrefixLength(std::string_view path, std::string_view base) {
    std::size_t components = 0;
    for (char c : base)
        if (c == '/') ++components;
    // `base` is absolute: its component count is its number of slashes. Find the slash in `path`
    // that follows the same number of components.
    std::size_t seen = 0;
    // Example: base /Users/a/Library/Caches has 4 slashes. In /users/a/LIBRARY/caches/com.x/y the
    // fifth slash is met with seen at 4, and the prefix before it matches lower-cased, so its
    // index 23 is returned. A path equal to the base with no slash after it yields nothing.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        if (seen == components) {
            if (text::lowercase(path.substr(0, i)) == text::lowercase(base)) return i;
            return std::nullopt;
        }
        ++seen;
    }
    return std::nullopt;
}

}  // namespace

// Identifiers that are empty, "." or "..", or hold a slash, are refused, so each location stays
// directly inside its Library folder.
std::vector<Url> urls(std::string_view bundleIdentifier, std::string_view homeDirectory) {
    std::vector<Url> result;
    if (bundleIdentifier.empty() || bundleIdentifier == "." || bundleIdentifier == ".." ||
        bundleIdentifier.find('/') != std::string_view::npos)
        return result;
    const std::string library = libraryFolder(homeDirectory);
    for (const auto& row : dataFolders) {
        std::string name(bundleIdentifier);
        name += row.suffix;
        // The flag is true for the folder rows only, where the name carries no suffix.
        result.push_back(Url::file(path::join(path::join(library, row.folder), name), row.suffix.empty()));
    }
    // This identifier is matched regardless of case and gets DerivedData as a ninth location.
    if (text::lowercase(bundleIdentifier) == "com.apple.dt.xcode")
        result.push_back(Url::file(path::join(library, "Developer/Xcode/DerivedData"), true));
    return result;
}

// The first row whose base prefixes the path decides. Slashes after the base are skipped, and the
// next component is the candidate. Folder rows return it as it stands. Suffix rows need the
// suffix, in any case, and strip it; a name that is only the suffix, such as ".plist", ends the
// search with no owner.
std::optional<std::string> owner(const Url& url, std::string_view homeDirectory) {
    const std::string library = libraryFolder(homeDirectory);
    const std::string& itemPath = url.path;
    for (const auto& row : dataFolders) {
        const std::string base = path::join(library, row.folder);
        auto prefix = matchedPrefixLength(itemPath, base);
        if (!prefix) continue;
        std::string_view rest = std::string_view(itemPath).substr(*prefix + 1);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        // A path that is the base itself, or the base followed only by slashes, has no owner from
        // this row.
        if (rest.empty()) continue;
        std::string_view piece = rest.substr(0, rest.find('/'));
        if (row.suffix.empty()) return std::string(piece);
        if (!endsWithIgnoringASCIICase(piece, row.suffix)) continue;
        piece.remove_suffix(row.suffix.size());
        if (piece.empty()) return std::nullopt;
        return std::string(piece);
    }
    return std::nullopt;
}

// An identifier that urls refuses yields no locations and so never contains anything.
bool contains(const Url& url, std::string_view ownerIdentifier, std::string_view homeDirectory) {
    const std::string itemPath = text::lowercase(url.path);
    for (const auto& location : urls(ownerIdentifier, homeDirectory)) {
        const std::string base = text::lowercase(location.path);
        if (itemPath == base || path::isBelow(itemPath, base)) return true;
    }
    return false;
}

}  // namespace CleanupAppDataPaths

// A std::exception gets its own description; any other thrown value gets a generic sentence.
std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return morvo::errorDescription(e);
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

// A null pointer is not a cancellation.
bool isCancellationError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace morvo
