/*
 * Exercises camera framing, software zoom, capture mode, the screen picker and the recording
 * format on one room over a real recorder. The fixture's callbacks store what the room would show,
 * so a test can compare three places: the room's own value, the recorder's composition and the
 * text shown to the user. The take flags in the rig decide whether a request is carried out or
 * refused, and tests change them between calls.
 */
#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include <QPushButton>
#include <QWidget>
#include <cmath>

#include "app/rooms/CompositionRoom.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

struct CompositionFixture : ::testing::Test {
    test::RoomRig rig;
    std::vector<std::string> zoomLabels;
    std::vector<std::tuple<double, double, double>> sizeRanges;
    int modeUpdates = 0;
    int pickerShown = 0;
    std::unique_ptr<CompositionRoom> room;

    void SetUp() override {
        // Callbacks stand in for the widgets. Values are appended rather than replaced, so the
        // last element is the latest display.
        CompositionRoom::Controls c;
        c.showZoomValue = [this](const std::string& s) { zoomLabels.push_back(s); };
        c.showCameraSize = [this](double lo, double hi, double v) { sizeRanges.push_back({lo, hi, v}); };
        c.updateModeSpecificControls = [this] { ++modeUpdates; };
        c.presentScreenPicker = [this] { ++pickerShown; };
        room = std::make_unique<CompositionRoom>(*rig.recorder, nullptr, *rig.defaults, rig.links(), c);
    }
};

TEST_F(CompositionFixture, SizeRangeKeepsACutoutScaleAndWritesTheClampBack) {
    // Segment 2 is the cutout style, whose size range reaches 3.0. That is why 2.5 is accepted
    // here and shown as 250%.
    room->cameraFrameStyleChanged(2);
    room->cameraSizeChanged(2.5);
    EXPECT_EQ(room->cameraOverlayScale(), 2.5);
    EXPECT_EQ(rig.recorder->composition().cameraOverlayScale, 2.5);
    EXPECT_EQ(rig.lastStatus(), "Person size 250% · drag the person to place them");
    room->updateCameraSizeRange(CameraFrameStyle::cutout);
    EXPECT_EQ(sizeRanges.back(), std::make_tuple(0.6, 3.0, 2.5));

    // Segment 0 is the rectangle, with a range of 0.6 to 1.6. The 2.5 left over from the cutout no
    // longer fits and comes down to 1.6, in the slider, the room and the recorder alike. If one of
    // them kept 2.5, the control and the picture would disagree.
    room->cameraFrameStyleChanged(0);
    EXPECT_EQ(sizeRanges.back(), std::make_tuple(0.6, 1.6, 1.6));
    EXPECT_EQ(room->cameraOverlayScale(), 1.6);
    EXPECT_EQ(rig.recorder->composition().cameraOverlayScale, 1.6) << "the clamp is written to the recorder";
    EXPECT_EQ(rig.recorder->cameraFrameStyle(), CameraFrameStyle::rectangle);
    EXPECT_EQ(rig.lastStatus(), "Camera frame · Rounded rectangle with a white border");

    room->cameraFrameStyleChanged(9);  // no such segment: nothing changes, nothing said
    EXPECT_EQ(rig.lastStatus(), "Camera frame · Rounded rectangle with a white border");
    EXPECT_EQ(room->frameStyleSegment(), 0);
}

TEST_F(CompositionFixture, ZoomIsClampedEverywhere) {
    // The range is 1 to 3: 5 comes down to 3 and 0.4 goes up to 1. NaN needs its own row because
    // its ordered comparisons are false, so a plain min/max clamp can let it through to the
    // recorder.
    const std::tuple<double, double, const char*> cases[] = {{5, 3, "3.0×"}, {0.4, 1, "1.0×"}, {NAN, 1, "1.0×"}};
    for (auto [in, out, label] : cases) {
        room->applySoftwareZoom(in, true);
        EXPECT_EQ(rig.recorder->composition().softwareZoom, out) << in;
        EXPECT_EQ(zoomLabels.back(), label);
        EXPECT_EQ(rig.lastStatus(), std::string("Software Zoom ") + (out == 3 ? "3.0" : "1.0") +
                                        "× · applied to preview and recording");
    }
}

TEST_F(CompositionFixture, ModeStaysLockedForTheWholeTakeAndComposingWaitsForAPause) {
    rig.flags = {true, true, false};  // a paused take
    // The pause does not lift the lock on the mode, although it does allow the picker further
    // down.
    room->captureModeChanged(1);
    EXPECT_EQ(room->currentCaptureMode(), CaptureMode::cameraOnly);
    EXPECT_EQ(rig.recorder->composition().captureMode, CaptureMode::cameraOnly)
        << "a camera-only take fitted to a smaller canvas must not go on in screen mode";

    rig.flags = {};
    room->captureModeChanged(1);
    EXPECT_EQ(rig.recorder->composition().captureMode, CaptureMode::screenAndCamera);
    EXPECT_EQ(rig.lastStatus(), "Choose a screen, application, or window, or record the camera over the canvas");
    EXPECT_GT(rig.availabilityUpdates, 0) << "what may be enabled is settled by the availability room";

    rig.flags = {true, false, false};
    room->chooseScreenSource();
    EXPECT_EQ(pickerShown, 0) << "no picker while a take records unpaused";
    // The same request as above with the second flag set, which marks the pause. Now the picker
    // opens.
    rig.flags = {true, true, false};
    room->chooseScreenSource();
    EXPECT_EQ(pickerShown, 1);
    EXPECT_EQ(rig.lastStatus(), "Choose a display, application, or window in the screen picker…");

    // Output settings stay fixed during the pause.
    room->recordingFormatChanged(1);
    EXPECT_EQ(room->selectedRecordingFormat(), VideoRecordingFormat::h264);
    rig.flags = {};
    // With the take over, the same choice goes through and is stored under its own name in the
    // defaults, not as the segment number.
    room->recordingFormatChanged(1);
    EXPECT_EQ(rig.defaults->string("recording.videoFormat"), "proRes422");
    EXPECT_EQ(rig.lastStatus(), "ProRes 422 · High quality · much larger files");
}

// In a Wayland session only X11 windows can be captured: the first switch to the screen says so,
// once; later switches say the usual line.
TEST_F(CompositionFixture, AWaylandSessionSaysWhatCanBeRecordedAtTheFirstSwitchOnly) {
    test::ScopedEnv session("XDG_SESSION_TYPE", "wayland");
    // Built while the session variable is set, on the same recorder as the fixture's room. It
    // receives no control callbacks, so the switches below also run with them unset.
    CompositionRoom wayland(*rig.recorder, nullptr, *rig.defaults, rig.links(), {});
    // Choosing camera mode first must not use up the one-time message, which belongs to the first
    // switch to the screen.
    wayland.captureModeChanged(0);
    EXPECT_EQ(rig.lastStatus(), "Camera mode ready");
    wayland.captureModeChanged(1);
    EXPECT_EQ(rig.lastStatus(),
              "Displays and Wayland windows can be recorded only in an X11 session (\u201cGNOME on Xorg\u201d).");
    EXPECT_EQ(wayland.currentCaptureMode(), CaptureMode::screenAndCamera);
    wayland.captureModeChanged(0);
    wayland.captureModeChanged(1);
    EXPECT_EQ(rig.lastStatus(), "Choose a screen, application, or window, or record the camera over the canvas");
}

}  // namespace
}  // namespace vantory
