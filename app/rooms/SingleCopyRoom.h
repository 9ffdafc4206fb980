#pragma once
#include <functional>
#include <memory>

#include "app/services/SingleRunningCopy.h"

namespace vantory {

// The single-running-copy rule at launch, and the running copy's answers to later launches:
// an older copy quits for a newer executable, except while it records; otherwise the running
// copy comes to the front and the new one ends.
//
// Created, used and destroyed on the main thread.
class SingleCopyRoom {
public:
    struct Collaborators {
        std::function<bool()> isRecording;  // a paused take counts
        std::function<void()> activate;     // bring the current window to the front
        std::function<void()> quit;         // the application's normal quit
    };

    SingleCopyRoom(std::unique_ptr<SingleRunningCopy> service, Collaborators collaborators);

    // True when another copy was brought to the front and this process should end at once.
    bool activateExistingInstance();
    // True when an out-of-date copy was told to quit during the launch.
    bool replacedOlderCopy() const { return replaced_; }

    SingleRunningCopy& service() { return *service_; }

private:
    std::unique_ptr<SingleRunningCopy> service_;
    Collaborators c_;
    bool replaced_ = false;
};

}  // namespace vantory
