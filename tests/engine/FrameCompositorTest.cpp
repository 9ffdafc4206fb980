/*
 * Checks the geometry and the pictures of FrameCompositor: overlay slots, crops, person boxes,
 * cut-out placement and the finished canvases. Geometry tests compare rectangles from tables;
 * picture tests build small synthetic images, let the compositor chain its steps, and render into
 * a Canvas to read single pixels. Coordinates have their origin at the bottom left with y upwards,
 * while buffers and masks store the top row first, so the helpers flip rows in both directions.
 * The final test compares two complete routes to the same camera-only canvas.
 */
#include "engine/FrameCompositor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vantory;
namespace fc = vantory::FrameCompositor;

namespace {

using Px = std::array<int, 4>;  // B, G, R, A
// Stands for an unusable scale or zoom. Comparisons with NaN are false, so a clamp made of plain
// comparisons can let it through; the tests expect the lower bound instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls f with y counted from the bottom, so a picture is described in the same coordinates in
// which it is composed and read back.
PixelBufferRef picture(int w, int h, const std::function<Px(int, int)>& f) {
    auto buf = PixelBuffer::create(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Row 0 of the buffer is the top line, which is y = h - 1. Components are cut to a
            // byte, so f must stay within 0 to 255.
            Px p = f(x, h - 1 - row);
            for (int c = 0; c < 4; ++c) buf->pixel(x, row)[c] = static_cast<uint8_t>(p[c]);
        }
    return buf;
}

Image solidImage(int w, int h, Px p) {
    return Image::fromPixelBuffer(picture(w, h, [&](int, int) { return p; }));
}

// Grey level of a column ramp: pixel x has value x / 2.
Image rampImage(int w, int h) {
    // Two columns share a level, so one level of tolerance is about two camera pixels. Widths up
    // to 512 keep the level within a byte.
    return Image::fromPixelBuffer(picture(w, h, [](int x, int) {
        int v = x / 2;
        return Px{v, v, v, 255};
    }));
}

// A rendered image that can be read in bottom-left coordinates.
struct Canvas {
    PixelBufferRef buf;
    Canvas(const Image& image, int w, int h) : buf(PixelBuffer::create(w, h)) {
        // Deliberate garbage: pixels outside the image must come out as 0, so render has to
        // overwrite the whole buffer and not only the part the image covers.
        buf->fill(1, 2, 3, 4);
        image.render(*buf);
    }
    Px at(int x, int y) const {
        const uint8_t* p = buf->pixel(x, buf->height() - 1 - y);
        return {p[0], p[1], p[2], p[3]};
    }
    // Compares just the picture bytes of a row and leaves out padding, whose content is undefined
    // for the comparison. Both canvases must have the same size, because the other one is read
    // with this one's dimensions.
    bool operator==(const Canvas& o) const {
        for (int y = 0; y < buf->height(); ++y)
            if (std::memcmp(buf->row(y), o.buf->row(y), size_t(buf->width()) * 4) != 0) return false;
        return true;
    }
};

void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// Channels are in B, G, R, A order, so the first component is blue. Colours passed to the
// compositor are in R, G, B, A order, which is why the same red appears there as 200 / 255.0 in
// first place.
constexpr Px kBlue{200, 0, 0, 255};
constexpr Px kRed{0, 0, 200, 255};
constexpr Px kGreen{0, 200, 0, 255};

// ---- Overlay sizes and slots ----

TEST(CameraOverlayGeometry, BaseSizesOnSquareAndPortraitCanvases) {
    // The rectangle is 16:9 in whole pixels, the circle is square, and the cut-out is 3:4 with the
    // circle's height: 324 x 3 / 4 = 243. Small canvases do not shrink the overlay in proportion:
    // 324 on 1080 would be 216 on 720, yet 240 is expected.
    struct Case { double w, h; CameraFrameStyle style; Size size; };
    const Case cases[] = {
        {720, 720, CameraFrameStyle::rectangle, {240, 135}}, {720, 720, CameraFrameStyle::circle, {240, 240}},
        {720, 720, CameraFrameStyle::cutout, {180, 240}},    {720, 720, CameraFrameStyle::hidden, {0, 0}},
        {1080, 1920, CameraFrameStyle::rectangle, {453, 254}}, {1080, 1920, CameraFrameStyle::circle, {324, 324}},
        {1080, 1920, CameraFrameStyle::cutout, {243, 324}},  {1920, 1080, CameraFrameStyle::rectangle, {537, 302}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " style " << int(c.style));
        EXPECT_EQ(fc::baseCameraOverlaySize(c.w, c.h, c.style), c.size);
    }
}

TEST(CameraOverlayGeometry, MarginsAndBorders) {
    // The 200 x 200 row shows the lower bounds: a margin of 24 and a border of 4 remain although
    // the canvas is far smaller than in the other rows.
    struct Case { double w, h, margin, border; };
    const Case cases[] = {{720, 720, 25, 4}, {1080, 1920, 37, 4}, {1440, 2560, 50, 5}, {3840, 2160, 75, 8},
                          {200, 200, 24, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(fc::overlayMargin(c.w, c.h), c.margin) << c.w << "x" << c.h;
        EXPECT_EQ(fc::overlayBorder(c.w, c.h), c.border) << c.w << "x" << c.h;
    }
}

TEST(CameraOverlayGeometry, ScaleIsClampedPerStyle) {
    // The lower bound of 0.6 is common to the styles tested, but the upper one is not: a cut-out
    // may grow to 3.0 where a rectangle ends at 1.6, so 2.5 passes unchanged for a cut-out.
    struct Case { double scale; CameraFrameStyle style; double expected; };
    const Case cases[] = {{kNaN, CameraFrameStyle::rectangle, 0.6}, {kNaN, CameraFrameStyle::cutout, 0.6},
                          {0.1, CameraFrameStyle::circle, 0.6},     {1.2, CameraFrameStyle::circle, 1.2},
                          {5, CameraFrameStyle::rectangle, 1.6},    {2.5, CameraFrameStyle::cutout, 2.5},
                          {5, CameraFrameStyle::cutout, 3.0}};
    for (const auto& c : cases) EXPECT_EQ(fc::clampedOverlayScale(c.scale, c.style), c.expected) << c.scale;
}

TEST(CameraOverlayGeometry, SlotsByCornerScaleAndDraggedOrigin) {
    using P = PictureInPicturePosition;
    using S = CameraFrameStyle;
    struct Case { double w, h; S style; double scale; P position; std::optional<Point> origin; Rect slot; };
    // The scale is clamped first, then the scaled size is placed by the margin. Bottom right on
    // 1080 x 1920: x = 1080 - 37 - 453 = 590, y = 37. With NaN on 720 x 720 the size becomes 240 x
    // 0.6 = 144 by 81, and the top left slot starts at y = 720 - 25 - 81 = 614. A dragged origin
    // replaces corner and margin altogether, so it may lie right on an edge: y = 5000 becomes 1920
    // - 254 = 1666.
    const Case cases[] = {
        {1080, 1920, S::rectangle, 1, P::bottomRight, std::nullopt, {590, 37, 453, 254}},
        {1920, 1080, S::rectangle, 1, P::bottomRight, std::nullopt, {1346, 37, 537, 302}},
        {720, 720, S::rectangle, 1, P::topLeft, std::nullopt, {25, 560, 240, 135}},
        {720, 720, S::rectangle, kNaN, P::topLeft, std::nullopt, {25, 614, 144, 81}},
        {720, 720, S::rectangle, 5, P::bottomLeft, std::nullopt, {25, 25, 384, 216}},
        {1080, 1920, S::circle, 1.6, P::bottomLeft, std::nullopt, {37, 37, 518, 518}},
        // The cut-out stands on the bottom edge, or touches the top edge in a top corner.
        {720, 720, S::cutout, 1, P::topRight, std::nullopt, {515, 480, 180, 240}},
        {720, 720, S::cutout, 1, P::bottomLeft, std::nullopt, {25, 0, 180, 240}},
        {720, 720, S::cutout, 5, P::bottomRight, std::nullopt, {155, 0, 540, 720}},
        // Dragged origins are pulled back so the whole slot stays on the canvas.
        {1080, 1920, S::rectangle, 1, P::bottomRight, Point{-50, 5000}, {0, 1666, 453, 254}},
        {1080, 1920, S::rectangle, 1, P::topLeft, Point{2000, -3}, {627, 0, 453, 254}},
        {1080, 1920, S::rectangle, 1, P::topLeft, Point{100.5, 200.25}, {100.5, 200.25, 453, 254}},
        // A slot larger than the canvas sits at 0.
        {300, 200, S::rectangle, 1.6, P::bottomRight, std::nullopt, {0, 0, 384, 216}},
        {720, 720, S::hidden, 1, P::bottomRight, std::nullopt, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " style " << int(c.style) << " scale " << c.scale
                                        << " position " << int(c.position));
        expectRect(fc::cameraOverlayRect(c.w, c.h, c.style, c.scale, c.position, c.origin), c.slot);
    }
}

// ---- Crops ----

TEST(PlacementCrops, AspectFillCropAlignmentOffsetAndClamp) {
    using A = ScreenVerticalAlignment;
    struct Case { Rect extent; double aspect; A alignment; Point offset; Rect crop; };
    // The offset is a fraction of the spare length, not of the picture. In the last row the crop
    // is 1000 of 3000 wide, which leaves 2000 spare; centred it starts at 10 + 1000 = 1010, and
    // -0.25 x 2000 moves it to 510. The vertical 0.3 does nothing there because no height is
    // spare. Extents that do not start at 0 make sure that the origin is carried into the crop.
    const Case cases[] = {
        // The canvas ratio: the whole picture, whatever the alignment and offset.
        {{0, 0, 1600, 900}, 16.0 / 9, A::top, {0.4, -0.3}, {0, 0, 1600, 900}},
        // Taller than the canvas ratio: the alignment picks the band.
        {{0, 0, 1000, 1000}, 2, A::top, {}, {0, 500, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::center, {}, {0, 250, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::bottom, {}, {0, 0, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::center, {0, -0.5}, {0, 0, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::center, {0, 0.5}, {0, 500, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::center, {0, 0.9}, {0, 500, 1000, 500}},
        {{0, 0, 1000, 1000}, 2, A::bottom, {0, -2}, {0, 0, 1000, 500}},
        {{5, 7, 100, 300}, 1, A::top, {}, {5, 207, 100, 100}},
        // Wider: centred across, the alignment does not apply.
        {{10, 20, 3000, 1000}, 1, A::top, {}, {1010, 20, 1000, 1000}},
        {{10, 20, 3000, 1000}, 1, A::bottom, {0.5, 0}, {2010, 20, 1000, 1000}},
        {{10, 20, 3000, 1000}, 1, A::center, {-0.25, 0.3}, {510, 20, 1000, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " alignment " << int(c.alignment) << " offset "
                                        << c.offset.x << "," << c.offset.y);
        expectRect(fc::aspectFillCrop(c.extent, c.aspect, c.alignment, c.offset), c.crop, 1e-6);
    }
}

TEST(PlacementCrops, SoftwareZoomKeepsTheCentreAndClampsTheZoom) {
    // Zoom 2 halves both sides around the centre (55, 50): 45 x 30 starting at 32.5, 35. Values
    // below 1 and NaN act as 1, and 5 is held at 3, which gives 30 x 20.
    Rect r{10, 20, 90, 60};
    expectRect(fc::softwareZoomCrop(r, 2), {32.5, 35, 45, 30});
    expectRect(fc::softwareZoomCrop(r, kNaN), r);
    expectRect(fc::softwareZoomCrop(r, 0.5), r);
    expectRect(fc::softwareZoomCrop(r, 5), {40, 40, 30, 20});
}

// ---- Person box ----

TEST(PersonBox, AbsentForEmptyOrDimMasks) {
    EXPECT_FALSE(fc::personBox(Mask()));
    // The threshold is strict: 128 is still background and 129 is already person.
    EXPECT_FALSE(fc::personBox(Mask(10, 10, 128)));
    auto all = fc::personBox(Mask(10, 10, 129));
    ASSERT_TRUE(all);
    expectRect(*all, {0, 0, 1, 1});
}

TEST(PersonBox, RowsAreFlippedToBottomLeftOrigin) {
    // Mask rows 1 to 3 count from the top. The lowest of them ends 6 rows above the bottom, hence
    // y = 0.6 with a height of 0.3.
    Mask m(10, 10);
    for (int r = 1; r <= 3; ++r)
        for (int c = 2; c <= 5; ++c) m.row(r)[c] = 255;
    auto box = fc::personBox(m);
    ASSERT_TRUE(box);
    expectRect(*box, {0.2, 0.6, 0.4, 0.3});
}

TEST(PersonBox, ThresholdsIgnoreSpecksAndRowPadding) {
    // 100 x 100: a column needs 2 person pixels, a row 2 as well.
    Mask m;
    // Set up by hand because the rows need to be longer than the picture, 128 bytes for 100
    // pixels.
    m.width = 100;
    m.height = 100;
    m.bytesPerRow = 128;
    m.bytes.assign(m.bytesPerRow * 100, 0);
    for (int r = 0; r < 100; ++r) std::fill(m.row(r) + 100, m.row(r) + 128, 255);  // padding is not the picture
    for (int r = 20; r < 60; ++r)
        for (int c = 30; c < 70; ++c) m.row(r)[c] = 200;
    m.row(90)[5] = 255;              // speck: one pixel in its column and its row
    m.row(95)[40] = 255;             // one pixel in a row does not heighten the box
    m.row(30)[80] = m.row(31)[80] = 255;  // two pixels in a column do widen it
    auto box = fc::personBox(m);
    ASSERT_TRUE(box);
    // Columns 30 to 80 count, the empty ones in between included, which makes 51 of 100. Rows 20
    // to 59 from the top become y = 0.40 with a height of 0.40.
    expectRect(*box, {0.30, 0.40, 0.51, 0.40});
}

TEST(PersonBox, MirroringFlipsAcross) {
    expectRect(fc::mirroredPersonBox({0.1, 0.2, 0.3, 0.4}), {0.6, 0.2, 0.3, 0.4});
}

TEST(PersonBoxTracker, EasesOutsideTheDeadbandAndKeepsTheLastBox) {
    PersonBoxTracker t;
    // An absent box before the first hit must not create one.
    t.update(std::nullopt);
    EXPECT_FALSE(t.box);
    t.update(Rect{0.2, 0.1, 0.4, 0.8});
    ASSERT_TRUE(t.box);
    expectRect(*t.box, {0.2, 0.1, 0.4, 0.8});
    // Each component is handled by itself. x is off by 0.1 and moves by 0.08 of that, to 0.208; y
    // is off by 0.005, inside the deadband, and stays; the width is off by 0.01 and moves to
    // 0.3992.
    t.update(Rect{0.3, 0.105, 0.39, 0.8});
    expectRect(*t.box, {0.208, 0.1, 0.3992, 0.8}, 1e-12);
    t.update(std::nullopt);
    expectRect(*t.box, {0.208, 0.1, 0.3992, 0.8}, 1e-12);
    // The eased box is the starting point, not the last input: y goes from 0.1 to 0.092 and the
    // height from 0.8 to 0.792.
    t.update(Rect{0.208, 0.0, 0.3992, 0.7});
    expectRect(*t.box, {0.208, 0.092, 0.3992, 0.792}, 1e-12);
}

// ---- Cut-out placement ----

TEST(CutoutPlacement, PersonStandsInTheSlotAndInsideTheCanvas) {
    const Rect camera{0, 0, 1280, 720};
    const Rect person{0.4, 0.1, 0.2, 0.8};  // in a 576 x 324 frame: (230.4, 32.4, 115.2, 259.2)
    // Frame is where the whole camera picture lands, placed where the person inside it lands. In
    // the first row the scale is 324 / 720 = 0.45 and the slot centre is 1640 + 121.5 = 1761.5, so
    // the person starts at 1761.5 - 57.6 = 1703.9 and the frame at 1703.9 - 230.4 = 1473.5. Limits
    // apply to the person, so the frame may stick out of the canvas, as its y of -32.4 shows.
    struct Case { const char* name; Rect slot; std::optional<Rect> box; double w, h; Rect frame, placed; };
    const Case cases[] = {
        {"centred on the slot, feet on its bottom edge", {1640, 0, 243, 324}, person, 1920, 1080,
         {1473.5, -32.4, 576, 324}, {1703.9, 0, 115.2, 259.2}},
        {"pushed back from the right edge", {1800, 0, 243, 324}, person, 1920, 1080,
         {1574.4, -32.4, 576, 324}, {1804.8, 0, 115.2, 259.2}},
        {"pushed back from the left edge", {-100, 0, 243, 324}, person, 1920, 1080,
         {-230.4, -32.4, 576, 324}, {0, 0, 115.2, 259.2}},
        {"head kept below the top", {0, 900, 243, 324}, person, 1920, 1080,
         {-166.5, 788.4, 576, 324}, {63.9, 820.8, 115.2, 259.2}},
        {"no box: the whole frame is the person", {1640, 0, 243, 324}, std::nullopt, 1920, 1080,
         {1344, 0, 576, 324}, {1344, 0, 576, 324}},
        {"wider than the canvas: not clamped", {0, 0, 243, 324}, Rect{0, 0, 1, 1}, 100, 1080,
         {-166.5, 0, 576, 324}, {-166.5, 0, 576, 324}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutoutPlacement p = fc::cutoutLayerPlacement(c.slot, camera, c.box, c.w, c.h);
        EXPECT_DOUBLE_EQ(p.scale, 0.45);
        expectRect(p.cameraFrame, c.frame, 1e-9);
        expectRect(p.personBox, c.placed, 1e-9);
    }
}

// With no camera height there is nothing to divide by, and a flat slot would shrink the camera to
// nothing. In both cases the scale stays 1 and the camera stands at the slot origin in its own
// size.
TEST(CutoutPlacement, EmptyCameraOrSlotStandsAtTheSlotOrigin) {
    CutoutPlacement noCamera = fc::cutoutLayerPlacement({10, 20, 243, 324}, {}, std::nullopt, 1920, 1080);
    EXPECT_EQ(noCamera.scale, 1);
    expectRect(noCamera.cameraFrame, {10, 20, 0, 0});
    CutoutPlacement flatSlot = fc::cutoutLayerPlacement({10, 20, 243, 0}, {0, 0, 1280, 720}, Rect{0, 0, 1, 1},
                                                        1920, 1080);
    EXPECT_EQ(flatSlot.scale, 1);
    expectRect(flatSlot.cameraFrame, {10, 20, 1280, 720});
    expectRect(flatSlot.personBox, {10, 20, 1280, 720});
}

// ---- Pictures ----

TEST(CompositorScaled, EnlargementUsesLanczosAndKeepsTheExactExtent) {
    Image step = Image::fromPixelBuffer(picture(8, 2, [](int x, int) {
        int v = x < 4 ? 64 : 192;
        return Px{v, v, v, 255};
    }));
    Image big = fc::scaled(step, 4, 4);
    EXPECT_EQ(big.extent(), (Rect{0, 0, 32, 8}));
    // Two columns wider than the image, so that x = 32 shows whether the enlargement spills over
    // its extent.
    Canvas b(big, 34, 8);
    int lo = 255, hi = 0;
    for (int x = 0; x < 32; ++x) {
        lo = std::min(lo, b.at(x, 4)[0]);
        hi = std::max(hi, b.at(x, 4)[0]);
        // Filtering at the outer rows must not mix in transparency, which would leave a soft edge.
        EXPECT_EQ(b.at(x, 0)[3], 255);
        EXPECT_EQ(b.at(x, 7)[3], 255);
    }
    EXPECT_LT(lo, 64);  // Lanczos rings
    EXPECT_GT(hi, 192);
    EXPECT_EQ(b.at(32, 4)[3], 0);

    // So close to 1 that the image has to come back without resampling: the step keeps its exact
    // values, with no ringing.
    Image plain = fc::scaled(step, 1.000001, 1.000001);
    Canvas p(plain, 8, 2);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p.at(x, 1)[0], x < 4 ? 64 : 192);
}

TEST(ScreenCanvas, ZeroSizedScreenGivesTheBackdrop) {
    for (ScreenLayoutMode layout : {ScreenLayoutMode::fit, ScreenLayoutMode::fill, ScreenLayoutMode::blur}) {
        // Two kinds of nothing: an image without content, and one cropped to zero width but still
        // 4 high. Either would lead to a division by zero in the scale if it were not caught
        // first.
        for (const Image& screen : {Image(), solidImage(4, 4, kRed).cropped({0, 0, 0, 4})}) {
            Image canvas = fc::screenCanvas(screen, 16, 8, layout, ScreenVerticalAlignment::center, {},
                                            {200 / 255.0, 0, 0, 1});
            EXPECT_EQ(canvas.extent(), (Rect{0, 0, 16, 8}));
            Canvas c(canvas, 16, 8);
            EXPECT_EQ(c.at(0, 0), kRed);
            EXPECT_EQ(c.at(15, 7), kRed);
        }
    }
}

TEST(ScreenCanvas, FitCentresTheScreenAndFlattensTransparencyOntoTheBackdrop) {
    // 40 x 20 screen with a transparent bottom-left corner on a 40 x 40 canvas.
    Image screen = Image::fromPixelBuffer(picture(40, 20, [](int x, int y) {
        return x < 4 && y < 4 ? Px{0, 0, 0, 0} : kGreen;
    }));
    // The screen is moved away from the origin, and an alignment and an offset are passed that fit
    // must ignore. It still has to land centred, at rows 10 to 29.
    Image canvas = fc::screenCanvas(screen.translated(100, 50), 40, 40, ScreenLayoutMode::fit,
                                    ScreenVerticalAlignment::top, {0.5, 0.5}, {0, 0, 200 / 255.0, 1});
    EXPECT_EQ(canvas.extent(), (Rect{0, 0, 40, 40}));
    Canvas c(canvas, 40, 40);
    EXPECT_EQ(c.at(20, 5), kBlue);    // bar
    EXPECT_EQ(c.at(20, 35), kBlue);   // bar
    EXPECT_EQ(c.at(20, 20), kGreen);  // screen, rows 10 to 29
    EXPECT_EQ(c.at(1, 11), kBlue);    // transparent corner shows the backdrop, opaque
    EXPECT_EQ(c.at(10, 10), kGreen);
}

TEST(ScreenCanvas, FillFollowsAlignmentAndOffset) {
    // A 20 x 40 screen whose grey level is its row / 2, on a 20 x 20 canvas: only half of it fits.
    Image screen = Image::fromPixelBuffer(picture(20, 40, [](int, int y) {
        // The level names the row it came from: 10 + 5y, at most 205. The widths of screen and
        // canvas are equal, so nothing is scaled and levels can be compared exactly.
        int v = 10 + 5 * y;
        return Px{v, v, v, 255};
    }));
    // The level in the canvas's lowest row tells where the crop began. Of 40 rows 20 are spare:
    // centred it begins at 10, an offset of 0.5 adds 10 and reaches the top position, and an
    // offset of 3 is held there.
    auto bottomRow = [&](ScreenVerticalAlignment a, Point offset) {
        Canvas c(fc::screenCanvas(screen, 20, 20, ScreenLayoutMode::fill, a, offset, Color::black()), 20, 20);
        return c.at(10, 0)[0];
    };
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::top, {}), 10 + 5 * 20);
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::center, {}), 10 + 5 * 10);
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::bottom, {}), 10);
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::center, {0, 0.5}), 10 + 5 * 20);
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::center, {0, -0.5}), 10);
    EXPECT_EQ(bottomRow(ScreenVerticalAlignment::center, {0, 3}), 10 + 5 * 20);
}

