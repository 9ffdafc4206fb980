#include <gtest/gtest.h>

#include <cmath>

#include "app/logic/Availability.h"
#include "app/logic/CompositionRules.h"

using namespace vantory;

namespace {

// One row: inputs, then which controls come out enabled and which groups hidden, as letters so a
// failing row reads at a glance. Enabled: C choose, L layout, A alignment, P corner, S size,
// F frame, M mirror. Hidden: r the three screen rows, z zoom group, f flip, p corner, s size,
// y frame group, c crop group.
struct Row {
    CaptureMode mode;
    int style;
    int layout;
    bool live;
    const char* enabled;
    const char* hidden;
};

std::string enabledLetters(const ModeControls& s) {
    std::string out;
    if (s.chooseScreenAndLayoutEnabled) out += "CL";
    if (s.alignmentEnabled) out += 'A';
    if (s.pipAndSizeEnabled) out += "PS";
    if (s.frameAndMirrorEnabled) out += "FM";
    return out;
}

// The three screen rows go with the flip and frame groups; the corner group with the size group.
std::string hiddenLetters(const ModeControls& s) {
    std::string out;
    if (s.screenRowsHidden) out += 'r';
    if (s.zoomHidden) out += 'z';
    if (s.screenRowsHidden) out += 'f';
    if (s.pipAndSizeHidden) out += "ps";
    if (s.screenRowsHidden) out += 'y';
    if (s.cropHidden) out += 'c';
    return out;
}

}  // namespace

TEST(ModeControls, EnableAndHideTableOverModeStyleLayoutAndLive) {
    const auto cam = CaptureMode::cameraOnly, scr = CaptureMode::screenAndCamera;
    const Row rows[] = {
        // Camera only: every screen control off and hidden, whatever the other inputs.
        {cam, 0, 0, true, "", "rfpsyc"},
        {cam, 2, 1, true, "", "rfpsyc"},
        {cam, 3, 1, false, "", "rfpsyc"},
        // Screen, rectangle and circle: framed; Fill adds the alignment and shows the crop group.
        {scr, 0, 0, true, "CLPSFM", "c"},
        {scr, 1, 2, true, "CLPSFM", "c"},
        {scr, 0, 1, true, "CLAPSFM", ""},
        // Cut-out: framed, and the zoom group goes (zoom does not apply to the cut-out).
        {scr, 2, 0, true, "CLPSFM", "zc"},
        {scr, 2, 1, true, "CLAPSFM", "z"},
        // Hidden: no corner or size, the rest stays.
        {scr, 3, 0, true, "CLFM", "psc"},
        {scr, 3, 1, true, "CLAFM", "ps"},
        // Not live (no session, or a take recording unpaused): visibility stays, nothing enabled.
        {scr, 0, 1, false, "", ""},
        {scr, 2, 0, false, "", "zc"},
    };
    for (const Row& r : rows) {
        AvailabilityInputs in;
        in.captureMode = r.mode;
        in.frameStyle = static_cast<CameraFrameStyle>(r.style);
        in.screenLayout = static_cast<ScreenLayoutMode>(r.layout);
        in.cameraSessionReady = true;
        in.take = r.live ? TakeSnapshot{} : TakeSnapshot{true, false};
        const auto s = modeControls(in);
        const std::string where = "mode " + std::to_string(static_cast<int>(r.mode)) + " style " +
                                  std::to_string(r.style) + " layout " + std::to_string(r.layout) +
                                  (r.live ? " live" : " locked");
        EXPECT_EQ(enabledLetters(s), r.enabled) << where;
        EXPECT_EQ(hiddenLetters(s), r.hidden) << where;
    }
    // Without a camera session nothing is enabled either.
    AvailabilityInputs noSession;
    noSession.captureMode = scr;
    noSession.screenLayout = ScreenLayoutMode::fill;
    EXPECT_EQ(enabledLetters(modeControls(noSession)), "");
}

TEST(CompositionRules, LocksFollowTheTake) {
    struct Case {
        TakeFlags flags;
        bool composition, output;
    } cases[] = {
        {{false, false, false}, true, true},
        {{true, false, false}, false, false},
        {{true, true, false}, true, false},  // paused: compose yes, output (and the mode) no
        {{false, false, true}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compositionAllowed(c.flags), c.composition);
        EXPECT_EQ(outputAllowed(c.flags), c.output);
    }
}

TEST(CompositionRules, SizeRangeKeepsCutoutScalesAndClampsOthers) {
    EXPECT_EQ(cameraSizeRange(CameraFrameStyle::cutout).maximum, 3.0);
    EXPECT_EQ(cameraSizeRange(CameraFrameStyle::circle).maximum, 1.6);
    EXPECT_EQ(scaleInRange(2.5, CameraFrameStyle::cutout), 2.5);
    EXPECT_EQ(scaleInRange(2.5, CameraFrameStyle::rectangle), 1.6);
    EXPECT_EQ(scaleInRange(3.4, CameraFrameStyle::cutout), 3.0);
    EXPECT_EQ(scaleInRange(0.2, CameraFrameStyle::hidden), 0.6);
    EXPECT_EQ(scaleInRange(NAN, CameraFrameStyle::rectangle), 0.6);
}

TEST(CompositionRules, ZoomClampsAndTexts) {
    struct Case {
        double in, out;
        const char* label;
    } cases[] = {{5, 3, "3.0×"}, {0.4, 1, "1.0×"}, {NAN, 1, "1.0×"}, {1.25, 1.25, "1.3×"}, {2.04, 2.04, "2.0×"}};
    for (const auto& c : cases) {
        const double z = clampedSoftwareZoom(c.in);
        EXPECT_EQ(z, c.out) << c.in;
        EXPECT_EQ(zoomValueText(z), c.label) << c.in;
    }
    EXPECT_EQ(zoomStatusText(clampedSoftwareZoom(5)), "Software Zoom 3.0× · applied to preview and recording");
}

TEST(CompositionRules, StatusTextsOfTheHandlers) {
    EXPECT_EQ(cameraSizeStatusText(1.25, CameraFrameStyle::rectangle),
              "Camera size 125% · zoom changes what the camera shows, size changes how big the overlay is");
    EXPECT_EQ(cameraSizeStatusText(2.5, CameraFrameStyle::cutout), "Person size 250% · drag the person to place them");
    EXPECT_EQ(recordingFormatStatusText(VideoRecordingFormat::proRes422), "ProRes 422 · High quality · much larger files");
    EXPECT_EQ(cornerStatusText(PictureInPicturePosition::topLeft),
              "Camera position set to Top Left · drag the camera to place it freely");
    EXPECT_EQ(alignmentStatusText(ScreenVerticalAlignment::bottom), "Fill crop position set to Bottom");
    EXPECT_EQ(modeStatusText(CaptureMode::screenAndCamera, true), "Screen + Camera ready · choose a Canvas and press Record");
    EXPECT_FALSE(frameStyleForSegment(4));
    EXPECT_FALSE(layoutForSegment(3));
    EXPECT_EQ(cornerOrBottomRight(-1), PictureInPicturePosition::bottomRight);
}
