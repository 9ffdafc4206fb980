#pragma once
#include <functional>
#include <optional>

#include "app/logic/PreviewDragGeometry.h"
#include "app/rooms/CompositionLinks.h"
#include "engine/CanvasPreset.h"

namespace vantory {

class CompositionRoom;
class Recorder;

// Dragging on the preview in screen-and-camera mode: the camera overlay (or the cut-out person)
// or the Fill crop. The geometry is the compositor's, evaluated with the composition room's
// copies of the settings, so what is grabbed is what is drawn. Main thread.
class PreviewDragRoom {
public:
    PreviewDragRoom(CompositionRoom& composition, Recorder& recorder, CompositionLinks links,
                    std::function<CanvasPreset()> appliedCanvas);

    // Normalized points from the preview, origin bottom left.
    void beginPreviewDrag(Point p);
    void updatePreviewDrag(Point p);
    void endPreviewDrag();

    std::optional<DragTarget> activeDrag() const { return drag_.target; }
    // The cut-out placement of `region` from the recorder's latest person box.
    std::optional<CutoutPlacement> cutoutPlacement(const Rect& region, const CanvasPreset& canvas) const;

private:
    DragComposition snapshot() const;
    std::optional<PersonAnchor> anchor() const;

    CompositionRoom& composition_;
    Recorder& recorder_;
    CompositionLinks links_;
    std::function<CanvasPreset()> appliedCanvas_;
    DragStart drag_;
};

}  // namespace vantory
