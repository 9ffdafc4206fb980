/*
 * Turns one AvailabilityInputs reading into enabled and hidden flags for the controls. The
 * functions keep no state, so a caller has to ask again after an input changes. Two gates carry
 * most of the rules: the output gate stays closed for a whole take, while the composition gate
 * reopens when the take is paused. Both gates and the record rule read the take through
 * effectiveTake(), so a report state overrides the recorder's flags.
 */
#include "app/logic/Availability.h"

namespace vantory {

bool canConfigureOutput(const AvailabilityInputs& in) {
    if (in.qualityCheckRunning) return false;
    return !in.effectiveTake().recording;
}

bool canConfigureComposition(const AvailabilityInputs& in) {
    if (in.qualityCheckRunning) return false;
    TakeSnapshot t = in.effectiveTake();
    return !(t.recording && !t.paused);
}

ConfigurationEnabling configurationEnabling(const AvailabilityInputs& in) {
    const bool c = canConfigureComposition(in);
    const bool r = in.cameraSessionReady;
    const bool o = canConfigureOutput(in);
    ConfigurationEnabling e;
    // The mode stays as the take began, paused included: a camera-only take may be writing a
    // canvas fitted to the camera, which screen mode would go on writing.
    e.modeControl = o && r;
    e.captureOptionsButton = o;
    e.canvasButtons = o;
    e.recordingFormatControl = o;
    e.canvasBackdropWell = c;
    e.cameraControls = c && r;
    e.touchUpEditable = c && r;
    e.videoEffectsButton = r && !in.qualityCheckRunning;
    return e;
}

ModeControls modeControls(const AvailabilityInputs& in) {
    const bool screen = in.captureMode == CaptureMode::screenAndCamera;
    const bool compose = in.cameraSessionReady && canConfigureComposition(in);
    const bool fill = screen && in.screenLayout == ScreenLayoutMode::fill;
    const bool corner = screen && in.frameStyle != CameraFrameStyle::hidden;
    ModeControls m;
    m.screenRowsHidden = !screen;
    m.pipAndSizeHidden = !corner;
    m.cropHidden = !fill;
    // Frame style counts only in screen mode: with cutout still selected in camera-only mode, zoom
    // stays visible.
    m.zoomHidden = screen && in.frameStyle == CameraFrameStyle::cutout;
    m.chooseScreenAndLayoutEnabled = screen && compose;
    m.alignmentEnabled = fill && compose;
    m.pipAndSizeEnabled = corner && compose;
    m.frameAndMirrorEnabled = screen && compose;
    return m;
}

bool recordEnabled(const AvailabilityInputs& in) {
    if (in.qualityCheckRunning) return false;
    // Tested before the camera and microphone, so the button stays enabled when a device drops out
    // during a take, paused or not.
    if (in.effectiveTake().recording) return true;
    if (!in.cameraSessionReady) return false;
    return in.microphoneDisabled || meterInputAvailable(in);
}

bool meterInputAvailable(const AvailabilityInputs& in) {
    return !in.microphoneDisabled && in.microphoneAuthorized && in.selectedMicrophonePresent;
}

}  // namespace vantory
