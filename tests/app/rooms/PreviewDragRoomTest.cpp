/*
 * Checks how presses and drags on the preview become composition changes in a real recorder. The
 * composition room sets up mode, corner, frame style and layout; the drag room then receives
 * points as fractions of the canvas, chooses camera or screen at the press, and moves that target
 * on later updates. Both rooms work on the same recorder, whose composition the tests read back.
 * Take flags come from the rig through the links, so a test can change them in the middle of a
 * drag.
 */
#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include <atomic>
#include <thread>

#include "app/rooms/CompositionRoom.h"
#include "app/rooms/PreviewDragRoom.h"
#include "platform/capture/SyntheticDevices.h"

namespace vantory {
namespace {

struct DragFixture : ::testing::Test {
    // Member order matters: the rooms refer to the rig's recorder and the drag room to the
    // composition room, so the rig is built first and destroyed last.
    test::RoomRig rig;
    std::vector<int> alignmentShown;
    std::unique_ptr<CompositionRoom> composition;
    std::unique_ptr<PreviewDragRoom> drag;
    CanvasPreset canvas{"16:9 Landscape", 1920, 1080};

    void SetUp() override {
        CompositionRoom::Controls c;
        c.showAlignmentSegment = [this](int s) { alignmentShown.push_back(s); };
        composition = std::make_unique<CompositionRoom>(*rig.recorder, nullptr, *rig.defaults, rig.links(), c);
        // The canvas is handed over as a function, so the room can ask for the preset again
        // instead of keeping a copy.
        drag = std::make_unique<PreviewDragRoom>(*composition, *rig.recorder, rig.links(), [this] { return canvas; });
        composition->captureModeChanged(1);
        composition->pictureInPicturePositionControlChanged(3);
        composition->cameraFrameStyleChanged(0);
        composition->screenLayoutChanged(1);
        // The setup calls above may report statuses of their own; clearing them lets a test look
        // only at what its drag says.
        rig.statuses.clear();
    }
};

TEST_F(DragFixture, CameraDragAndScreenPanReachTheRecorder) {
    // On the 1920 by 1080 canvas this press is at x 1536, y 108, inside the camera picture whose
    // origin is at 1346, 37.
    drag->beginPreviewDrag({0.8, 0.1});
    ASSERT_EQ(drag->activeDrag(), DragTarget::camera);
    EXPECT_EQ(rig.lastStatus(), "Drag to place the camera · a corner button snaps it back");
    drag->updatePreviewDrag({0.5, 0.1});
    const auto origin = rig.recorder->composition().cameraOrigin;
    ASSERT_TRUE(origin);
    // The pointer moved from 0.8 to 0.5, which is 0.3 of 1920 or 576 to the left, so the origin
    // goes from 1346 to 770. The height did not change and stays 37.
    EXPECT_DOUBLE_EQ(origin->x, 1346 - 0.3 * 1920);
    EXPECT_DOUBLE_EQ(origin->y, 37);
    drag->endPreviewDrag();
    drag->updatePreviewDrag({0.1, 0.1});
    EXPECT_EQ(rig.recorder->composition().cameraOrigin, origin) << "after the release nothing moves";

    // This point, x 384 and y 540, lies outside the camera picture, so the press takes hold of the
    // screen instead.
    drag->beginPreviewDrag({0.2, 0.5});
    ASSERT_EQ(drag->activeDrag(), DragTarget::screen);
    drag->updatePreviewDrag({1.0, 0.5});
    // The pointer went right by 0.8 and the offset is -0.5: it runs against the movement and is
    // not simply the distance dragged.
    EXPECT_EQ(rig.recorder->composition().screenCropOffset, (Point{-0.5, 0}));
    EXPECT_EQ(rig.recorder->composition().screenVerticalAlignment, ScreenVerticalAlignment::center);
    EXPECT_EQ(alignmentShown.back(), 1) << "the alignment control jumps to Center";

    // A corner choice forgets the dragged origin.
    composition->pictureInPicturePositionControlChanged(0);
    EXPECT_FALSE(rig.recorder->composition().cameraOrigin);
}

TEST_F(DragFixture, ADragStopsWhenTheTakeResumes) {
    rig.flags = {true, true, false};  // paused: dragging works
    drag->beginPreviewDrag({0.8, 0.1});
    ASSERT_EQ(drag->activeDrag(), DragTarget::camera);
    drag->updatePreviewDrag({0.7, 0.1});
    const auto during = rig.recorder->composition().cameraOrigin;
    ASSERT_TRUE(during);
    // The flags are asked for again at each update, so the next one finds the take running, ends
    // the drag and leaves the origin where the last accepted move put it.
    rig.flags = {true, false, false};  // resumed mid-drag
    drag->updatePreviewDrag({0.2, 0.5});
    EXPECT_EQ(rig.recorder->composition().cameraOrigin, during);
    EXPECT_FALSE(drag->activeDrag());

    const size_t said = rig.statuses.size();
    drag->beginPreviewDrag({0.8, 0.1});
    EXPECT_FALSE(drag->activeDrag());
    EXPECT_EQ(rig.statuses.size(), said) << "a press while recording leaves the status line alone";
}

TEST_F(DragFixture, CameraOnlyIgnoresPresses) {
    composition->captureModeChanged(0);
    rig.statuses.clear();
    // The same point grabs the camera in the other tests, so it is the camera-only mode that makes
    // the press do nothing.
    drag->beginPreviewDrag({0.8, 0.1});
    EXPECT_FALSE(drag->activeDrag());
    EXPECT_TRUE(rig.statuses.empty());
}

// Answers a person standing in the middle fifth of the picture.
class MiddlePersonSegmenter : public PersonSegmenter {
public:
    Result<Mask> segment(const PixelBuffer&) override {
        ++calls;
        Mask mask(64, 36, 0);
        // The person fills columns 26 to 37 of 64, which is 12 columns or about 19 percent of the
        // width, and rows 4 to 35, down to the last row of the mask.
        for (int y = 4; y < 36; ++y)
            for (int x = 26; x < 38; ++x) mask.row(y)[x] = 255;
        return mask;
    }
    std::atomic<int> calls{0};
};

TEST_F(DragFixture, WithACutoutOnlyThePersonTheRecorderTracksCanBeGrabbed) {
    auto camera = SyntheticCamera::create();
    // With manual pacing frames come from deliverFrame, so the loop below decides when the
    // recorder gets one.
    camera->setManualPacing(true);
    auto segmenter = std::make_shared<MiddlePersonSegmenter>();
    rig.recorder->setPersonSegmenter(segmenter);
    ASSERT_TRUE(rig.recorder->configure(camera, nullptr).ok());
    // Empty until the session answers, which keeps "no answer yet" apart from "failed to start".
    std::optional<bool> running;
    rig.recorder->startSession([&](bool r) { running = r; });
    ASSERT_TRUE(rig.main->runUntil([&] { return running.has_value(); }, 10));
    ASSERT_TRUE(*running);
    composition->screenLayoutChanged(0);  // Fit: a miss explains instead of panning
    composition->cameraFrameStyleChanged(2);
    // Each round moves the clock by one frame, delivers it and pumps the main queue, then sleeps
    // briefly in real time so that work on other threads can catch up. The loop ends at the first
    // anchor or after 200 rounds.
    for (int i = 0; i < 200 && !rig.recorder->currentCutoutAnchor(); ++i) {
        rig.clock->advance(1.0 / 30);
        camera->deliverFrame();
        // The answer is not used; the call waits until the capture queue has handled the frame.
        rig.recorder->isRecording();
        rig.main->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(rig.recorder->currentCutoutAnchor()) << "the recorder tracks a person";

    const Rect slot = FrameCompositor::cameraOverlayRect(1920, 1080, CameraFrameStyle::cutout, 1,
                                                         PictureInPicturePosition::bottomRight, std::nullopt);
    auto placement = drag->cutoutPlacement(slot, canvas);
    ASSERT_TRUE(placement);
    const Rect person = placement->personBox;
    // The check beside the person needs this gap; if the person filled the slot there would be no
    // empty part to press.
    ASSERT_LT(person.width, slot.width) << "the person is narrower than the slot";

    // The box is in canvas pixels and presses are fractions, hence the division by 1920 and 1080.
    drag->beginPreviewDrag({person.midX() / 1920, person.midY() / 1080});
    EXPECT_EQ(drag->activeDrag(), DragTarget::camera);
    EXPECT_EQ(rig.lastStatus(), "Drag to place the person · a corner button snaps them back");
    drag->endPreviewDrag();

    // Halfway between the left edges of the slot and the person, so the point is inside the slot
    // but outside the person.
    const double besideX = (person.minX() + slot.minX()) / 2;
    ASSERT_TRUE(slot.contains({besideX, person.midY()}));
    drag->beginPreviewDrag({besideX / 1920, person.midY() / 1080});
    EXPECT_FALSE(drag->activeDrag()) << "the empty camera picture beside the person is not grabbable";
}

}  // namespace
}  // namespace vantory
