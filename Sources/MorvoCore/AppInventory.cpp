/*
 * Inventories installed apps and the Library data named after their bundle identifiers, and lists
 * data whose identifier matches no app as possible leftovers. scan runs a Scan on a thread of its
 * own. Scan::run checks the application roots, walks them depth first for .app bundles and reads
 * each bundle's Info.plist, then lists the Library's per-kind folders, attaches matching data to
 * the apps and groups the rest. File system reads go through answered or readChildren, so a folder
 * that stops answering is warned about and left out rather than holding up the scan. Any warning
 * marks the result incomplete, and an incomplete scan shows no leftovers at all.
 */
#include "MorvoCore/AppInventory.h"

#include "MorvoCore/Platform/DirectoryReader.h"
#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/FileSystemQueries.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/PropertyList.h"
#include "MorvoCore/Platform/SafePath.h"
#include "MorvoCore/Platform/Text.h"
#include "MorvoCore/UntilStopped.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

namespace morvo {

namespace {

// The four tables share one order and are indexed by the kind's enum value through index. Kind 0,
// for example, has raw value caches, title Caches, folder Caches and the first caution.
constexpr std::array<std::string_view, 8> kindRawValues = {
    "caches", "preferences", "applicationSupport", "containers", "logs", "savedState", "webKit", "httpStorage"};
constexpr std::array<std::string_view, 8> kindTitles = {"Caches",        "Preferences", "Application Support",
                                                        "App container", "Logs",        "Saved application state",
                                                        "WebKit data",   "HTTP storage"};
constexpr std::array<std::string_view, 8> kindFolders = {"Caches",     "Preferences", "Application Support",
                                                         "Containers", "Logs",        "Saved Application State",
                                                         "WebKit",     "HTTPStorages"};
constexpr std::array<std::string_view, 8> kindCautions = {
    "Review before removing. Cached content may need to be downloaded or rebuilt.",
    "Contains settings and may include license or account preferences. Removing it can reset the app.",
    "May contain databases, projects, profiles, or other personal app data. Inspect and back up anything you "
    "need.",
    "May contain the app's documents, databases, and settings. This is persistent user data, not just a cache.",
    "May contain diagnostic history needed for troubleshooting. Review before removing.",
    "May contain open-window and document recovery state. Close the app and save your work first.",
    "May contain website storage, cookies, sessions, or offline content used by the app.",
    "May contain cookies, sessions, and network data used by the app.",
};

std::size_t index(AppRelatedKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

std::string_view rawValue(AppRelatedKind kind) { return kindRawValues[index(kind)]; }

std::string_view title(AppRelatedKind kind) { return kindTitles[index(kind)]; }
std::string_view caution(AppRelatedKind kind) { return kindCautions[index(kind)]; }
std::string_view libraryFolder(AppRelatedKind kind) { return kindFolders[index(kind)]; }

// A missing title or caution falls back to the kind's own, so callers pass std::nullopt to get the
// standard text.
AppRelatedFile::AppRelatedFile(Url url_, AppRelatedKind kind_, std::optional<std::string> title_, std::string reason_,
                               std::optional<std::string> caution_, std::string ownerBundleIdentifier_)
    : url(std::move(url_)),
      kind(kind_),
      title(title_ ? std::move(*title_) : std::string(morvo::title(kind_))),
      reason(std::move(reason_)),
      caution(caution_ ? std::move(*caution_) : std::string(morvo::caution(kind_))),
      ownerBundleIdentifier(std::move(ownerBundleIdentifier_)) {}

namespace AppInventoryScanner {

namespace {

// These are caps on the entries read in the whole application walk and in all Library folders
// together, and each matches the 50,000 in its warning. Info.plist files over 1048576 bytes are
// refused, and at most 100 warning texts are kept.
constexpr std::int64_t walkItemLimit = 50000;
constexpr std::int64_t relatedItemLimit = 50000;
constexpr std::int64_t infoPlistByteLimit = 1048576;
constexpr std::size_t warningCap = 100;

// Locations within these prefixes are never walked, and symbolic links that resolve into them are
// not reported.
constexpr std::array<std::string_view, 5> protectedPrefixes = {"/System", "/usr", "/bin", "/sbin", "/Library/Apple"};

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Labels are counted by dots, so an empty label still counts: "com.example.app" has 3.
std::size_t labelCount(std::string_view identifier) {
    return static_cast<std::size_t>(std::count(identifier.begin(), identifier.end(), '.')) + 1;
}

// Accepts 2 or more dot-separated labels, under 256 bytes in all, each starting with an ASCII
// letter or digit and holding only those and '-'. "com.example.app" passes; "com..app", "-a.b" and
// "app" fail. The loop runs up to size() inclusive so that the last label is checked too.
bool validIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() >= 256) return false;
    if (labelCount(identifier) < 2) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= identifier.size(); ++i) {
        if (i < identifier.size() && identifier[i] != '.') continue;
        std::string_view label = identifier.substr(start, i - start);
        if (label.empty() || !isAsciiAlnum(label.front())) return false;
        for (char c : label)
            if (!isAsciiAlnum(c) && c != '-') return false;
        start = i + 1;
    }
    return true;
}

// Apple's own and shared-group identifiers are never inventoried.
bool isExcludedIdentifier(std::string_view identifier) {
    // The comparison is done in ASCII lowercase, so "COM.APPLE.X" is excluded. "com.applesoft.x"
    // is not, because the prefix must end in a dot.
    const std::string lower = text::asciiLowercase(identifier);
    return lower == "com.apple" || lower.starts_with("com.apple.") || lower.starts_with("group.");
}

// True when p lies within any of the prefixes, as path::isWithin judges it.
bool protectedPath(std::string_view p) {
    for (std::string_view prefix : protectedPrefixes)
        if (path::isWithin(p, prefix)) return true;
    return false;
}

// The bundle's name without its last extension and dot: "Foo.app" gives "Foo". It is used when the
// plist names no app.
std::string bundleStem(const Url& bundle) {
    std::string name = bundle.lastPathComponent();
    std::string_view extension = path::extension(name);
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    return name;
}

// Holds the state of one scan and serves a single run call, because pending_, visited_, apps_ and
// the warnings only accumulate.
class Scan {
public:
    Scan(std::stop_token stop, const Environment& environment) : stop_(std::move(stop)), environment_(environment) {}

