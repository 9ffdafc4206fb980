/*
 * Small rules behind the window's controls are checked without any window: stored settings and
 * labels, capture status lines, the choice of camera and microphone, and the level meter. Most are
 * plain functions of their arguments. LevelMeterModel is the exception: push sets a target level,
 * step advances the display to the time it is given, and its return value tells whether there is
 * still something to animate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/logic/CaptureStatusText.h"
#include "app/logic/DeviceChoice.h"
#include "app/logic/InitialControls.h"
#include "app/logic/LevelMeterModel.h"

namespace vantory {
namespace {

TEST(InitialControls, StoredFormatTextsAndVersion) {
    struct Case {
        std::optional<std::string> stored;
        VideoRecordingFormat format;
    };
    // The stored text must match exactly, including case, so "PRORES422" falls back to h264 just
    // like a missing value.
    const Case cases[] = {{"proRes422", VideoRecordingFormat::proRes422},
                          {"PRORES422", VideoRecordingFormat::h264},
                          {"h264", VideoRecordingFormat::h264},
                          {"", VideoRecordingFormat::h264},
                          {std::nullopt, VideoRecordingFormat::h264}};
    for (const Case& c : cases) EXPECT_EQ(InitialControls::recordingFormat(c.stored), c.format) << c.stored.value_or("(none)");
    EXPECT_EQ(InitialControls::recordingFormatDetail(VideoRecordingFormat::proRes422), "High quality \u00B7 much larger files");
    EXPECT_EQ(InitialControls::recordingFormatDetail(VideoRecordingFormat::h264), "Smaller files \u00B7 easy to share");
    EXPECT_EQ(InitialControls::versionText(std::nullopt), "dev");
    EXPECT_EQ(InitialControls::versionText("0.1.0"), "v0.1.0");
    EXPECT_EQ(InitialControls::zoomText(1), "1.0\u00D7");
    // 2.25 is an exact tie in binary and must round up to 2.3; printf-style formatting commonly
    // rounds such ties to even and would give 2.2.
    EXPECT_EQ(InitialControls::zoomText(2.25), "2.3\u00D7");
    // An index outside the known backdrops, negative or too large, falls back to the first one
    // instead of being clamped to the nearest.
    EXPECT_EQ(stageBackdropIndex(7), 0);
    EXPECT_EQ(stageBackdropIndex(-1), 0);
    EXPECT_EQ(stageBackdropIndex(3), 3);
    EXPECT_EQ(stageBackdropIndex(std::nullopt), 0);
}

TEST(CaptureStatusText, RunningLineNamesTheMicrophoneState) {
    using CaptureStatusText::MicrophonePart;
    struct Case {
        MicrophonePart mic;
        // Without a format the size is left out together with its separator, so no empty part
        // remains in the line.
        std::optional<std::pair<int, int>> format;
        const char* expected;
    };
    // The order of the checks shows in the third row: a missing microphone is named there too, but
    // the lacking permission is reported, because choosing another device would not help before
    // access is granted.
    const Case cases[] = {
        {{"Desk Mic", false, true, std::nullopt}, std::make_pair(1280, 720),
         "Preview active \u00B7 Cam \u00B7 1280 \u00D7 720 \u00B7 Desk Mic"},
        {{std::nullopt, true, true, std::nullopt}, std::nullopt, "Preview active \u00B7 Cam \u00B7 microphone off"},
        {{std::nullopt, false, false, std::string("Desk Mic")}, std::nullopt,
         "Preview active \u00B7 Cam \u00B7 microphone permission required before recording"},
        {{std::nullopt, false, true, std::string("Desk Mic")}, std::nullopt,
         "Preview active \u00B7 Cam \u00B7 microphone \u201CDesk Mic\u201D is missing \u00B7 choose another in the record menu"},
        {{std::nullopt, false, true, std::nullopt}, std::nullopt, "Preview active \u00B7 Cam \u00B7 no microphone found"},
    };
    for (const Case& c : cases) EXPECT_EQ(CaptureStatusText::previewActive("Cam", c.format, c.mic), c.expected);
}

TEST(CaptureStatusText, MicrophoneReadinessOrder) {
    using R = CaptureStatusText::MicrophoneReadiness;
    // All four conditions fail here at once and the switched-off microphone is the one reported.
    // The following lines go on with permission, then a connected device, then the running
    // preview, so the user gets one next step at a time.
    EXPECT_EQ(*CaptureStatusText::microphoneProblem(R{true, false, false, false}),
              "It needs a microphone. Choose one in the record menu.");
    EXPECT_EQ(*CaptureStatusText::microphoneProblem(R{false, false, true, true}),
              "It needs microphone access. Allow Vantory in Settings \u2192 Privacy \u2192 Microphone.");
    EXPECT_EQ(*CaptureStatusText::microphoneProblem(R{false, true, false, true}),
              "It needs a microphone. Connect one, then choose Refresh Devices in the record menu.");
    EXPECT_EQ(*CaptureStatusText::microphoneProblem(R{false, true, true, false}),
              "It starts listening once the camera preview is running.");
    EXPECT_FALSE(CaptureStatusText::microphoneProblem(R{false, true, true, true}));
}

TEST(DeviceChoice, RememberedThenPreferredThenFirst) {
    const std::vector<DeviceEntry> cams = {{"a", "USB Cam"}, {"b", "Built-in"}};
    EXPECT_EQ(chooseCamera(cams, std::string("a"), std::string("b")), "a");
    // A remembered id that is no longer in the list is ignored and the preferred one is used.
    EXPECT_EQ(chooseCamera(cams, std::string("gone"), std::string("b")), "b");
    EXPECT_EQ(chooseCamera(cams, std::nullopt, std::nullopt), "a");
    // With no camera the result is empty, even though an id is remembered.
    EXPECT_EQ(chooseCamera({}, std::string("a"), std::nullopt), std::nullopt);
    const std::vector<DeviceEntry> mics = {{"1", "Headset"}, {"2", "Laptop Internal mic"}};
    // The third argument is searched for in the device name without regard to case: "INTERNAL"
    // finds "Laptop Internal mic". A remembered id that is present still wins over it.
    EXPECT_EQ(chooseMicrophone(mics, std::nullopt, "INTERNAL"), "2");
    EXPECT_EQ(chooseMicrophone(mics, std::string("1"), "internal"), "1");
    EXPECT_EQ(chooseMicrophone(mics, std::nullopt, ""), "1");
}

TEST(LevelMeter, LevelMappingClampsEverythingIntoRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double dB, level;
    };
    // The scale is linear from -56 dB to 0 dB, so -28 gives (56 - 28) / 56 = 0.5. Values beyond
    // either end are clamped, and NaN counts as silence.
    const Case cases[] = {{-56, 0}, {-80, 0}, {-28, 0.5}, {0, 1}, {6, 1}, {-inf, 0}, {inf, 1},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(meterLevel(c.dB), c.level) << c.dB;
    LevelMeterModel m;
    m.push(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(m.targetLevel, 0);
    // Unlike meterLevel, which maps infinity to 1, push does not let a non-finite value raise the
    // target.
    m.push(inf);
    EXPECT_EQ(m.targetLevel, 0);
}

TEST(LevelMeter, ZeroDecibelsLightsEightThenTenAndThePeakHolds) {
    LevelMeterModel m;
    double now = 100;
    // Nothing is pushed after this, so the rise and the later fall both come from step alone. Full
    // level is reached in stages: 8 segments after the first tick, 10 after the second.
    m.push(meterLevel(0));
    ASSERT_TRUE(m.step(now));
    EXPECT_EQ(m.litCount(), 8);
    now += LevelMeterModel::kTickSeconds;
    ASSERT_TRUE(m.step(now));
    EXPECT_EQ(m.litCount(), 10);
    const double peak = m.peakLevel;
    const int peakIndex = *m.peakIndex();
    // The bar falls; the peak stays for 1.1 s after it was last raised.
    double raisedAt = m.peakSetAt;
    // The last pass steps just beyond the 1.1 s, so the peak may already have begun to sink when
    // the loop ends. The inner condition therefore skips the check on that pass.
    while (now - raisedAt <= 1.1) {
        now += LevelMeterModel::kTickSeconds;
        m.step(now);
        // Comparing with the larger of the two values fails exactly when the peak has dropped
        // below its earlier level.
        if (now - raisedAt <= 1.1) EXPECT_DOUBLE_EQ(m.peakLevel, std::max(peak, m.peakLevel));
    }
    EXPECT_LT(m.litCount(), 10);
    EXPECT_LE(*m.peakIndex(), peakIndex);
    // Then it sinks 0.03 a tick, never below the displayed level, until everything is idle.
    const double before = m.peakLevel;
    now += LevelMeterModel::kTickSeconds;
    m.step(now);
    EXPECT_NEAR(m.peakLevel, std::max(before - 0.03, m.displayedLevel), 1e-12);
    // The limit turns a meter that never comes to rest into a failure instead of an endless test.
    int ticks = 0;
    while (m.step(now += LevelMeterModel::kTickSeconds)) ASSERT_LT(++ticks, 1000);
    EXPECT_EQ(m.litCount(), 0);
    EXPECT_FALSE(m.peakIndex());
}

TEST(LevelMeter, SilenceStopsAfterOneTickAndNarrowMetersDrawNothing) {
    LevelMeterModel m;
    m.push(meterLevel(-56));
    // False means that nothing is left to animate, so silence needs no further ticks.
    EXPECT_FALSE(m.step(1));
    EXPECT_EQ(m.litCount(), 0);
    // 46 is the narrowest width that still leaves room for segments; at 45 the segment width is
    // not positive.
    EXPECT_FALSE(LevelMeterModel::geometry(45).segmentWidth > 0);
    EXPECT_TRUE(LevelMeterModel::geometry(46).segmentWidth > 0);
    // Full level: ten green, two yellow, one red.
    EXPECT_EQ(LevelMeterModel::colorOf(9), LevelMeterModel::SegmentColor::green);
    // Segments are counted from zero, so the tenth and last green one is index 9 and the red one
    // is index 12.
    EXPECT_EQ(LevelMeterModel::colorOf(10), LevelMeterModel::SegmentColor::yellow);
    EXPECT_EQ(LevelMeterModel::colorOf(11), LevelMeterModel::SegmentColor::yellow);
    EXPECT_EQ(LevelMeterModel::colorOf(12), LevelMeterModel::SegmentColor::red);
}

}  // namespace
}  // namespace vantory
