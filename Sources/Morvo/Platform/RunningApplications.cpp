/*
 * Lists this user's application bundles by scanning /proc for numeric process folders the user
 * owns. It resolves each exe link and maps the executable path to its innermost ".app" bundle.
 * Identifiers come from each bundle's Info.plist and are cached per bundle path; entries for
 * bundles that stop running are dropped on the next list request. A timer re-scans only the bundle
 * paths and emits applicationsChanged when that set differs from the last one seen. ownerIsRunning
 * matches an owner identifier exactly or as a dotted prefix.
 */
#include "Morvo/Platform/RunningApplications.h"

#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/PropertyList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace morvo {
namespace {

// Info.plist files of 2,000,000 bytes and more are not read, as elsewhere for bundle lookups.
constexpr std::int64_t maxInfoPlistBytes = 1999999;
constexpr auto defaultPollInterval = std::chrono::milliseconds(1500);

// An empty name is not a process folder.
bool allDigits(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

// A result that fills the buffer may be cut short, so the buffer doubles and the read is repeated.
// For example, it goes 4096, 8192 and so on, and gives up once the buffer is 1 MiB.
std::optional<std::string> readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

ProcRunningApplications::ProcRunningApplications(QObject* parent)
    : ProcRunningApplications("/proc", ::getuid(), defaultPollInterval, parent) {}

// lastSeen_ is filled before the timer starts, so the first poll signals only changes made after
// construction.
ProcRunningApplications::ProcRunningApplications(std::string procRoot, unsigned uid,
                                                 std::chrono::milliseconds pollInterval, QObject* parent)
    : RunningApplications(parent), procRoot_(std::move(procRoot)), uid_(uid), timer_(this) {
    lastSeen_ = bundlePaths();
    timer_.setInterval(pollInterval);
    connect(&timer_, &QTimer::timeout, this, &ProcRunningApplications::poll);
    timer_.start();
}

std::optional<std::string> ProcRunningApplications::bundlePath(const std::string& executablePath) {
    static constexpr std::string_view marker = "/Contents/MacOS/";
    std::string_view exe = executablePath;
    // A replaced or moved-away executable reads as "<path> (deleted)"; the process still runs
    // from its bundle's old place.
    static constexpr std::string_view deleted = " (deleted)";
    // For example, "/A/Foo.app/Contents/MacOS/foo (deleted)" is read as
    // "/A/Foo.app/Contents/MacOS/foo".
    if (exe.size() > deleted.size() && exe.substr(exe.size() - deleted.size()) == deleted)
        exe.remove_suffix(deleted.size());
    // The innermost bundle counts: helpers nested inside another bundle are their own application.
    std::size_t at = exe.rfind(marker);
    while (at != std::string_view::npos) {
        std::string_view bundle = exe.substr(0, at);
        // Something must follow the marker, so a path ending in "/Contents/MacOS/" is not an
        // executable.
        bool hasExecutable = exe.size() > at + marker.size();
        // The path must be absolute and end in ".app" in any letter case. Its last component must
        // be longer than ".app" itself, so "/.app" is rejected.
        if (hasExecutable && bundle.size() > 4 && equalsIgnoringASCIICase(bundle.substr(bundle.size() - 4), ".app") &&
            bundle.front() == '/' && path::lastComponent(bundle).size() > 4)
            return path::normalize(bundle);
        // At position 0 there is nothing earlier to search, and at - 1 would wrap around.
        if (at == 0) break;
        at = exe.rfind(marker, at - 1);
    }
    return std::nullopt;
}

std::set<std::string> ProcRunningApplications::bundlePaths() const {
    std::set<std::string> bundles;
    DIR* dir = ::opendir(procRoot_.c_str());
    if (!dir) return bundles;
    while (dirent* entry = ::readdir(dir)) {
        if (!allDigits(entry->d_name)) continue;
        const std::string processPath = procRoot_ + "/" + entry->d_name;
        struct stat info {};
        // A process that cannot be stat'ed, or that is owned by another user, is skipped.
        if (::stat(processPath.c_str(), &info) != 0 || info.st_uid != uid_) continue;
        auto exe = readLink(processPath + "/exe");
        // Processes whose exe link cannot be read are skipped.
        if (!exe) continue;
        if (auto bundle = bundlePath(*exe)) bundles.insert(*bundle);
    }
    ::closedir(dir);
    return bundles;
}

std::vector<RunningApplication> ProcRunningApplications::runningApplications() const {
    std::vector<RunningApplication> result;
    auto bundles = bundlePaths();
    // Forget identifiers of bundles that no longer run, so a relaunched (perhaps updated) bundle
    // is read again.
    for (auto it = identifiers_.begin(); it != identifiers_.end();)
        it = bundles.count(it->first) ? std::next(it) : identifiers_.erase(it);
    for (const auto& bundle : bundles) {
        auto found = identifiers_.find(bundle);
        if (found == identifiers_.end()) {
            std::optional<std::string> identifier;
            try {
                // Anything thrown as std::exception while reading is caught below.
                auto plist = readPropertyListStrings(bundle + "/Contents/Info.plist", maxInfoPlistBytes);
                identifier = plist.string("CFBundleIdentifier");
                // An empty identifier is stored as none.
                if (identifier && identifier->empty()) identifier.reset();
            } catch (const std::exception&) {
                // An unreadable Info.plist leaves the application without an identifier; its
                // bundle still counts as running.
            }
            // The result is cached even when it is none, so a bundle with a bad Info.plist is not
            // re-read while it runs.
            found = identifiers_.emplace(bundle, identifier).first;
        }
        // Results follow the set's sorted order of bundle paths, with one entry per bundle however
        // many processes share it.
        result.push_back(RunningApplication{found->second, Url::file(bundle, true)});
    }
    return result;
}

void ProcRunningApplications::poll() {
    auto now = bundlePaths();
    // Only bundle paths are compared. An identifier change under the same path emits nothing.
    if (now == lastSeen_) return;
    lastSeen_ = std::move(now);
    emit applicationsChanged();
}

// For example, the owner "com.x.app" counts as running for "com.x.app" and "com.x.app.helper", but
// not for "com.x.apps". No owner means not running.
bool ownerIsRunning(const std::set<std::string>& runningIdentifiers, const std::optional<std::string>& owner) {
    if (!owner) return false;
    for (const auto& identifier : runningIdentifiers) {
        if (identifier == *owner) return true;
        if (identifier.size() > owner->size() && identifier.compare(0, owner->size(), *owner) == 0 &&
            identifier[owner->size()] == '.')
            return true;
    }
    return false;
}

}  // namespace morvo
