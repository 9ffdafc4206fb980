#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/image/ParallelBands.h"

using namespace vantory;

namespace {

using Px = std::array<int, 4>;  // B, G, R, A

// A w x h picture whose pixel at bottom-left coordinates (x, y) is f(x, y), opaque.
PixelBufferRef picture(int w, int h, const std::function<Px(int, int)>& f) {
    auto buf = PixelBuffer::create(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            Px p = f(x, h - 1 - row);
            uint8_t* d = buf->pixel(x, row);
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(p[c]);
        }
    return buf;
}

PixelBufferRef solid(int w, int h, Px p) {
    return picture(w, h, [&](int, int) { return p; });
}

PixelBufferRef grey(int w, int h, const std::function<int(int, int)>& f) {
    return picture(w, h, [&](int x, int y) {
        int v = f(x, y);
        return Px{v, v, v, 255};
    });
}

// Renders (0, 0, w, h) and reads back in bottom-left coordinates.
struct Canvas {
    PixelBufferRef buf;
    Canvas(const Image& image, int w, int h) : buf(PixelBuffer::create(w, h)) {
        buf->fill(1, 2, 3, 4);  // anything the render forgets to write shows up
        image.render(*buf);
    }
    Px at(int x, int y) const {
        const uint8_t* p = buf->pixel(x, buf->height() - 1 - y);
        return {p[0], p[1], p[2], p[3]};
    }
    int b(int x, int y) const { return at(x, y)[0]; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
};

TEST(ImageGeometry, BufferRowsAreFlippedOnlyAtTheRasterBoundary) {
    // Memory row 0 is the top, so the bottom-left pixel is the last row's first pixel.
    auto buf = grey(4, 3, [](int x, int y) { return 10 * y + x; });
    EXPECT_EQ(buf->pixel(0, 2)[0], 0);
    Canvas c(Image::fromPixelBuffer(buf), 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.b(x, y), 10 * y + x);
    EXPECT_EQ(c.buf->attachments, ColorAttachments::bt709());
}

TEST(ImageGeometry, TranslateCropAndFlipMovePixelsAndClearTheRest) {
    auto buf = grey(4, 4, [](int x, int y) { return 10 * y + x + 1; });
    Image image = Image::fromPixelBuffer(buf);

    Canvas moved(image.translated(2, 1), 8, 8);
    EXPECT_EQ(moved.b(2, 1), 1);
    EXPECT_EQ(moved.b(5, 4), 34);
    EXPECT_EQ(moved.at(1, 1), (Px{0, 0, 0, 0}));
    EXPECT_EQ(moved.at(6, 1), (Px{0, 0, 0, 0}));
    EXPECT_EQ(moved.at(2, 5), (Px{0, 0, 0, 0}));

    Image cropped = image.cropped({1, 1, 2, 2});
    EXPECT_EQ(cropped.extent(), (Rect{1, 1, 2, 2}));
    Canvas c(cropped, 4, 4);
    EXPECT_EQ(c.b(1, 1), 12);
    EXPECT_EQ(c.b(2, 2), 23);
    EXPECT_EQ(c.alpha(0, 0), 0);
    EXPECT_EQ(c.alpha(3, 1), 0);

    Image flipped = image.cropped({0, 0, 3, 4}).flippedHorizontally();
    EXPECT_EQ(flipped.extent(), (Rect{0, 0, 3, 4}));
    Canvas f(flipped, 3, 4);
    EXPECT_EQ(f.b(0, 2), 23);
    EXPECT_EQ(f.b(2, 2), 21);
    EXPECT_EQ(f.b(1, 0), 2);

    // Half a pixel to the right: each pixel is the mean of two neighbours.
    auto ramp = grey(8, 1, [](int x, int) { return 20 * x; });
    Canvas half(Image::fromPixelBuffer(ramp).translated(0.5, 0), 8, 1);
    for (int x = 1; x < 8; ++x) EXPECT_NEAR(half.b(x, 0), 20 * x - 10, 1) << x;

    EXPECT_TRUE(image.cropped({10, 10, 2, 2}).isEmpty());
    EXPECT_TRUE(Image::fromPixelBuffer(nullptr).isEmpty());
}

TEST(ImageGeometry, ClampedToExtentRepeatsEdgePixelsOutward) {
    auto buf = grey(2, 2, [](int x, int y) { return 50 + 100 * x + 10 * y; });
    Image clamped = Image::fromPixelBuffer(buf).translated(3, 3).clampedToExtent();
    EXPECT_TRUE(clamped.extent().isInfinite());
    Canvas c(clamped, 8, 8);
    EXPECT_EQ(c.b(0, 0), 50);
    EXPECT_EQ(c.b(7, 0), 150);
    EXPECT_EQ(c.b(0, 7), 60);
    EXPECT_EQ(c.b(7, 7), 160);
    EXPECT_EQ(c.b(4, 0), 150);
    EXPECT_EQ(c.alpha(2, 6), 255);
}

TEST(ImageColor, ConstantsArePremultipliedAndSourceOverMixes) {
    Image half = Image::constant({1, 0.5, 0, 0.5});
    Canvas c(half.cropped({0, 0, 2, 2}), 3, 2);
    EXPECT_EQ(c.at(0, 0), (Px{0, 64, 128, 128}));
    EXPECT_EQ(c.at(2, 0), (Px{0, 0, 0, 0}));

    Image blue = Image::fromPixelBuffer(solid(2, 2, {200, 0, 0, 255}));
    Canvas o(half.cropped({0, 0, 1, 2}).over(blue), 2, 2);
    Px mixed = o.at(0, 0);
    EXPECT_NEAR(mixed[0], 100, 1);
    EXPECT_NEAR(mixed[1], 64, 1);
    EXPECT_NEAR(mixed[2], 128, 1);
    EXPECT_EQ(mixed[3], 255);
    EXPECT_EQ(o.at(1, 0), (Px{200, 0, 0, 255}));

    // A transparent foreground leaves the background; a transparent background leaves the foreground.
    // Out-of-range and not-a-number components are limited, never undefined.
    Canvas odd(Image::constant({2, std::nan(""), -1, 1}).cropped({0, 0, 1, 1}), 1, 1);
    EXPECT_EQ(odd.at(0, 0), (Px{0, 0, 255, 255}));

    Image clear = Image::constant(Color::clear()).cropped({0, 0, 2, 2});
    EXPECT_EQ(Canvas(clear.over(blue), 2, 2).at(1, 1), (Px{200, 0, 0, 255}));
    EXPECT_EQ(Canvas(blue.over(clear), 2, 2).at(1, 1), (Px{200, 0, 0, 255}));
}

TEST(ImageResampling, ReductionAveragesTheCoveredArea) {
    auto checker = grey(16, 16, [](int x, int y) { return (x + y) % 2 ? 200 : 0; });
    Canvas c(Image::fromPixelBuffer(checker).scaled(0.25, 0.25), 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(c.b(x, y), 100, 1);
            EXPECT_EQ(c.alpha(x, y), 255);
        }
    // Mild reductions keep flat colours and opacity exactly.
    for (double scale : {0.9, 0.6, 0.4}) {
        Image flat = Image::fromPixelBuffer(solid(50, 30, {100, 150, 255, 255})).scaled(scale, scale);
        Canvas f(flat, 20, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(f.at(x, y), (Px{100, 150, 255, 255})) << scale;
    }
    // A whole picture into one pixel: its mean.
    auto ramp = grey(400, 4, [](int x, int) { return x * 255 / 399; });
    Canvas one(Image::fromPixelBuffer(ramp).scaled(1 / 400.0, 1 / 4.0), 1, 1);
    EXPECT_NEAR(one.b(0, 0), 127, 1);
    // Stripes four pixels wide reduced by four keep their full contrast.
    auto stripes = grey(16, 4, [](int x, int) { return (x / 4) % 2 ? 240 : 16; });
    Canvas s(Image::fromPixelBuffer(stripes).scaled(0.25, 0.25), 4, 1);
    EXPECT_EQ(s.b(0, 0), 16);
    EXPECT_EQ(s.b(1, 0), 240);
}

TEST(ImageResampling, EnlargementKeepsFlatAreasAndOpaqueEdges) {
    for (ResamplingFilter filter : {ResamplingFilter::linear, ResamplingFilter::lanczos}) {
        SCOPED_TRACE(static_cast<int>(filter));
        Image flat = Image::fromPixelBuffer(solid(3, 3, {10, 120, 230, 255})).withFilter(filter).scaled(4, 4);
        EXPECT_EQ(flat.extent(), (Rect{0, 0, 12, 12}));
        Canvas c(flat, 12, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(c.at(x, y), (Px{10, 120, 230, 255}));
    }
    // A ramp stays monotonic under linear enlargement; Lanczos rings at a step, linear does not.
    auto step = grey(8, 1, [](int x, int) { return x < 4 ? 64 : 192; });
    Canvas linear(Image::fromPixelBuffer(step).scaled(4, 1), 32, 1);
    Canvas lanczos(Image::fromPixelBuffer(step).withFilter(ResamplingFilter::lanczos).scaled(4, 1), 32, 1);
    int linMin = 255, linMax = 0, lanMin = 255, lanMax = 0;
    for (int x = 0; x < 32; ++x) {
        if (x > 0) {
            EXPECT_GE(linear.b(x, 0), linear.b(x - 1, 0));
        }
        linMin = std::min(linMin, linear.b(x, 0));
        linMax = std::max(linMax, linear.b(x, 0));
        lanMin = std::min(lanMin, lanczos.b(x, 0));
        lanMax = std::max(lanMax, lanczos.b(x, 0));
    }
    EXPECT_EQ(linMin, 64);
    EXPECT_EQ(linMax, 192);
    EXPECT_LT(lanMin, 64);
    EXPECT_GT(lanMax, 192);
}

TEST(ImageResampling, PremultipliedColourNeverExceedsAlpha) {
    // Lanczos overshoot next to a transparent edge must not produce invalid premultiplied pixels.
    auto buf = picture(6, 1, [](int x, int) { return x < 3 ? Px{0, 0, 0, 0} : Px{255, 255, 255, 255}; });
    Canvas c(Image::fromPixelBuffer(buf).withFilter(ResamplingFilter::lanczos).scaled(5, 1), 30, 1);
    for (int x = 0; x < 30; ++x) {
        Px p = c.at(x, 0);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(p[ch], p[3]) << x;
    }
}

TEST(ImageBlur, FlatClampedPictureStaysFlatAndEnergyIsKept) {
    for (double sigma : {2.0, 40.0}) {
        SCOPED_TRACE(sigma);
        Image flat = Image::fromPixelBuffer(solid(64, 48, {90, 90, 90, 255}));
        Image blurred = flat.clampedToExtent().gaussianBlurred(sigma).cropped({0, 0, 64, 48});
        Canvas c(blurred, 64, 48);
        for (int y = 0; y < 48; y += 7)
            for (int x = 0; x < 64; x += 7) ASSERT_NEAR(c.b(x, y), 90, 1) << x << "," << y;
        EXPECT_EQ(c.alpha(0, 0), 255);
        EXPECT_EQ(c.alpha(63, 47), 255);
    }
    // An unclamped picture spreads into transparency and keeps its total.
    auto dot = grey(32, 32, [](int x, int y) { return (x >= 12 && x < 20 && y >= 12 && y < 20) ? 255 : 0; });
    Image soft = Image::fromPixelBuffer(dot).cropped({12, 12, 8, 8}).gaussianBlurred(3);
    Canvas s(soft.translated(20, 20), 72, 72);
    double before = 64 * 255.0, after = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 72; ++x) after += s.alpha(x, y);
    EXPECT_NEAR(after, before, before * 0.03);
    EXPECT_GT(s.alpha(30, 30), 0);  // 2 pixels outside the square
    EXPECT_GT(s.alpha(39, 36), s.alpha(41, 36));
    EXPECT_GT(s.alpha(41, 36), s.alpha(44, 36));
}

TEST(ImageBlur, StepEdgeBecomesAMonotonicRampAndStaysAtItsPlace) {
    auto step = grey(200, 8, [](int x, int) { return x < 100 ? 0 : 200; });
    Image blurred = Image::fromPixelBuffer(step).clampedToExtent().gaussianBlurred(30).cropped({0, 0, 200, 8});
    Canvas c(blurred, 200, 8);
    for (int x = 1; x < 200; ++x) ASSERT_GE(c.b(x, 4) + 1, c.b(x - 1, 4)) << x;
    EXPECT_NEAR(c.b(100, 4), 100, 12);
    EXPECT_GT(c.b(80, 4), 10);
    EXPECT_LT(c.b(5, 4), 10);
    EXPECT_GT(c.b(195, 4), 190);
}

TEST(ImageBlur, MadeOnlyWhenSomeOfItShowsAndThenOnce) {
    auto gradient = grey(96, 54, [](int x, int y) { return (x * 2 + y) % 256; });
    Image back = Image::fromPixelBuffer(gradient).clampedToExtent().gaussianBlurred(20).cropped({0, 0, 96, 54});
    auto made = [] { return Image::blurredPicturesMade(); };

    // Under an opaque picture that covers it, the blur is never made.
    const uint64_t before = made();
    Image covered = Image::fromPixelBuffer(solid(96, 54, {10, 20, 30, 255})).over(back);
    Canvas c(covered, 96, 54);
    EXPECT_EQ(made(), before);
    EXPECT_EQ(c.at(50, 20), (Px{10, 20, 30, 255}));

    // Where some of it shows (bars beside a narrower picture, or through a translucent one) it
    // is made once, however many bands and renders draw it, and draws as the blur on its own.
    PixelBufferRef alone = back.rendered({0, 0, 96, 54});
    const uint64_t once = made();
    EXPECT_EQ(once, before + 1);
    Image narrow = Image::fromPixelBuffer(solid(64, 54, {10, 20, 30, 255})).translated(16, 0).over(back);
    Image translucent = Image::fromPixelBuffer(solid(96, 54, {0, 0, 0, 0})).over(back);
    for (const Image& image : {narrow, translucent}) {
        Image fresh = image;  // every copy shares the one blurred picture
        Canvas a(fresh, 96, 54), b(fresh, 96, 54);
        for (int y = 0; y < 54; y += 5) {
            for (int x : {3, 8, 90}) {
                const uint8_t* p = alone->pixel(x, 53 - y);
                ASSERT_EQ(a.at(x, y), (Px{p[0], p[1], p[2], p[3]})) << x << "," << y;
                ASSERT_EQ(b.at(x, y), a.at(x, y));
            }
        }
    }
    EXPECT_EQ(made(), once) << "one blurred picture for every composite and render";
}

TEST(ImageShapes, RoundedRectangleAndCircleHaveAntialiasedEdges) {
    Image rect = Image::roundedRectangle({0, 0, 40, 20}, 6);
    Canvas r(rect, 40, 20);
    EXPECT_EQ(r.at(20, 10), (Px{255, 255, 255, 255}));
    EXPECT_EQ(r.alpha(0, 10), 255);  // straight edges are crisp
    EXPECT_EQ(r.alpha(0, 0), 0);     // corners are cut
    EXPECT_EQ(r.alpha(39, 19), 0);

    // A circle of radius 20 covers about pi r^2, with partly covered pixels on its rim.
    Image circle = Image::roundedRectangle({0, 0, 40, 40}, 20, {0, 0, 1, 1});
    Canvas c(circle, 40, 40);
    double area = 0;
    int partial = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int a = c.alpha(x, y);
            area += a / 255.0;
            if (a > 0 && a < 255) ++partial;
            EXPECT_EQ(c.at(x, y)[0], a);  // blue, premultiplied
            EXPECT_EQ(c.alpha(x, y), c.alpha(39 - x, y));
            EXPECT_EQ(c.alpha(x, y), c.alpha(y, x));
        }
    EXPECT_NEAR(area, M_PI * 400, 3);
    EXPECT_GT(partial, 40);

    // At fractional places every pixel's opacity is close to the share of it the shape covers
    // (counted on a 16 x 16 grid inside the pixel); as for every image, pixels whose centres lie
    // outside its extent stay clear.
    for (Rect shape : {Rect{10.4, 5.7, 40.3, 20.6}, Rect{3.5, 2.25, 30, 31.5}}) {
        const double rad = 6;
        Canvas f(Image::roundedRectangle(shape, rad), 60, 40);
        auto inside = [&](double x, double y) {
            const double qx = std::max(std::abs(x - shape.midX()) - (shape.width / 2 - rad), 0.0);
            const double qy = std::max(std::abs(y - shape.midY()) - (shape.height / 2 - rad), 0.0);
            return x >= shape.minX() && x <= shape.maxX() && y >= shape.minY() && y <= shape.maxY() &&
                   qx * qx + qy * qy <= rad * rad;
        };
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if (cx < shape.minX() || cx >= shape.maxX() || cy < shape.minY() || cy >= shape.maxY()) {
                    ASSERT_EQ(f.alpha(x, y), 0) << x << "," << y;
                    continue;
                }
                int hits = 0;
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j) hits += inside(x + (i + 0.5) / 16, y + (j + 0.5) / 16);
                ASSERT_NEAR(f.alpha(x, y), hits * 255 / 256, 32) << x << "," << y;
            }
    }
}