    // The steps must keep this order. walk fills apps_ before attach and findLeftovers match
    // against them, and findLeftovers reads isComplete_ only after every earlier step has had the
    // chance to clear it.
    AppInventoryResult run(const std::vector<Url>& applicationRoots, const Url& userLibrary) {
        checkRoots(applicationRoots);
        walk();
        std::map<std::string, std::vector<AppRelatedFile>> related = collectRelatedData(userLibrary);
        attach(related);
        std::vector<LeftoverGroup> leftovers = findLeftovers(related);
        checkCancellation();
        return AppInventoryResult{std::move(apps_), std::move(leftovers), std::move(warnings_), isComplete_};
    }

private:
    void checkCancellation() const {
        if (stop_.stop_requested()) throw CancellationError();
    }

    // Any warning, even one past the cap on kept texts, marks the scan incomplete, and that later
    // hides every leftover.
    void warn(std::string text) {
        isComplete_ = false;
        if (warnings_.size() < warningCap) warnings_.push_back(std::move(text));
    }

    // Runs one read of `p` on a spare thread and waits for it until the stop, or until it has not
    // answered for a while: a folder on a disk that stopped answering is then left out as
    // unreadable, and the rest is read. `read` owns what it touches: it may outlive the scan.
    template <class Read>
    auto answered(const std::string& p, Read read) const {
        return callWithin(stop_, environment_.givesUpAfter, p, std::move(read));
    }

    // lstat without following links; throws PosixError.
    FileMetadata metadata(const std::string& p) const {
        // The lambda copies the lstat hook and the path, not the scan, because it may go on
        // running after the scan gives up on it. A nonzero code from either kind of stat becomes a
        // PosixError.
        return answered(p, [lstat = environment_.lstat, p] {
            FileMetadata out;
            // Every location here has passed symbolicLinkAncestor: its folders are read as found then.
            const int code = lstat ? lstat(p, out) : DirectoryReader::linkFree().statPath(p, out);
            if (code) throw PosixError(code, p);
            return out;
        });
    }

    // The first component of `p`, from "/" down, that is a symbolic link. The folders on the way
    // are opened one from the other, so a folder swapped for a link meanwhile is still met; the
    // last component may be something other than a folder, which the walk reports later.
    std::optional<std::string> symbolicLinkAncestor(std::string_view p) const {
        checkCancellation();
        const std::string whole(p);
        const LinkFreeWalk walk = answered(whole, [whole] { return walkWithoutLinks(whole); });
        // A complete walk met no link, and ELOOP names the link where the walk stopped. ENOTDIR at
        // the full path itself means only the last component is not a folder, which is left to the
        // walk's own checks. Any other error is thrown.
        if (walk.complete()) return std::nullopt;
        if (walk.error == ELOOP) return walk.stoppedAt;
        if (walk.error == ENOTDIR && walk.stoppedAt == path::normalize(std::string(p))) return std::nullopt;
        throw PosixError(walk.error, walk.stoppedAt);
    }

