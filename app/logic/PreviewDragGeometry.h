#pragma once
#include <optional>
#include <string>

#include "engine/FrameCompositor.h"
#include "engine/LayoutTypes.h"

namespace vantory {

enum class DragTarget { camera, screen };

// The shell's copies of the composition settings a drag works from; they equal the recorder's.
struct DragComposition {
    double canvasWidth = 1920;
    double canvasHeight = 1080;
    int frameStyleSegment = 0;
    int cornerSegment = 3;
    int layoutSegment = 2;
    double overlayScale = 1;
    std::optional<Point> cameraOrigin;
    Point screenCropOffset;
    bool screenSourceReady = false;
};

// The latest camera frame's extent and normalized person box, as the recorder reports them.
struct PersonAnchor {
    Rect cameraExtent;
    Rect personBox;
};

// The overlay slot the compositor draws for these settings (zero when there is none).
Rect dragOverlayRect(const DragComposition& c);
// The cut-out placement of `region`; absent unless the style is the cut-out and a person is known.
std::optional<CutoutPlacement> dragCutoutPlacement(const DragComposition& c, const Rect& region,
                                                   const std::optional<PersonAnchor>& anchor);

struct DragStart {
    std::optional<DragTarget> target;
    Point startPoint;          // normalized
    Point startCameraOrigin;   // canvas pixels
    Point startCropOffset;
    std::string status;
};
// A press at normalized `p` (origin bottom left): what it grabs and the status line.
DragStart beginDrag(const DragComposition& c, Point p, const std::optional<PersonAnchor>& anchor);

struct DragMove {
    std::optional<Point> cameraOrigin;     // set by a camera drag
    std::optional<Point> screenCropOffset; // set by a screen pan (the crop then sits at Center)
};
DragMove moveDrag(const DragStart& start, const DragComposition& c, Point p, const std::optional<PersonAnchor>& anchor);

}  // namespace vantory