TEST(ImageBlend, MaskRedChannelChoosesForegroundOrBackground) {
    Image fg = Image::fromPixelBuffer(solid(3, 1, {0, 0, 250, 255}));
    Image bg = Image::fromPixelBuffer(solid(3, 1, {250, 0, 0, 255}));
    Mask mask(3, 1);
    mask.row(0)[0] = 255;
    mask.row(0)[1] = 128;
    mask.row(0)[2] = 0;
    Canvas c(Image::blend(fg, bg, Image::fromMask(mask)), 3, 1);
    EXPECT_EQ(c.at(0, 0), (Px{0, 0, 250, 255}));
    EXPECT_NEAR(c.at(1, 0)[0], 125, 1);
    EXPECT_NEAR(c.at(1, 0)[2], 125, 1);
    EXPECT_EQ(c.at(2, 0), (Px{250, 0, 0, 255}));

    // Over nothing, the mask becomes transparency.
    Canvas cut(Image::blend(fg, Image(), Image::fromMask(mask)), 3, 1);
    EXPECT_EQ(cut.alpha(0, 0), 255);
    EXPECT_NEAR(cut.alpha(1, 0), 128, 1);
    EXPECT_EQ(cut.at(2, 0), (Px{0, 0, 0, 0}));
}

// A premultiplied "over" of two separately drawn layers, as the compositor must give it.
Px overOf(Px fg, Px bg) {
    Px out;
    for (int c = 0; c < 4; ++c) out[c] = fg[c] + (bg[c] * (255 - fg[3]) + 127) / 255;
    return out;
}

