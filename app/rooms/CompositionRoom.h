#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/logic/CompositionRules.h"
#include "app/rooms/CompositionLinks.h"
#include "engine/LayoutTypes.h"
#include "engine/VideoRecordingFormat.h"
#include "platform/capture/DesktopSession.h"
#include "platform/image/Geometry.h"

namespace vantory {

class Recorder;
class ScreenCaptureController;
class UserDefaults;

// The composition and output controls: each handler reads its control's value, gives it to the
// recorder (one canvas-lock section per field), keeps the shell's copy and reports in the status
// line. Created, used and destroyed on the main thread.
class CompositionRoom {
public:
    // The shell's controls and views this room sets; an absent one is skipped.
    struct Controls {
        // The availability room's mode-specific rules, from the controls' segments.
        std::function<void()> updateModeSpecificControls;
        // The shell's copy of the mode (its availability inputs read it).
        std::function<void(CaptureMode)> storeCaptureMode;
        std::function<void(double minimum, double maximum, double value)> showCameraSize;
        std::function<void(const std::string&)> showZoomValue;
        std::function<void(double)> showZoomSlider;
        std::function<void(int)> showAlignmentSegment;
        std::function<void(int)> showFormatSegment;
        std::function<void(const std::string&)> showFormatDetail;
        std::function<void(const std::string&)> showSystemAudioTooltip;
        std::function<void(CaptureMode)> setPreviewCaptureMode;
        std::function<void(double)> setPreviewZoom;
        // The canvas from the chosen ratio and resolution, as the window's canvas code gives it.
        std::function<void(bool announce)> applyCanvasOptions;
        std::function<void()> updateCaptureQualityDescription;
        std::function<void()> updateRecordAvailability;
        // Shows the screen picker: for the running stream with its style, or plainly.
        std::function<void()> presentScreenPicker;
    };

    CompositionRoom(Recorder& recorder, ScreenCaptureController* screenCapture, UserDefaults& defaults,
                    CompositionLinks links, Controls controls);

    // The shell's copies, equal to what the recorder was last given.
    CaptureMode currentCaptureMode() const { return mode_; }
    double cameraOverlayScale() const { return overlayScale_; }
    const std::optional<Point>& cameraOrigin() const { return cameraOrigin_; }
    Point screenCropOffset() const { return cropOffset_; }
    bool cameraMirrored() const { return mirrored_; }
    VideoRecordingFormat selectedRecordingFormat() const { return format_; }
    double softwareZoom() const { return zoom_; }
    // The segments the controls show.
    int frameStyleSegment() const { return styleSegment_; }
    int screenLayoutSegment() const { return layoutSegment_; }
    int pipPositionSegment() const { return cornerSegment_; }

    bool canConfigureComposition() const;
    bool canConfigureOutput() const;
    void updateModeSpecificControls();
    void updateCameraSizeRange(CameraFrameStyle style);
    void applySoftwareZoom(double zoom, bool announce);
    void applyRecordingFormat(VideoRecordingFormat format, bool persist);

    // Control actions, with the value of the control that sent them.
    void captureModeChanged(int segment);
    void chooseScreenSource();
    void stopScreenSharing();
    void screenLayoutChanged(int segment);
    void screenAlignmentChanged(int segment);
    void pictureInPicturePositionControlChanged(int segment);
    void cameraFrameStyleChanged(int segment);
    void cameraSizeChanged(double sliderValue);
    void zoomChanged(double sliderValue);
    void recenterZoom();
    void cameraMirrorChanged(bool on);
    void recordingFormatChanged(int segment);

    // The preview drag's results.
    void setCameraOrigin(std::optional<Point> origin);
    void setScreenCropOffsetCentred(Point offset);

    static constexpr const char* kVideoFormatKey = "recording.videoFormat";

private:
    Recorder& recorder_;
    ScreenCaptureController* screenCapture_;
    UserDefaults& defaults_;
    CompositionLinks links_;
    Controls controls_;

    CaptureMode mode_ = CaptureMode::cameraOnly;
    const bool waylandSession_ = isWaylandSession();
    bool waylandNoteShown_ = false;
    double overlayScale_ = 1;
    std::optional<Point> cameraOrigin_;
    Point cropOffset_;
    bool mirrored_ = false;
    VideoRecordingFormat format_ = VideoRecordingFormat::h264;
    double zoom_ = 1;
    int styleSegment_ = 0;
    int layoutSegment_ = 2;
    int cornerSegment_ = 3;
};

}  // namespace vantory
