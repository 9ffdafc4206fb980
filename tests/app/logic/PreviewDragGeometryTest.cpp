/*
 * Drags in the preview are played through as pure geometry: a DragComposition describes the
 * canvas, beginDrag picks what a press grabs, and moveDrag turns a later pointer position into a
 * new camera origin or screen crop offset. Pointer positions are fractions of the canvas, while
 * slots and camera origins are in canvas pixels. The DragStart from beginDrag has to be kept and
 * passed to moveDrag, because the movement is measured from it.
 */
#include <gtest/gtest.h>

#include "app/logic/PreviewDragGeometry.h"

using namespace vantory;

namespace {
// The defaults give a visible camera slot and a layout in which the screen can be panned. Style 3
// hides the camera, style 2 is the cutout, and layout 0 does not pan.
DragComposition landscape(int style = 0, int layout = 2) {
    DragComposition c;
    c.canvasWidth = 1920;
    c.canvasHeight = 1080;
    c.frameStyleSegment = style;
    c.cornerSegment = 3;
    c.layoutSegment = layout;
    c.screenSourceReady = true;
    return c;
}
}  // namespace

TEST(PreviewDragGeometry, OverlayIsTheCompositorsSlot) {
    const Rect r = dragOverlayRect(landscape());
    // The slot keeps 37 px from the top and right edges: 1920 - 1346 - 537 = 37. The portrait
    // canvas gives the same margin, 1080 - 590 - 453 = 37.
    EXPECT_EQ(r, (Rect{1346, 37, 537, 302}));
    auto portrait = landscape();
    portrait.canvasWidth = 1080;
    portrait.canvasHeight = 1920;
    EXPECT_EQ(dragOverlayRect(portrait), (Rect{590, 37, 453, 254}));
    EXPECT_TRUE(dragOverlayRect(landscape(3)).isEmpty());
}

TEST(PreviewDragGeometry, PressChoosesCameraPanOrExplains) {
    struct Case {
        int style, layout;
        // On this canvas 0.8, 0.1 is pixel 1536, 108, inside the camera slot, and 0.2, 0.8 is
        // pixel 384, 864, outside it.
        Point p;
        bool ready;
        std::optional<DragTarget> target;
        const char* status;
    } cases[] = {
        {0, 2, {0.8, 0.1}, true, DragTarget::camera, "Drag to place the camera · a corner button snaps it back"},
        {0, 1, {0.2, 0.8}, true, DragTarget::screen, "Drag to pan the screen inside the canvas"},
        {0, 0, {0.2, 0.8}, true, std::nullopt, "Fit and Blur already show the whole screen · switch to Fill to pan it"},
        {0, 2, {0.2, 0.8}, false, std::nullopt, "Choose a screen, application, or window first"},
        // Hidden: the press falls through to the screen even where the camera would be.
        {3, 1, {0.8, 0.1}, true, DragTarget::screen, "Drag to pan the screen inside the canvas"},
        {3, 0, {0.8, 0.1}, true, std::nullopt, "Fit and Blur already show the whole screen · switch to Fill to pan it"},
    };
    for (const auto& c : cases) {
        auto comp = landscape(c.style, c.layout);
        comp.screenSourceReady = c.ready;
        const DragStart d = beginDrag(comp, c.p, std::nullopt);
        EXPECT_EQ(d.target, c.target) << c.p.x << "," << c.p.y << " style " << c.style;
        EXPECT_EQ(d.status, c.status);
    }
}

