/*
 * Turns a screen picture, a camera picture and a person mask into canvas images and rectangles;
 * the box tracker is the one part that remembers anything between calls. Screen-mode drawing takes
 * two steps: a base canvas is made first, then screenModeCanvas finds a slot with
 * cameraOverlayRect and lays the camera there, framed by cameraOverlay or placed by
 * cutoutLayerPlacement. Camera-only drawing shares the same aspect-fill and zoom crops. Pictures
 * are moved to the origin before they are scaled, because scaling multiplies an extent's position
 * as well as its size.
 */
#include "engine/FrameCompositor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantory {

// The first measurement is taken as it is. Later ones move x, y, width and height separately, so
// one side can rest while another moves.
void PersonBoxTracker::update(const std::optional<Rect>& measured) {
    if (!measured) return;
    if (!box) {
        box = measured;
        return;
    }
    // A change smaller than the deadband is ignored, otherwise the value goes the easing fraction
    // of the way. With the defaults, 0.50 measured as 0.505 stays 0.50, and measured as 0.60 it
    // becomes 0.508.
    auto ease = [&](double old, double now) { return std::abs(now - old) < deadband ? old : old + easing * (now - old); };
    box = Rect{ease(box->x, measured->x), ease(box->y, measured->y), ease(box->width, measured->width),
               ease(box->height, measured->height)};
}

