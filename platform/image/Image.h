#pragma once
#include <cstdint>
#include <memory>

#include "platform/core/PixelBuffer.h"
#include "platform/image/Geometry.h"
#include "platform/image/Mask.h"

namespace vantory {

// How a raster is resampled when it is drawn larger than its pixels. Reductions always average
// the covered source area (a box filter), whatever the choice.
enum class ResamplingFilter { linear, lanczos };

// A premultiplied BGRA picture in bottom-left geometry. An Image is a cheap value describing how
// to draw: rasters with a pending placement (scale, translation, horizontal flip) and crop,
// constant colours, rounded shapes, source-over and mask blends. Chains of crop, scale and move
// fold into one placement, so a raster is resampled once, directly into the buffer being drawn;
// nothing is computed until render(). A Gaussian blur is made once, by the first render that
// shows some of it, and never when what is drawn over it hides it. Images never change once
// made, so any thread may draw or extend one.
class Image {
public:
    struct Node;

    // The empty image: zero extent, draws nothing.
    Image();
    // Extent (0, 0, width, height); the buffer must not change while the image is in use.
    static Image fromPixelBuffer(PixelBufferRef buffer);
    // An opaque grey picture of the mask's values, extent (0, 0, width, height).
    static Image fromMask(const Mask& mask);
    // An infinite plane of one colour.
    static Image constant(Color color);
    // A rounded rectangle of one colour with antialiased edges; extent is the rectangle.
    static Image roundedRectangle(Rect rect, double radius, Color color = Color::white());

    Rect extent() const;
    bool isEmpty() const { return extent().isEmpty(); }

    Image cropped(Rect rect) const;
    Image translated(double dx, double dy) const;
    // Plain scale about the origin (linear sampling when enlarging).
    Image scaled(double sx, double sy) const { return transformed(sx, sy, 0, 0); }
    // Maps every point p to (sx * p.x + tx, sy * p.y + ty). A negative sx flips left to right.
    Image transformed(double sx, double sy, double tx, double ty) const;
    // Flips left to right about the vertical centre line of the extent.
    Image flippedHorizontally() const;
    Image withFilter(ResamplingFilter filter) const;
    // Edge pixels repeat outward forever; the extent becomes infinite.
    Image clampedToExtent() const;
    // This image over the background (premultiplied source-over); extent is the union.
    Image over(const Image& background) const;
    // Foreground where the mask's red channel is bright, background where it is dark; outside
    // the mask's extent the background shows.
    static Image blend(const Image& foreground, const Image& background, const Image& mask);
    // Gaussian blur of standard deviation sigma. A clamped image stays clamped (edges repeat), a
    // finite one spreads by 3 sigma. Large sigmas are computed at reduced resolution, on first use.
    Image gaussianBlurred(double sigma) const;

    // Draws the region (0, 0, width, height) of the image into the buffer (rows top to bottom,
    // so canvas y = height - 1 - row) and tags it BT.709. Pixels outside the extent are cleared.
    void render(PixelBuffer& target) const;
    // A new buffer holding the given region (whole pixels).
    PixelBufferRef rendered(Rect region) const;

    const std::shared_ptr<const Node>& node() const { return node_; }
    // How many blurred pictures this process has made so far (tests and benchmarks read it).
    static uint64_t blurredPicturesMade();

private:
    explicit Image(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

}  // namespace vantory
