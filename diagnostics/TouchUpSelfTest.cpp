/*
 * Draws a synthetic face, sends it through TouchUp, TouchUpStage and FrameCompositor, and measures
 * the resulting pixels against fixed bounds. The fixtures come from a seeded generator, so the
 * pictures repeat exactly and the bounds can be numeric. Picture keeps RGBA and converts to and
 * from the BGRA buffers the engine takes, so checks can address pixels by position. The verify
 * functions share no state; run() calls them in turn, and the first missed bound throws through
 * fail(), so later checks do not run. Two of them return their measurements for the summary.
 */
#include "diagnostics/TouchUpSelfTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/FaceBoxSmoother.h"
#include "engine/FrameCompositor.h"
#include "engine/TouchUp.h"
#include "engine/TouchUpSettings.h"
#include "engine/TouchUpStage.h"
#include "platform/core/Files.h"
#include "platform/core/ResultLine.h"
#include "platform/core/UserDefaults.h"
#include "platform/image/Image.h"

namespace vantory::TouchUpSelfTest {

// Steps the state modulo 2^64 by unsigned wraparound. The top 53 bits, as many as a double's
// significand holds, are scaled by 2^-53, so the largest result is 1 - 2^-53.
double SeededRandom::uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * 0x1.0p-53;
}

// Each uniform has mean 1/2 and variance 1/12, so twelve of them minus 6 give mean 0 and variance
// 1, within [-6, 6). An added or dropped call shifts the noise of everything drawn after it.
double SeededRandom::gaussian() {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6;
}

Picture::Picture(int w, int h, const uint8_t fill[3]) : width(w), height(h), bytes(size_t(w) * size_t(h) * 4) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = fill[0], bytes[i + 1] = fill[1], bytes[i + 2] = fill[2], bytes[i + 3] = 255;
    }
}

namespace {

// Channel values of the pixels of a rectangle, rows bottom up, each row left to right.
std::vector<double> samples(const Picture& p, const Rect& r, int channel) {
    // Upper edges are exclusive: {258, 188, 24, 24} yields x 258 to 281 and y 188 to 211, 576
    // values. Nothing is clipped, so the rectangle has to lie inside the picture.
    std::vector<double> out;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) out.push_back(p.pixel(x, y)[channel]);
    return out;
}

// Empty input gives NaN, which fails the >= and <= bounds used on these figures, so an empty
// rectangle cannot pass a check.
double meanOf(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? std::nan("") : s / double(v.size());
}

}  // namespace

double Picture::luma(const Rect& rect) const {
    return 0.299 * meanOf(samples(*this, rect, 0)) + 0.587 * meanOf(samples(*this, rect, 1)) + 0.114 * meanOf(samples(*this, rect, 2));
}

