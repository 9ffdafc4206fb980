#pragma once
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantory {

// SIGTERM and SIGINT as ordinary main-thread work: the handler only writes the signal's
// number into a pipe, and the event loop reads it and calls `onSignal`, so the quit that
// follows is the application's normal one. One per process, created on the main thread.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();  // puts the default handlers back
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool installed() const { return installed_; }

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

}  // namespace vantory
