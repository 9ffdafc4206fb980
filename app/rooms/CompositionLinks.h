#pragma once
#include <functional>
#include <string>

#include "app/logic/CompositionRules.h"

namespace vantory {

// What the composition rooms ask of the rest of the shell. Each is installed by the application
// delegate; an absent one is skipped.
struct CompositionLinks {
    std::function<void(const std::string&)> showStatus;
    // The recorder's recording and paused flags (or the layout report's) with the quality check.
    std::function<TakeFlags()> takeFlags;
    // The status line while a take runs: the clock.
    std::function<void()> updateRecordingClock;
    // Ends every change of what may be enabled: the availability room applies its tables.
    std::function<void()> updateAvailability;
    std::function<bool()> cameraSessionReady;
    std::function<bool()> screenSourceReady;

    TakeFlags flags() const { return takeFlags ? takeFlags() : TakeFlags{}; }
    void status(const std::string& text) const {
        if (showStatus) showStatus(text);
    }
    void availability() const {
        if (updateAvailability) updateAvailability();
    }
};

}  // namespace vantory