    void checkRoots(const std::vector<Url>& roots) {
        // With no roots no app can be found, so this warning marks the scan incomplete and the
        // leftovers stay hidden.
        if (roots.empty()) {
            warn("No application folders were selected. Possible leftovers are hidden until application discovery "
                 "succeeds.");
            return;
        }
        for (const Url& root : roots) {
            checkCancellation();
            if (!root.isFileURL()) {
                warn("An application location is not a local folder: " + root.absoluteString());
                continue;
            }
            // The path is kept as given so that the warning below can name it if making it
            // absolute throws.
            std::string absolute = root.path;
            try {
                absolute = path::absolute(root.path);
                if (auto link = symbolicLinkAncestor(absolute)) {
                    warn("Symbolic-link application location was excluded: " + *link);
                    continue;
                }
            } catch (const std::exception& error) {
                // A cancellation here becomes a warning too; the next check ends the scan.
                warn("Could not verify application folder " + absolute + ": " + errorDescription(error));
                continue;
            }
            // Roots are pushed in order and popped from the back, so the last root is walked
            // first.
            pending_.push_back(absolute);
        }
    }

    // True when a symbolic link met in the walk could lead to an app and must therefore be warned
    // about: a link that does not resolve or answer, one to a .app path, or one to anything other
    // than a regular file. Links into protected locations and links to regular files are skipped
    // silently.
    bool symbolicLinkMayHideApplication(const std::string& link) const {
        std::optional<std::string> resolved;
        try {
            resolved = answered(link, [link] { return realPath(link); });
        } catch (const NoAnswerError&) {
            return true;
        }
        if (!resolved) return true;
        const std::string target = path::normalize(*resolved);
        if (protectedPath(target)) return false;
        if (text::asciiLowercase(path::extension(target)) == "app") return true;
        try {
            return !metadata(target).isRegular();
        } catch (const std::exception&) {
            return true;
        }
    }

    // error holds this entry's lstat result; status is meaningful only when error is zero.
    struct Child {
        std::string name;
        int error = 0;  // of its lstat
        FileMetadata status;
    };

    // The entries of `folder` with their lstat records, the first `limit` of them: one read handed
    // off for the whole folder, so a folder that does not answer is left out as one.
    std::vector<Child> readChildren(const std::string& folder, std::int64_t limit) const {
        // A large folder on a slow disk takes long in all: each name listed and each lstat
        // returned shows the disk still answers.
        auto read = [folder, limit, lstat = environment_.lstat](ReadProgress& progress) {
            std::vector<Child> children;
            for (std::string& name : contentsOfDirectory(folder, [&progress] { progress.advanced(); })) {
                // Stops at limit entries, so no lstat runs past the limit.
                if (static_cast<std::int64_t>(children.size()) >= limit) break;
                Child child{std::move(name), 0, {}};
                const std::string p = path::join(folder, child.name);
                child.error = lstat ? lstat(p, child.status) : DirectoryReader::linkFree().statPath(p, child.status);
                progress.advanced();
                children.push_back(std::move(child));
            }
            return children;
        };
        return callWhileAnswering(stop_, environment_.givesUpAfter, folder, std::move(read));
    }

