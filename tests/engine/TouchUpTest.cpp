/*
 * Feeds synthetic BGRA pictures to TouchUp::apply and measures the result with patch statistics,
 * byte comparisons and single pixels. Tone, made of light and warmth, works on the whole picture,
 * while smoothing needs a face region and stays within an ellipse around it. The noise generators
 * use fixed seeds, so the measured ratios can be held to fixed limits. Face boxes are fractions of
 * the picture with y counted upwards, while pixel rows count from the top, so tests that use both
 * must flip y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/TouchUp.h"
#include "engine/TouchUpStage.h"

namespace vantory {
namespace {

// Full light alone, with no warmth or smoothing, so a test using it sees just the tone curve.
const TouchUpSettings kOn{true, 1, 0, 0};

// Skin with Gaussian noise of the given deviation; rows top to bottom.
PixelBufferRef noisySkin(int w, int h, double sigma, unsigned seed = 7) {
    auto p = PixelBuffer::create(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, sigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One sample is shared by blue, green and red, so the noise changes brightness and
            // leaves the differences between channels alone. At the deviations used here, 4 and 6,
            // red at 205 is over eight deviations below 255, so clamping does not bend the
            // statistics.
            double g = n(rng);
            uint8_t* px = p->pixel(x, y);
            px[0] = uint8_t(std::clamp(128 + g, 0.0, 255.0));
            px[1] = uint8_t(std::clamp(155 + g, 0.0, 255.0));
            px[2] = uint8_t(std::clamp(205 + g, 0.0, 255.0));
            px[3] = 255;
        }
    return p;
}

// Population deviation of one channel over a patch, with y0 as a memory row from the top. The
// patch must be non-empty and lie inside the buffer, since neither is checked.
double deviation(const PixelBuffer& p, int channel, int x0, int y0, int w, int h) {
    double sum = 0, squares = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            double v = p.pixel(x, y)[channel];
            sum += v;
            squares += v * v;
        }
    double n = double(w) * h, mean = sum / n;
    // Mean of the squares less the square of the mean: for the values 2 and 4 that is 20 / 2 - 9 =
    // 1, so the deviation is 1.
    return std::sqrt(squares / n - mean * mean);
}

double mean(const PixelBuffer& p, int channel, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += p.pixel(x, y)[channel];
    return sum / (double(w) * h);
}

TEST(TouchUp, KernelsPassTheirProbe) { EXPECT_NE(TouchUp::Kernels::shared(), nullptr); }

TEST(TouchUp, InactiveSettingsReturnTheSameBuffer) {
    auto image = noisySkin(200, 160, 4);
    const FaceRegion face{Rect{0.3, 0.2, 0.4, 0.5}, 1};
    const struct {
        TouchUpSettings settings;
        std::optional<FaceRegion> face;
    } cases[] = {
        {{false, 1, 1, 1}, face},
        {{true, 0, 0, 0}, face},
        {{false, 0, 0, 0}, face},
        {{true, 0.005, -0.005, 0.005}, face},  // 0.005 counts as zero
        {{true, 0, 0, 1}, std::nullopt},
        {{true, 0, 0, 1}, FaceRegion{face.box, 0}},
        {{true, 0, 0, 1}, FaceRegion{Rect{0.5, 0.5, 12.0 / 200, 0.5}, 1}},    // 7.44 px semi-axis across
        {{true, 0, 0, 1}, FaceRegion{Rect{0.5, 0.5, 0.4, 10.0 / 160}, 1}},   // 7.8 px semi-axis up
        {{true, 0, 0, 1}, FaceRegion{Rect{1.05, 0.2, 0.4, 0.5}, 1}},         // 2 px of region left
    };
    // The references are compared, not the pixels: an equal copy would fail, because inactive
    // settings must cost no new buffer.
    for (const auto& c : cases) EXPECT_EQ(TouchUp::apply(image, c.settings, c.face), image);

    TouchUpStage stage;
    stage.update({false, 0.8, -0.5, 0.6});
    EXPECT_EQ(stage.apply(image), image);
    // No face is given to the stage, so the smoothing amount has nothing to work on and the new
    // buffer comes from light and warmth.
    stage.update({true, 0.8, -0.5, 0.6});
    EXPECT_NE(stage.apply(image), image);
}

TEST(TouchUp, WarmthGainsAndLightLift) {
    const struct {
        double warmth;
        float r, g, b;
    } gains[] = {{0.005, 1, 1, 1}, {1, 1.065f, 1, 0.89f}, {-1, 0.935f, 1, 1.11f}, {-3, 0.935f, 1, 1.11f}};
    // Gains are ordered red, green, blue, the reverse of the pixel bytes. Full warmth adds 6.5% to
    // red and takes 11% from blue, -1 mirrors that, and -3 is held at -1.
    for (const auto& c : gains) {
        auto p = TouchUp::toneParameters({true, 0, c.warmth, 0});
        EXPECT_FLOAT_EQ(p.gains[0], c.r) << c.warmth;
        EXPECT_FLOAT_EQ(p.gains[1], c.g);
        EXPECT_FLOAT_EQ(p.gains[2], c.b);
        EXPECT_EQ(p.lift, 0);
    }
    EXPECT_FLOAT_EQ(TouchUp::toneParameters({true, 1, 0, 0}).lift, 0.54f);
    EXPECT_FLOAT_EQ(TouchUp::toneParameters({true, 5, 0, 0}).lift, 0.54f);
    EXPECT_EQ(TouchUp::toneParameters({true, 0.005, 0, 0}).lift, 0);
}

TEST(TouchUp, LightLiftsMidTonesWithoutClippingAndWarmthShiftsRedAndBlue) {
    // Column x holds grey level x, so the ramp passes every byte value through the curve once per
    // row.
    auto ramp = PixelBuffer::create(256, 2);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 2; ++y) {
            uint8_t* px = ramp->pixel(x, y);
            px[0] = px[1] = px[2] = uint8_t(x);
            px[3] = 255;
        }
    auto lit = TouchUp::apply(ramp, kOn, std::nullopt);
    EXPECT_EQ(lit->pixel(0, 0)[1], 0);
    EXPECT_EQ(lit->pixel(255, 0)[1], 255);
    // 85 / 255 is a third, and 85 + 20.4 = 105.4, so 105 or 106 passes.
    EXPECT_NEAR(lit->pixel(85, 0)[1], 85 + 0.08 * 255, 1.0);  // a third is raised by 0.08
    // Neighbouring levels may merge but must not swap, and only white itself may end at 255,
    // otherwise highlight detail would be lost.
    for (int x = 1; x < 256; ++x) {
        EXPECT_GE(lit->pixel(x, 1)[1], lit->pixel(x - 1, 1)[1]) << x;
        if (x < 255) {
            EXPECT_LT(lit->pixel(x, 1)[1], 255) << x;
        }
    }

    auto warm = TouchUp::apply(ramp, {true, 0, 1, 0}, std::nullopt);
    auto cool = TouchUp::apply(ramp, {true, 0, -1, 0}, std::nullopt);
    const uint8_t* w = warm->pixel(128, 0);
    const uint8_t* c = cool->pixel(128, 0);
    EXPECT_GT(w[2], 128);
    EXPECT_LT(w[0], 128);
    EXPECT_EQ(w[1], 128);
    EXPECT_LT(c[2], 128);
    EXPECT_GT(c[0], 128);
    EXPECT_EQ(c[1], 128);
}

TEST(TouchUp, TransparentPixelsKeepTheirBytesAndPartlyTransparentOnesMatchOpaque) {
    auto image = PixelBuffer::create(3, 1);
    const uint8_t clear[4] = {10, 20, 30, 0};
    // Colour bytes under zero alpha have no coverage to divide by, so they must come back
    // unchanged even with both tone amounts at full.
    std::memcpy(image->pixel(0, 0), clear, 4);
    const uint8_t opaque[4] = {60, 100, 160, 255};
    std::memcpy(image->pixel(1, 0), opaque, 4);
    // Colours are premultiplied: 60, 100 and 160 times 128 / 255 give 30, 50 and 80. Toning these
    // stored bytes directly would put them at a darker point of the light curve than the opaque
    // pixel, so the two results would no longer match.
    const uint8_t half[4] = {30, 50, 80, 128};  // the same colour at half coverage
    std::memcpy(image->pixel(2, 0), half, 4);
    auto out = TouchUp::apply(image, {true, 1, 1, 0}, std::nullopt);
    EXPECT_EQ(std::memcmp(out->pixel(0, 0), clear, 4), 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->pixel(2, 0)[c], out->pixel(1, 0)[c] * 128 / 255.0, 1.5) << c;
    EXPECT_EQ(out->pixel(2, 0)[3], 128);
}

TEST(TouchUp, SmoothingStaysInsideTheFaceEllipseAndLowersSkinNoise) {
    const int W = 320, H = 240;
    auto image = noisySkin(W, H, 6);
    const FaceRegion face{Rect{0.3, 0.2, 0.4, 0.5}, 1};
    auto out = TouchUp::apply(image, {true, 0, 0, 1}, face);
    // The ellipse in bottom-left pixels.
    double bw = 0.4 * W, bh = 0.5 * H, cx = 0.5 * W, cy = 0.45 * H + 0.12 * bh, ax = 0.62 * bw, ay = 0.78 * bh;
    // For this face the ellipse is centred at (160, 122.4) with semi-axes 79.4 and 93.6, which
    // lies wholly inside the picture.
    int outside = 0, changedOutside = 0;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            // Memory row 0 is the top, y = 239 here. The added 0.5 tests the pixel's centre,
            // giving dy = (239.5 - 122.4) / 93.6 = 1.25, so the whole top row is outside.
            double y = H - 1 - row;
            double dx = (x + 0.5 - cx) / ax, dy = (y + 0.5 - cy) / ay;
            if (dx * dx + dy * dy <= 1) continue;
            ++outside;
            if (std::memcmp(image->pixel(x, row), out->pixel(x, row), 4) != 0) ++changedOutside;
        }
    // Guards against an empty check: about 53,000 of the 76,800 pixels should be outside.
    EXPECT_GT(outside, 10000);
    EXPECT_EQ(changedOutside, 0);
    // Near the ellipse centre (memory rows count from the top).
    int px = int(cx) - 12, row = H - int(cy) - 12;
    double before = deviation(*image, 1, px, row, 24, 24), after = deviation(*out, 1, px, row, 24, 24);
    // The noise must drop clearly yet not vanish, which would leave the skin flat, and the mean
    // must hold so that smoothing does not shift brightness.
    EXPECT_LT(after, 0.6 * before);
    EXPECT_GT(after, 0.1 * before);
    EXPECT_NEAR(mean(*out, 1, px, row, 24, 24), mean(*image, 1, px, row, 24, 24), 1.5);
}

TEST(TouchUp, SmoothingKeepsAChromaEdgeWhileFlatNoiseDrops) {
    // Two skin tones of equal luma, one bluer, meet at a vertical line through the face: only the
    // blue channel sees the edge, which the largest channel variance keeps.
    const int W = 640, H = 480;
    auto image = PixelBuffer::create(W, H);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 3);
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            // With luma weights 0.299, 0.587 and 0.114 for red, green and blue, the left tone
            // comes to 165.8 and the right to 165.5. Noise of deviation 3 stays far from 0 and
            // 255, so no clamp is needed.
            double g = noise(rng);
            bool right = x >= W / 2;
            uint8_t* p = image->pixel(x, row);
            p[0] = uint8_t((right ? 152 : 98) + g);
            p[1] = uint8_t((right ? 150 : 161) + g);
            p[2] = uint8_t(201 + g);
            p[3] = 255;
        }
    auto out = TouchUp::apply(image, {true, 0, 0, 0.4}, FaceRegion{Rect{0.25, 0.2, 0.5, 0.6}, 1});
    const int row = 200;
    // The blue step between the three columns on either side of x = 320, averaged over 20 rows to
    // quiet the noise. It starts near 152 - 98 = 54, so about 44 must remain.
    double before = mean(*image, 0, W / 2, row, 3, 20) - mean(*image, 0, W / 2 - 3, row, 3, 20);
    double after = mean(*out, 0, W / 2, row, 3, 20) - mean(*out, 0, W / 2 - 3, row, 3, 20);
    EXPECT_GT(after, 0.82 * before);  // an average of the channel variances keeps only 0.77
    // The flat patch starts 80 pixels left of the edge, still inside the ellipse, and shows that
    // the edge was not kept by simply smoothing less everywhere.
    EXPECT_LT(deviation(*out, 1, W / 2 - 80, row, 20, 20), 0.7 * deviation(*image, 1, W / 2 - 80, row, 20, 20));
}

TEST(TouchUp, SmoothingRunsBeforeToneAndTheRestIsToned) {
    auto image = noisySkin(320, 240, 6);
    const FaceRegion face{Rect{0.3, 0.2, 0.4, 0.5}, 1};
    auto toned = TouchUp::apply(image, {true, 0.5, 0.3, 0}, face);
    auto both = TouchUp::apply(image, {true, 0.5, 0.3, 1}, face);
    // Outside the face both are the tone step alone.
    EXPECT_EQ(std::memcmp(toned->row(0), both->row(0), 320 * 4), 0);
    // Row 120 crosses the ellipse, so smoothing must show there. The next check proves that row 0
    // was toned at all, without which the equality above would say little.
    EXPECT_NE(std::memcmp(toned->row(120), both->row(120), 320 * 4), 0);
    EXPECT_NE(std::memcmp(toned->row(0), image->row(0), 320 * 4), 0);
}

}  // namespace
}  // namespace vantory