namespace FrameCompositor {
namespace {

// Slightly above 1, so that a factor which differs from 1 only by rounding takes the plain path in
// scaled().
constexpr double kEnlargeThreshold = 1.000001;

Rect canvasRect(int width, int height) { return {0, 0, double(width), double(height)}; }

// Without this a picture lying at x 100 and scaled by 2 would land at x 200.
Image movedToOrigin(const Image& image) {
    Rect e = image.extent();
    return image.translated(-e.x, -e.y);
}

Image backdrop(int width, int height, Color background) {
    return Image::constant(background).cropped(canvasRect(width, height));
}

// The whole screen, uniformly scaled to fit and centred, over nothing.
Image fitPicture(const Image& screen, int width, int height) {
    Rect e = screen.extent();
    // The smaller ratio keeps both sides inside the canvas: 2560 x 1440 on 1080 x 1080 gives
    // min(0.42, 0.75), so the picture is 1080 x 607.5 with 236.25 free above and below. The caller
    // has already ruled out an empty extent, which would divide by zero.
    double s = std::min(width / e.width, height / e.height);
    Image picture = scaled(movedToOrigin(screen), s, s);
    Rect p = picture.extent();
    return picture.translated((width - p.width) * 0.5, (height - p.height) * 0.5);
}

Image fillPicture(const Image& screen, int width, int height, ScreenVerticalAlignment alignment, Point offset) {
    // The crop already has the canvas's ratio, so the two factors below agree apart from rounding
    // and nothing is distorted.
    Rect c = aspectFillCrop(screen.extent(), double(width) / height, alignment, offset);
    return scaled(screen.cropped(c).translated(-c.x, -c.y), width / c.width, height / c.height);
}

}  // namespace

Image scaled(const Image& image, double sx, double sy) {
    if (std::max(sx, sy) > kEnlargeThreshold) {
        Rect e = image.extent();
        // The position is multiplied too, so the crop rectangle lies exactly where the scaled
        // pixels are.
        Rect target{e.x * sx, e.y * sy, e.width * sx, e.height * sy};
        return image.withFilter(ResamplingFilter::lanczos).scaled(sx, sy).cropped(target);
    }
    return image.scaled(sx, sy);
}

Rect aspectFillCrop(const Rect& e, double a, ScreenVerticalAlignment alignment, Point offset) {
    Rect c;
    // A target narrower than the picture keeps the full height and gives up width; otherwise the
    // full width is kept. For 1920 x 1080 and ratio 1 the crop is 1080 x 1080 at x 420, and
    // alignment plays no part.
    if (a < e.width / e.height) {
        c.width = a * e.height;
        c.height = e.height;
        c.x = e.minX() + (e.width - c.width) * 0.5;
        c.y = e.minY();
    } else {
        c.width = e.width;
        c.height = e.width / a;
        c.x = e.minX();
        // y grows upwards, so top alignment uses maxY. For 1000 x 2000 and ratio 1 the slack is
        // 1000: top gives y 1000, center 500 and bottom 0.
        switch (alignment) {
            case ScreenVerticalAlignment::top: c.y = e.maxY() - c.height; break;
            case ScreenVerticalAlignment::center: c.y = e.minY() + (e.height - c.height) * 0.5; break;
            case ScreenVerticalAlignment::bottom: c.y = e.minY(); break;
        }
    }
    // The offset is added to the aligned position and does nothing on the axis without slack. In
    // the 1920 x 1080 example an offset x of 0.25 adds 0.25 * 840 = 210 to 420; the limits below
    // stop the crop at 840.
    c.x += offset.x * (e.width - c.width);
    c.y += offset.y * (e.height - c.height);
    c.x = std::min(std::max(c.x, e.minX()), e.maxX() - c.width);
    c.y = std::min(std::max(c.y, e.minY()), e.maxY() - c.height);
    return c;
}

Rect softwareZoomCrop(const Rect& r, double zoom) {
    // NaN is caught first because std::clamp would hand it back. Zoom 2 on 1920 x 1080 leaves 960
    // x 540 at (480, 270).
    double z = std::isnan(zoom) ? 1 : std::clamp(zoom, 1.0, 3.0);
    double w = r.width / z, h = r.height / z;
    return {r.midX() - w * 0.5, r.midY() - h * 0.5, w, h};
}

Image screenCanvas(const Image& screen, int width, int height, ScreenLayoutMode layout,
                   ScreenVerticalAlignment alignment, Point cropOffset, Color background) {
    Rect canvas = canvasRect(width, height);
    Image back = backdrop(width, height, background);
    Rect e = screen.extent();
    // A picture of no size (or an endless one) has nothing to lay out.
    if (e.isEmpty() || e.isInfinite() || width < 1 || height < 1) return back;
    switch (layout) {
        case ScreenLayoutMode::fit: return fitPicture(screen, width, height).over(back).cropped(canvas);
        case ScreenLayoutMode::fill:
            return fillPicture(screen, width, height, alignment, cropOffset).over(back).cropped(canvas);
        case ScreenLayoutMode::blur: {
            // The blur grows with the longer side and is never below 18: 1920 gives 42.24, 800
            // gives 18.
            double radius = std::max(std::max(width, height) * 0.022, 18.0);
            // The edges are extended before the blur, which reaches past the picture; otherwise
            // transparency would bleed in along the canvas border. The user's alignment and offset
            // are not used for this background.
            Image blurred = fillPicture(screen, width, height, ScreenVerticalAlignment::center, {})
                                .clampedToExtent()
                                .gaussianBlurred(radius)
                                .cropped(canvas);
            Image scrim = Image::constant({0, 0, 0, 0.24}).cropped(canvas);
            Image background = scrim.over(blurred).over(back);
            Image foreground = fitPicture(screen, width, height).cropped(canvas);
            return foreground.over(background).cropped(canvas);
        }
    }
    // Reached only by a value outside the enum.
    return back;
}

Image emptyBackdropCanvas(int width, int height, Color background) {
    Rect canvas = canvasRect(width, height);
    // Black underneath keeps the result opaque when the background colour is partly transparent.
    return backdrop(width, height, background).over(Image::constant(Color::black()).cropped(canvas)).cropped(canvas);
}

Image roundedMask(const Rect& extent, double radius) { return Image::roundedRectangle(extent, radius, Color::white()); }

// Lays the masked camera picture on a plate of the slot's size, inset by the border, so that the
// plate shows around it as a frame. A size that is not finite or not positive gives an empty
// image; a camera without pixels, or a border that leaves no room inside, gives the plate alone.
Image cameraOverlay(const Image& camera, Size size, double zoom, CameraFrameStyle style, double border) {
    double w = size.width, h = size.height, b = border;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(b) || !(w > 0) || !(h > 0)) return Image();
    Rect full{0, 0, w, h};
    Rect inner = full.insetBy(b, b);
    // Corner radius as a share of the shorter side: 0.5 makes a square a circle, and 0.08 gives a
    // 240 x 135 plate a radius of 10.8. The inner mask uses the same share of its own smaller
    // side.
    double k = style == CameraFrameStyle::circle ? 0.5 : 0.08;
    Image plate = Image::roundedRectangle(full, k * std::min(w, h), {1, 1, 1, 0.92});
    double iw = std::trunc(inner.width), ih = std::trunc(inner.height);
    Rect ce = camera.extent();
    if (!(iw > 0) || !(ih > 0) || ce.isEmpty() || ce.isInfinite()) return plate;
    // The crop takes the slot's ratio first and is zoomed about its centre afterwards, which keeps
    // that ratio.
    Rect crop = softwareZoomCrop(aspectFillCrop(ce, iw / ih), zoom);
    Image picture = scaled(camera.cropped(crop).translated(-crop.x, -crop.y), iw / crop.width, ih / crop.height)
                        .translated(inner.x, inner.y);
    Image masked = Image::blend(picture, Image(), roundedMask(inner, k * std::min(inner.width, inner.height)));
    return masked.over(plate).cropped(full);
}