PixelBufferRef Picture::pixelBuffer() const {
    PixelBufferRef buffer = PixelBuffer::create(width, height);
    if (!buffer) return nullptr;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = bytes.data() + size_t(row) * size_t(width) * 4;
        uint8_t* d = buffer->row(row);
        for (int x = 0; x < width; ++x, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
    return buffer;
}

Picture Picture::of(const PixelBuffer& buffer) {
    const uint8_t black[3] = {0, 0, 0};
    Picture p(buffer.width(), buffer.height(), black);
    for (int row = 0; row < buffer.height(); ++row) {
        const uint8_t* s = buffer.row(row);
        uint8_t* d = p.bytes.data() + size_t(row) * size_t(p.width) * 4;
        for (int x = 0; x < p.width; ++x, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
    return p;
}

namespace {

// Clamps before the cast because noise can leave the byte range: 30 + 40 * -2 is -50 and becomes
// 0. Casting a negative double straight to an unsigned byte would be undefined.
uint8_t channel(double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

void paint(Picture& p, int x, int y, double r, double g, double b) {
    uint8_t* px = p.pixel(x, y);
    px[0] = channel(r), px[1] = channel(g), px[2] = channel(b);
}

void paintRect(Picture& p, int x0, int x1, int y0, int y1, double r, double g, double b) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) paint(p, x, y, r, g, b);
}

}  // namespace

// Layers are painted back to front: background, skin, blemishes, eyes and brows, lips. kFaceBox,
// skinNoise() and the rectangles in verifySmoothing() repeat these coordinates, so a shape moved
// here has to be moved there too.
Picture SyntheticFace::make() {
    const uint8_t fill[3] = {70, 95, 120};
    Picture p(640, 480, fill);
    SeededRandom random(182919206);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            double g = random.gaussian();
            paint(p, x, y, 70 + 5 * g, 95 + 5 * g, 120 + 5 * g);
        }
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            double u = (y - 230) / 145.0, v = (x - 320) / 110.0;
            if (u * u + v * v > 1) continue;
            double g = random.gaussian();
            paint(p, x, y, 205 + 7 * g, 155 + 7 * g, 128 + 7 * g);
        }
    const int discs[5][2] = {{300, 205}, {345, 215}, {290, 180}, {360, 175}, {330, 290}};
    for (const auto& d : discs)
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // A disc of radius 3, 29 pixels. The centres keep clear of the patches that
                // skinNoise() samples, so blemishes do not count as noise.
                if ((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]) > 9) continue;
                double g = random.gaussian();
                paint(p, x, y, 185 + 4 * g, 120 + 4 * g, 105 + 4 * g);
            }
    for (int x0 : {254, 344}) {
        paintRect(p, x0, x0 + 41, 252, 267, 228, 222, 218);
        paintRect(p, x0 + 14, x0 + 25, 254, 265, 40, 30, 26);
        paintRect(p, x0 - 4, x0 + 45, 286, 293, 60, 42, 35);
    }
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            double u = (y - 160) / 10.0, v = (x - 320) / 34.0;
            if (u * u + v * v <= 1) paint(p, x, y, 170, 80, 88);
        }
    return p;
}

namespace {

struct TouchUpSelfTestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message, const std::string& detail = "") {
    throw TouchUpSelfTestError(message + detail);
}
const char* const kOffNotIdentity = "touch-up off is not identical to the plain path: ";
const char* const kSmoothingFailed = "skin smoothing missed its bounds: ";
const char* const kToneFailed = "light or warmth moved the wrong way or too far: ";
const char* const kScreenTouched = "touch-up reached outside the camera layer: ";
const char* const kTrackingFailed = "face box smoothing, deadband or fade-out misbehaved: ";
const char* const kUnavailable = "touch-up kernels did not compile on this computer";
const char* const kPersistenceFailed = "touch-up settings did not round-trip through UserDefaults";

TouchUpSettings settings(bool enabled, double light, double warmth, double smooth) { return {enabled, light, warmth, smooth}; }
FaceRegion face() { return FaceRegion{kFaceBox, 1}; }

PixelBufferRef buffer(const Picture& p) {
    PixelBufferRef b = p.pixelBuffer();
    if (!b) fail(kUnavailable);
    return b;
}

// The image rendered into a new BGRA buffer, every byte of every row.
std::vector<uint8_t> renderBytes(const Image& image, int width, int height) {
    PixelBufferRef target = PixelBuffer::create(width, height);
    if (!target || !target->data()) fail(kUnavailable);
    image.render(*target);
    return std::vector<uint8_t>(target->data(), target->data() + target->byteCount());
}

Picture renderPicture(const Image& image, int width, int height) {
    PixelBufferRef target = PixelBuffer::create(width, height);
    if (!target || !target->data()) fail(kUnavailable);
    image.render(*target);
    return Picture::of(*target);
}

std::string decimal(double v, int places) { return formatFixed(v, places); }

