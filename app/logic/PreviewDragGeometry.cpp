/*
 * Turns a drag on the preview into a new camera position or screen pan. beginDrag decides what was
 * grabbed and records where it started; moveDrag is then called with that DragStart for each
 * pointer position and returns only the value that changed. Pointer points are fractions of the
 * canvas, while overlay rectangles and the camera origin are in canvas units.
 */
#include "app/logic/PreviewDragGeometry.h"

#include <algorithm>

#include "app/logic/CompositionRules.h"

namespace vantory {

Rect dragOverlayRect(const DragComposition& c) {
    return FrameCompositor::cameraOverlayRect(c.canvasWidth, c.canvasHeight, frameStyleOrRectangle(c.frameStyleSegment),
                                              c.overlayScale, cornerOrBottomRight(c.cornerSegment), c.cameraOrigin);
}

std::optional<CutoutPlacement> dragCutoutPlacement(const DragComposition& c, const Rect& region,
                                                   const std::optional<PersonAnchor>& anchor) {
    // Only the cut-out style with a known anchor has a person placement; otherwise callers fall
    // back to the whole overlay rectangle.
    if (frameStyleOrRectangle(c.frameStyleSegment) != CameraFrameStyle::cutout || !anchor) return std::nullopt;
    return FrameCompositor::cutoutLayerPlacement(region, anchor->cameraExtent, anchor->personBox, c.canvasWidth,
                                                 c.canvasHeight);
}

DragStart beginDrag(const DragComposition& c, Point p, const std::optional<PersonAnchor>& anchor) {
    const CameraFrameStyle style = frameStyleOrRectangle(c.frameStyleSegment);
    const Rect overlay = dragOverlayRect(c);
    const auto placement = dragCutoutPlacement(c, overlay, anchor);
    // For a cut-out only the person's box can be grabbed, so a press on the empty part of the
    // overlay goes on to the screen case.
    const Rect hit = placement ? placement->personBox : overlay;
    DragStart d;
    d.startPoint = p;
    const Point canvasPoint{p.x * c.canvasWidth, p.y * c.canvasHeight};
    if (style != CameraFrameStyle::hidden && hit.contains(canvasPoint)) {
        d.target = DragTarget::camera;
        d.startCameraOrigin = overlay.origin();
        d.status = style == CameraFrameStyle::cutout ? "Drag to place the person · a corner button snaps them back"
                                                     : "Drag to place the camera · a corner button snaps it back";
    } else if (c.layoutSegment == 1) {
        d.target = DragTarget::screen;
        d.startCropOffset = c.screenCropOffset;
        d.status = "Drag to pan the screen inside the canvas";
    } else {
        // No target is set here, so the drag only shows a status and moveDrag returns an empty
        // move.
        d.status = c.screenSourceReady ? "Fit and Blur already show the whole screen · switch to Fill to pan it"
                                       : "Choose a screen, application, or window first";
    }
    return d;
}

DragMove moveDrag(const DragStart& start, const DragComposition& c, Point p, const std::optional<PersonAnchor>& anchor) {
    DragMove m;
    if (!start.target) return m;
    // Measured from the start of the drag, not from the previous move, so repeated calls do not
    // add up errors.
    const double dx = p.x - start.startPoint.x, dy = p.y - start.startPoint.y;
    if (*start.target == DragTarget::screen) {
        // The offset moves against the pointer: starting at 0.2, a drag of 0.3 to the right gives
        // -0.1.
        m.screenCropOffset = Point{std::clamp(start.startCropOffset.x - dx, -0.5, 0.5),
                                   std::clamp(start.startCropOffset.y - dy, -0.5, 0.5)};
        return m;
    }
    const double W = c.canvasWidth, H = c.canvasHeight;
    // The size only: the dragged origin replaces the corner.
    DragComposition sized = c;
    sized.cameraOrigin = Point{0, 0};
    const Rect overlay = dragOverlayRect(sized);
    double x = 0, y = 0, w = overlay.width, h = overlay.height;
    if (w > 0 && h > 0) {
        x = start.startCameraOrigin.x + dx * W;
        y = start.startCameraOrigin.y + dy * H;
        // Keeps the overlay inside the canvas: 480 wide on 1920, x ends at 1440 at most. An
        // overlay larger than the canvas stays at 0.
        x = std::min(x <= 0 ? 0 : x, std::max(W - w, 0.0));
        y = std::min(y <= 0 ? 0 : y, std::max(H - h, 0.0));
    } else {
        w = h = 0;
    }
    const Rect region{x, y, w, h};
    if (auto placement = dragCutoutPlacement(c, region, anchor)) {
        // The origin carries the shift the rule applied to keep the person inside the canvas.
        x = region.minX() + (placement->personBox.midX() - region.midX());
        // Unlike x, which is shifted by the distance between the two centres, y is taken straight
        // from the top of the person's box.
        y = placement->personBox.minY();
    }
    m.cameraOrigin = Point{x, y};
    return m;
}

}  // namespace vantory