TEST(ScreenCanvas, BlurIsOpaqueDarkenedAndIgnoresAlignmentAndOffset) {
    // One flat colour, so blurring leaves it as it is and the change in the bars comes from the
    // scrim alone.
    Image screen = solidImage(64, 32, {0, 200, 0, 255});
    auto blur = [&](ScreenVerticalAlignment a, Point offset) {
        return Canvas(fc::screenCanvas(screen, 64, 64, ScreenLayoutMode::blur, a, offset, Color::black()), 64, 64);
    };
    Canvas c = blur(ScreenVerticalAlignment::center, {});
    EXPECT_EQ(c.at(32, 32), (Px{0, 200, 0, 255}));  // the fitted screen on top
    Px bar = c.at(32, 4);                           // the blurred fill under the scrim
    EXPECT_EQ(bar[3], 255);
    // 152 is 0.76 of the screen's 200.
    EXPECT_NEAR(bar[1], 152, 2);
    EXPECT_TRUE(c == blur(ScreenVerticalAlignment::top, {0.5, 0.5}));
}

TEST(EmptyBackdropCanvas, BackdropOverOpaqueBlack) {
    Canvas clear(fc::emptyBackdropCanvas(8, 4, Color::clear()), 8, 4);
    EXPECT_EQ(clear.at(0, 0), (Px{0, 0, 0, 255}));
    Canvas half(fc::emptyBackdropCanvas(8, 4, {1, 0, 0, 0.5}), 8, 4);
    // Half red over black is 127.5, rounded to 128, and the result is opaque although the backdrop
    // is not.
    EXPECT_EQ(half.at(7, 3), (Px{0, 0, 128, 255}));
}

