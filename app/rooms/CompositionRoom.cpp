/*
 * Turns the value of a composition or output control into recorder state, a copy kept here and a
 * line of status text. A handler that refuses a value returns with the kept copy unchanged, so the
 * caller can read that copy back to correct its control. Composition fields go to the recorder
 * through editComposition, while frame style, mirroring and file format have setters of their own.
 * Views are reached through the callbacks in Controls, and the two setters for the preview drag
 * write the same copies as the controls do.
 */
#include "app/rooms/CompositionRoom.h"

#include "app/logic/SessionRules.h"
#include "engine/Recorder.h"
#include "engine/ScreenCaptureController.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

// Expands to an if with no else, so an else written after a CALL would bind to the hidden if.
#define CALL(f, ...) \
    if (controls_.f) controls_.f(__VA_ARGS__)

// The layout, corner and style segments come from the recorder by casting its enums, so the enum
// values have to match the order of the segments. Mode, zoom and size start from the defaults in
// the class instead.
CompositionRoom::CompositionRoom(Recorder& recorder, ScreenCaptureController* screenCapture, UserDefaults& defaults,
                                 CompositionLinks links, Controls controls)
    : recorder_(recorder),
      screenCapture_(screenCapture),
      defaults_(defaults),
      links_(std::move(links)),
      controls_(std::move(controls)) {
    requireMainThread("CompositionRoom");
    const auto stored = defaults_.string(kVideoFormatKey);
    // Only the exact text "proRes422" selects ProRes; a missing or different value gives H.264.
    // The recorder is handed a format in applyRecordingFormat, not here.
    format_ = stored && *stored == "proRes422" ? VideoRecordingFormat::proRes422 : VideoRecordingFormat::h264;
    const RecorderComposition c = recorder_.composition();
    layoutSegment_ = static_cast<int>(c.screenLayoutMode);
    cornerSegment_ = static_cast<int>(c.pictureInPicturePosition);
    styleSegment_ = static_cast<int>(recorder_.cameraFrameStyle());
}

bool CompositionRoom::canConfigureComposition() const { return compositionAllowed(links_.flags()); }
bool CompositionRoom::canConfigureOutput() const { return outputAllowed(links_.flags()); }

void CompositionRoom::updateModeSpecificControls() {
    requireMainThread("updateModeSpecificControls");
    CALL(updateModeSpecificControls);
}

// Each style has its own size range, so the kept scale is fitted to the new one and the control is
// shown the result. The recorder is edited only when fitting changed the scale, and the value it
// gets is capped at 3.0.
void CompositionRoom::updateCameraSizeRange(CameraFrameStyle style) {
    requireMainThread("updateCameraSizeRange");
    const SizeRange range = cameraSizeRange(style);
    const double value = scaleInRange(overlayScale_, style);
    CALL(showCameraSize, range.minimum, range.maximum, value);
    if (value != overlayScale_) {
        overlayScale_ = value;
        recorder_.editComposition([&](RecorderComposition& c) { c.cameraOverlayScale = std::min(value, 3.0); });
    }
}

// Zoom stays adjustable during a take, but the canvas is recomputed only while the output may be
// changed. The recorder and zoom_ hold the clamped value before that, so the canvas code does not
// work from the old zoom.
void CompositionRoom::applySoftwareZoom(double zoom, bool announce) {
    requireMainThread("applySoftwareZoom");
    const double z = clampedSoftwareZoom(zoom);
    zoom_ = z;
    CALL(setPreviewZoom, z);
    recorder_.editComposition([&](RecorderComposition& c) { c.softwareZoom = z; });
    CALL(showZoomValue, zoomValueText(z));
    // The camera-only canvas depends on the zoom.
    if (canConfigureOutput()) CALL(applyCanvasOptions, false);
    CALL(updateCaptureQualityDescription);
    if (announce) links_.status(zoomStatusText(z));
}

