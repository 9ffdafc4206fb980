#pragma once
#include <functional>
#include <string>

#include "app/rooms/CompositionLinks.h"
#include "engine/LayoutTypes.h"

namespace vantory {

class Recorder;

// What follows the screen-capture controller's selection reports: whether a screen source is
// active, the picker button's title, the Stop Sharing button, the recorder's flag and the
// status line. Main thread (the shell moves every report there first).
class ScreenSourceRoom {
public:
    struct Controls {
        std::function<void(const std::string&)> setChooseScreenTitle;
        std::function<void(bool)> showStopSharing;
        std::function<void()> updateRecordAvailability;
    };
    ScreenSourceRoom(Recorder& recorder, CompositionLinks links, std::function<CaptureMode()> captureMode,
                     Controls controls);

    bool screenSourceReady() const { return ready_; }
    void selectionChanged(bool active, const std::string& text);

    static constexpr const char* kChooseTitle = "Choose Screen or Window…";
    static constexpr const char* kAddWindowsTitle = "Add Windows…";

private:
    Recorder& recorder_;
    CompositionLinks links_;
    std::function<CaptureMode()> captureMode_;
    Controls controls_;
    bool ready_ = false;
};

}  // namespace vantory
