/*
 * Turns quit requests and termination signals into one queued shutdown. The first request sets a
 * flag that is not reset, and the queued step finishes the take before it calls quit.
 */
#include "app/rooms/TerminationRoom.h"

#include <cstdio>

#include "app/services/TerminationSignals.h"
#include "platform/core/MainQueue.h"

namespace vantory {

TerminationRoom::TerminationRoom(Collaborators collaborators) : c_(std::move(collaborators)) {
    requireMainThread("TerminationRoom");
}

TerminationRoom::~TerminationRoom() = default;

void TerminationRoom::requestQuit() {
    requireMainThread("TerminationRoom::requestQuit");
    if (requested_) return;
    requested_ = true;
    std::weak_ptr<int> life = life_;
    MainQueue::shared()->async([this, life] {
        if (!life.lock()) return;
        // A timeout is only logged and the quit goes on. Without a finish function the wait is
        // skipped.
        if (c_.finishTakeBeforeQuit && !c_.finishTakeBeforeQuit(takeFinishLimit))
            std::fprintf(stderr, "Vantory: the take was not finished within %.0f seconds; its fragments stay\n", takeFinishLimit);
        if (c_.quit) c_.quit();
    });
}

void TerminationRoom::installSignalHandlers() {
    requireMainThread("TerminationRoom::installSignalHandlers");
    if (signals_) return;
    signals_ = std::make_unique<TerminationSignals>([this](int) { requestQuit(); });
}

}  // namespace vantory
