/*
 * Dispatches the first argument to one benchmark command and returns that command's exit status.
 * Names must match exactly. Each command gets argv shifted by one, so its own name is its argv[0]
 * and its options start at argv[1]. With no argument, or with a name that matches nothing, it
 * prints the usage of every command instead.
 */
#include "BenchCommands.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "scan") == 0) return morvo::bench::scanCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "search") == 0) return morvo::bench::searchCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "treemap") == 0) return morvo::bench::treemapCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "measure") == 0) return morvo::bench::measureCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "walk") == 0) return morvo::bench::walkCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "floor") == 0) return morvo::bench::floorCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "scan-vs-floor") == 0) return morvo::bench::scanVsFloorCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "prepare") == 0) return morvo::bench::prepareCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "move") == 0) return morvo::bench::moveCommand(argc - 1, argv + 1);
        if (std::strcmp(argv[1], "plist") == 0) return morvo::bench::plistCommand(argc - 1, argv + 1);
    }
    // The last two lines point to a shell script, run as root, that times the scan command on a
    // first scan of a disk with nothing of it cached.
    std::fprintf(stderr, "usage: morvo-bench scan [--max-nodes N] [--max-issues N] [--threads N] PATH\n"
                         "       morvo-bench search PATH QUERY [--repeat N]\n"
                         "       morvo-bench treemap --items N [--repeat R]\n"
                         "       morvo-bench measure [--max-items N] PATH\n"
                         "       morvo-bench walk [--threads N] PATH\n"
                         "       morvo-bench floor [--threads N] PATH\n"
                         "       morvo-bench scan-vs-floor [--rounds N] [--threads N] PATH\n"
                         "       morvo-bench prepare N\n"
                         "       morvo-bench move N\n"
                         "       morvo-bench plist [--repeat N] FILE | --write KIND BYTES FILE\n"
                         "A first scan of a disk, nothing of it cached (root):\n"
                         "       Benchmarks/cold-scan.sh run IMAGE ROUNDS \"morvo-bench scan {}\" ...\n");
    // Status 2 is the same one walkCommand returns for bad arguments.
    return 2;
}
