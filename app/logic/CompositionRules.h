#pragma once
#include <optional>
#include <string>

#include "engine/LayoutTypes.h"
#include "engine/VideoRecordingFormat.h"

namespace vantory {

// The take and quality-check flags a handler reads once and passes down.
struct TakeFlags {
    bool recording = false;
    bool paused = false;
    bool qualityCheckRunning = false;
};

// Composition may change while nothing records unpaused and no quality check runs.
bool compositionAllowed(const TakeFlags& flags);
// Canvas, format, devices, folders and the capture mode: only with no take at all.
bool outputAllowed(const TakeFlags& flags);

// A segment index as its case; an index outside the cases gives nothing.
std::optional<CameraFrameStyle> frameStyleForSegment(int segment);
std::optional<PictureInPicturePosition> cornerForSegment(int segment);
std::optional<ScreenLayoutMode> layoutForSegment(int segment);
std::optional<ScreenVerticalAlignment> alignmentForSegment(int segment);
// Where geometry needs a value: an invalid style counts as rectangle, an invalid corner as
// bottom right.
CameraFrameStyle frameStyleOrRectangle(int segment);
PictureInPicturePosition cornerOrBottomRight(int segment);

struct SizeRange {
    double minimum = 0.6;
    double maximum = 1.6;
};
// The size slider's range: 0.6 to 3 for the cut-out, 0.6 to 1.6 otherwise.
SizeRange cameraSizeRange(CameraFrameStyle style);
// A scale brought into the style's range (limited to the maximum, then raised to the minimum);
// not a number gives the minimum.
double scaleInRange(double scale, CameraFrameStyle style);
// Limited to 1...3; not a number gives 1.
double clampedSoftwareZoom(double zoom);

// Numbers in status texts are written the same whatever the user's locale.
std::string fixedText(double value, int digits);

std::string zoomValueText(double zoom);   // "1.0×"
std::string zoomStatusText(double zoom);  // "Software Zoom 1.0× · applied to preview and recording"
std::string modeStatusText(CaptureMode mode, bool screenSourceReady);
std::string screenLayoutStatusText(ScreenLayoutMode layout);
std::string alignmentStatusText(ScreenVerticalAlignment alignment);
std::string cornerStatusText(PictureInPicturePosition corner);
std::string frameStyleStatusText(CameraFrameStyle style);
std::string cameraSizeStatusText(double scale, CameraFrameStyle style);
std::string mirrorStatusText(bool mirrored);
std::string recordingFormatDetail(VideoRecordingFormat format);
std::string recordingFormatStatusText(VideoRecordingFormat format);
std::string systemAudioStatusText(bool on);

inline constexpr const char* kChooseScreenStatus = "Choose a display, application, or window in the screen picker…";
inline constexpr const char* kStopSharingStatus = "Screen sharing stopped · the camera stays in the canvas";
inline constexpr const char* kScreenSourceActiveStatus = "Screen source active · camera will appear as picture-in-picture";
inline constexpr const char* kSystemAudioTooltip = "Mix the sound playing on this computer into the recording";

}  // namespace vantory
