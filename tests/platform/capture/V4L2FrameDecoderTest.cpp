/*
 * Feeds synthetic YUYV and JPEG buffers to V4L2FrameDecoder and checks the BGRA pixels that come
 * back. The pictures differ between left and right halves, so a mirrored decode shows up as
 * swapped sides. A decode has three outcomes here: an error, a frame, or success with a null frame
 * when the pool has no free buffer.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <vector>

#include "platform/capture/V4L2FrameDecoder.h"
#include "V4L2Fake.h"

namespace vantory {
namespace {

using testing::fakeYuyvFrame;
using testing::jpegFromBgra;

// A JPEG picture, red on the left and blue on the right.
std::vector<uint8_t> jpegRedBlue(int width, int height) {
    // Widening to size_t before multiplying keeps the byte count out of int arithmetic.
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            bool left = x < width / 2;
            p[0] = left ? 0 : 255;
            p[1] = 0;
            p[2] = left ? 255 : 0;
            p[3] = 255;
        }
    return jpegFromBgra(bgra, width, height, 95);
}

// Colours may be off by 12, since YUV rounding and JPEG loss shift them a little; alpha must be
// exact.
void expectPixel(const PixelBuffer& buffer, int x, int y, int b, int g, int r) {
    const uint8_t* p = buffer.pixel(x, y);
    EXPECT_NEAR(p[0], b, 12) << "blue at " << x << "," << y;
    EXPECT_NEAR(p[1], g, 12) << "green at " << x << "," << y;
    EXPECT_NEAR(p[2], r, 12) << "red at " << x << "," << y;
    EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
}

TEST(V4L2FrameDecoder, YuyvBecomesOpaqueBgraAndMirrorsWhenAsked) {
    V4L2FrameDecoder decoder;
    // Studio-range white (235) and black (16), with row padding that must be skipped.
    auto bytes = fakeYuyvFrame(32, 8, 235, 16, 8);
    for (bool mirrored : {false, true}) {
        // The stride of 72 is 32 pixels at 2 bytes plus 8 bytes of padding.
        auto frame = decoder.decode(V4L2_PIX_FMT_YUYV, 32, 8, 72, bytes.data(), bytes.size(), mirrored);
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        const PixelBuffer& f = *frame.value();
        ASSERT_EQ(f.width(), 32);
        ASSERT_EQ(f.height(), 8);
        // Labelled like every other source, so a camera-only take can hand it on uncopied.
        EXPECT_EQ(f.attachments, ColorAttachments::bt709());
        // These are amounts taken from 255, not colours: unmirrored, `white` is 0, so x 0 expects
        // 255, and `black` is 255, so x 31 expects 0.
        int white = mirrored ? 255 : 0, black = 255 - white;
        for (int y : {0, 7}) {
            expectPixel(f, 0, y, 255 - white, 255 - white, 255 - white);
            expectPixel(f, 31, y, 255 - black, 255 - black, 255 - black);
        }
    }
}

TEST(V4L2FrameDecoder, MjpegBecomesOpaqueBgraAndMirrorsWhenAsked) {
    V4L2FrameDecoder decoder;
    auto jpeg = jpegRedBlue(64, 16);
    for (bool mirrored : {false, true}) {
        // The picture's own size counts, not the negotiated one.
        auto frame = decoder.decode(V4L2_PIX_FMT_MJPEG, 640, 480, 0, jpeg.data(), jpeg.size(), mirrored);
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        const PixelBuffer& f = *frame.value();
        ASSERT_EQ(f.width(), 64);
        ASSERT_EQ(f.height(), 16);
        EXPECT_EQ(f.attachments, ColorAttachments::bt709());
        // Columns 4 and 60 lie far from the seam at 32, where subsampled chroma blends red and
        // blue.
        expectPixel(f, 4, 8, mirrored ? 255 : 0, 0, mirrored ? 0 : 255);
        expectPixel(f, 60, 8, mirrored ? 0 : 255, 0, mirrored ? 255 : 0);
    }
}

TEST(V4L2FrameDecoder, BrokenBuffersAreErrorsAndAFullPoolDropsTheFrame) {
    V4L2FrameDecoder decoder;
    auto yuyv = fakeYuyvFrame(32, 8, 100, 100);
    // A full picture is 64 * 8 = 512 bytes, so 511 cuts off the last row.
    EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_YUYV, 32, 8, 64, yuyv.data(), yuyv.size() - 1, false).ok());
    std::vector<uint8_t> garbage(512, 0x5a);
    EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_MJPEG, 32, 8, 0, garbage.data(), garbage.size(), false).ok());
    EXPECT_FALSE(decoder.decode(V4L2_PIX_FMT_H264, 32, 8, 0, garbage.data(), garbage.size(), false).ok());

    // Each reference held here keeps its buffer out of the pool.
    std::vector<PixelBufferRef> held;
    for (int i = 0; i < V4L2FrameDecoder::kPoolSize; ++i) {
        auto f = decoder.decode(V4L2_PIX_FMT_YUYV, 32, 8, 64, yuyv.data(), yuyv.size(), false);
        ASSERT_TRUE(f.ok() && f.value());
        held.push_back(f.value());
    }
    auto dropped = decoder.decode(V4L2_PIX_FMT_YUYV, 32, 8, 64, yuyv.data(), yuyv.size(), false);
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(dropped.value(), nullptr);
    // `f` went out of scope with its loop pass, so this drops the test's last reference and frees
    // one buffer.
    held.pop_back();
    auto again = decoder.decode(V4L2_PIX_FMT_YUYV, 32, 8, 64, yuyv.data(), yuyv.size(), false);
    EXPECT_TRUE(again.ok() && again.value());
}

}  // namespace
}  // namespace vantory
