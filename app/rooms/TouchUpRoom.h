#pragma once
#include <functional>
#include <memory>

#include "app/rooms/CompositionLinks.h"
#include "engine/TouchUpSettings.h"

namespace vantory {

class Recorder;
class TouchUpControl;
class UserDefaults;

// The camera row's touch-up: owns the control, pushes every change into the recorder's
// touch-up stage, switches the camera-only preview to composed frames exactly while touch-up is
// active, and says what it does in the status line. Main thread.
class TouchUpRoom {
public:
    // `persistTo` null: the control writes nothing (the layout report).
    TouchUpRoom(Recorder& recorder, UserDefaults* persistTo, CompositionLinks links,
                std::function<void(bool)> setComposedCameraPreview);
    ~TouchUpRoom();

    TouchUpControl& control() { return *control_; }
    // Pushes the current settings without a status line (the window build).
    void pushSettings();
    void changed(const TouchUpSettings& settings);

private:
    Recorder& recorder_;
    CompositionLinks links_;
    std::function<void(bool)> setComposedCameraPreview_;
    std::unique_ptr<TouchUpControl> control_;
};

}  // namespace vantory
