#pragma once
#include <optional>

#include "app/logic/Availability.h"
#include "engine/LayoutTypes.h"

namespace vantory {

// The interface state that several rooms read. Each field has one room that writes it, named
// beside it; everything is main-thread state.
struct ShellState {
    bool isLayoutReport = false;                         // the delegate's constructor
    bool qualityCheckRunning = false;                    // the quality check
    bool takeStarting = false;  // the take: speech prompt, countdown or the recorder's start
    bool takeStopping = false;  // the take: Stop pressed, the movie is still being saved
    std::optional<TakeSnapshot> reportRecordingState;    // the layout report
    bool cameraSessionReady = false;                     // capture set-up
    bool microphoneDisabled = false;                     // device choice
    bool screenSourceReady = false;                      // engine wiring
    CaptureMode currentCaptureMode = CaptureMode::cameraOnly;  // composition
    bool mainInterfaceBuilt = false;                     // the delegate
};

}  // namespace vantory