// Counts person pixels per column and per row, then takes the first and last column and row that
// reach a threshold. Stray pixels therefore do not widen the box, and gaps inside the person do
// not matter.
std::optional<Rect> personBox(const Mask& mask) {
    if (mask.isEmpty()) return std::nullopt;
    const int width = mask.width, height = mask.height;
    std::vector<int> colCount(size_t(width), 0), rowCount(size_t(height), 0);
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = mask.row(r);
        int count = 0;
        for (int c = 0; c < width; ++c) {
            if (row[c] > 128) {
                ++colCount[size_t(c)];
                ++count;
            }
        }
        rowCount[size_t(r)] = count;
    }
    // A column needs 2 % of the mask's height and a row 2 % of its width, but at least one pixel:
    // 256 x 144 asks for 2 per column and 5 per row.
    int tc = height >= 50 ? height / 50 : 1;
    int tr = width >= 50 ? width / 50 : 1;
    int c0 = -1, c1 = -1, r0 = -1, r1 = -1;
    for (int c = 0; c < width; ++c)
        if (colCount[size_t(c)] >= tc) {
            if (c0 < 0) c0 = c;
            c1 = c;
        }
    for (int r = 0; r < height; ++r)
        if (rowCount[size_t(r)] >= tr) {
            if (r0 < 0) r0 = r;
            r1 = r;
        }
    if (c0 < 0 || r0 < 0) return std::nullopt;
    // Mask rows run downwards while y runs upwards, so the last row r1 gives the lower edge. For
    // rows 20 to 79 of 100, y is (100 - 1 - 79) / 100 = 0.2 and the height is 60 / 100 = 0.6.
    return Rect{double(c0) / width, double(height - 1 - r1) / height, double(c1 - c0 + 1) / width,
                double(r1 - r0 + 1) / height};
}

// The old right edge becomes the new left one: a box from 0.1 to 0.4 moves to 0.6 to 0.9.
Rect mirroredPersonBox(const Rect& box) { return {1 - box.maxX(), box.y, box.width, box.height}; }

Size baseCameraOverlaySize(double W, double H, CameraFrameStyle style) {
    switch (style) {
        case CameraFrameStyle::rectangle: {
            // A portrait canvas gives the camera a larger share of its width: 1920 x 1080 leads to
            // 537 x 302, and 1080 x 1920 to 453 x 254.
            double f = W < H ? 0.42 : 0.28;
            double width = std::max(std::floor(W * f), 240.0);
            return {width, std::floor(width * 9 / 16)};
        }
        case CameraFrameStyle::circle: {
            double d = std::max(std::floor(std::min(W, H) * 0.3), 240.0);
            return {d, d};
        }
        case CameraFrameStyle::cutout: {
            double height = std::max(std::floor(std::min(W, H) * 0.3), 240.0);
            return {std::floor(height * 3 / 4), height};
        }
        case CameraFrameStyle::hidden: return {0, 0};
    }
    return {0, 0};
}

