#pragma once
#include <cstdint>
#include <functional>

#include "app/rooms/CompositionLinks.h"

namespace vantory {

class AlertPresenter;
class DesktopServices;
class Recorder;
class SystemAudioTap;

// The System Audio check box and what follows a failed start of the system-sound capture:
// silence during a take, an alert outside one. Main thread.
class SystemAudioRoom {
public:
    // `showChecked` ticks or unticks the check box.
    SystemAudioRoom(Recorder& recorder, SystemAudioTap* tap, AlertPresenter& alerts, DesktopServices& desktop,
                    CompositionLinks links, std::function<void(bool)> showChecked);

    void systemAudioToggled(bool on);
    // The tap's start failure, on the main thread, with the sound server's status.
    void systemAudioFailedToStart(int32_t status);

private:
    Recorder& recorder_;
    SystemAudioTap* tap_;
    AlertPresenter& alerts_;
    DesktopServices& desktop_;
    CompositionLinks links_;
    std::function<void(bool)> showChecked_;
};

}  // namespace vantory
