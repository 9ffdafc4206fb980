/*
 * Pins the numbers that turn a canvas size into writer settings, and the rule that shrinks a
 * canvas to what the camera can fill. The encoding tests take sizes through the bit rate, codec,
 * colour tags and the check of whether a format can be written. The camera test covers ratio, zoom
 * limits and unusable input in one table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/VideoEncoding.h"

namespace vantory {
namespace {

TEST(VideoEncodingTest, AverageBitRateOfEveryCanvas) {
    struct Case {
        int width, height;
        int64_t rate;
    };
    // Each rate is 4.5 bits per pixel per second, or 0.15 per pixel of a frame at 30 fps: 1280 x
    // 720 = 921,600 pixels, times 4.5 gives 4,147,200. Orientation does not matter, only the area.
    const Case cases[] = {{1280, 720, 4'147'200}, {1920, 1080, 9'331'200}, {1440, 1440, 9'331'200},
                          {2560, 1440, 16'588'800}, {960, 720, 3'110'400},  {1080, 1350, 6'561'000},
                          {1080, 1920, 9'331'200}, {594, 1056, 2'822'688}};
    for (const Case& c : cases) {
        EXPECT_EQ(VideoEncoding::averageBitRate(c.width, c.height), c.rate) << c.width << "x" << c.height;
        MovieVideoSettings s = VideoEncoding::writerSettings(c.width, c.height, VideoRecordingFormat::h264);
        EXPECT_EQ(s.averageBitRate, c.rate);
        EXPECT_EQ(s.codec, MovieVideoCodec::h264);
        EXPECT_EQ(s.expectedFrameRate, 30.0);
    }
}

TEST(VideoEncodingTest, SettingsCarryBt709AndProResHasNoBitRate) {
    MovieVideoSettings p = VideoEncoding::writerSettings(1920, 1080, VideoRecordingFormat::proRes422);
    EXPECT_EQ(p.codec, MovieVideoCodec::proRes422);
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_EQ(p.averageBitRate, 0);
    EXPECT_EQ(p.color, ColorAttachments::bt709());
    EXPECT_EQ(VideoEncoding::colorAttachments(), ColorAttachments::bt709());
    EXPECT_EQ(VideoEncoding::colorProperties(), ColorAttachments::bt709());
}

TEST(VideoEncodingTest, CanApplyChecksEncoderAndSize) {
    for (VideoRecordingFormat f : kAllVideoRecordingFormats) {
        EXPECT_TRUE(VideoEncoding::canApply(1920, 1080, f)) << title(f);
        EXPECT_TRUE(VideoEncoding::canApply(594, 1056, f)) << title(f);
        // A single odd column is enough to refuse the size, in every format, and so is an empty
        // width.
        EXPECT_FALSE(VideoEncoding::canApply(1921, 1080, f)) << title(f);
        EXPECT_FALSE(VideoEncoding::canApply(0, 1080, f)) << title(f);
    }
}

TEST(CameraFitTest, ShrinksToTheZoomedCameraKeepingTheRatio) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int w, h, cw, ch;
        double zoom;
        CanvasDimensions expected;
    };
    // Expected sizes are k times twice the reduced ratio, which keeps both sides even and the
    // shape exact. For 9:16 the step is 18 x 32, and 1080 / 32 = 33.75 gives k = 33, hence 594 x
    // 1056. At zoom 1.5 a 1280 x 720 camera leaves 853 x 480, so k = 26 steps of 32 x 18 give 832
    // x 468.
    const Case cases[] = {
        {2560, 1440, 1920, 1080, 1.0, {1920, 1080}},
        {1920, 1080, 1920, 1080, 2.0, {960, 540}},
        {1080, 1920, 1920, 1080, 1.0, {594, 1056}},   // only the height shrinks the 9:16 canvas
        {1920, 1080, 1280, 720, 1.5, {832, 468}},
        {1920, 1080, 1920, 1080, 1.0, {1920, 1080}},  // no shrink
        {1920, 1080, 1920, 1080, 0.5, {1920, 1080}},  // zoom below 1 counts as 1
        {1920, 1080, 1920, 1080, nan, {1920, 1080}},  // and so does not-a-number
        {1920, 1080, 1920, 1080, 5.0, {640, 360}},    // above 3 counts as 3
        {1920, 1080, 16, 9, 1.0, {32, 18}},           // k raised to 1
        {1920, 1080, 0, 1080, 1.0, {1920, 1080}},     // no camera size: unchanged
        {1280, 720, 3840, 2160, 1.0, {1280, 720}},
    };
    for (const Case& c : cases) {
        CanvasDimensions got = fitCanvasToCamera(c.w, c.h, c.cw, c.ch, c.zoom);
        EXPECT_EQ(got, c.expected) << c.w << "x" << c.h << " camera " << c.cw << "x" << c.ch << " zoom " << c.zoom << " gave "
                                   << got.width << "x" << got.height;
    }
}

}  // namespace
}  // namespace vantory
