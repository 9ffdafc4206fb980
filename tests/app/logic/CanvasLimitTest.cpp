#include <gtest/gtest.h>

#include "app/logic/CanvasLimit.h"

namespace vantory {
namespace {

TEST(CanvasLimit, CameraOnlyCanvasNeverEnlargesTheZoomedCamera) {
    struct Case {
        int ratio, resolution;
        CaptureMode mode;
        CameraSize camera;
        double zoom;
        int width, height;
        const char* label;
    };
    const Case cases[] = {
        {0, 1, CaptureMode::cameraOnly, {1280, 720}, 1, 1280, 720, "1280 \u00D7 720 \u00B7 camera limit"},
        {0, 1, CaptureMode::cameraOnly, {1920, 1080}, 2, 960, 540, "960 \u00D7 540 \u00B7 camera limit"},
        {0, 1, CaptureMode::cameraOnly, {1920, 1080}, 1.5, 1280, 720, "1280 \u00D7 720 \u00B7 camera limit"},
        {3, 1, CaptureMode::cameraOnly, {1920, 1080}, 1, 594, 1056, "594 \u00D7 1056 \u00B7 camera limit"},
        // A camera larger than the canvas after zoom leaves the preset.
        {0, 0, CaptureMode::cameraOnly, {1920, 1080}, 1.2, 1280, 720, "1280 \u00D7 720"},
        // Screen mode applies the preset whatever the camera delivers.
        {0, 1, CaptureMode::screenAndCamera, {640, 480}, 1, 1920, 1080, "1920 \u00D7 1080"},
    };
    for (const Case& c : cases) {
        const CanvasPreset preset = CanvasOptions::preset(c.ratio, c.resolution);
        const CanvasPreset applied = limitedCanvas(preset, c.mode, c.camera, c.zoom);
        EXPECT_EQ(applied.width, c.width) << preset.label() << " zoom " << c.zoom;
        EXPECT_EQ(applied.height, c.height) << preset.label() << " zoom " << c.zoom;
        EXPECT_EQ(applied.name, preset.name);
        const auto d = describeCaptureQuality(applied, preset, c.camera, c.mode, c.mode == CaptureMode::cameraOnly, c.zoom);
        EXPECT_EQ(d.label, c.label) << preset.label() << " zoom " << c.zoom;
    }
}

TEST(CanvasLimit, UpscaledOnlyWhenNotAlreadyLimitedAndTooltipSaysBoth) {
    const CanvasPreset p720 = CanvasOptions::preset(0, 0);
    // 1280×720 canvas from a 1280×720 camera at zoom 1.5: the crop is enlarged.
    auto d = describeCaptureQuality(p720, p720, {1280, 720}, CaptureMode::cameraOnly, true, 1.5);
    EXPECT_TRUE(d.upscaled);
    EXPECT_FALSE(d.cameraLimit);
    EXPECT_EQ(d.label, "1280 \u00D7 720 \u00B7 upscaled");
    EXPECT_EQ(d.tooltip,
              "Camera input: 1280 \u00D7 720. Output: 1280 \u00D7 720. Enlarging the canvas does not add camera detail.");
    // Within 0.1 % is not upscaled.
    EXPECT_FALSE(describeCaptureQuality(p720, p720, {1280, 720}, CaptureMode::cameraOnly, true, 1.0005).upscaled);
    // Limited and upscaled: the label names the limit, the tooltip both.
    const CanvasPreset p1080 = CanvasOptions::preset(0, 1);
    const CanvasPreset small{p1080.name, 960, 540};
    d = describeCaptureQuality(small, p1080, {1280, 720}, CaptureMode::cameraOnly, true, 2);
    EXPECT_EQ(d.label, "960 \u00D7 540 \u00B7 camera limit");
    EXPECT_NE(d.tooltip.find("limited to the pixels available"), std::string::npos);
    EXPECT_NE(d.tooltip.find("does not add camera detail"), std::string::npos);
    // The upscale test reads the mode control, not the current mode.
    EXPECT_FALSE(describeCaptureQuality(p720, p720, {640, 360}, CaptureMode::cameraOnly, false, 1).upscaled);
}

}  // namespace
}  // namespace vantory
