#pragma once
#include <functional>
#include <memory>

namespace vantory {

class TerminationSignals;

// The one way out of the application for a quit that is asked for (the Quit item, SIGTERM,
// SIGINT): a running take is finished first, for at most `takeFinishLimit` seconds, after which
// the crash-safe fragmented movie stays as it is; then the application quits normally.
//
// Created, used and destroyed on the main thread.
class TerminationRoom {
public:
    static constexpr double takeFinishLimit = 15;

    struct Collaborators {
        // Stops a running take and waits (serving the main queue) at most the given seconds;
        // true when nothing is left unfinished.
        std::function<bool(double timeoutSeconds)> finishTakeBeforeQuit;
        // The application's normal quit.
        std::function<void()> quit;
    };

    explicit TerminationRoom(Collaborators collaborators);
    ~TerminationRoom();

    // Queues the quit on the main queue; further requests while it runs are ignored.
    void requestQuit();
    // SIGTERM and SIGINT ask for the same quit.
    void installSignalHandlers();

    bool quitRequested() const { return requested_; }

private:
    Collaborators c_;
    std::unique_ptr<TerminationSignals> signals_;
    bool requested_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
