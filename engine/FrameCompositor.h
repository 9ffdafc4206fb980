#pragma once
#include <optional>

#include "engine/LayoutTypes.h"
#include "platform/image/Geometry.h"
#include "platform/image/Image.h"
#include "platform/image/Mask.h"

namespace vantory {

// Steadies the normalized person box between segmentations.
struct PersonBoxTracker {
    std::optional<Rect> box;
    double easing = 0.08;
    double deadband = 0.006;

    // An absent measurement keeps the last box.
    void update(const std::optional<Rect>& measured);
};

// Where the cut-out camera picture stands on the canvas.
struct CutoutPlacement {
    double scale = 1;   // camera pixels to canvas pixels
    Rect cameraFrame;   // the whole scaled camera picture, canvas pixels
    Rect personBox;     // the placed person, canvas pixels (what a drag grabs)
};

// The camera layer of a screen-mode canvas: the touched-up (and for the cut-out, cut out) camera
// picture with the tracked normalized person box.
struct CameraLayer {
    Image image;
    std::optional<Rect> personBox;
};

// What the screen-mode canvas needs besides its base and camera layer.
struct CameraPlacementSettings {
    CameraFrameStyle style = CameraFrameStyle::rectangle;
    double overlayScale = 1;
    PictureInPicturePosition position = PictureInPicturePosition::bottomRight;
    std::optional<Point> origin;
    double softwareZoom = 1;
};

// Stateless picture recipes and placement rules of the canvas. Canvas geometry has its origin at
// the bottom left. The engine, the preview drag and the diagnostics call the same functions, so
// what is grabbed is what is drawn. Nothing here fails: a recipe that cannot do its work gives
// its input or a plain substitute.
namespace FrameCompositor {

// Enlargements (either factor above 1.000001) use Lanczos with repeated edges and keep exactly
// the scaled extent; anything else is a plain scale.
Image scaled(const Image& image, double sx, double sy);

// The largest rectangle of ratio `aspect` inside `extent`, placed by alignment and offset (a
// fraction of the slack on each axis) and kept inside the extent.
Rect aspectFillCrop(const Rect& extent, double aspect,
                    ScreenVerticalAlignment alignment = ScreenVerticalAlignment::center, Point offset = {});
// Keeps the centre and divides the size by the zoom limited to 1...3 (not a number counts as 1).
Rect softwareZoomCrop(const Rect& rect, double zoom);

// The screen laid on a width x height canvas; extent (0, 0, width, height).
Image screenCanvas(const Image& screen, int width, int height, ScreenLayoutMode layout,
                   ScreenVerticalAlignment alignment, Point cropOffset, Color background);
// The canvas while no screen frames arrive: the backdrop over opaque black.
Image emptyBackdropCanvas(int width, int height, Color background);

// White rounded rectangle of that extent.
Image roundedMask(const Rect& extent, double radius);
// The camera framed as a rounded rectangle or circle on a white plate; extent (0, 0, size).
Image cameraOverlay(const Image& camera, Size size, double zoom, CameraFrameStyle style, double border);

// Normalized bounding box (origin bottom left) of the person pixels (above 128) of a mask whose
// memory row 0 is the top row; absent for an empty mask or when nobody is found.
std::optional<Rect> personBox(const Mask& mask);
// The box of a picture flipped left to right.
Rect mirroredPersonBox(const Rect& box);

Size baseCameraOverlaySize(double canvasWidth, double canvasHeight, CameraFrameStyle style);
// The user's overlay scale limited to 0.6...1.6 (0.6...3 for the cut-out); not a number gives 0.6.
double clampedOverlayScale(double scale, CameraFrameStyle style);
double overlayMargin(double canvasWidth, double canvasHeight);
double overlayBorder(double canvasWidth, double canvasHeight);
// The camera slot on the canvas; the zero rectangle when there is none (hidden).
Rect cameraOverlayRect(double canvasWidth, double canvasHeight, CameraFrameStyle style, double scale,
                       PictureInPicturePosition position, std::optional<Point> origin);

// The camera with everything outside the person transparent; the mask is stretched over the
// camera. An empty mask gives the camera unchanged.
Image personCutout(const Image& camera, const Image& mask);
Image personCutout(const Image& camera, const Mask& mask);
CutoutPlacement cutoutLayerPlacement(const Rect& slot, const Rect& cameraExtent,
                                     const std::optional<Rect>& personBox, double canvasWidth,
                                     double canvasHeight);

// The camera-only canvas: centred aspect-fill crop, software zoom, scaled to the canvas.
Image cameraOnlyCanvas(const Image& camera, int width, int height, double zoom);
// The camera picture reduced to the smallest size at which the camera-only canvas above still
// enlarges nothing, so work on the picture (touch-up) is done on no more pixels than are shown;
// the same buffer when it is no larger than that.
PixelBufferRef cameraReducedToCover(const PixelBufferRef& camera, int width, int height, double zoom);
// The camera layer flipped left to right with its person box.
CameraLayer mirroredCameraLayer(const CameraLayer& layer);
// Base plus the camera layer by its style, cropped to the canvas.
Image screenModeCanvas(const Image& base, const std::optional<CameraLayer>& layer, int width, int height,
                       const CameraPlacementSettings& settings);

}  // namespace FrameCompositor
}  // namespace vantory