double clampedOverlayScale(double scale, CameraFrameStyle style) {
    if (std::isnan(scale)) return 0.6;
    double upper = style == CameraFrameStyle::cutout ? 3.0 : 1.6;
    return std::max(0.6, std::min(upper, scale));
}

double overlayMargin(double W, double H) { return std::max(std::floor(std::min(W, H) * 0.035), 24.0); }

// A canvas with a shorter side of 1080 gets floor(4.32) = 4, one of 2160 gets 8.
double overlayBorder(double W, double H) { return std::max(std::floor(std::min(W, H) * 0.004), 4.0); }

Rect cameraOverlayRect(double W, double H, CameraFrameStyle style, double scale, PictureInPicturePosition position,
                       std::optional<Point> origin) {
    Size base = baseCameraOverlaySize(W, H, style);
    if (!(base.width > 0)) return {};
    double s = clampedOverlayScale(scale, style);
    double w = std::floor(s * base.width), h = std::floor(s * base.height);
    if (!(w > 0) || !(h > 0)) return {};
    double m = overlayMargin(W, H);
    // The cut-out keeps the side margin but no vertical one, so in the bottom corners it stands on
    // the canvas edge.
    double v = style == CameraFrameStyle::cutout ? 0 : m;
    Point p;
    switch (position) {
        case PictureInPicturePosition::topLeft: p = {m, H - v - h}; break;
        case PictureInPicturePosition::topRight: p = {W - m - w, H - v - h}; break;
        case PictureInPicturePosition::bottomLeft: p = {m, v}; break;
        case PictureInPicturePosition::bottomRight: p = {W - m - w, v}; break;
    }
    // A given origin replaces the corner entirely, yet still passes the limits below.
    if (origin) p = *origin;
    // A coordinate that is not a number counts as the canvas edge.
    double x = std::isnan(p.x) ? 0 : p.x, y = std::isnan(p.y) ? 0 : p.y;
    // With a 537 wide slot on a 1920 canvas x stays within 0 to 1383. If the slot is larger than
    // the canvas, the inner max makes the upper limit 0 and pins it to the edge.
    x = std::min(std::max(W - w, 0.0), std::max(x, 0.0));
    y = std::min(std::max(H - h, 0.0), std::max(y, 0.0));
    return {x, y, w, h};
}

Image personCutout(const Image& camera, const Image& mask) {
    Rect me = mask.extent(), ce = camera.extent();
    if (me.isEmpty() || me.isInfinite() || ce.isEmpty() || ce.isInfinite()) return camera;
    // Mask and camera may differ in size and shape: a 256 x 256 mask over a 1280 x 720 camera is
    // stretched by 5 and 2.8125.
    Image stretched = movedToOrigin(mask).scaled(ce.width / me.width, ce.height / me.height).translated(ce.x, ce.y);
    return Image::blend(camera, Image(), stretched).cropped(ce);
}

Image personCutout(const Image& camera, const Mask& mask) { return personCutout(camera, Image::fromMask(mask)); }

// Scales the camera to the slot's height, then moves the whole picture so that the person, not the
// picture, is centred on the slot and stands on its lower edge. Without a usable person box the
// whole picture counts as the person.
CutoutPlacement cutoutLayerPlacement(const Rect& s, const Rect& e, const std::optional<Rect>& p, double W, double H) {
    if (!(e.width > 0) || !(e.height > 0) || !(s.height > 0)) {
        Rect frame{s.x, s.y, e.width, e.height};
        return {1, frame, frame};
    }
    // A 1280 x 720 camera in a slot 324 high gets 0.45, a frame of 576 x 324. A person from 0.25
    // to 0.75 then spans 144 to 432, so a slot centred at 300 gives dx = 300 - 288 = 12.
    double g = s.height / e.height;
    Rect f{0, 0, e.width * g, e.height * g};
    Rect r = f;
    if (p && p->width > 0 && p->height > 0) r = {p->x * f.width, p->y * f.height, p->width * f.width, p->height * f.height};
    double dx = s.midX() - r.midX();
    // A person wider than the canvas cannot respect both sides, so no side limit is applied and
    // the centring stays.
    if (r.width <= W) {
        if (r.minX() + dx < 0) dx = -r.minX();
        if (r.maxX() + dx > W) dx -= r.maxX() + dx - W;
    }
    double dy = s.minY() - r.minY();
    // The top limit is applied last and wins: a person taller than the canvas runs out at the
    // bottom.
    if (r.maxY() + dy > H) dy -= r.maxY() + dy - H;
    return {g, f.offsetBy(dx, dy), r.offsetBy(dx, dy)};
}

