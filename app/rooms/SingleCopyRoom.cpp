/*
 * Connects the single-copy service to the application: onRequest decides what a later launch is
 * told, and onAnswered then quits or activates this copy. At its own launch the same room claims
 * the place and remembers whether an older copy gave way.
 */
#include "app/rooms/SingleCopyRoom.h"

#include "platform/core/MainQueue.h"

namespace vantory {

SingleCopyRoom::SingleCopyRoom(std::unique_ptr<SingleRunningCopy> service, Collaborators collaborators)
    : service_(std::move(service)), c_(std::move(collaborators)) {
    requireMainThread("SingleCopyRoom");
    // Read once and captured, so later requests are judged against the same launch time.
    const double launched = SingleRunningCopy::processLaunchTime();
    service_->onRequest = [this, launched](const SingleRunningCopy::Request& r) {
        requireMainThread("SingleCopyRoom answer");
        // The recording state is asked for at each request; without the hook the copy counts as
        // not recording.
        return SingleCopyRule::answer(launched, r.executableTime, c_.isRecording && c_.isRecording());
    };
    service_->onAnswered = [this](SingleCopyAnswer a) {
        requireMainThread("SingleCopyRoom answered");
        if (a == SingleCopyAnswer::quit) {
            if (c_.quit) c_.quit();
        } else if (c_.activate) {
            c_.activate();
        }
    };
}

bool SingleCopyRoom::activateExistingInstance() {
    requireMainThread("SingleCopyRoom::activateExistingInstance");
    const SingleRunningCopy::Request self{SingleRunningCopy::processLaunchTime(), SingleRunningCopy::executableModificationTime()};
    const auto claim = service_->claim(self);
    // Replacing an older copy is recorded but still returns false, so this launch goes on; only a
    // handover returns true.
    replaced_ = claim == SingleRunningCopy::Claim::replacedOlder;
    return claim == SingleRunningCopy::Claim::handedOver;
}

}  // namespace vantory
