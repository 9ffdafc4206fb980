// The composition, placement and geometry checks of the writer self-test.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diagnostics/WriterSelfTestSupport.h"
#include "engine/CameraFormatSelection.h"
#include "engine/ScreenCaptureController.h"
#include "engine/VideoEncoding.h"
#include "platform/core/ResultLine.h"

namespace vantory::WriterSelfTestSupport {

namespace {

using Recipes = WriterSelfTest::Recipes;

// An opaque block of one colour that covers just the given rectangle. The checks stack such blocks
// with over() to make pictures whose colours tell where a pixel came from.
Image solid(double r, double g, double b, Rect rect) { return Image::constant({r, g, b, 1}).cropped(rect); }

// The full canvas size serves the checks with a camera overlay, whose probe points are worked out
// in its pixels. Change it and those points must be worked out again.
constexpr int kCanvasW = 1080;
constexpr int kCanvasH = 1920;

// Starting settings for an overlay at the bottom right without zoom. With no origin the overlay
// stays at that preset position; a given origin is expected to override it.
CameraPlacementSettings placement(CameraFrameStyle style, double scale = 1, std::optional<Point> origin = std::nullopt) {
    CameraPlacementSettings s;
    s.style = style;
    s.overlayScale = scale;
    s.position = PictureInPicturePosition::bottomRight;
    s.origin = origin;
    s.softwareZoom = 1;
    return s;
}

// Column x, `fromBottom` pixels above the bottom of a 1920-high canvas.
Pixel pixelFromBottom(const PixelBuffer& buffer, int x, int fromBottom) { return probe(buffer, x, kCanvasH - fromBottom); }

bool opaque(const Pixel& p) { return p.alpha == 255; }

}  // namespace

// Samples one point near the left edge at three zooms. The point shows blue at zoom 1 and red at
// zoom 2, and a zoom of 0.5 must give exactly the pixel of zoom 1.
void verifySoftwareZoomCrop(const Recipes& recipes) {
    // A red band covers columns 78 to 114 of a blue 192 by 108 picture. Filling a 108 by 192
    // canvas shows about 61 source columns, from 66 to 126, so the left edge is blue. Zoom 2 shows
    // about 30, from 81 to 111, which lie inside the band.
    Image source = solid(0.9, 0.08, 0.06, {78, 0, 36, 108}).over(solid(0.08, 0.12, 0.9, {0, 0, 192, 108}));
    auto sample = [&](double zoom) {
        return probe(*renderedBuffer(recipes.cameraOnlyCanvas(source, 108, 192, zoom), 108, 192), 2, 96);
    };
    Pixel one = sample(1), two = sample(2), clamped = sample(0.5);
    bool ok = one.red < one.blue && two.blue < two.red && clamped.red == one.red && clamped.green == one.green &&
              clamped.blue == one.blue;
    if (ok) return;
    // The measured pixels are printed before the throw, because the exception does not carry them.
    // The other picture checks that print a diagnostic do the same.
    ResultLine("SOFTWARE_ZOOM_DIAGNOSTIC").field("one", describe(one)).field("two", describe(two)).field("clamped", describe(clamped)).printErr();
    raise(SelfTestError::softwareZoomCropFailed);
}

// Puts a red camera picture over a blue screen picture and looks at one point of each. Comparing
// the stronger channel instead of exact values leaves room for rounding and colour conversion.
void verifyScreenCameraComposition(const Recipes& recipes) {
    Image screen = solid(0.05, 0.15, 0.9, {0, 0, 320, 180});
    Image camera = solid(0.9, 0.08, 0.05, {0, 0, 160, 90});
    Image base = recipes.screenCanvas(screen, kCanvasW, kCanvasH, ScreenLayoutMode::fit, ScreenVerticalAlignment::center, {},
                                      Color::black());
    // The default rectangle slot is (590, 37, 453, 254) with a 4-pixel border.
    Image canvas = recipes.screenModeCanvas(base, CameraLayer{camera, std::nullopt}, kCanvasW, kCanvasH,
                                            placement(CameraFrameStyle::rectangle));
    PixelBufferRef buffer = renderedBuffer(canvas, kCanvasW, kCanvasH);
    // probe() counts rows from the top and the slot counts from the bottom. Row 1760 is 160 above
    // the bottom, inside the slot's span from 37 to 291, and column 800 lies between 590 and 1043.
    // The first point is the middle of the canvas, where the fitted screen lies.
    Pixel s = probe(*buffer, 540, 960), c = probe(*buffer, 800, 1760);
    if (s.red < s.blue && c.blue < c.red) return;
    ResultLine("SCREEN_CAMERA_DIAGNOSTIC")
        .field("screen_r", s.red)
        .field("screen_b", s.blue)
        .field("camera_r", c.red)
        .field("camera_b", c.blue)
        .printErr();
    raise(SelfTestError::screenCameraCompositionFailed);
}

// Renders the rectangle, circle and cutout styles over a blue screen and checks that the red
// camera shows where it should and nowhere beside it. The cutout part follows a synthetic mask
// through the person box, the placement and the mirroring.
void verifyCameraFrameStyles(const Recipes& recipes) {
    Image screen = solid(0.05, 0.15, 0.9, {0, 0, 320, 180});
    Image camera = solid(0.9, 0.08, 0.05, {0, 0, 160, 90});
    // Fill covers the whole canvas with blue, so every point without the camera or its border
    // reads as blue.
    Image base = recipes.screenCanvas(screen, kCanvasW, kCanvasH, ScreenLayoutMode::fill, ScreenVerticalAlignment::center, {},
                                      Color::black());
    auto render = [&](CameraFrameStyle style, const Image& cameraImage, const std::optional<Rect>& personBox) {
        return renderedBuffer(recipes.screenModeCanvas(base, CameraLayer{cameraImage, personBox}, kCanvasW, kCanvasH, placement(style)),
                              kCanvasW, kCanvasH);
    };

    PixelBufferRef rect = render(CameraFrameStyle::rectangle, camera, std::nullopt);
    // Two pixels in from the slot's left edge at 590, so inside the 4-pixel border, and halfway up
    // the slot: 37 + 127 = 164.
    Pixel rectBorder = pixelFromBottom(*rect, 592, 164);
    PixelBufferRef circle = render(CameraFrameStyle::circle, camera, std::nullopt);
    // The corner point is 151 pixels left of the centre and 151 below it, about 214 away. It must
    // show the screen, which proves that the frame is round and not a filled square.
    Pixel circleCenter = pixelFromBottom(*circle, 881, 199), circleCorner = pixelFromBottom(*circle, 730, 48);

    Mask mask(40, 23, 0);
    // Marks 10 of 40 columns and the lowest 17 of 23 rows as a person, well to the right of the
    // middle so that an error in aiming shows.
    for (int row = 6; row <= 22; ++row)
        for (int column = 25; column <= 34; ++column) mask.row(row)[column] = 255;
    std::optional<Rect> box = FrameCompositor::personBox(mask);
    if (!box) {
        ResultLine("CAMERA_FRAME_DIAGNOSTIC").field("person_box", "nil").printErr();
        raise(SelfTestError::cameraFrameStyleFailed);
    }
    // 25 / 40 = 0.625 and 10 / 40 = 0.25. Mask rows count down from the top while the box counts
    // up from the bottom, so a person reaching the last row has y = 0. The limit of 0.02 used
    // below is less than one column, 1 / 40 = 0.025.
    const Rect expectedBox{0.625, 0, 0.25, 17.0 / 23.0};
    double boxError = std::max({std::abs(box->x - expectedBox.x), std::abs(box->y - expectedBox.y),
                                std::abs(box->width - expectedBox.width), std::abs(box->height - expectedBox.height)});

    Image cutout = FrameCompositor::personCutout(camera, mask);
    Rect slot = FrameCompositor::cameraOverlayRect(kCanvasW, kCanvasH, CameraFrameStyle::cutout, 1,
                                                   PictureInPicturePosition::bottomRight, std::nullopt);
    Rect personRect = FrameCompositor::cutoutLayerPlacement(slot, camera.extent(), box, kCanvasW, kCanvasH).personBox;
    // The person should be centred in the slot, although their middle is at 0.75 of the camera
    // picture's width.
    double aimError = std::abs(personRect.midX() - slot.midX());
    // The camera picture is scaled until its height equals the slot's, and the person takes a
    // quarter of its width. A slot 270 high would give 160 * 0.25 * 270 / 90 = 120.
    double expectedWidth = camera.extent().width * 0.25 * slot.height / camera.extent().height;

    // The rectangle counts from the bottom, hence pixelFromBottom below. The probes stay 10 pixels
    // inside and 16 outside the person's edges, so cutting to whole pixels here does not matter.
    const int y = int(personRect.midY()), left = int(personRect.minX()), right = int(personRect.maxX());
    PixelBufferRef placed = render(CameraFrameStyle::cutout, cutout, box);
    Pixel cutoutLeft = pixelFromBottom(*placed, left + 10, y), cutoutRight = pixelFromBottom(*placed, right - 10, y);
    Pixel cutoutBeside = pixelFromBottom(*placed, left - 16, y), cutoutDropped = pixelFromBottom(*placed, right + 16, y);

    // Mirroring must flip the picture and its box together: x becomes 1 - 0.625 - 0.25 = 0.125.
    // The person is centred in the slot again, so the columns used for the plain cutout serve here
    // too.
    CameraLayer mirrored = FrameCompositor::mirroredCameraLayer(CameraLayer{cutout, box});
    // Used in the diagnostic alone; the render below gets the optional box itself, so a lost box
    // changes the picture instead of being replaced.
    Rect mirroredBox = mirrored.personBox.value_or(Rect{});
    PixelBufferRef flipped = render(CameraFrameStyle::cutout, mirrored.image, mirrored.personBox);
    Pixel mirroredLeft = pixelFromBottom(*flipped, left + 10, y), mirroredRight = pixelFromBottom(*flipped, right - 10, y);
    Pixel mirroredBeside = pixelFromBottom(*flipped, right + 16, y);

    auto redish = [](const Pixel& p) { return p.blue < p.red; };
    auto bluish = [](const Pixel& p) { return p.red < p.blue; };
    bool ok = rectBorder.red > 180 && rectBorder.green > 180 && rectBorder.blue > 180 && redish(circleCenter) &&
              bluish(circleCorner) && redish(mirroredLeft) && redish(mirroredRight) && bluish(mirroredBeside) &&
              boxError < 0.02 && aimError < 1 && std::abs(personRect.width - expectedWidth) < 2 && personRect.minX() > 0 &&
              personRect.maxX() < kCanvasW && redish(cutoutLeft) && redish(cutoutRight) && bluish(cutoutBeside) &&
              bluish(cutoutDropped);
    if (ok) return;
    ResultLine("CAMERA_FRAME_DIAGNOSTIC")
        .field("rect_border", describe(rectBorder))
        .field("circle_center", describe(circleCenter))
        .field("circle_corner", describe(circleCorner))
        .field("person_box", describe(*box))
        .field("box_error", describeNumber(boxError))
        .field("person_rect", describe(personRect))
        .field("aim_error", describeNumber(aimError))
        .field("expected_width", describeNumber(expectedWidth))
        .field("cutout_left", describe(cutoutLeft))
        .field("cutout_right", describe(cutoutRight))
        .field("cutout_beside", describe(cutoutBeside))
        .field("cutout_dropped", describe(cutoutDropped))
        .field("mirrored_box", describe(mirroredBox))
        .field("mirrored_left", describe(mirroredLeft))
        .field("mirrored_right", describe(mirroredRight))
        .field("mirrored_beside", describe(mirroredBeside))
        .printErr();
    raise(SelfTestError::cameraFrameStyleFailed);
}

// The screen is red on the left and blue on the right, and the camera is green, so one pixel tells
// which source it shows. This covers hiding, dragging, resizing and panning.
void verifyCameraPlacement(const Recipes& recipes) {
    Image screen = solid(0.9, 0.06, 0.05, {0, 0, 160, 180}).over(solid(0.05, 0.15, 0.9, {0, 0, 320, 180}));
    Image camera = solid(0.06, 0.9, 0.1, {0, 0, 160, 90});
    auto render = [&](CameraFrameStyle style, std::optional<Point> origin, double scale, Point cropOffset) {
        Image base = recipes.screenCanvas(screen, kCanvasW, kCanvasH, ScreenLayoutMode::fill, ScreenVerticalAlignment::center,
                                          cropOffset, Color::black());
        return renderedBuffer(recipes.screenModeCanvas(base, CameraLayer{camera, std::nullopt}, kCanvasW, kCanvasH,
                                                       placement(style, scale, origin)),
                              kCanvasW, kCanvasH);
    };
    // (816, 164) is the middle of the default slot: 590 + 226 and 37 + 127. With the camera
    // hidden, the blue half of the screen must show there.
    Pixel hidden = pixelFromBottom(*render(CameraFrameStyle::hidden, std::nullopt, 1, {}), 816, 164);
    PixelBufferRef dragged = render(CameraFrameStyle::rectangle, Point{90, 1100}, 1, {});
    // The origin is the slot's lower left corner, so its middle moves to 90 + 226 = 316 and 1100 +
    // 127 = 1227. The old place must show the screen again, which proves a move and not a second
    // copy.
    Pixel draggedCentre = pixelFromBottom(*dragged, 316, 1227), oldSpot = pixelFromBottom(*dragged, 816, 164);
    // Column 470 is left of the default slot, which begins at 590. At scale 1.5 the slot is about
    // 680 wide and keeps its right edge at 1043, so it begins near 363 and covers this column.
    Pixel defaultSize = pixelFromBottom(*render(CameraFrameStyle::rectangle, std::nullopt, 1, {}), 470, 164);
    Pixel largeSize = pixelFromBottom(*render(CameraFrameStyle::rectangle, std::nullopt, 1.5, {}), 470, 164);
    // Without a pan the seam between red and blue falls on the middle column. A negative offset
    // must bring the red left half there and a positive one the blue right half, so a swapped sign
    // fails.
    Pixel panLeft = pixelFromBottom(*render(CameraFrameStyle::hidden, std::nullopt, 1, {-0.5, 0}), 540, 960);
    Pixel panRight = pixelFromBottom(*render(CameraFrameStyle::hidden, std::nullopt, 1, {0.5, 0}), 540, 960);
    bool ok = defaultSize.green < 100 && largeSize.red < largeSize.green && hidden.green < hidden.blue &&
              draggedCentre.blue < draggedCentre.green && oldSpot.green < oldSpot.blue && panLeft.blue < panLeft.red &&
              panRight.red < panRight.blue;
    if (ok) return;
    ResultLine("CAMERA_PLACEMENT_DIAGNOSTIC")
        .field("hidden", describe(hidden))
        .field("dragged", describe(draggedCentre))
        .field("old_spot", describe(oldSpot))
        .field("default_size", describe(defaultSize))
        .field("large_size", describe(largeSize))
        .field("pan_left", describe(panLeft))
        .field("pan_right", describe(panRight))
        .printErr();
    raise(SelfTestError::cameraPlacementFailed);
}

// Uses a tall green picture with a red band at the top and a blue one at the bottom. Column 2
// tells the three layouts apart, and the first and last rows tell the alignments apart.
void verifyScreenLayoutModes(const Recipes& recipes) {
    // Rectangles count from the bottom, so the block at y = 798 is the top band.
    Image screen = solid(0.92, 0.05, 0.04, {0, 798, 410, 100})
                       .over(solid(0.04, 0.08, 0.92, {0, 0, 410, 100}))
                       .over(solid(0.08, 0.72, 0.18, {0, 0, 410, 898}));
    auto sample = [&](ScreenLayoutMode layout, ScreenVerticalAlignment alignment, Color backdrop, int x, int y) {
        return probe(*renderedBuffer(recipes.screenCanvas(screen, 108, 192, layout, alignment, {}, backdrop), 108, 192), x, y);
    };
    using L = ScreenLayoutMode;
    using A = ScreenVerticalAlignment;
    // Fitting 410 by 898 into 108 by 192 scales by 192 / 898 and leaves the picture about 88 wide.
    // That makes a margin of about 10 on each side, so column 2 shows the backdrop.
    Pixel fit = sample(L::fit, A::center, Color::black(), 2, 96);
    Pixel whiteFit = sample(L::fit, A::center, Color{1, 1, 1, 1}, 2, 96);
    // Fill scales by 108 / 410, so the same column now lies on the green part of the picture.
    Pixel fill = sample(L::fill, A::center, Color::black(), 2, 96);
    // The limit is low because the blurred surround needs to show just some of the picture's
    // green, where fit shows black.
    Pixel blur = sample(L::blur, A::center, Color::black(), 2, 96);
    // Filled, the picture is about 237 high and each band about 26. Row 5 is red when the top is
    // kept; centring would cut about 22 rows there and leave row 5 green. Row 187 tests the bottom
    // in the same way.
    Pixel top = sample(L::fill, A::top, Color::black(), 54, 5);
    Pixel bottom = sample(L::fill, A::bottom, Color::black(), 54, 187);
    // A missing black backdrop leaves a transparent pixel that also reads as dark: demand opacity.
    bool ok = fit.red < 15 && fit.green < 15 && fit.blue < 15 && opaque(fit) && whiteFit.red > 220 && whiteFit.green > 220 &&
              whiteFit.blue > 220 && fill.green > 100 && blur.green > 35 && top.green < top.red && bottom.green < bottom.blue;
    if (ok) return;
    ResultLine("SCREEN_LAYOUT_DIAGNOSTIC")
        .field("fit", describe(fit))
        .field("white_fit", describe(whiteFit))
        .field("fill", describe(fill))
        .field("blur", describe(blur))
        .field("top", describe(top))
        .field("bottom", describe(bottom))
        .field("fit_alpha", fit.alpha)
        .printErr();
    raise(SelfTestError::screenLayoutModeFailed);
}

// Draws a picture that does not cover the whole canvas in each layout and demands an opaque result
// at its edge, with the backdrop's white there in the fit layout.
void verifyTransparentSourceCorners(const Recipes& recipes) {
    Image source = solid(0.05, 0.85, 0.1, {40, 0, 160, 200});
    const Rect canvas{0, 0, 200, 200};
    auto cornerPixel = [&](ScreenLayoutMode layout) {
        // The buffer is filled with magenta first and the canvas is drawn over it, so a hole in
        // the canvas shows as a colour that neither the picture nor the backdrop has.
        PixelBufferRef buffer = renderedBuffer(Image::constant({1, 0, 1, 1}).cropped(canvas), 200, 200);
        recipes.screenCanvas(source, 200, 200, layout, ScreenVerticalAlignment::center, {0, 0}, Color{1, 1, 1, 1}).render(*buffer);
        // The picture is 160 wide on a canvas of 200, so column 4 lies in the margin of the fit
        // layout.
        return probe(*buffer, 4, 100);
    };
    Pixel fit = cornerPixel(ScreenLayoutMode::fit), fill = cornerPixel(ScreenLayoutMode::fill), blur = cornerPixel(ScreenLayoutMode::blur);
    auto magenta = [](const Pixel& p) { return p.red > 200 && p.green < 80 && p.blue > 200; };
    // A fully transparent corner is neither magenta nor the backdrop: every corner must be opaque.
    bool ok = fit.red > 200 && fit.green > 200 && fit.blue > 200 && !magenta(fill) && !magenta(blur) && opaque(fit) &&
              opaque(fill) && opaque(blur);
    if (ok) return;
    ResultLine("TRANSPARENT_CORNER_DIAGNOSTIC")
        .field("fit", describe(fit))
        .field("fill", describe(fill))
        .field("blur", describe(blur))
        .field("fit_alpha", fit.alpha)
        .field("fill_alpha", fill.alpha)
        .field("blur_alpha", blur.alpha)
        .printErr();
    raise(SelfTestError::transparentCornerFailed);
}

void verifyScreenStreamGeometry() {
    // A window of 410 by 898 at scale 2 becomes 820 by 1796, below the limit of 3840. The second,
    // 5000 by 2500, has to shrink until its longer side is 3840, and the other side follows to
    // 1920 to keep the ratio.
    bool ok = ScreenStreamGeometry::outputDimensions(ScreenRect{0, 0, 410, 898}, 2, 3840) == ScreenStreamDimensions{820, 1796} &&
              ScreenStreamGeometry::outputDimensions(ScreenRect{0, 0, 5000, 2500}, 1, 3840) == ScreenStreamDimensions{3840, 1920};
    if (!ok) raise(SelfTestError::screenStreamGeometryFailed);
}

// Asks for the best camera format for five canvas shapes, then tries the rules one at a time on
// short lists. Returns the five choices as text for the result line.
std::string verifyCameraFormatSelection() {
    using C = CameraFormatCandidate;
    const std::vector<C> list = {{1920, 1080, 30}, {1280, 720, 30}, {1080, 1920, 30}, {1760, 1328, 30},
                                 {640, 480, 30},   {1328, 1760, 30}, {1552, 1552, 30}};
    auto choose = [](const std::vector<C>& among, int w, int h) -> std::optional<C> {
        // An index beyond the list counts as no choice, which is() then rejects.
        std::optional<size_t> i = CameraFormatSelection::bestIndex(among, w, h, 30);
        if (!i || *i >= among.size()) return std::nullopt;
        return among[*i];
    };
    auto is = [](const std::optional<C>& c, int w, int h) { return c && c->width == w && c->height == h && c->maximumFrameRate == 30; };
    // These canvases ask for more than the list offers in some cases, so shape has to decide.
    // Nothing is exactly 4:5: cropping 1328x1760 leaves 1328x1660, more than the 1241x1552 left
    // from the square format, so the former is expected.
    const std::optional<C> wide = choose(list, 2560, 1440), tall = choose(list, 1440, 2560), square = choose(list, 1440, 1440),
                           social = choose(list, 1440, 1800), classic = choose(list, 1920, 1440);
    if (!(is(wide, 1920, 1080) && is(tall, 1080, 1920) && is(square, 1552, 1552) && is(social, 1328, 1760) && is(classic, 1760, 1328)))
        raise(SelfTestError::cameraFormatSelectionFailed);
    // A small upright canvas must still get the upright format and not 1280x720, which has the
    // same numbers turned round.
    if (!is(choose(list, 720, 1280), 1080, 1920)) raise(SelfTestError::cameraFormatSelectionFailed);
    auto index = [](const std::vector<C>& among) { return CameraFormatSelection::bestIndex(among, 1920, 1080, 30); };
    // Frame rate outranks size: 3840x2160 stops at 24 frames a second, so the smaller format that
    // reaches 30 is expected.
    if (index({{3840, 2160, 24}, {1280, 720, 60}}) != std::optional<size_t>(1)) raise(SelfTestError::cameraFormatSelectionFailed);
    // When no format reaches 30, one must still be chosen, here the larger.
    if (index({{640, 480, 15}, {1920, 1080, 15}}) != std::optional<size_t>(1)) raise(SelfTestError::cameraFormatSelectionFailed);
    // Both give 1920x1080 after cropping, so the exact shape must win although it comes second in
    // the list.
    if (index({{1920, 1440, 30}, {1920, 1080, 30}}) != std::optional<size_t>(1)) raise(SelfTestError::cameraFormatSelectionFailed);
    if (index({}).has_value()) raise(SelfTestError::cameraFormatSelectionFailed);
    // Reads the optional without a test, because is() has already rejected an empty choice for
    // each of the five.
    auto text = [](const std::optional<C>& c) { return std::to_string(c->width) + "x" + std::to_string(c->height); };
    return "16:9=" + text(wide) + " 9:16=" + text(tall) + " 1:1=" + text(square) + " 4:5=" + text(social) + " 4:3=" + text(classic);
}

// Checks how far a canvas is reduced so that the camera can fill it without being enlarged, using
// expected sizes and two general rules.
void verifyCameraOutputLimit() {
    struct Row {
        int canvasW, canvasH, cameraW, cameraH;
        double zoom;
        int expectedW, expectedH;
    };
    // For the 1440x2560 canvas and a 1920x1080 camera, an upright crop has at most 1080 rows.
    // 594x1056 is 66 times 9:16; 67 times would be 603x1072, which fits but has an odd width. In
    // the square row the camera has pixels to spare and the canvas size stays.
    static const Row rows[] = {
        {2560, 1440, 1920, 1080, 1, 1920, 1080}, {1440, 2560, 1080, 1920, 1, 1080, 1920}, {1440, 1440, 1552, 1552, 1, 1440, 1440},
        {1440, 2560, 1920, 1080, 1, 594, 1056},  {1920, 1080, 1920, 1080, 2, 960, 540},   {2560, 1440, 640, 480, 1, 640, 360},
        {1920, 1440, 1760, 1328, 1, 1760, 1320},
    };
    for (const Row& r : rows) {
        CanvasDimensions out = fitCanvasToCamera(r.canvasW, r.canvasH, r.cameraW, r.cameraH, r.zoom);
        // Cross-multiplying compares the ratios without rounding: 594 * 2560 and 1056 * 1440 are
        // both 1520640. The zoomed output must also fit in the camera picture, as 2 * 960 = 1920
        // does.
        bool ok = out == CanvasDimensions{r.expectedW, r.expectedH} &&
                  int64_t(r.expectedW) * r.canvasH == int64_t(r.expectedH) * r.canvasW &&
                  r.zoom * r.expectedW <= r.cameraW + 0.001 && r.zoom * r.expectedH <= r.cameraH + 0.001;
        if (!ok) raise(SelfTestError::cameraOutputLimitFailed);
    }
}

void verifyLanczosUpscaling(const Recipes& recipes) {
    // Drawn into pixels first: solid shapes scale exactly without any kernel, rasters are resampled.
    Image source = Image::fromPixelBuffer(renderedBuffer(solid(1, 1, 1, {32, 0, 32, 32}).over(solid(0, 0, 0, {0, 0, 64, 32})), 64, 32));
    // From 64x32 to 256x128 is a factor of 4 both ways, the same as the plain scaling below, so
    // the two pictures can differ just in how they are resampled.
    Image lanczos = recipes.cameraOnlyCanvas(source, 256, 128, 1);
    Image plain = source.scaled(4, 4);
    PixelBufferRef a = renderedBuffer(lanczos, 256, 128), b = renderedBuffer(plain, 256, 128);
    int difference = 0;
    // The edge between black and white moves from column 32 to 128. These 16 columns straddle it,
    // where the choice of kernel shows most.
    for (int x = 120; x <= 135; ++x) difference += std::abs(probe(*a, x, 64).red - probe(*b, x, 64).red);
    // Besides the difference, the canvas must have its exact size and opaque corners, since a
    // kernel that reaches past the source's edge could leave a transparent rim.
    bool ok = lanczos.extent() == Rect{0, 0, 256, 128} && difference > 8 && probe(*a, 0, 0).alpha == 255 &&
              probe(*a, 255, 127).alpha == 255;
    if (!ok) raise(SelfTestError::lanczosUpscaleFailed);
}

}  // namespace vantory::WriterSelfTestSupport