Image cameraOnlyCanvas(const Image& camera, int width, int height, double zoom) {
    Rect e = camera.extent();
    if (e.isEmpty() || e.isInfinite() || width < 1 || height < 1) return Image::constant(Color::black()).cropped(canvasRect(width, height));
    Rect c = softwareZoomCrop(aspectFillCrop(e, double(width) / height), zoom);
    return scaled(camera.cropped(c).translated(-c.x, -c.y), width / c.width, height / c.height);
}

PixelBufferRef cameraReducedToCover(const PixelBufferRef& camera, int width, int height, double zoom) {
    if (!camera || camera->width() < 1 || camera->height() < 1 || width < 1 || height < 1) return camera;
    const double z = std::isnan(zoom) ? 1 : std::clamp(zoom, 1.0, 3.0);
    // The aspect-fill crop is shown at this scale (see cameraOnlyCanvas).
    const double shown = std::max(double(width) / camera->width(), double(height) / camera->height()) * z;
    // The scale times the zoom decides: a 3840 x 2160 camera on 1920 x 1080 is shown at 0.5 and
    // can be halved, but at zoom 2 it is shown at 1 and is returned as it is.
    if (shown >= 1) return camera;
    // Rounding up keeps the reduced picture from falling short of the canvas. The small
    // subtraction stops a product such as 1920.0000000001 from becoming 1921.
    const int w = std::min(camera->width(), static_cast<int>(std::ceil(camera->width() * shown - 1e-9)));
    const int h = std::min(camera->height(), static_cast<int>(std::ceil(camera->height() * shown - 1e-9)));
    if (w >= camera->width() && h >= camera->height()) return camera;
    PixelBufferRef out = Image::fromPixelBuffer(camera)
                             .scaled(double(w) / camera->width(), double(h) / camera->height())
                             .rendered({0, 0, double(w), double(h)});
    // The reduced buffer takes over the camera's attachments; if rendering gave nothing, the
    // full-size camera is used.
    if (out) out->attachments = camera->attachments;
    return out ? out : camera;
}

CameraLayer mirroredCameraLayer(const CameraLayer& layer) {
    CameraLayer out{layer.image.flippedHorizontally(), layer.personBox};
    // Box and picture have to flip together, or the cut-out would be centred on the wrong side.
    if (out.personBox) out.personBox = mirroredPersonBox(*out.personBox);
    return out;
}

Image screenModeCanvas(const Image& base, const std::optional<CameraLayer>& layer, int width, int height,
                       const CameraPlacementSettings& settings) {
    Rect canvas = canvasRect(width, height);
    if (!layer || settings.style == CameraFrameStyle::hidden || layer->image.isEmpty()) return base.cropped(canvas);
    Rect slot = cameraOverlayRect(width, height, settings.style, settings.overlayScale, settings.position, settings.origin);
    if (slot.isEmpty()) return base.cropped(canvas);
    if (settings.style == CameraFrameStyle::cutout) {
        Rect e = layer->image.extent();
        CutoutPlacement placed = cutoutLayerPlacement(slot, e, layer->personBox, width, height);
        // The slot only steers the placement here and does not clip the picture; software zoom has
        // no effect on the cut-out.
        Image picture = scaled(movedToOrigin(layer->image), placed.scale, placed.scale)
                            .translated(placed.cameraFrame.x, placed.cameraFrame.y);
        return picture.over(base).cropped(canvas);
    }
    Image overlay = cameraOverlay(layer->image, slot.size(), settings.softwareZoom, settings.style,
                                  overlayBorder(width, height));
    return overlay.translated(slot.x, slot.y).over(base).cropped(canvas);
}

}  // namespace FrameCompositor
}  // namespace vantory
