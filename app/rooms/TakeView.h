#pragma once
#include <string>
#include <vector>

#include "app/logic/TakeTexts.h"

namespace vantory {

// The controls a take drives in the main window.
class TakeView {
public:
    virtual ~TakeView() = default;
    virtual void setRecordButtonEnabled(bool enabled) = 0;
    virtual bool isRecordButtonEnabled() const = 0;
    virtual void setRecordingAppearance(bool recording) = 0;
    virtual void setPausedAppearance(bool paused) = 0;
    // Shown only while a take records: 96 wide with an 8-point gap, else collapsed.
    virtual void setPauseButton(bool shown, const std::string& title, const std::string& toolTip) = 0;
    virtual void setPausedBadgeVisible(bool visible) = 0;
    virtual void showCountdown(int count) = 0;
    virtual void hideCountdown() = 0;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setStatusRuns(const std::vector<StatusRun>& runs) = 0;
    // The level meter's microphone icon.
    virtual void setMeterInputAvailable(bool available) = 0;
};

}  // namespace vantory