TEST(PreviewDragGeometry, PanIsLimitedAndCameraStaysOnTheCanvas) {
    auto comp = landscape(0, 1);
    DragStart pan = beginDrag(comp, {0.2, 0.5}, std::nullopt);
    ASSERT_EQ(pan.target, DragTarget::screen);
    // The crop offset moves against the pointer and stops at half: a drag of +0.8 gives -0.5, not
    // -0.8. In the next check the pointer goes 0.1 up and the offset becomes +0.1.
    EXPECT_EQ(moveDrag(pan, comp, {1.0, 0.5}, std::nullopt).screenCropOffset, (Point{-0.5, 0}));
    EXPECT_NEAR(moveDrag(pan, comp, {0.3, 0.4}, std::nullopt).screenCropOffset->y, 0.1, 1e-12);

    DragStart cam = beginDrag(comp, {0.8, 0.1}, std::nullopt);
    ASSERT_EQ(cam.target, DragTarget::camera);
    EXPECT_EQ(cam.startCameraOrigin, (Point{1346, 37}));
    // The pointer moves 0.8 × 1920 = 1536 px to the left, which would put the origin at -190, so
    // it is held at 0. The unchanged pointer height keeps y at 37.
    EXPECT_EQ(moveDrag(cam, comp, {0.0, 0.1}, std::nullopt).cameraOrigin, (Point{0, 37}));   // left edge
    EXPECT_EQ(moveDrag(cam, comp, {1.0, 1.0}, std::nullopt).cameraOrigin, (Point{1383, 778}));  // W - w, H - h
    // A drag from a dragged origin starts there, not at the corner.
    comp.cameraOrigin = Point{100, 100};
    // The press is at pixel 192, 162, which lies in the slot only after its move to 100, 100.
    DragStart again = beginDrag(comp, {0.1, 0.15}, std::nullopt);
    ASSERT_EQ(again.target, DragTarget::camera);
    EXPECT_EQ(again.startCameraOrigin, (Point{100, 100}));
}

TEST(PreviewDragGeometry, CutoutGrabsOnlyThePersonAndCarriesTheShift) {
    // Layout 0 cannot pan, so a press that misses the person returns no target instead of falling
    // through to the screen.
    auto comp = landscape(2, 0);
    // A 1280 x 720 camera with a person in its middle fifth, feet at the bottom.
    const PersonAnchor anchor{{0, 0, 1280, 720}, {0.4, 0.0, 0.2, 0.8}};
    const Rect slot = dragOverlayRect(comp);
    auto placement = dragCutoutPlacement(comp, slot, anchor);
    ASSERT_TRUE(placement);
    const Rect person = placement->personBox;
    auto toNormalized = [&](double x, double y) { return Point{x / 1920, y / 1080}; };
    EXPECT_EQ(beginDrag(comp, toNormalized(person.midX(), person.midY()), anchor).target, DragTarget::camera);
    // Inside the slot but beside the person: empty camera picture, not grabbable.
    const Point beside = toNormalized(slot.minX() + 2, slot.midY());
    // Makes sure the chosen point really misses the person; if it did not, the next check would
    // fail for the wrong reason.
    ASSERT_FALSE(person.contains({slot.minX() + 2, slot.midY()}));
    EXPECT_EQ(beginDrag(comp, beside, anchor).target, std::nullopt);
    EXPECT_EQ(beginDrag(comp, beside, std::nullopt).target, DragTarget::camera) << "no person yet: the slot is grabbed";

    // A person wider than the slot dragged to the right edge: the rule pulls it back inside the
    // canvas, and the stored origin carries that shift.
    const PersonAnchor edge{{0, 0, 1280, 720}, {0.2, 0.0, 0.6, 0.8}};
    // Starting without an anchor grabs the whole slot, so the press works wherever the person
    // stands. The anchor comes in with the move below.
    DragStart d = beginDrag(comp, toNormalized(slot.midX(), slot.midY()), std::nullopt);
    auto moved = moveDrag(d, comp, {1.0, toNormalized(0, slot.midY()).y}, edge);
    ASSERT_TRUE(moved.cameraOrigin);
    // A plain slot stops at 1920 - 537 = 1383. The origin has to be clearly smaller, which shows
    // that the shift was stored in it.
    EXPECT_LT(moved.cameraOrigin->x, 1920 - slot.width - 1) << "left of the plain slot's limit";
    DragComposition after = comp;
    after.cameraOrigin = moved.cameraOrigin;
    // Placing the cutout again from the stored origin must give the same edge position, otherwise
    // the person would jump when the drag ends.
    auto placed = dragCutoutPlacement(after, dragOverlayRect(after), edge);
    ASSERT_TRUE(placed);
    EXPECT_LE(placed->personBox.maxX(), 1920 + 1e-9);
    EXPECT_NEAR(placed->personBox.maxX(), 1920, 1.0) << "the person stands at the right edge";
}
