#include "cli/Interrupt.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int Pipe[2] = {-1, -1};
struct sigaction Previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void OnSignal(int Signal) {
    // Only async-signal-safe calls here. The next one of either signal is the
    // system's: a user who presses Ctrl-C twice wants out now.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &byte, 1);
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &Previous[i], nullptr);
    errno = saved;
}

} // namespace

TInterruptWatch::TInterruptWatch(QObject* Parent) : QObject(Parent) {
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TInterruptWatch::Drain);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        ::sigaction(kSignals[i], &action, &Previous[i]);
        // A signal ignored from the start (a shell's background job, nohup)
        // stays ignored, as the one who started the program asked.
        if (Previous[i].sa_handler == SIG_IGN)
            ::sigaction(kSignals[i], &Previous[i], nullptr);
    }
}

TInterruptWatch::~TInterruptWatch() {
    if (!FNotifier)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &Previous[i], nullptr);
    FNotifier.reset();
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
}

void TInterruptWatch::Drain() {
    unsigned char byte = 0;
    while (::read(Pipe[0], &byte, 1) == 1) {
        if (FCaught != 0)
            continue;
        FCaught = byte;
        emit Interrupted(byte);
    }
}
