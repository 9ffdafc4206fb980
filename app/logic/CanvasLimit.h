#pragma once
#include <optional>
#include <string>

#include "engine/CanvasPreset.h"
#include "engine/LayoutTypes.h"

namespace vantory {

struct CameraSize {
    int width = 0;
    int height = 0;
};

// The canvas given to the recorder: the chosen preset, limited in camera-only mode to what the
// camera delivers after the software zoom (same ratio, even sides, same name).
CanvasPreset limitedCanvas(const CanvasPreset& preset, CaptureMode mode, std::optional<CameraSize> camera,
                           double zoom);

// The output-size label and its tooltip.
struct CaptureQualityDescription {
    std::string label;
    std::string tooltip;
    bool cameraLimit = false;
    bool upscaled = false;
};
// `modeSegmentIsCameraOnly` is the mode control's selection, which the upscale test reads.
CaptureQualityDescription describeCaptureQuality(const CanvasPreset& applied, const CanvasPreset& selected,
                                                 CameraSize camera, CaptureMode mode, bool modeSegmentIsCameraOnly,
                                                 double zoom);

// "1280 × 720"
std::string sizeLabel(int width, int height);
double clampZoom(double zoom);

}  // namespace vantory
