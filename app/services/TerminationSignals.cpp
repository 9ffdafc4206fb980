/*
 * Carries a signal from its asynchronous handler to the event loop through a pipe held in
 * file-level variables, since a plain handler is given no object. The constructor has the pipe and
 * its reader ready before the handlers go in, and the destructor takes them down in the opposite
 * order.
 */
#include "app/services/TerminationSignals.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/Fatal.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {

int pipeFds[2] = {-1, -1};
bool active = false;

void onTerminationSignal(int signal) {
    // write() may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit; losing this one changes nothing.
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    requireMainThread("TerminationSignals");
    if (active) fatalError("TerminationSignals: only one per process");
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and the read loop below
    // stops once it is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Vantory: signal pipe");
        return;
    }
    active = true;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        unsigned char byte;
        while (::read(pipeFds[0], &byte, 1) == 1) {
            if (onSignal_) onSignal_(byte);
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (!installed_) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    active = false;
}

}  // namespace vantory
