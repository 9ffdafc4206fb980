/*
 * Fits the canvas to the camera in camera-only mode and words the output-size label and tooltip
 * from the result. The canvas from limitedCanvas is meant to come back as the applied size, next
 * to the preset it started from. Both steps clamp zoom to 1 through 3 in the same way, so the
 * limit and the description agree.
 */
#include "app/logic/CanvasLimit.h"

#include <algorithm>
#include <cmath>

#include "engine/VideoEncoding.h"

namespace vantory {

double clampZoom(double zoom) {
    if (!(zoom >= 1)) return 1;  // also not-a-number
    return std::min(zoom, 3.0);
}

std::string sizeLabel(int width, int height) { return std::to_string(width) + " \u00D7 " + std::to_string(height); }

CanvasPreset limitedCanvas(const CanvasPreset& preset, CaptureMode mode, std::optional<CameraSize> camera,
                           double zoom) {
    if (mode != CaptureMode::cameraOnly || !camera) return preset;
    CanvasDimensions d = fitCanvasToCamera(preset.width, preset.height, camera->width, camera->height, clampZoom(zoom));
    return CanvasPreset{preset.name, d.width, d.height};
}

CaptureQualityDescription describeCaptureQuality(const CanvasPreset& applied, const CanvasPreset& selected,
                                                 CameraSize camera, CaptureMode mode, bool modeSegmentIsCameraOnly,
                                                 double zoom) {
    CaptureQualityDescription d;
    // A canvas smaller than the chosen preset on either side counts as camera limited.
    d.cameraLimit = mode == CaptureMode::cameraOnly &&
                    (applied.width < selected.width || applied.height < selected.height);
    if (modeSegmentIsCameraOnly && camera.width > 0 && camera.height > 0) {
        // The larger ratio is the enlargement needed to cover the canvas: a 1280 × 720 camera on
        // 1920 × 1080 gives 1.5, and zoom 2 makes it 3. The margin above 1 absorbs rounding. Zero
        // camera sides are excluded above because they are divisors.
        double scale = std::max(static_cast<double>(applied.width) / camera.width,
                                static_cast<double>(applied.height) / camera.height);
        d.upscaled = scale * clampZoom(zoom) > 1.001;
    }
    d.label = sizeLabel(applied.width, applied.height);
    // The label has room for one remark and the camera limit wins; the tooltip below can carry
    // both.
    if (d.cameraLimit) {
        d.label += " \u00B7 camera limit";
    } else if (d.upscaled) {
        d.label += " \u00B7 upscaled";
    }
    d.tooltip = "Camera input: " + sizeLabel(camera.width, camera.height) + ". Output: " +
                sizeLabel(applied.width, applied.height) + ".";
    if (d.cameraLimit) d.tooltip += " Camera-only output is limited to the pixels available after crop and zoom.";
    if (d.upscaled) d.tooltip += " Enlarging the canvas does not add camera detail.";
    return d;
}

}  // namespace vantory