    // Walks depth first from pending_. Each location is stat'ed without following links; a .app
    // folder is inspected rather than entered, and the entries of other folders are checked and
    // their subfolders pushed. The item count covers the whole walk, not one root.
    void walk() {
        std::int64_t itemCount = 0;
        while (!pending_.empty()) {
            std::string current = std::move(pending_.back());
            pending_.pop_back();
            checkCancellation();
            // A location reached twice, such as a root listed twice or one lying inside another
            // root, is walked only once.
            if (!visited_.insert(current).second) continue;
            if (protectedPath(current)) {
                warn("Protected system location was excluded: " + current);
                continue;
            }
            std::vector<Child> children;
            try {
                FileMetadata status = metadata(current);
                // Catches a root that became a link after checkRoots, or a pushed folder that was
                // swapped for a link.
                if (status.isSymbolicLink()) {
                    warn("Symbolic-link application location was excluded: " + current);
                    continue;
                }
                if (!status.isDirectory()) {
                    warn("Application location is not a directory: " + current);
                    continue;
                }
                // Bundles are recognised by a case-insensitive .app extension and never entered,
                // so apps inside apps are not listed.
                if (text::asciiLowercase(path::extension(current)) == "app") {
                    inspectApp(Url::file(current, true));
                    continue;
                }
                // The limit passed is one more than what remains, so the loop below still meets
                // the overflowing entry and warns. With 49,998 items counted, 3 entries are read,
                // and the third makes 50,001.
                children = readChildren(current, walkItemLimit - itemCount + 1);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                warn("Could not read application folder " + current + ": " + errorDescription(error));
                continue;
            }
            for (const Child& entry : children) {
                checkCancellation();
                // Past the limit the whole walk stops and the pending folders are dropped; the
                // warning makes the result incomplete.
                if (++itemCount > walkItemLimit) {
                    warn("Application discovery reached its 50,000-item limit. Select a smaller application "
                         "folder; possible leftovers are hidden.");
                    pending_.clear();
                    return;
                }
                const std::string child = path::join(current, entry.name);
                if (entry.error) {
                    warn("Could not inspect " + child + ": " + PosixError(entry.error, child).description());
                    continue;
                }
                const FileMetadata& status = entry.status;
                // Plain folders are pushed for a later pass; plain files are ignored.
                if (!status.isSymbolicLink()) {
                    if (status.isDirectory()) pending_.push_back(child);
                    continue;
                }
                if (symbolicLinkMayHideApplication(child))
                    warn("Symbolic link was excluded from application discovery: " + child);
            }
        }
    }

    // Records an app only when Contents is a folder, Info.plist is a regular file within the size
    // limit, and its CFBundleIdentifier is valid. Because the checks use lstat, a link at either
    // place fails them.
    void inspectApp(const Url& bundle) {
        const std::string contents = path::join(bundle.path, "Contents");
        const std::string infoPlist = path::join(contents, "Info.plist");
        const std::string& b = bundle.path;
        PropertyListStrings plist;
        try {
            FileMetadata contentsStatus = metadata(contents);
            if (!contentsStatus.isDirectory() || !metadata(infoPlist).isRegular()) {
                warn("Could not verify the app identity at " + b + ": metadata is missing or uses a symbolic link.");
                return;
            }
            if (metadata(infoPlist).size > infoPlistByteLimit) {
                warn("Could not verify the app identity at " + b + ": Info.plist is unexpectedly large.");
                return;
            }
            // The bounded reader refuses a file that became a link, a non-file or too large meanwhile.
            plist = answered(infoPlist, [infoPlist, stop = stop_] {
                return readPropertyListStringsWithoutLinks(infoPlist, infoPlistByteLimit, stop);
            });
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            warn("Could not read the app identity at " + b + ": " + errorDescription(error));
            return;
        }
        std::optional<std::string> identifier = plist.string("CFBundleIdentifier");
        if (!identifier || !validIdentifier(*identifier)) {
            warn("Could not verify the app identity at " + b + ": the bundle identifier is missing or invalid.");
            return;
        }
        // Excluded identifiers are dropped without a warning, so they never make the scan
        // incomplete.
        if (isExcludedIdentifier(*identifier)) return;
        std::string name;
        // CFBundleDisplayName wins when it trims to something. A blank one falls through to
        // CFBundleName, and then to the bundle's file name.
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            if (auto value = plist.string(key)) {
                name = text::trim(*value);
                if (!name.empty()) break;
            }
        }
        if (name.empty()) name = bundleStem(bundle);
        // relatedFiles starts empty; attach fills it once the Library has been read.
        apps_.push_back(InstalledApp{std::move(name), std::move(*identifier), bundle, {}});
    }

