/*
 * Holds the rules for changing the composition: when a change is allowed, what a control's segment
 * number means, which values a slider may give, and the status text for the result. A control's
 * raw number is meant to pass through the segment or clamp functions first, and the resulting
 * value then goes to the matching text function. All of them depend on their arguments alone.
 * Number texts share fixedText, so rounding is the same throughout.
 */
#include "app/logic/CompositionRules.h"

#include <charconv>
#include <cmath>

namespace vantory {

// A paused take still has recording set, so recording and paused together give true here but false
// in outputAllowed.
bool compositionAllowed(const TakeFlags& f) { return !f.qualityCheckRunning && !(f.recording && !f.paused); }
bool outputAllowed(const TakeFlags& f) { return !f.qualityCheckRunning && !f.recording; }

// The segment number is cast straight to the enumeration, here and in the three functions below,
// so the control's segments must stand in the enumeration's order. The range test keeps out
// numbers such as -1; a new enumerator needs its upper bound raised too.
std::optional<CameraFrameStyle> frameStyleForSegment(int s) {
    if (s < 0 || s > 3) return std::nullopt;
    return static_cast<CameraFrameStyle>(s);
}
std::optional<PictureInPicturePosition> cornerForSegment(int s) {
    if (s < 0 || s > 3) return std::nullopt;
    return static_cast<PictureInPicturePosition>(s);
}
std::optional<ScreenLayoutMode> layoutForSegment(int s) {
    if (s < 0 || s > 2) return std::nullopt;
    return static_cast<ScreenLayoutMode>(s);
}
std::optional<ScreenVerticalAlignment> alignmentForSegment(int s) {
    if (s < 0 || s > 2) return std::nullopt;
    return static_cast<ScreenVerticalAlignment>(s);
}
CameraFrameStyle frameStyleOrRectangle(int s) { return frameStyleForSegment(s).value_or(CameraFrameStyle::rectangle); }
PictureInPicturePosition cornerOrBottomRight(int s) {
    return cornerForSegment(s).value_or(PictureInPicturePosition::bottomRight);
}

SizeRange cameraSizeRange(CameraFrameStyle style) {
    // The upper bound depends on the style, so a scale has to be clamped again when the style
    // changes: 2.5 is kept for cutout but becomes 1.6 for a rectangle.
    return {0.6, style == CameraFrameStyle::cutout ? 3.0 : 1.6};
}

double scaleInRange(double scale, CameraFrameStyle style) {
    const SizeRange r = cameraSizeRange(style);
    // Not-a-number compares false with everything and would slip through min and max in an
    // order-dependent way, so it is settled first.
    if (std::isnan(scale)) return r.minimum;
    return std::max(r.minimum, std::min(scale, r.maximum));
}

double clampedSoftwareZoom(double zoom) {
    if (std::isnan(zoom)) return 1;
    return std::max(1.0, std::min(zoom, 3.0));
}

std::string fixedText(double value, int digits) {
    char buf[64];
    // Halves round away from zero, as the C library's printf does on exact binary halves.
    const double scale = std::pow(10.0, digits);
    // Rounding happens before formatting, so to_chars only prints the digits: 1.25 with one digit
    // becomes 12.5, then 13, then "1.3".
    double rounded = std::round(value * scale) / scale;
    // Negative zero equals zero but prints with its sign: -0.04 with one digit rounds to -0 and
    // would read "-0.0".
    if (rounded == 0) rounded = 0;  // no "-0"
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, digits);
    // to_chars reports an error when the number does not fit the 64 characters, and the text is
    // then "0".
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string zoomValueText(double zoom) { return fixedText(zoom, 1) + "×"; }
std::string zoomStatusText(double zoom) {
    return "Software Zoom " + fixedText(zoom, 1) + "× · applied to preview and recording";
}

std::string modeStatusText(CaptureMode mode, bool screenSourceReady) {
    // The screen source matters only in screen mode; camera-only mode is reported ready without
    // looking at it.
    if (mode == CaptureMode::cameraOnly) return "Camera mode ready";
    return screenSourceReady ? "Screen + Camera ready · choose a Canvas and press Record"
                             : "Choose a screen, application, or window, or record the camera over the canvas";
}

std::string screenLayoutStatusText(ScreenLayoutMode layout) {
    switch (layout) {
        case ScreenLayoutMode::fit: return "Fit keeps the complete screen and may add black bars";
        case ScreenLayoutMode::fill: return "Fill uses the full Canvas and crops overflow";
        case ScreenLayoutMode::blur: return "Blur Background keeps the complete screen without empty black bars";
    }
    return {};
}

std::string alignmentStatusText(ScreenVerticalAlignment a) {
    // Indexed by the enumeration's number, so the names must keep its order and cover each value;
    // alignmentForSegment yields only 0 to 2. The corner names below work the same way with 0 to
    // 3.
    const char* names[] = {"Top", "Center", "Bottom"};
    return std::string("Fill crop position set to ") + names[static_cast<int>(a)];
}

std::string cornerStatusText(PictureInPicturePosition c) {
    const char* names[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    return std::string("Camera position set to ") + names[static_cast<int>(c)] + " · drag the camera to place it freely";
}

std::string frameStyleStatusText(CameraFrameStyle style) {
    switch (style) {
        case CameraFrameStyle::rectangle: return "Camera frame · Rounded rectangle with a white border";
        case CameraFrameStyle::circle: return "Camera frame · Circle with a white border";
        case CameraFrameStyle::cutout:
            return "Camera frame · Transparent background · the person is cut out and placed whole, never clipped by a "
                   "frame";
        case CameraFrameStyle::hidden: return "Camera frame · Screen only · the camera is not composited";
    }
    return {};
}

std::string cameraSizeStatusText(double scale, CameraFrameStyle style) {
    // The scale is a factor, so 1.25 reads "125%".
    const std::string percent = fixedText(scale * 100, 0) + "%";
    if (style == CameraFrameStyle::cutout) return "Person size " + percent + " · drag the person to place them";
    return "Camera size " + percent + " · zoom changes what the camera shows, size changes how big the overlay is";
}

std::string mirrorStatusText(bool mirrored) {
    return mirrored ? "Camera flipped left to right · preview and recording both"
                    : "Camera flip off · recorded as the camera sees it";
}

std::string recordingFormatDetail(VideoRecordingFormat f) {
    return f == VideoRecordingFormat::proRes422 ? "High quality · much larger files" : "Smaller files · easy to share";
}
std::string recordingFormatStatusText(VideoRecordingFormat f) {
    // Reuses the detail text, so the status line and the detail cannot drift apart.
    return std::string(title(f)) + " · " + recordingFormatDetail(f);
}

std::string systemAudioStatusText(bool on) {
    return on ? "System audio will be recorded · wear headphones if the sound plays out loud"
              : "System audio off · recording the microphone only";
}

}  // namespace vantory