void verifyOffIsIdentity() {
    PixelBufferRef picture = buffer(SyntheticFace::make());
    // Disabled with full amounts, enabled with all amounts at 0, and both together: the flag and
    // the amounts each have to be enough to return the input itself.
    for (const TouchUpSettings& s : {settings(false, 1, 1, 1), settings(true, 0, 0, 0), settings(false, 0, 0, 0)})
        if (TouchUp::apply(picture, s, face()) != picture) fail(kOffNotIdentity, "inactive settings returned a new image");
    // Smoothing needs a face, so with light and warmth at 0 a missing face, or one whose presence
    // is 0, has to leave nothing to do.
    if (TouchUp::apply(picture, settings(true, 0, 0, 1), std::nullopt) != picture ||
        TouchUp::apply(picture, settings(true, 0, 0, 1), FaceRegion{kFaceBox, 0}) != picture)
        fail(kOffNotIdentity, "smoothing ran without a face");

    TouchUpStage stage;
    stage.update(settings(false, 0.8, -0.5, 0.6));
    PixelBufferRef staged = stage.apply(picture);

    auto cameraOnly = [](const PixelBufferRef& camera) {
        return renderBytes(FrameCompositor::cameraOnlyCanvas(Image::fromPixelBuffer(camera), 1280, 720, 1.4), 1280, 720);
    };
    Image screen = Image::constant({0.2, 0.3, 0.5, 1}).cropped({0, 0, 1920, 1080});
    Image base = FrameCompositor::screenCanvas(screen, 1280, 720, ScreenLayoutMode::blur, ScreenVerticalAlignment::center, {},
                                               Color::black());
    auto composed = [&](const PixelBufferRef& camera) {
        CameraPlacementSettings placement;
        placement.style = CameraFrameStyle::circle;
        return renderBytes(FrameCompositor::screenModeCanvas(base, CameraLayer{Image::fromPixelBuffer(camera), std::nullopt}, 1280,
                                                             720, placement),
                           1280, 720);
    };
    if (cameraOnly(picture) != cameraOnly(staged) || composed(picture) != composed(staged))
        fail(kOffNotIdentity, "rendered bytes differ with touch-up off");
}

// Averages the standard deviation of green over two patches of bare skin, one on each side of the
// face. The fixture paints green as 155 + 7 * g, so the plain picture measures about 7.
double skinNoise(const Picture& p) {
    auto deviation = [&](const Rect& r) {
        std::vector<double> v = samples(p, r, 1);
        double m = meanOf(v), s = 0;
        for (double x : v) s += (x - m) * (x - m);
        return std::sqrt(s / double(v.size()));
    };
    return (deviation({258, 188, 24, 24}) + deviation({358, 188, 24, 24})) / 2;
}

std::string verifySmoothing() {
    const Picture fixture = SyntheticFace::make();
    PixelBufferRef source = buffer(fixture);
    const Picture plain = fixture;
    const Picture maximum = Picture::of(*TouchUp::apply(source, settings(true, 0, 0, 1), face()));
    const Picture standard = Picture::of(*TouchUp::apply(source, settings(true, 0, 0, 0.4), face()));
    const double n0 = skinNoise(plain), nd = skinNoise(standard), nm = skinNoise(maximum);
    // Share of the noise removed: going from 7.0 to 2.8 gives 1 - 0.4 = 0.6, inside the 0.45 to
    // 0.8 allowed at full strength. The upper limit rejects skin wiped flat.
    const double reductionDefault = 1 - nd / n0, reductionMaximum = 1 - nm / n0;

    const double bw = kFaceBox.width * 640, bh = kFaceBox.height * 480;
    // The ellipse that smoothing may reach, in pixels. The box is 210 x 210 around (320, 195);
    // raising the centre by 0.12 * 210 gives (320, 220.2), with half axes of 130.2 and 163.8.
    const double cx = kFaceBox.midX() * 640, cy = kFaceBox.midY() * 480 + 0.12 * bh;
    const double ax = 0.62 * bw, ay = 0.78 * bh;
    int outside = 0, changed = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Tests pixel centres, hence the 0.5. Beyond the ellipse all four bytes have to equal
            // the input.
            double u = (x + 0.5 - cx) / ax, v = (y + 0.5 - cy) / ay;
            if (u * u + v * v <= 1) continue;
            ++outside;
            if (std::memcmp(plain.pixel(x, y), maximum.pixel(x, y), 4) != 0) ++changed;
        }
    auto contrast = [](const Picture& p, const Rect& a, const Rect& b) { return p.luma(a) - p.luma(b); };
    const Rect underEye{262, 230, 24, 10}, iris{268, 254, 12, 12}, aboveBrow{250, 300, 50, 8}, brow{250, 286, 50, 8};
    // Contrast after smoothing over contrast before. Under-eye luma near 167 against an iris near
    // 33 is about 134, so at least about 124 has to survive; blurring across the edge would pull
    // the two together.
    const double irisKept = contrast(maximum, underEye, iris) / contrast(plain, underEye, iris);
    const double browKept = contrast(maximum, aboveBrow, brow) / contrast(plain, aboveBrow, brow);

    const std::string detail = "smooth_noise=" + decimal(n0, 2) + "→" + decimal(nd, 2) + "(default)→" + decimal(nm, 2) +
                               "(max) outside_changed=" + std::to_string(changed) + "/" + std::to_string(outside) +
                               " iris_contrast_kept=" + decimal(irisKept, 3) + " brow_contrast_kept=" + decimal(browKept, 3);
    // Requiring outside > 0 keeps the changed count from passing on an empty set, and the default
    // strength has to remove less noise than the maximum.
    bool ok = reductionMaximum >= 0.45 && reductionMaximum <= 0.8 && reductionDefault >= 0.2 && reductionDefault < reductionMaximum &&
              outside > 0 && changed == 0 && irisKept >= 0.92 && browKept >= 0.92;
    if (!ok) fail(kSmoothingFailed, detail);
    return detail;
}