// Does not look at the take itself; recordingFormatChanged does that before calling. With persist
// false the stored preference stays as it was.
void CompositionRoom::applyRecordingFormat(VideoRecordingFormat format, bool persist) {
    requireMainThread("applyRecordingFormat");
    format_ = format;
    recorder_.setRecordingFormat(format);
    CALL(showFormatSegment, format == VideoRecordingFormat::proRes422 ? 1 : 0);
    CALL(showFormatDetail, recordingFormatDetail(format));
    if (persist) defaults_.setString(kVideoFormatKey, std::string(rawValue(format)));
}

void CompositionRoom::captureModeChanged(int segment) {
    requireMainThread("captureModeChanged");
    const TakeFlags flags = links_.flags();
    // Locked for the whole take, paused included: the take keeps the canvas its mode began with.
    if (!outputAllowed(flags)) {
        updateModeSpecificControls();
        links_.availability();
        return;
    }
    // Segment 1 means screen and camera; any other number falls back to camera only.
    const CaptureMode mode = segment == 1 ? CaptureMode::screenAndCamera : CaptureMode::cameraOnly;
    mode_ = mode;
    // The shell's copy is stored before the availability calls below, because their inputs read
    // it; in the other order they would enable controls for the previous mode.
    CALL(storeCaptureMode, mode);
    recorder_.editComposition([&](RecorderComposition& c) { c.captureMode = mode; });
    recorder_.applyVideoMirroring();
    CALL(setPreviewCaptureMode, mode);
    updateModeSpecificControls();
    CALL(applyCanvasOptions, false);
    CALL(updateCaptureQualityDescription);
    CALL(updateRecordAvailability);
    CALL(showSystemAudioTooltip, kSystemAudioTooltip);
    // An absent link counts as a screen that is not ready.
    const bool screenReady = links_.screenSourceReady && links_.screenSourceReady();
    std::string status = modeStatusText(mode, screenReady);
    // In a Wayland session the first switch to the screen says, once, what can be recorded.
    if (mode == CaptureMode::screenAndCamera && waylandSession_ && !waylandNoteShown_) {
        // Kept in memory only, so the sentence can appear again in the next run.
        waylandNoteShown_ = true;
        status = kWaylandCaptureSentence;
    }
    links_.status(status);
    links_.availability();
}

// Does nothing outside the screen mode or while the composition is locked. An installed
// presentScreenPicker takes precedence; otherwise the controller's picker opens, for the running
// stream if there is one. A last style of none is replaced by window in that case.
void CompositionRoom::chooseScreenSource() {
    requireMainThread("chooseScreenSource");
    if (mode_ != CaptureMode::screenAndCamera || !canConfigureComposition()) return;
    links_.status(kChooseScreenStatus);
    if (controls_.presentScreenPicker) {
        controls_.presentScreenPicker();
    } else if (screenCapture_) {
        auto stream = screenCapture_->stream();
        const ScreenContentStyle last = screenCapture_->lastPickedStyle();
        if (stream)
            screenCapture_->picker().present(stream.get(), last == ScreenContentStyle::none ? ScreenContentStyle::window : last);
        else
            screenCapture_->picker().present();
    }
}

// Has no check on the take or the mode, so sharing can be ended at any moment. The capture mode
// stays as it is.
void CompositionRoom::stopScreenSharing() {
    requireMainThread("stopScreenSharing");
    if (screenCapture_) screenCapture_->stop();
    recorder_.editComposition([](RecorderComposition& c) { c.screenSourceActive = false; });
    links_.status(kStopSharingStatus);
}

void CompositionRoom::screenLayoutChanged(int segment) {
    requireMainThread("screenLayoutChanged");
    const auto layout = layoutForSegment(segment);
    if (!layout) return;
    layoutSegment_ = segment;
    recorder_.editComposition([&](RecorderComposition& c) { c.screenLayoutMode = *layout; });
    updateModeSpecificControls();
    links_.status(screenLayoutStatusText(*layout));
}