TEST(CameraOverlay, CameraInsideTheBorderOnAWhitePlate) {
    Image camera = solidImage(640, 360, kRed);
    Image rect = fc::cameraOverlay(camera, {240, 135}, 1, CameraFrameStyle::rectangle, 4);
    EXPECT_EQ(rect.extent(), (Rect{0, 0, 240, 135}));
    Canvas r(rect, 240, 135);
    EXPECT_EQ(r.at(120, 67), kRed);
    // Pixels are premultiplied, so white at 0.92 has 0.92 x 255, rounded to 235, in the colour
    // channels as well as in alpha.
    EXPECT_EQ(r.at(120, 1), (Px{235, 235, 235, 235}));  // rim: white at 0.92
    EXPECT_EQ(r.at(0, 0), (Px{0, 0, 0, 0}));            // rounded corner

    Canvas c(fc::cameraOverlay(camera, {100, 100}, 1, CameraFrameStyle::circle, 4), 100, 100);
    EXPECT_EQ(c.at(50, 50), kRed);
    EXPECT_EQ(c.at(1, 50), (Px{235, 235, 235, 235}));
    EXPECT_EQ(c.at(50, 98), (Px{235, 235, 235, 235}));
    // Inside the 100 x 100 square but about 59 pixels from the centre, so outside a circle of
    // radius 50.
    EXPECT_EQ(c.at(8, 8), (Px{0, 0, 0, 0}));
}