std::string signedInt(int v) { return std::to_string(v); }

// Measures on a grey ramp where column x has value x. No face is passed, since light and warmth
// have to work without one.
std::string verifyLightAndWarmth() {
    const uint8_t black[3] = {0, 0, 0};
    Picture ramp(256, 4, black);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = ramp.pixel(x, y);
            p[0] = p[1] = p[2] = uint8_t(x);
        }
    // The skin-coloured patch fills part of the bottom row only; the grey readings use row 1 and
    // are not disturbed by it.
    for (int x = 0; x < 16; ++x) {
        uint8_t* p = ramp.pixel(x, 0);
        p[0] = 190, p[1] = 135, p[2] = 110;
    }
    PixelBufferRef source = buffer(ramp);
    const Picture& plain = ramp;
    const Picture warm = Picture::of(*TouchUp::apply(source, settings(true, 0, 1, 0), std::nullopt));
    const Picture cool = Picture::of(*TouchUp::apply(source, settings(true, 0, -1, 0), std::nullopt));
    const Picture light = Picture::of(*TouchUp::apply(source, settings(true, 1, 0, 0), std::nullopt));

    auto delta = [&](const Picture& p, int x, int y, int c) { return int(p.pixel(x, y)[c]) - int(plain.pixel(x, y)[c]); };
    const int dRw = delta(warm, 128, 1, 0), dGw = delta(warm, 128, 1, 1), dBw = delta(warm, 128, 1, 2);
    const int dRc = delta(cool, 128, 1, 0), dGc = delta(cool, 128, 1, 1), dBc = delta(cool, 128, 1, 2);
    // Warm raises red and lowers blue, cool does the reverse, and green may drift by 1 at most, so
    // neither turns into a green or magenta cast.
    const bool warmth = 1 <= dRw && dRw <= 6 && -12 <= dBw && dBw <= -1 && std::abs(dGw) <= 1 && -6 <= dRc && dRc <= -1 && 1 <= dBc &&
                        dBc <= 12 && std::abs(dGc) <= 1 && warm.pixel(8, 0)[0] > plain.pixel(8, 0)[0] && warm.pixel(8, 0)[2] < plain.pixel(8, 0)[2];

    const int l40 = delta(light, 40, 1, 1), l128 = delta(light, 128, 1, 1), l245 = delta(light, 245, 1, 1);
    int clipped = 0;
    bool monotonic = true;
    // Starts at 1 because each column is compared with the one before. Reaching 255 from a lower
    // value counts as clipping, which would merge distinct highlights.
    for (int x = 1; x <= 255; ++x) {
        if (light.pixel(x, 1)[1] == 255 && plain.pixel(x, 1)[1] != 255) ++clipped;
        if (light.pixel(x, 1)[1] < light.pixel(x - 1, 1)[1]) monotonic = false;
    }
    // The lift has to show at 40 and 128 yet taper off at the ends: 245 may rise by 3 at most,
    // black stays below 2 and white at 255.
    const bool lift = 10 <= l40 && l40 <= 24 && l128 >= 6 && l245 <= 3 && light.pixel(0, 1)[1] < 2 && light.pixel(255, 1)[1] == 255 &&
                      monotonic && clipped == 0;

    const std::string detail = "warmth_gray=+" + signedInt(dRw) + "R/" + signedInt(dBw) + "B cool_gray=" + signedInt(dRc) + "R/+" +
                               signedInt(dBc) + "B light_lift=" + signedInt(l40) + "@40," + signedInt(l128) + "@128," +
                               signedInt(l245) + "@245 clipped=" + std::to_string(clipped);
    if (!warmth || !lift) fail(kToneFailed, detail);
    return detail;
}