TEST(ImageRender, FramedPicturesMatchTheirLayersDrawnApart) {
    // A picture in a rounded frame on a translucent plate, at fractional places, over a busy
    // background: what is drawn only in parts (the rim, the corners) must agree with drawing
    // every layer whole and compositing them pixel by pixel.
    auto camera = grey(300, 200, [](int x, int y) { return (x * 5 + y * 3) % 256; });
    auto screen = grey(200, 120, [](int x, int y) { return (x * 3 + y * 11) % 256; });
    for (double shift : {0.0, 0.4}) {
        SCOPED_TRACE(shift);
        const Rect slot{37 + shift, 21 + shift, 113, 64};
        Rect inner = slot.insetBy(4, 4);
        Image picture = Image::fromPixelBuffer(camera).scaled(inner.width / 300, inner.height / 200).translated(inner.x, inner.y);
        Image mask = Image::roundedRectangle(inner, 9);
        Image plate = Image::roundedRectangle(slot, 12, {1, 1, 1, 0.92});
        Image framed = Image::blend(picture, Image(), mask).over(plate);
        Image base = Image::fromPixelBuffer(screen);
        Canvas whole(framed.over(base), 200, 120);
        Canvas pictureAlone(picture, 200, 120), maskAlone(mask, 200, 120), plateAlone(plate, 200, 120), baseAlone(base, 200, 120);
        int rim = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x) {
                const int k = maskAlone.at(x, y)[2];
                Px masked;
                for (int c = 0; c < 4; ++c) masked[c] = (pictureAlone.at(x, y)[c] * k + 127) / 255;
                const Px expected = overOf(overOf(masked, plateAlone.at(x, y)), baseAlone.at(x, y));
                const Px got = whole.at(x, y);
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], expected[c], 1) << x << "," << y << " channel " << c;
                rim += plateAlone.alpha(x, y) > 0 && k < 255;
            }
        EXPECT_GT(rim, 300) << "the rim and corners were drawn in parts";
        // And any region drawn on its own is the same pixels.
        PixelBufferRef part = framed.over(base).rendered({30, 17, 61, 40});
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 61; ++x) {
                const uint8_t* p = part->pixel(x, 39 - y);
                ASSERT_EQ((Px{p[0], p[1], p[2], p[3]}), whole.at(30 + x, 17 + y)) << x << "," << y;
            }
    }
}

