/*
 * Builds the writer's video settings for a take and sizes the canvas of a camera-only recording.
 * canApply tests the very settings writerSettings returns, so the check and the take cannot drift
 * apart.
 */
#include "engine/VideoEncoding.h"

#include <cmath>
#include <numeric>

#include "platform/media/MovieWriter.h"

namespace vantory {

namespace VideoEncoding {

const ColorAttachments& colorAttachments() {
    static const ColorAttachments attachments = ColorAttachments::bt709();
    return attachments;
}

const ColorAttachments& colorProperties() {
    static const ColorAttachments properties = ColorAttachments::bt709();
    return properties;
}

int64_t averageBitRate(int width, int height) {
    // Multiplying as doubles keeps large sizes from overflowing int; 1920 x 1080 gives 9,331,200
    // bits per second.
    double rate = static_cast<double>(width) * static_cast<double>(height) * 30.0 * 0.15;
    return static_cast<int64_t>(std::llround(rate));
}

MovieVideoSettings writerSettings(int width, int height, VideoRecordingFormat format) {
    MovieVideoSettings s;
    s.codec = format == VideoRecordingFormat::h264 ? MovieVideoCodec::h264 : MovieVideoCodec::proRes422;
    s.width = width;
    s.height = height;
    s.color = colorProperties();
    // ProRes takes leave the bit rate and frame rate at the defaults of MovieVideoSettings.
    if (format == VideoRecordingFormat::h264) {
        s.averageBitRate = averageBitRate(width, height);
        s.expectedFrameRate = 30.0;
    }
    return s;
}

bool canApply(int width, int height, VideoRecordingFormat format) {
    return MovieWriter::canApply(writerSettings(width, height, format));
}

}  // namespace VideoEncoding

CanvasDimensions fitCanvasToCamera(int width, int height, int cameraWidth, int cameraHeight, double softwareZoom) {
    CanvasDimensions result{width, height};
    if (width < 1 || height < 1 || cameraWidth < 1 || cameraHeight < 1) return result;
    double z = softwareZoom;
    if (z > 3.0) z = 3.0;
    if (!(z >= 1.0)) z = 1.0;  // also not-a-number
    // Camera pixels available per canvas pixel on each axis; below 1 the picture would be
    // enlarged.
    double rw = cameraWidth / z / width;
    double rh = cameraHeight / z / height;
    double m;
    if (rw < 1.0) {
        m = std::min(rw, rh);
    } else if (rh < 1.0) {
        m = rh;
    } else {
        return result;
    }
    // Stepping by the reduced ratio keeps it exact: a 1920x1080 canvas with a 1920x1080 camera at
    // zoom 2 has m = 0.5, g = 120 and k = 30, giving 960x540.
    int64_t g = std::gcd<int64_t>(width, height);
    int64_t k = std::max<int64_t>(1, static_cast<int64_t>(std::floor(m * static_cast<double>(g) * 0.5)));
    result.width = static_cast<int>(2 * (width / g) * k);
    result.height = static_cast<int>(2 * (height / g) * k);
    return result;
}

}  // namespace vantory