// Composes the same canvas with the plain and the fully touched-up camera, then sorts each
// differing pixel by whether it lies within the camera layer.
void verifyScreenUntouched() {
    constexpr int W = 1280, H = 720;
    PixelBufferRef camera = buffer(SyntheticFace::make());
    PixelBufferRef touched = TouchUp::apply(camera, settings(true, 1, 1, 1), face());

    const uint8_t grey[3] = {30, 30, 30};
    Picture screenPicture(1920, 1080, grey);
    SeededRandom random(7);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            uint8_t* p = screenPicture.pixel(x, y);
            p[0] = p[1] = p[2] = channel(30 + 40 * random.gaussian());
        }
    PixelBufferRef screenBuffer = buffer(screenPicture);
    const Image screen = Image::fromPixelBuffer(screenBuffer);
    const Image base = FrameCompositor::screenCanvas(screen, W, H, ScreenLayoutMode::fill, ScreenVerticalAlignment::center, {},
                                                     Color::black());
    const Rect cameraExtent{0, 0, double(camera->width()), double(camera->height())};
    const Image personMask = Image::constant(Color::white()).cropped({200, 0, 240, 400}).over(Image::constant(Color::black()).cropped(cameraExtent));

    for (CameraFrameStyle style : {CameraFrameStyle::rectangle, CameraFrameStyle::cutout}) {
        CameraPlacementSettings placement;
        placement.style = style;
        // Computed apart from the canvas, so these arguments have to agree with the defaults of
        // CameraPlacementSettings, of which only the style is set above.
        Rect layer = FrameCompositor::cameraOverlayRect(W, H, style, 1, PictureInPicturePosition::bottomRight, std::nullopt);
        if (style == CameraFrameStyle::cutout)
            layer = FrameCompositor::cutoutLayerPlacement(layer, cameraExtent, std::nullopt, W, H).cameraFrame;
        auto compose = [&](const PixelBufferRef& picture) {
            Image source = Image::fromPixelBuffer(picture);
            if (style == CameraFrameStyle::cutout) source = FrameCompositor::personCutout(source, personMask);
            return renderPicture(FrameCompositor::screenModeCanvas(base, CameraLayer{source, std::nullopt}, W, H, placement), W, H);
        };
        const Picture a = compose(camera), b = compose(touched);
        // A negative inset grows the rectangle by 2 pixels on each side, so edge pixels blended by
        // resampling count as inside.
        const Rect grown = layer.insetBy(-2, -2);
        int inside = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 4) == 0) continue;
                if (grown.contains({x + 0.5, y + 0.5})) ++inside;
                else ++outside;
            }
        // More than 1000 pixels inside have to differ; otherwise two identical canvases would pass
        // without showing that touch-up reached the layer at all.
        if (outside != 0 || inside < 1001)
            fail(kScreenTouched, std::string(style == CameraFrameStyle::cutout ? "Cutout" : "Rectangle") + " inside=" +
                                     std::to_string(inside) + " outside=" + std::to_string(outside));
    }
}

std::string describeBox(const std::optional<Rect>& r) {
    if (!r) return "nil";
    return "(" + formatDouble(r->x) + "," + formatDouble(r->y) + "," + formatDouble(r->width) + "," + formatDouble(r->height) + ")";
}

