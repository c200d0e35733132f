/*
 * Keeps the application inventory and the user's choices about it. The constructor fills in the
 * default roots, Library and scan function, and subscribes to running-application changes. load()
 * copies the scan inputs and runs the scan on the utility pool. apply() then takes the result on
 * the GUI thread only while its revision is still current. Setters go through assignObserved, so
 * views hear one inventory change per event-loop turn. Paths are compared after lexical
 * standardising, so running bundles and added folders match even when spelled with "." or "..".
 */
#include "Morvo/State/InventoryState.h"

#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"
#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"

#include <algorithm>

namespace morvo {
namespace {

// The path with "." and ".." components resolved lexically, as a standardised file URL has it.
std::string standardizedPath(std::string_view input) {
    // Drops empty and "." parts and pops one part per "..", never climbing above the root. For
    // example, "/a/./b/../c/" keeps a and c and returns "/a/c".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Using <= reads the final segment after the last slash, or the whole input when there is
    // none. The loop ends once start passes size().
    while (start <= input.size()) {
        std::size_t end = input.find('/', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view part = input.substr(start, end - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    // Input with no surviving parts, such as "", "/" or "/..", becomes the root.
    return out.empty() ? "/" : out;
}

AppInventoryResult emptyResult() {
    AppInventoryResult result;
    result.isComplete = false;
    return result;
}

}  // namespace

InventoryState::InventoryState(InventoryStateServices services, QObject* parent)
    : LoadState(parent, StateChange::inventory), result_(emptyResult()), services_(std::move(services)) {
    requireHomeDirectory(services_.homeDirectory);
    // The defaults are built from the home folder, so requireHomeDirectory must check it first.
    const Url home = Url::file(services_.homeDirectory, true);
    applicationRoots_ =
        services_.applicationRoots ? *services_.applicationRoots : AppInventoryScanner::defaultRoots(home);
    if (!services_.userLibrary) services_.userLibrary = AppInventoryScanner::defaultUserLibrary(home);
    if (!services_.scan)
        services_.scan = [](const std::vector<Url>& roots, const Url& library, std::stop_token stop) {
            return AppInventoryScanner::scan(roots, library, stop);
        };

    // The first application of the (empty) initial result.
    setSelectedAppID(result_.apps.empty() ? std::nullopt : std::optional<std::string>{result_.apps.front().id()});
    // Seeds the running sets before any change notification arrives.
    refreshRunningApplications();
    // Queued: the refresh runs as its own GUI-thread step after the notification, and never once
    // this state is gone.
    connect(services_.runningApplications.get(), &RunningApplications::applicationsChanged, this,
            &InventoryState::refreshRunningApplications, Qt::QueuedConnection);
}

InventoryState::~InventoryState() {
    // Stops a running scan before the members it reports to are destroyed.
    loadTask_.cancel();
    disconnect(services_.runningApplications.get(), nullptr, this, nullptr);
}

// --- observed setters -------------------------------------------------------------------------

void InventoryState::setResult(AppInventoryResult value) {
    // Marks without comparing, so every applied scan reports a change.
    result_ = std::move(value);
    changes_.mark(domain_);
}

void InventoryState::setQuery(const std::string& value) { assignObserved(changes_, query_, value, domain_); }

void InventoryState::setSelectedAppID(const std::optional<std::string>& value) {
    // Only a different id resets the related selection and re-includes the app. Choosing the same
    // app again keeps the user's picks.
    if (!assignObserved(changes_, selectedAppID_, value, domain_)) return;
    setSelectedRelatedIDs({});
    setIncludeSelectedApp(true);
}

void InventoryState::setIncludeSelectedApp(bool value) {
    assignObserved(changes_, includeSelectedApp_, value, domain_);
}

void InventoryState::setSelectedRelatedIDs(InventoryIDSet value) {
    assignObserved(changes_, selectedRelatedIDs_, std::move(value), domain_);
}

void InventoryState::setSelectedLeftoverIDs(InventoryIDSet value) {
    assignObserved(changes_, selectedLeftoverIDs_, std::move(value), domain_);
}

// --- loading ------------------------------------------------------------------------------------

void InventoryState::load() {
    // beginLoad cancels the previous scan and returns a fresh revision. apply ignores any result
    // carrying an older one.
    const Uuid revision = beginLoad();
    refreshRunningApplications();

    // The background lambda gets copies, so it never reads members the GUI thread may change
    // meanwhile, such as roots appended by addApplicationsFolder.
    auto scan = services_.scan;
    auto roots = applicationRoots_;
    auto library = *services_.userLibrary;
    // The completion reaches its own task through this shared handle, which is filled with
    // runTask's return value. apply uses it to check whether that task was cancelled.
    auto task = std::make_shared<TaskHandle>();
    *task = runTask<AppInventoryResult>(
        this, TaskPriority::utility,
        [scan, roots, library](std::stop_token stop) { return scan(roots, library, stop); },
        [this, revision, task](TaskResult<AppInventoryResult> outcome) { apply(revision, *task, std::move(outcome)); });
    loadTask_ = *task;
}

void InventoryState::apply(const Uuid& revision, const TaskHandle& task, TaskResult<AppInventoryResult> outcome) {
    if (revision_ != revision) return;
    if (outcome.value) {
        // A value from a cancelled task is dropped; the previous result stays and only loading is
        // cleared.
        if (task.isCancelled()) {
            setLoading(false);
            return;
        }
        // Keeps the previous app if it is still in the filtered list. Otherwise it picks the first
        // filtered app, or none. For example, if the query now hides "x", the first match is
        // selected instead.
        const std::optional<std::string> previous = selectedAppID_;
        setResult(std::move(*outcome.value));
        setHasLoaded(true);
        // These are cleared explicitly because setSelectedAppID resets nothing when the same app
        // stays selected.
        setSelectedRelatedIDs({});
        setSelectedLeftoverIDs({});
        setIncludeSelectedApp(true);
        const auto apps = filteredApps();
        std::optional<std::string> next;
        if (previous &&
            std::any_of(apps.begin(), apps.end(), [&](const InstalledApp& a) { return a.id() == *previous; }))
            next = previous;
        else if (!apps.empty()) next = apps.front().id();
        setSelectedAppID(next);
        setLoading(false);
        // An incomplete result is still shown, with a warning status in place of the count.
        if (result_.isComplete) {
            setStatusMessage("Checked " + text::formatInteger(static_cast<std::int64_t>(result_.apps.size())) +
                             " applications. Nothing has been added to your cleanup queue.");
        } else {
            qCWarning(logState, "The application inventory could not check every location");
            setStatusMessage(std::string("Some locations couldn\u2019t be checked. See the scan notes before reviewing "
                                         "these results."));
        }
        return;
    }
    // A failed scan keeps the previous result. showFailure shows nothing for cancellation.
    setLoading(false);
    showFailure(outcome.error);
}

void InventoryState::cancel() {
    // The new revision makes a scan that finishes later arrive to nothing.
    abandonLoad();
    setStatusMessage(hasLoaded() ? std::string("Scan cancelled. Previous results are still available.")
                                 : std::string("Scan cancelled. Scan applications when you\u2019re ready."));
}

void InventoryState::chooseApplicationsFolder() {
    FolderPanelOptions options;
    options.title = "Choose an applications folder";
    options.message = "Check this folder for applications alongside the standard app locations.";
    options.prompt = "Scan folder";
    options.directory = Url::file("/Applications", true);
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.showsHiddenFiles = false;
    // The panel may finish after this state is destroyed; the QPointer is then null and the
    // callback does nothing.
    QPointer<InventoryState> guard(this);
    services_.folderPanel->begin(options, [guard](std::optional<Url> folder) {
        if (!folder || !guard) return;
        // A step of its own on the GUI thread: the panel's completion may still run inside the panel.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, url = *folder]() {
                if (guard) guard->addApplicationsFolder(url);
            },
            Qt::QueuedConnection);
    });
}

void InventoryState::addApplicationsFolder(const Url& folder) {
    // "/Applications/./Tools/" and "/Applications/Tools" count as the same root. A duplicate adds
    // nothing but still reloads.
    const std::string wanted = standardizedPath(folder.path);
    bool known = std::any_of(applicationRoots_.begin(), applicationRoots_.end(),
                             [&](const Url& root) { return standardizedPath(root.path) == wanted; });
    if (!known) applicationRoots_.push_back(folder);
    load();
}

// --- running applications -----------------------------------------------------------------------

void InventoryState::refreshRunningApplications() {
    InventoryIDSet identifiers;
    InventoryIDSet paths;
    // An app without an identifier or URL contributes only what it has.
    for (const auto& app : services_.runningApplications->runningApplications()) {
        if (app.bundleIdentifier) identifiers.insert(*app.bundleIdentifier);
        if (app.bundleURL) paths.insert(standardizedPath(app.bundleURL->path));
    }
    assignObserved(changes_, runningBundleIdentifiers_, std::move(identifiers), domain_);
    assignObserved(changes_, runningBundlePaths_, std::move(paths), domain_);
}

bool InventoryState::isRunning(const InstalledApp& app) const {
    // Matching the path first catches a bundle whose identifier is empty or not among the running
    // identifiers.
    if (runningBundlePaths_.count(standardizedPath(app.bundleURL.path))) return true;
    // An empty identifier is passed as no owner.
    return isRunning(app.bundleIdentifier.empty() ? std::nullopt : std::optional<std::string>{app.bundleIdentifier});
}

bool InventoryState::isRunning(const std::optional<std::string>& ownerBundleIdentifier) const {
    return ownerIsRunning(runningBundleIdentifiers_, ownerBundleIdentifier);
}

bool InventoryState::hasOtherCopy(const InstalledApp& app) const {
    // An app without an identifier never has another copy. A copy is any app at a different raw
    // path with the same non-empty identifier.
    if (app.bundleIdentifier.empty()) return false;
    return std::any_of(result_.apps.begin(), result_.apps.end(), [&](const InstalledApp& other) {
        return other.bundleURL.path != app.bundleURL.path && !other.bundleIdentifier.empty() &&
               other.bundleIdentifier == app.bundleIdentifier;
    });
}

// --- selection ----------------------------------------------------------------------------------

void InventoryState::toggleRelated(const std::string& id) {
    // erase returns 0 when the id is absent, so one call flips membership. The set always changes,
    // so it is marked unconditionally.
    if (!selectedRelatedIDs_.erase(id)) selectedRelatedIDs_.insert(id);
    changes_.mark(domain_);
}

void InventoryState::toggleLeftover(const std::string& id) {
    if (!selectedLeftoverIDs_.erase(id)) selectedLeftoverIDs_.insert(id);
    changes_.mark(domain_);
}

// --- derived ------------------------------------------------------------------------------------

std::vector<InstalledApp> InventoryState::filteredApps() const {
    // A blank or whitespace-only query returns every app. Otherwise an app matches when its name,
    // identifier or path contains the trimmed text, ignoring case.
    const std::string needle = text::trim(query_);
    if (needle.empty()) return result_.apps;
    std::vector<InstalledApp> out;
    for (const auto& app : result_.apps) {
        if (text::containsCaseInsensitive(app.name, needle) ||
            (!app.bundleIdentifier.empty() && text::containsCaseInsensitive(app.bundleIdentifier, needle)) ||
            text::containsCaseInsensitive(app.bundleURL.path, needle))
            out.push_back(app);
    }
    return out;
}

std::string InventoryState::locationsDescription() const {
    const std::string& home = services_.homeDirectory;
    std::string out;
    for (const auto& root : applicationRoots_) {
        if (!out.empty()) out += ", ";
        const std::string& p = root.path;
        // Home is shown as "~" unless home is "/", where every path would be below it. With home
        // "/Users/a", "/Users/a/Applications" becomes "~/Applications" and "/Applications" stays
        // as is.
        if (home != "/" && p == home) out += "~";
        else if (home != "/" && path::isBelow(p, home)) out += "~" + p.substr(home.size());
        else out += p;
    }
    return out;
}

}  // namespace morvo
