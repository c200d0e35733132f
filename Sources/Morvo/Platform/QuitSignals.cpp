#include "Morvo/Platform/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace morvo {

namespace {

// The write end of the pipe the handler wakes the event loop through: write() is one of the few
// calls a signal handler may make.
int signalPipeWrite = -1;

void handleQuitSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

void onQuitSignals(QObject* context, std::function<void()> request) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipeWrite = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = fds[0], request = std::move(request)] {
        unsigned char bytes[16];
        ssize_t got;
        while ((got = ::read(fd, bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < got; ++i) request();
    });
    struct sigaction action {};
    action.sa_handler = handleQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace morvo
