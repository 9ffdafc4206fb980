/*
 * Pins down which controls can be used in which state, by filling an AvailabilityInputs and asking
 * the availability functions about it. The inputs are plain values and the answers are computed
 * from them on each call, so a test changes a field and asks again. Tables cover the take, camera
 * and microphone combinations; the last test steps one input set through several modes.
 */
#include <gtest/gtest.h>

#include "app/logic/Availability.h"

namespace vantory {
namespace {

// The rows show an order of precedence. A quality check turns everything off. An unpaused
// recording locks output, composition, mode and camera, and pausing gives back composition and,
// with a ready session, the camera. Record is on with a ready session or during a take, so a take
// can still be stopped after the session is lost.
TEST(Availability, EnablingOverQualityCheckRecordingPausedAndReady) {
    struct Case {
        bool check, recording, paused, ready;
        bool output, composition, mode, camera, effects, record;
    };
    // check rec pause ready | output compose mode camera effects record
    const Case cases[] = {
        {false, false, false, false, true, true, false, false, false, false},
        {false, false, false, true, true, true, true, true, true, true},
        {false, true, false, true, false, false, false, false, true, true},
        {false, true, true, true, false, true, false, true, true, true},  // paused: the mode stays locked
        {false, true, true, false, false, true, false, false, false, true},
        {true, false, false, true, false, false, false, false, false, false},
        {true, true, false, true, false, false, false, false, false, false},
        {true, true, true, true, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        AvailabilityInputs in;
        in.qualityCheckRunning = c.check;
        in.take = {c.recording, c.paused};
        in.cameraSessionReady = c.ready;
        // A usable microphone keeps the record column dependent on the four table inputs alone.
        in.microphoneAuthorized = true;
        in.selectedMicrophonePresent = true;
        const auto e = configurationEnabling(in);
        const std::string at = ::testing::PrintToString(std::vector<bool>{c.check, c.recording, c.paused, c.ready});
        EXPECT_EQ(canConfigureOutput(in), c.output) << at;
        EXPECT_EQ(canConfigureComposition(in), c.composition) << at;
        EXPECT_EQ(e.canvasButtons, c.output) << at;
        EXPECT_EQ(e.recordingFormatControl, c.output) << at;
        EXPECT_EQ(e.captureOptionsButton, c.output) << at;
        EXPECT_EQ(e.canvasBackdropWell, c.composition) << at;
        EXPECT_EQ(e.modeControl, c.mode) << at;
        EXPECT_EQ(e.cameraControls, c.camera) << at;
        EXPECT_EQ(e.touchUpEditable, c.camera) << at;
        EXPECT_EQ(e.videoEffectsButton, c.effects) << at;
        EXPECT_EQ(recordEnabled(in), c.record) << at;
    }
}

TEST(Availability, ReportStateReplacesTheRecorderFlags) {
    AvailabilityInputs in;
    // The two sources disagree on purpose: the recorder flags say idle, which would allow output,
    // while the report says recording and paused. Output locked with composition open is the
    // paused result, so the report won.
    in.take = {false, false};
    in.reportState = TakeSnapshot{true, true};
    EXPECT_FALSE(canConfigureOutput(in));
    EXPECT_TRUE(canConfigureComposition(in));
}

// In these rows record equals disabled || (authorized && present), while the meter also needs the
// microphone not to be disabled. Switching it off thus allows recording but leaves nothing to
// meter.
TEST(Availability, RecordNeedsAUsableMicrophoneUnlessSwitchedOff) {
    struct Case {
        bool disabled, authorized, present, record, meter;
    };
    const Case cases[] = {
        {false, true, true, true, true},   {false, false, true, false, false}, {false, true, false, false, false},
        {true, false, false, true, false}, {true, true, true, true, false},
    };
    for (const Case& c : cases) {
        AvailabilityInputs in;
        in.cameraSessionReady = true;
        in.microphoneDisabled = c.disabled;
        in.microphoneAuthorized = c.authorized;
        in.selectedMicrophonePresent = c.present;
        EXPECT_EQ(recordEnabled(in), c.record) << c.disabled << c.authorized << c.present;
        EXPECT_EQ(meterInputAvailable(in), c.meter) << c.disabled << c.authorized << c.present;
    }
}

TEST(Availability, ModeControlsFollowModeStyleAndLayout) {
    AvailabilityInputs in;
    in.cameraSessionReady = true;
    // Relies on the default capture mode being the camera-only one, as no mode has been set.
    ModeControls m = modeControls(in);
    EXPECT_TRUE(m.screenRowsHidden);
    EXPECT_TRUE(m.cropHidden);
    EXPECT_FALSE(m.zoomHidden);
    EXPECT_FALSE(m.chooseScreenAndLayoutEnabled);

    in.captureMode = CaptureMode::screenAndCamera;
    in.screenLayout = ScreenLayoutMode::fill;
    in.frameStyle = CameraFrameStyle::cutout;
    // ModeControls is a snapshot, so it has to be fetched again after each change to the inputs.
    m = modeControls(in);
    EXPECT_FALSE(m.screenRowsHidden);
    EXPECT_FALSE(m.cropHidden);
    EXPECT_TRUE(m.zoomHidden);
    EXPECT_TRUE(m.alignmentEnabled);
    EXPECT_TRUE(m.pipAndSizeEnabled);

    in.frameStyle = CameraFrameStyle::hidden;
    in.take = {true, false};  // recording unpaused: nothing composes
    m = modeControls(in);
    EXPECT_TRUE(m.pipAndSizeHidden);
    EXPECT_FALSE(m.frameAndMirrorEnabled);
    EXPECT_FALSE(m.chooseScreenAndLayoutEnabled);
}

}  // namespace
}  // namespace vantory
