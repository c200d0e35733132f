// Drives the Trash service for the power-cut test (crash_states.py), as the application would:
//   morvo-crash-driver move FOLDER   moves every entry of FOLDER to the Trash in one run
//   morvo-crash-driver recover       what the next start does before it moves anything
// The Trash and the journal follow XDG_DATA_HOME and XDG_STATE_HOME. With MORVO_CRASH_NO_SYNC=1
// every fsync, fdatasync and syncfs of this process returns at once without writing anything: the
// mover then puts nothing on disk itself, which the test must find faulty, or it makes no real
// crash states.
#include "MorvoCore/Platform/TrashMover.h"
#include "MorvoCore/TrashService.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

bool noSync() {
    static const bool value = [] {
        const char* v = std::getenv("MORVO_CRASH_NO_SYNC");
        return v && std::strcmp(v, "1") == 0;
    }();
    return value;
}

}  // namespace

// These take the place of the C library's for this program alone.
extern "C" int fsync(int fd) { return noSync() ? 0 : static_cast<int>(::syscall(SYS_fsync, fd)); }
extern "C" int fdatasync(int fd) { return noSync() ? 0 : static_cast<int>(::syscall(SYS_fdatasync, fd)); }
extern "C" int syncfs(int fd) { return noSync() ? 0 : static_cast<int>(::syscall(SYS_syncfs, fd)); }

using namespace morvo;

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "recover" && argc == 2) {
        const auto options = FreedesktopTrashMover::optionsFromEnvironment();
        std::printf("{\"removed\":%zu}\n", FreedesktopTrashMover::recoverInterruptedMoves(options.stateHome));
        return 0;
    }
    if (command != "move" || argc != 3 || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: morvo-crash-driver move /FOLDER | recover\n");
        return 2;
    }
    const std::string folder = argv[2];
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<Url> urls;
    for (const std::string& name : names) urls.push_back(Url::file(folder + "/" + name));

    const char* home = std::getenv("HOME");
    TrashService service(TrashPolicy({Url::file(folder)}, 100000, 900, Url::file(home && home[0] == '/' ? home : "/")),
                         makeDefaultTrashMover());
    const TrashPreview preview = service.prepare(urls, {});
    std::set<std::string> confirmed;
    for (const auto& item : preview.items)
        if (item.canMove()) confirmed.insert(item.id);
    const TrashReport report = service.moveToTrash(preview, confirmed, {}, {});
    std::size_t moved = 0;
    for (const auto& result : report.results) moved += result.status == TrashItemStatus::moved ? 1 : 0;
    std::printf("{\"items\":%zu,\"moved\":%zu}\n", urls.size(), moved);
    return moved == urls.size() ? 0 : 1;
}
