/*
 * Carries a drag on the preview from press to release and writes its result into the composition
 * room. beginPreviewDrag() stores the start in drag_, each update works out a move from that start
 * and a fresh snapshot, and endPreviewDrag() clears the target. An empty target means that no drag
 * is active, so updates before a begin or after an end change nothing.
 */
#include "app/rooms/PreviewDragRoom.h"

#include "app/rooms/CompositionRoom.h"
#include "engine/Recorder.h"
#include "platform/core/MainQueue.h"

namespace vantory {

PreviewDragRoom::PreviewDragRoom(CompositionRoom& composition, Recorder& recorder, CompositionLinks links,
                                 std::function<CanvasPreset()> appliedCanvas)
    : composition_(composition), recorder_(recorder), links_(std::move(links)), appliedCanvas_(std::move(appliedCanvas)) {
    requireMainThread("PreviewDragRoom");
}

// Collects the settings anew on each call, so a change made in the middle of a drag reaches the
// next move. Without a canvas callback the canvas counts as 1920 by 1080.
DragComposition PreviewDragRoom::snapshot() const {
    DragComposition c;
    const CanvasPreset canvas = appliedCanvas_ ? appliedCanvas_() : CanvasPreset{"", 1920, 1080};
    c.canvasWidth = canvas.width;
    c.canvasHeight = canvas.height;
    c.frameStyleSegment = composition_.frameStyleSegment();
    c.cornerSegment = composition_.pipPositionSegment();
    c.layoutSegment = composition_.screenLayoutSegment();
    c.overlayScale = composition_.cameraOverlayScale();
    c.cameraOrigin = composition_.cameraOrigin();
    c.screenCropOffset = composition_.screenCropOffset();
    c.screenSourceReady = links_.screenSourceReady && links_.screenSourceReady();
    return c;
}

std::optional<PersonAnchor> PreviewDragRoom::anchor() const {
    // The person's box matters only for the cutout style; with another style the recorder is not
    // asked, and the geometry gets no anchor.
    if (frameStyleOrRectangle(composition_.frameStyleSegment()) != CameraFrameStyle::cutout) return std::nullopt;
    auto a = recorder_.currentCutoutAnchor();
    if (!a) return std::nullopt;
    return PersonAnchor{a->cameraExtent, a->personBox};
}

std::optional<CutoutPlacement> PreviewDragRoom::cutoutPlacement(const Rect& region, const CanvasPreset& canvas) const {
    requireMainThread("cutoutPlacement");
    DragComposition c = snapshot();
    // The caller's canvas replaces the applied one, so the placement fits the canvas that was
    // passed in.
    c.canvasWidth = canvas.width;
    c.canvasHeight = canvas.height;
    return dragCutoutPlacement(c, region, anchor());
}

void PreviewDragRoom::beginPreviewDrag(Point p) {
    requireMainThread("beginPreviewDrag");
    if (composition_.currentCaptureMode() != CaptureMode::screenAndCamera || !composition_.canConfigureComposition()) return;
    drag_ = beginDrag(snapshot(), p, anchor());
    links_.status(drag_.status);
}

void PreviewDragRoom::updatePreviewDrag(Point p) {
    requireMainThread("updatePreviewDrag");
    if (!drag_.target) return;
    // A take resumed mid-drag ends the drag: composition is locked while it records.
    if (composition_.currentCaptureMode() != CaptureMode::screenAndCamera || !composition_.canConfigureComposition()) {
        drag_.target.reset();
        return;
    }
    const DragMove move = moveDrag(drag_, snapshot(), p, anchor());
    // The two results are independent: one that is absent leaves its setting untouched, so
    // dragging the crop need not disturb the camera, or the reverse.
    if (move.screenCropOffset) composition_.setScreenCropOffsetCentred(*move.screenCropOffset);
    if (move.cameraOrigin) composition_.setCameraOrigin(move.cameraOrigin);
}

void PreviewDragRoom::endPreviewDrag() {
    requireMainThread("endPreviewDrag");
    // Only the target is cleared; the rest of drag_ stays until the next begin, so activeDrag() is
    // what tells whether a drag is running.
    drag_.target.reset();
}

}  // namespace vantory