    // Library items whose names are bundle identifiers, by identifier (plain byte order of keys).
    std::map<std::string, std::vector<AppRelatedFile>> collectRelatedData(const Url& userLibrary) {
        std::map<std::string, std::vector<AppRelatedFile>> related;
        if (!userLibrary.isFileURL()) {
            warn("The user Library must be a local folder.");
            return related;
        }
        std::string library = userLibrary.path;
        try {
            library = path::absolute(userLibrary.path);
            if (auto link = symbolicLinkAncestor(library)) {
                warn("Symbolic-link user Library location was excluded: " + *link);
                return related;
            }
            if (!metadata(library).isDirectory()) {
                warn("The user Library is not a regular directory: " + library);
                return related;
            }
        } catch (const std::exception& error) {
            warn("Could not inspect the user Library at " + library + ": " + errorDescription(error));
            return related;
        }

        // The count is shared across all kinds, so the 50,000 limit applies to the Library as a
        // whole.
        std::int64_t itemCount = 0;
        for (AppRelatedKind kind : allAppRelatedKinds) {
            checkCancellation();
            const std::string folder = path::join(library, libraryFolder(kind));
            FileMetadata folderStatus;
            try {
                // A kind's folder that does not exist is skipped without a warning; any other stat
                // failure is warned about.
                folderStatus = metadata(folder);
            } catch (const PosixError& error) {
                if (error.code() != ENOENT)
                    warn("Could not read related-data folder " + folder + ": " + error.description());
                continue;
            }
            if (!folderStatus.isDirectory()) {
                warn("Related-data location is not a regular directory and was excluded: " + folder);
                continue;
            }
            std::vector<Child> children;
            try {
                children = readChildren(folder, relatedItemLimit - itemCount + 1);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                warn("Could not read related-data folder " + folder + ": " + errorDescription(error));
                continue;
            }
            // Preferences hold files named identifier.plist, saved state holds folders named
            // identifier.savedState, and every other kind holds folders named by the bare
            // identifier.
            const bool wantsFile = kind == AppRelatedKind::preferences;
            const std::string_view suffix = kind == AppRelatedKind::preferences  ? std::string_view(".plist")
                                            : kind == AppRelatedKind::savedState ? std::string_view(".savedState")
                                                                                 : std::string_view();
            for (const Child& entry : children) {
                checkCancellation();
                // Reaching the limit also ends every remaining kind and returns what was gathered
                // so far.
                if (++itemCount > relatedItemLimit) {
                    warn("Related-data discovery reached its 50,000-item limit. Possible leftovers are hidden.");
                    return related;
                }
                std::string_view name = entry.name;
                // Hidden entries are skipped, and so are names without the kind's suffix.
                if (name.starts_with(".")) continue;
                if (!suffix.empty()) {
                    if (!name.ends_with(suffix)) continue;
                    name.remove_suffix(suffix.size());
                }
                // The name is vetted before its lstat error is looked at, so an unreadable entry
                // that could not be an identifier raises no warning. For example,
                // com.example.App.plist in Preferences gives identifier com.example.App.
                if (!validIdentifier(name) || isExcludedIdentifier(name)) continue;
                const std::string item = path::join(folder, entry.name);
                if (entry.error) {
                    warn("Could not inspect related data at " + item + ": " +
                         PosixError(entry.error, item).description());
                    continue;
                }
                const FileMetadata& status = entry.status;
                if (status.isSymbolicLink()) {
                    warn("Symbolic-link related data was excluded: " + item);
                    continue;
                }
                // Entries of the wrong type for the kind are skipped silently.
                if (wantsFile ? !status.isRegular() : !status.isDirectory()) continue;
                std::string identifier(name);
                // The key is the identifier as it appears, with its case kept. The URL is marked
                // as a folder for every kind except preferences.
                related[identifier].emplace_back(Url::file(item, !wantsFile), kind, std::nullopt,
                                                 "Exact bundle-identifier path match for " + identifier +
                                                     ". Confirm the contents before removing anything.",
                                                 std::nullopt, identifier);
            }
        }
        return related;
    }

    void attach(const std::map<std::string, std::vector<AppRelatedFile>>& related) {
        // Each app gets a copy of the files whose key equals its identifier exactly, case
        // included, so two apps sharing an identifier each get the same files.
        for (InstalledApp& app : apps_)
            if (auto it = related.find(app.bundleIdentifier); it != related.end()) app.relatedFiles = it->second;
        // Apps are sorted by localized name, and the bundle path breaks ties so that equal names
        // keep a fixed order.
        std::sort(apps_.begin(), apps_.end(), [](const InstalledApp& a, const InstalledApp& b) {
            int order = text::localizedStandardCompare(a.name, b.name);
            if (order != 0) return order < 0;
            return a.bundleURL.path < b.bundleURL.path;
        });
    }

