#pragma once
#include <cstdint>

#include "engine/VideoRecordingFormat.h"
#include "platform/core/PixelBuffer.h"
#include "platform/media/MovieSettings.h"

namespace vantory {

namespace VideoEncoding {

// Set on every rendered frame: BT.709 primaries, transfer function and matrix.
const ColorAttachments& colorAttachments();
// The colour tags the writer puts in the container and the bitstream.
const ColorAttachments& colorProperties();
// width × height × 30 × 0.15 in floating point, to the nearest integer (halves away from zero).
int64_t averageBitRate(int width, int height);
// The video settings of a take.
MovieVideoSettings writerSettings(int width, int height, VideoRecordingFormat format);
// Whether the writer can apply these settings (the encoder exists and takes the size).
bool canApply(int width, int height, VideoRecordingFormat format);

}  // namespace VideoEncoding

struct CanvasDimensions {
    int width = 0;
    int height = 0;
    bool operator==(const CanvasDimensions&) const = default;
};

// Shrinks a camera-only canvas so that the zoomed camera picture is never enlarged, keeping the
// canvas's ratio exactly and both sides even. `softwareZoom` counts as 1...3.
CanvasDimensions fitCanvasToCamera(int width, int height, int cameraWidth, int cameraHeight, double softwareZoom);

}  // namespace vantory