TEST(CameraOverlay, ZoomNarrowsTheCentredCrop) {
    // 300 x 100 ramp framed 100 x 100 without border: the crop starts at camera x 100.
    Image camera = rampImage(300, 100);
    Canvas one(fc::cameraOverlay(camera, {100, 100}, 1, CameraFrameStyle::rectangle, 0), 100, 100);
    Canvas two(fc::cameraOverlay(camera, {100, 100}, 2, CameraFrameStyle::rectangle, 0), 100, 100);
    // Column 30 shows camera x 130, level 65. At zoom 2 the crop is 50 wide from x 125, so the
    // same column shows 125 + 15 = 140, level 70, while the centre column keeps camera x 150.
    EXPECT_NEAR(one.at(30, 50)[0], 65, 1);
    EXPECT_NEAR(two.at(30, 50)[0], 70, 1);
    EXPECT_NEAR(two.at(50, 50)[0], 75, 1);
}

TEST(PersonCutout, MaskIsStretchedOverTheCamera) {
    Image camera = solidImage(40, 20, kGreen).translated(5, 5);
    // Mask columns 0 and 1 of 4 cover the left half of the camera, canvas x 5 to 24. The camera is
    // moved to (5, 5), so the mask has to follow its extent and not the origin.
    Mask m(4, 2);
    m.row(0)[0] = m.row(0)[1] = m.row(1)[0] = m.row(1)[1] = 255;
    Image cut = fc::personCutout(camera, m);
    EXPECT_EQ(cut.extent(), camera.extent());
    Canvas c(cut, 50, 30);
    EXPECT_EQ(c.at(10, 15), kGreen);
    EXPECT_EQ(c.at(35, 15), (Px{0, 0, 0, 0}));
    EXPECT_EQ(c.at(2, 2), (Px{0, 0, 0, 0}));

    Image unchanged = fc::personCutout(camera, Mask());
    // Comparing nodes instead of pixels shows that an empty mask hands the camera image back
    // without adding a step.
    EXPECT_EQ(unchanged.node(), camera.node());
}

