/*
 * Answers read-only queries with plain POSIX calls, turning failures into PosixError, nullopt or a
 * fallback value.
 */
#include "MorvoCore/Platform/FileSystemQueries.h"

#include "MorvoCore/Platform/Errors.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/SafePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvo {

std::vector<std::string> contentsOfDirectory(const std::string& folder, const std::function<void()>& eachName) {
    // The descriptor is released from its owner because a successful fdopendir hands it to the
    // DIR, which closedir later closes; when fdopendir fails it is closed here.
    int fd = openFolderWithoutLinks(folder, true).release();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        throw PosixError(code, folder);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, &::closedir);
    std::vector<std::string> names;
    for (;;) {
        // errno is cleared so that a null readdir can tell the end of the folder (errno still 0)
        // from a read error.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) throw PosixError(errno, folder);
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
        if (eachName) eachName();
    }
    return names;
}

std::optional<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result, and it is freed with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string currentUserHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return path::normalize(home);
    // sysconf may answer -1 when there is no fixed limit, and 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return path::normalize(found->pw_dir);
    // When neither HOME nor the password entry gives an absolute path, "/" is returned rather than
    // throwing.
    return "/";
}

}  // namespace morvo
