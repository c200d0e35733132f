// morvo-review-bench [N] [RUNS]: how long the review sheet takes to open on a review of N items
// (10,000 by default): from its construction until it is shown, laid out and painted, with the
// GUI thread's queue drained. Runs offscreen; the review comes from a Trash service that makes
// its preview without touching the disk, so only the sheet is measured. Prints one JSON object
// with the median, the fastest and the slowest of RUNS openings (7 by default), in wall-clock time
// and in the GUI thread's own processor time (which a busy machine disturbs less).

#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/Platform/RunningApplications.h"
#include "Morvo/State/CleanupState.h"
#include "MorvoCore/Platform/TrashMover.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace morvo;

// A preview of every URL as a movable file of a few kilobytes, every tenth one refused and every
// seventh with a name long enough to wrap.
class SyntheticTrashService : public TrashService {
public:
    using TrashService::TrashService;
    TrashPreview prepare(const std::vector<Url>& urls, const std::vector<Url>&, std::stop_token) override {
        TrashPreview preview;
        preview.id = Uuid::make();
        preview.serviceID = serviceID();
        preview.createdAt = TrashClock::now();
        std::size_t i = 0;
        for (const Url& url : urls) {
            TrashPreviewItem item;
            item.id = url.path;
            item.url = url;
            if (i % 10 == 9) {
                item.blockedReason = "This item is protected.";
            } else {
                item.logicalSize = static_cast<std::int64_t>(4096 * (1 + i % 8));
                item.fileCount = 1;
                item.warnings.push_back("Moving to Trash does not free disk space until Trash is emptied.");
            }
            preview.items.push_back(std::move(item));
            ++i;
        }
        return preview;
    }
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (count <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: morvo-review-bench [N] [RUNS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    loadFonts();
    QApplication::setFont(systemFont(13));

    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    // Nothing moves; the mover is one of the temporary home's, so that the service does not make
    // the default one, whose start-up recovery works in the user's state folder.
    FreedesktopTrashMover::Options moverOptions;
    moverOptions.dataHome = homePath + "/.local/share";
    moverOptions.stateHome = homePath + "/.local/state";
    moverOptions.uid = ::getuid();
    auto service = std::make_shared<SyntheticTrashService>(TrashPolicy({}, 100000, 900, Url::file(homePath, true)),
                                                           std::make_shared<FreedesktopTrashMover>(moverOptions));
    CleanupState state(service, CleanupStateServices{std::make_shared<ProcRunningApplications>(), homePath,
                                                     makeDesktop(), makeProcessAppLocation()});
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "item%06d", i);
        std::string title = name;
        if (i % 7 == 3) title += "-" + std::string(120, 'w');
        state.add(CleanupCandidate{Url::file(homePath + "/" + title),
                                   title,
                                   "Selected from your storage scan",
                                   CleanupKinds::File{},
                                   std::int64_t{4096},
                                   {}});
    }
    state.prepareReview();
    if (!waitUntil([&] { return state.review().has_value(); }, 60000)) {
        std::fprintf(stderr, "morvo-review-bench: the review was not prepared\n");
        return 1;
    }

    std::vector<double> times, cpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        auto* sheet = new CleanupReviewSheet(state);
        sheet->show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
        delete sheet;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("{\"items\":%d,\"runs\":%d,\"openMedianMs\":%.2f,\"openMinMs\":%.2f,\"openMaxMs\":%.2f,"
                "\"cpuMedianMs\":%.2f,\"cpuMinMs\":%.2f,\"cpuMaxMs\":%.2f}\n",
                count, runs, times[times.size() / 2], times.front(), times.back(), cpu[cpu.size() / 2], cpu.front(),
                cpu.back());
    return 0;
}