// A preset alignment and a dragged crop exclude each other, so choosing one clears the offset. It
// is cleared in the first edit: a frame composed between the two edits sees the old alignment
// without an offset, not the new alignment with a stale one.
void CompositionRoom::screenAlignmentChanged(int segment) {
    requireMainThread("screenAlignmentChanged");
    const auto alignment = alignmentForSegment(segment);
    if (!alignment) return;
    cropOffset_ = {};
    recorder_.editComposition([](RecorderComposition& c) { c.screenCropOffset = {}; });
    recorder_.editComposition([&](RecorderComposition& c) { c.screenVerticalAlignment = *alignment; });
    links_.status(alignmentStatusText(*alignment));
}

void CompositionRoom::pictureInPicturePositionControlChanged(int segment) {
    requireMainThread("pictureInPicturePositionControlChanged");
    const auto corner = cornerForSegment(segment);
    if (!corner) return;
    cornerSegment_ = segment;
    // Drops the position left by a preview drag, in the copy and in the recorder, so that it does
    // not outlast the choice of a corner.
    cameraOrigin_.reset();
    recorder_.editComposition([](RecorderComposition& c) { c.cameraOrigin.reset(); });
    recorder_.editComposition([&](RecorderComposition& c) { c.pictureInPicturePosition = *corner; });
    links_.status(cornerStatusText(*corner));
}

void CompositionRoom::cameraFrameStyleChanged(int segment) {
    requireMainThread("cameraFrameStyleChanged");
    const auto style = frameStyleForSegment(segment);
    if (!style) return;
    styleSegment_ = segment;
    recorder_.setCameraFrameStyle(*style);
    // Must follow the style change, since a scale that was valid for the old style may lie outside
    // the new range.
    updateCameraSizeRange(*style);
    updateModeSpecificControls();
    links_.status(frameStyleStatusText(*style));
}

void CompositionRoom::cameraSizeChanged(double sliderValue) {
    requireMainThread("cameraSizeChanged");
    const CameraFrameStyle style = frameStyleOrRectangle(styleSegment_);
    const double value = scaleInRange(sliderValue, style);
    overlayScale_ = value;
    recorder_.editComposition([&](RecorderComposition& c) { c.cameraOverlayScale = std::min(value, 3.0); });
    links_.status(cameraSizeStatusText(value, style));
}

void CompositionRoom::zoomChanged(double sliderValue) { applySoftwareZoom(sliderValue, true); }

void CompositionRoom::recenterZoom() {
    requireMainThread("recenterZoom");
    // The wiring sets this slider with its signals blocked, so moving it changes no zoom; the next
    // line does that.
    CALL(showZoomSlider, 1.0);
    applySoftwareZoom(1, true);
}

void CompositionRoom::cameraMirrorChanged(bool on) {
    requireMainThread("cameraMirrorChanged");
    mirrored_ = on;
    recorder_.setCameraMirrored(on);
    links_.status(mirrorStatusText(on));
}

void CompositionRoom::recordingFormatChanged(int segment) {
    requireMainThread("recordingFormatChanged");
    // Refuses during a locked take and for segments other than 0 and 1. format_ then still holds
    // the old choice, from which the wiring resets the control.
    if (!canConfigureOutput() || segment < 0 || segment > 1) return;
    const auto format = segment == 0 ? VideoRecordingFormat::h264 : VideoRecordingFormat::proRes422;
    applyRecordingFormat(format, true);
    links_.status(recordingFormatStatusText(format));
}

void CompositionRoom::setCameraOrigin(std::optional<Point> origin) {
    requireMainThread("setCameraOrigin");
    cameraOrigin_ = origin;
    recorder_.editComposition([&](RecorderComposition& c) { c.cameraOrigin = origin; });
}

// The counterpart of screenAlignmentChanged: a dragged offset is measured from the centred
// position, so the alignment is set to centre along with it and the control shows segment 1.
void CompositionRoom::setScreenCropOffsetCentred(Point offset) {
    requireMainThread("setScreenCropOffsetCentred");
    cropOffset_ = offset;
    CALL(showAlignmentSegment, 1);
    recorder_.editComposition([](RecorderComposition& c) { c.screenVerticalAlignment = ScreenVerticalAlignment::center; });
    recorder_.editComposition([&](RecorderComposition& c) { c.screenCropOffset = offset; });
}

#undef CALL

}  // namespace vantory