    std::vector<LeftoverGroup> findLeftovers(const std::map<std::string, std::vector<AppRelatedFile>>& related) {
        std::vector<LeftoverGroup> groups;
        // A warning from any step of the scan, not only from discovery, ends up here and hides
        // every leftover.
        if (!isComplete_) {
            // Added past the cap on purpose: it explains why no leftovers are shown.
            warnings_.push_back(
                "Discovery was incomplete. Possible leftovers are hidden because an unreadable or unidentified app "
                "could still own these files.");
            return groups;
        }
        std::unordered_set<std::string> installed;
        // Installed identifiers are lowercased, so the matching below ignores ASCII case.
        for (const InstalledApp& app : apps_) installed.insert(text::asciiLowercase(app.bundleIdentifier));
        for (const auto& [identifier, files] : related) {
            checkCancellation();
            // Identifiers with fewer than 3 labels, such as com.example, are never offered as
            // leftovers.
            if (labelCount(identifier) < 3) continue;
            const std::string lower = text::asciiLowercase(identifier);
            if (installed.contains(lower)) continue;
            bool helper = false;
            // An identifier that extends an installed one at a dot is taken for that app's helper.
            // With com.example.app installed, com.example.app.helper is skipped, but
            // com.example.application is not.
            for (const std::string& owner : installed)
                if (lower.size() > owner.size() && lower.starts_with(owner) && lower[owner.size()] == '.') {
                    helper = true;
                    break;
                }
            if (helper) continue;
            LeftoverGroup group{identifier,
                                "Possible leftover",
                                {},
                                "Ownership is unverified. The app may have moved, may be installed outside the "
                                "scanned folders, or may be a helper for another app. Review each path; nothing is "
                                "selected automatically."};
            // Each file is listed afresh with the leftover's own reason, and std::nullopt brings
            // back the kind's default title and caution.
            for (const AppRelatedFile& file : files)
                group.files.emplace_back(file.url, file.kind, std::nullopt,
                                         "No matching app identity was found in the selected application folders. "
                                         "This does not prove that the file is unused.",
                                         std::nullopt, identifier);
            groups.push_back(std::move(group));
        }
        // The map already holds the identifiers in byte order, so collator ties keep that order.
        std::stable_sort(groups.begin(), groups.end(), [](const LeftoverGroup& a, const LeftoverGroup& b) {
            return text::localizedStandardCompare(a.bundleIdentifier, b.bundleIdentifier) < 0;
        });
        return groups;
    }

    const std::stop_token stop_;
    // Refers to the copy of the environment held by the lambda in scan, which lives for the whole
    // run.
    const Environment& environment_;
    std::vector<std::string> warnings_;
    bool isComplete_ = true;
    // pending_ is a stack of absolute folders still to walk, and visited_ holds those already
    // taken from it.
    std::vector<std::string> pending_;
    std::set<std::string> visited_;
    std::vector<InstalledApp> apps_;
};

}  // namespace

std::vector<Url> defaultRoots(const Url& home) {
    // Only a missing folder is left out; anything else stays so that the walk reports it. A
    // Linux machine usually has no /Applications at all, and reporting that on every inventory
    // would mark each one incomplete and hide the leftovers for good.
    std::vector<Url> roots;
    auto addUnlessMissing = [&roots](const std::string& folder) {
        try {
            statPath(folder);
            roots.push_back(Url::file(folder, true));
        } catch (const PosixError& error) {
            if (error.code() != ENOENT) roots.push_back(Url::file(folder, true));
        }
    };
    addUnlessMissing("/Applications");
    // The home path is made absolute before Applications is joined to it, so a relative home still
    // gives an absolute root.
    addUnlessMissing(path::join(path::absolute(home.path), "Applications"));
    return roots;
}

std::vector<Url> defaultRoots() { return defaultRoots(Url::file(currentUserHomeDirectory(), true)); }

// The home path is made absolute here too, so the Library URL is absolute even for a relative
// home.
Url defaultUserLibrary(const Url& home) { return Url::file(path::join(path::absolute(home.path), "Library"), true); }

Url defaultUserLibrary() { return defaultUserLibrary(Url::file(currentUserHomeDirectory(), true)); }

AppInventoryResult scan(const std::vector<Url>& applicationRoots, const Url& userLibrary, std::stop_token stop,
                        const Environment& environment) {
    // A stop that was already requested throws before any thread starts.
    if (stop.stop_requested()) throw CancellationError();
    // On a thread of its own, waited for until the stop: a read that never returns holds no caller.
    return callUntilStopped(stop, [applicationRoots, userLibrary, stop, environment] {
        AppInventoryResult result = Scan(stop, environment).run(applicationRoots, userLibrary);
        // A stop that arrives while the scan is finishing still discards the result and throws.
        if (stop.stop_requested()) throw CancellationError();
        return result;
    });
}

}  // namespace AppInventoryScanner

}  // namespace morvo