TEST(ImageRender, RenderedRegionAndLargeFramesMatchAcrossBands) {
    auto buf = grey(300, 700, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    Image image = Image::fromPixelBuffer(buf).withFilter(ResamplingFilter::lanczos).scaled(1.5, 1.5);
    Canvas whole(image, 450, 1050);
    PixelBufferRef part = image.rendered({100, 200, 50, 60});
    ASSERT_EQ(part->width(), 50);
    ASSERT_EQ(part->height(), 60);
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 50; x += 3) {
            const uint8_t* p = part->pixel(x, 59 - y);
            ASSERT_EQ(p[0], whole.b(100 + x, 200 + y));
        }
}

TEST(ParallelBands, EveryRowRunsOnceAndNestedCallsFinish) {
    std::vector<std::atomic<int>> seen(1000);
    std::atomic<int> nested{0};
    ParallelBands::run(1000, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) seen[size_t(r)]++;
        ParallelBands::run(64, [&](int b, int e) { nested += e - b; });
    });
    for (auto& s : seen) ASSERT_EQ(s.load(), 1);
    EXPECT_EQ(nested.load() % 64, 0);
    EXPECT_GT(nested.load(), 0);
}

TEST(ParallelBands, CallersOnSeveralThreadsShareThePool) {
    std::atomic<long> rows{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) ParallelBands::run(300, [&](int b, int e) { rows += e - b; }, 4);
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(rows.load(), 4L * 200 * 300);
}

}  // namespace