TEST(ScreenModeCanvas, CameraLayerByStyle) {
    const int W = 720, H = 720;
    Image base = solidImage(W, H, kBlue);
    CameraPlacementSettings settings;
    settings.position = PictureInPicturePosition::bottomRight;

    // Hidden, or no layer: the base alone.
    CameraLayer layer{solidImage(640, 360, kRed), std::nullopt};
    settings.style = CameraFrameStyle::hidden;
    EXPECT_EQ(Canvas(fc::screenModeCanvas(base, layer, W, H, settings), W, H).at(575, 90), kBlue);
    settings.style = CameraFrameStyle::rectangle;
    EXPECT_EQ(Canvas(fc::screenModeCanvas(base, std::nullopt, W, H, settings), W, H).at(575, 90), kBlue);

    // Rectangle: the framed camera in the slot (455, 25, 240, 135).
    Image framed = fc::screenModeCanvas(base, layer, W, H, settings);
    // The overlay must not enlarge the result beyond the canvas.
    EXPECT_EQ(framed.extent(), (Rect{0, 0, double(W), double(H)}));
    Canvas r(framed, W, H);
    EXPECT_EQ(r.at(575, 92), kRed);
    EXPECT_EQ(r.at(450, 92), kBlue);
    EXPECT_EQ(r.at(575, 20), kBlue);

    // Cut-out: a 320 x 240 camera whose left half is the person, slot (515, 0, 180, 240): the
    // person (160 wide) is centred on the slot, so the frame stands at x 525.
    Mask m(32, 24);
    for (int r = 0; r < 24; ++r) std::fill(m.row(r), m.row(r) + 16, 255);
    Image camera = solidImage(320, 240, kGreen);
    // Image and box come from the same mask, so they agree. The box is the left half, {0, 0, 0.5,
    // 1}; the slot is as high as the camera, so the scale is 1.
    CameraLayer cut{fc::personCutout(camera, m), fc::personBox(m)};
    settings.style = CameraFrameStyle::cutout;
    Canvas c(fc::screenModeCanvas(base, cut, W, H, settings), W, H);
    EXPECT_EQ(c.at(526, 0), kGreen);
    EXPECT_EQ(c.at(675, 239), kGreen);
    EXPECT_EQ(c.at(523, 100), kBlue);
    // Right of the person, who ends at x 685. The camera frame goes on to 845 but is masked out
    // here, so the base shows through.
    EXPECT_EQ(c.at(695, 100), kBlue);
    EXPECT_EQ(c.at(600, 241), kBlue);
}