// One smoother goes through the whole sequence, and each step starts from the state the last one
// left, so the updates cannot be reordered. An update without a box stands for a frame where no
// face was found.
void verifyFaceSmoother() {
    FaceBoxSmoother smoother;
    const Rect base{0.4, 0.4, 0.2, 0.3};
    auto region = [&]() -> std::optional<FaceRegion> {
        if (smoother.box && smoother.presence > 0) return FaceRegion{*smoother.box, smoother.presence};
        return std::nullopt;
    };
    auto describeRegion = [](const std::optional<FaceRegion>& r) {
        return r ? "{box=" + describeBox(r->box) + " presence=" + formatDouble(r->presence) + "}" : std::string("nil");
    };
    smoother.update(base);
    const std::optional<FaceRegion> first = region();
    // A shift of 0.002 lies within the deadband and has to leave the box exactly at base.
    smoother.update(base.offsetBy(0.002, -0.002));
    const std::optional<Rect> jittered = smoother.box;
    // The jump aims at x = 0.5; one update has to cover more than a fifth of the way without
    // arriving, so between 0.42 and 0.5.
    smoother.update(base.offsetBy(0.1, 0));
    const double moved = smoother.box ? smoother.box->x : 0;
    for (int i = 0; i < 3; ++i) smoother.update(base);
    const double presence = smoother.presence;
    // Three misses in a row pass as a blink and keep full presence; ten more, thirteen in all,
    // have to remove the region.
    for (int i = 0; i < 3; ++i) smoother.update(std::nullopt);
    const std::optional<FaceRegion> blink = region();
    for (int i = 0; i < 10; ++i) smoother.update(std::nullopt);
    const std::optional<FaceRegion> lost = region();

    bool ok = first && first->presence > 0 && first->presence < 1 && first->box == base && jittered && *jittered == base &&
              moved > 0.42 && moved < 0.5 && presence == 1 && blink && blink->presence == 1 && !lost;
    if (!ok)
        fail(kTrackingFailed, "first=" + describeRegion(first) + " jittered=" + describeBox(jittered) + " moved=" + formatDouble(moved) +
                                  " presence=" + formatDouble(presence) + " blink=" + describeRegion(blink) +
                                  " lost=" + describeRegion(lost));
}

// A fresh UUID in the suite name means the test starts with nothing stored and leaves the user's
// own settings alone. Reading the empty suite has to give the defaults first.
void verifyPersistence() {
    Result<std::shared_ptr<UserDefaults>> suite = UserDefaults::suite("vantory.selftest.touchup." + makeUuidString());
    if (!suite || !*suite) fail(kPersistenceFailed);
    UserDefaults& defaults = **suite;
    bool ok = TouchUpSettings::stored(defaults) == settings(false, 0.35, 0.2, 0.4);
    if (ok) {
        ok = defaults.setBool("touchUp.enabled", true).ok() && defaults.setReal("touchUp.light", 0.6).ok() &&
             defaults.setReal("touchUp.warmth", -0.3).ok() && defaults.setReal("touchUp.smooth", 0.25).ok() &&
             TouchUpSettings::stored(defaults) == settings(true, 0.6, -0.3, 0.25);
    }
    // An integer beyond the range: 7 has to be readable as a real and come back limited to 1.
    if (ok) ok = defaults.setInteger("touchUp.smooth", 7).ok() && TouchUpSettings::stored(defaults).smooth == 1;
    (void)defaults.removePersistentDomain();
    // Thrown only after the domain has been removed, so that a failed check also gets its cleanup.
    if (!ok) fail(kPersistenceFailed);
}

}  // namespace

// Asks for the kernels first, so a computer that cannot compile them gets that message rather than
// a failure from some later check. Each "verified" is reached only once its check has returned.
std::string run() {
    if (!TouchUp::Kernels::shared()) fail(kUnavailable);
    verifyOffIsIdentity();
    const std::string smoothing = verifySmoothing();
    const std::string tone = verifyLightAndWarmth();
    verifyScreenUntouched();
    verifyFaceSmoother();
    verifyPersistence();
    return "touch_up=[off_identity=verified " + smoothing + " " + tone +
           " screen_untouched=verified face_tracking=deadband_ease_fade settings_persist=verified]";
}

}  // namespace vantory::TouchUpSelfTest
