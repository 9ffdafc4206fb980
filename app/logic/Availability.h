#pragma once
#include <optional>

#include "engine/LayoutTypes.h"

namespace vantory {

// One reading of the take's flags, taken once per update and passed down.
struct TakeSnapshot {
    bool recording = false;
    bool paused = false;
};

// Everything the enabling rules look at.
struct AvailabilityInputs {
    bool qualityCheckRunning = false;
    TakeSnapshot take;
    // Set only by the window-layout report; replaces the recorder's flags when present.
    std::optional<TakeSnapshot> reportState;
    bool cameraSessionReady = false;
    CaptureMode captureMode = CaptureMode::cameraOnly;
    CameraFrameStyle frameStyle = CameraFrameStyle::rectangle;
    ScreenLayoutMode screenLayout = ScreenLayoutMode::blur;
    // Record availability.
    bool microphoneDisabled = false;
    bool microphoneAuthorized = false;
    bool selectedMicrophonePresent = false;

    TakeSnapshot effectiveTake() const { return reportState ? *reportState : take; }
};

// Canvas, format, devices and folders: never during the quality check or any take.
bool canConfigureOutput(const AvailabilityInputs& in);
// Composition: not during the quality check, nor while a take records unpaused.
bool canConfigureComposition(const AvailabilityInputs& in);

struct ConfigurationEnabling {
    bool modeControl = false;
    bool captureOptionsButton = false;
    bool canvasButtons = false;
    bool recordingFormatControl = false;
    bool canvasBackdropWell = false;
    bool cameraControls = false;  // zoom slider, recenter, camera size slider, mirror
    bool touchUpEditable = false;
    bool videoEffectsButton = false;
    bool operator==(const ConfigurationEnabling&) const = default;
};
ConfigurationEnabling configurationEnabling(const AvailabilityInputs& in);

// What the screen-mode rows and groups show and enable.
struct ModeControls {
    bool screenRowsHidden = true;  // SOURCE, SCREEN, OVERLAY rows, FRAME and FLIP groups
    bool pipAndSizeHidden = true;
    bool cropHidden = true;
    bool zoomHidden = false;
    bool chooseScreenAndLayoutEnabled = false;
    bool alignmentEnabled = false;
    bool pipAndSizeEnabled = false;
    bool frameAndMirrorEnabled = false;
    bool operator==(const ModeControls&) const = default;
};
ModeControls modeControls(const AvailabilityInputs& in);

// The record button: never during the quality check, always while a take records, otherwise
// once the camera runs and the microphone is switched off by choice or present and allowed.
bool recordEnabled(const AvailabilityInputs& in);
// The level meter takes levels only from a usable microphone.
bool meterInputAvailable(const AvailabilityInputs& in);

}  // namespace vantory