TEST(CameraOnlyCanvas, CentredCropWithZoomScaledToTheCanvas) {
    Image camera = rampImage(400, 100);
    Image one = fc::cameraOnlyCanvas(camera, 100, 100, 1);
    EXPECT_EQ(one.extent(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(Canvas(one, 100, 100).at(0, 50)[0], 75);  // camera x 150
    // At zoom 2 the crop is 50 wide from camera x 175, so canvas column 10 falls on 175 + 5 = 180,
    // level 90.
    Canvas two(fc::cameraOnlyCanvas(camera, 100, 100, 2), 100, 100);
    EXPECT_NEAR(two.at(50, 50)[0], 100, 1);  // centre stays
    EXPECT_NEAR(two.at(10, 50)[0], 90, 1);   // camera x 180
    // Without a camera the canvas is opaque black, not transparent.
    EXPECT_EQ(Canvas(fc::cameraOnlyCanvas(Image(), 8, 8, 1), 8, 8).at(3, 3), (Px{0, 0, 0, 255}));
}

TEST(MirroredCameraLayer, FlipsPictureAndBox) {
    // The columns hold 0, 50, 100 and 150, so a flip swaps the two ends.
    Image camera = Image::fromPixelBuffer(picture(4, 1, [](int x, int) { return Px{x * 50, 0, 0, 255}; }));
    CameraLayer flipped = fc::mirroredCameraLayer({camera, Rect{0, 0, 0.25, 1}});
    EXPECT_EQ(flipped.image.extent(), camera.extent());
    Canvas c(flipped.image, 4, 1);
    EXPECT_EQ(c.at(0, 0)[0], 150);
    EXPECT_EQ(c.at(3, 0)[0], 0);
    ASSERT_TRUE(flipped.personBox);
    // The box flips with the picture: its new left edge is 1 - 0 - 0.25 = 0.75. If one of them
    // stayed, a cut-out would be placed by the wrong side of the frame.
    expectRect(*flipped.personBox, {0.75, 0, 0.25, 1});
}

}  // namespace

// A camera larger than its camera-only canvas shows is reduced to the shown size first (touch-up
// then works on fewer pixels); the canvas made from it must look the same.
TEST(CameraReducedToCover, ReducesOnlyWhatTheCanvasWouldReduceAndComposesTheSame) {
    // The expected size is the camera times the factor that the canvas would apply. At zoom 1.25
    // the crop of 3840 is 3072 wide and is shown on 2560, a factor of 5/6, hence 3200 x 1800. For
    // 1600 x 1200 on 1280 x 720 the larger of 0.8 and 0.6 counts, so that both sides stay covered.
    // A factor of 1 or more would enlarge, and then the buffer is left alone.
    struct Case {
        int cameraWidth, cameraHeight, canvasWidth, canvasHeight;
        double zoom;
        int width, height;  // expected; 0 = the same buffer
    } cases[] = {
        {3840, 2160, 2560, 1440, 1, 2560, 1440},  // 4K camera, 1440p canvas
        {3840, 2160, 2560, 1440, 1.25, 3200, 1800},
        {3840, 2160, 2560, 1440, 2, 0, 0},  // zoomed in: the crop is enlarged already
        {1920, 1080, 2560, 1440, 1, 0, 0},
        {1600, 1200, 1280, 720, 1, 1280, 960},  // 4:3 on 16:9 covers the width
        {640, 480, 0, 0, 1, 0, 0},              // no canvas: nothing to do
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.cameraWidth) + "x" + std::to_string(k.cameraHeight) + " zoom " + std::to_string(k.zoom));
        auto camera = PixelBuffer::create(k.cameraWidth, k.cameraHeight);
        for (int y = 0; y < camera->height(); ++y) {
            for (int x = 0; x < camera->width(); ++x) {
                uint8_t* p = camera->pixel(x, y);
                // Smooth ramps in blue and green reveal a shift or a wrong scale, and the checker
                // in red gives hard edges, the hardest content for two resamplings in a row.
                p[0] = uint8_t(x * 255 / camera->width());
                p[1] = uint8_t(y * 255 / camera->height());
                p[2] = uint8_t((x / 40 + y / 40) % 2 ? 200 : 40);
                p[3] = 255;
            }
        }
        camera->attachments = ColorAttachments::bt709();
        PixelBufferRef reduced = fc::cameraReducedToCover(camera, k.canvasWidth, k.canvasHeight, k.zoom);
        if (k.width == 0) {
            // Pointers are compared: the very same buffer has to come back, not an equal copy.
            EXPECT_EQ(reduced, camera);
            continue;
        }
        ASSERT_NE(reduced, camera);
        EXPECT_EQ(reduced->width(), k.width);
        EXPECT_EQ(reduced->height(), k.height);
        // The colour tags must move to the new buffer, or its pixels would be read under different
        // colour rules.
        EXPECT_EQ(reduced->attachments, camera->attachments);
        auto direct = fc::cameraOnlyCanvas(Image::fromPixelBuffer(camera), k.canvasWidth, k.canvasHeight, k.zoom)
                          .rendered({0, 0, double(k.canvasWidth), double(k.canvasHeight)});
        auto viaReduced = fc::cameraOnlyCanvas(Image::fromPixelBuffer(reduced), k.canvasWidth, k.canvasHeight, k.zoom)
                              .rendered({0, 0, double(k.canvasWidth), double(k.canvasHeight)});
        int worst = 0;
        double total = 0;
        for (int y = 0; y < k.canvasHeight; ++y) {
            for (int x = 0; x < k.canvasWidth; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const int d = std::abs(int(direct->pixel(x, y)[c]) - int(viaReduced->pixel(x, y)[c]));
                    worst = std::max(worst, d);
                    total += d;
                }
            }
        }
        // The mean catches a slight shift over the whole picture that the limit for single pixels
        // would let pass, and that limit catches local damage which the mean would hide.
        EXPECT_LT(total / (4.0 * k.canvasWidth * k.canvasHeight), 1.0) << "mean difference per channel";
        EXPECT_LE(worst, 48) << "only at the checker edges, where the two resamplings round differently";
    }
}
