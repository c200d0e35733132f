/*
 * Finds where the running program lives. executablePath reads the /proc/self/exe link, and
 * bundleURLForExecutable looks at the executable's three nearest parent folders to tell whether it
 * sits in X.app/Contents/MacOS. ProcessAppLocation works out the bundle once, when it is built,
 * and reports the version and build compiled in through MORVO_VERSION and MORVO_BUILD, or no value
 * when those were not defined.
 */
#include "Morvo/Platform/AppLocation.h"

#include "MorvoCore/Platform/FileSystemQueries.h"
#include "MorvoCore/Platform/Path.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace morvo {

namespace {

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminating null and returns -1 on failure. The buffer keeps one byte
    // spare, and `length` marks the end of the string. A failure or an empty result gives an empty
    // path.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

class ProcessAppLocation : public AppLocation {
public:
    ProcessAppLocation() : bundle_(bundleURLForExecutable(executablePath())) {}
    Url bundleURL() const override { return bundle_; }
#ifdef MORVO_VERSION
    std::optional<std::string> shortVersion() const override { return std::string(MORVO_VERSION); }
#else
    std::optional<std::string> shortVersion() const override { return std::nullopt; }
#endif
#ifdef MORVO_BUILD
    std::optional<std::string> buildVersion() const override { return std::string(MORVO_BUILD); }
#else
    std::optional<std::string> buildVersion() const override { return std::nullopt; }
#endif

private:
    Url bundle_;
};

}  // namespace

Url bundleURLForExecutable(const std::string& executable) {
    const std::string normalized = path::normalize(executable);
    const std::string_view macOS = path::parent(normalized);
    const std::string_view contents = path::parent(macOS);
    const std::string_view bundle = path::parent(contents);
    // For example, /opt/Tool.app/Contents/MacOS/tool gives /opt/Tool.app with true, and
    // /usr/bin/tool gives the normalised executable with false. A bundle that resolves to "/" is
    // refused.
    if (path::lastComponent(macOS) == "MacOS" && path::lastComponent(contents) == "Contents" &&
        path::extension(bundle) == "app" && bundle != "/")
        return Url::file(bundle, true);
    return Url::file(normalized, false);
}

std::string userHomeDirectory() { return currentUserHomeDirectory(); }

std::shared_ptr<AppLocation> makeProcessAppLocation() { return std::make_shared<ProcessAppLocation>(); }

}  // namespace morvo
