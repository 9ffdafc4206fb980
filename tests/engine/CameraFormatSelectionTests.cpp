/*
 * Checks how a capture format is picked for a canvas and then put on a device. The pure functions
 * bestIndex and usableArea are tested with plain numbers; apply is driven through FakeCamera, an
 * in-memory CaptureDevice whose counters and flags show which calls reached it. The device tests
 * rely on one order: lock, set the format, set the frame duration, unlock, with no lock when
 * nothing has to change. The last test is separate and covers how the list of active camera
 * effects becomes a title.
 */
#include <gtest/gtest.h>

#include "engine/CameraFormatSelection.h"

namespace vantory {
namespace {

using Candidates = std::vector<CameraFormatCandidate>;

// One row of the selection table. The rows are filled by position, so the field order matters;
// expected holds an index into candidates, or nullopt when there is nothing to choose from.
struct BestCase {
    const char* name;
    Candidates candidates;
    int canvasWidth, canvasHeight;
    double minimumRate;
    std::optional<size_t> expected;
};

// Example for the portrait row: on 1080 x 1920 both 1920 x 1080 and 1440 x 1080 crop to 607.5 x
// 1080 = 656100 pixels, so the tie goes to the format with fewer pixels in total, index 1. Rate is
// weighed before area, but when no candidate reaches the minimum the rate stops mattering.
TEST(CameraFormatSelection, BestIndexKeepsMostCroppedPixelsThenFewestPixels) {
    const std::vector<BestCase> cases = {
        {"4K wins the 16:9 crop", {{1920, 1080, 30}, {1920, 1440, 30}, {3840, 2160, 30}}, 1920, 1080, 30, 2},
        {"equal crop, fewer pixels wins (1080 first)", {{1920, 1080, 30}, {1920, 1440, 30}}, 1920, 1080, 30, 0},
        {"equal crop, fewer pixels wins (1080 last)", {{1920, 1440, 30}, {1920, 1080, 30}}, 1920, 1080, 30, 1},
        {"portrait canvas prefers 4:3 of equal crop", {{1920, 1080, 30}, {1440, 1080, 30}}, 1080, 1920, 30, 1},
        {"identical candidates: first", {{1280, 720, 30}, {1280, 720, 30}}, 1920, 1080, 30, 0},
        {"too slow 4K loses to 1080p at 30", {{3840, 2160, 24}, {1920, 1080, 30}}, 1920, 1080, 30, 1},
        {"all too slow: best crop of all", {{1280, 720, 15}, {3840, 2160, 24}, {1920, 1080, 24}}, 1920, 1080, 30, 1},
        {"empty list", {}, 1920, 1080, 30, std::nullopt},
        {"no canvas: every area is 0, fewest pixels", {{1920, 1080, 30}, {640, 480, 30}}, 0, 0, 30, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraFormatSelection::bestIndex(c.candidates, c.canvasWidth, c.canvasHeight, c.minimumRate), c.expected)
            << c.name;
    }
}

TEST(CameraFormatSelection, UsableAreaCropsToCanvasRatio) {
    EXPECT_DOUBLE_EQ(CameraFormatSelection::usableArea(3840, 2160, 1920, 1080), 8294400.0);
    EXPECT_DOUBLE_EQ(CameraFormatSelection::usableArea(1920, 1440, 1920, 1080), 2073600.0);
    EXPECT_DOUBLE_EQ(CameraFormatSelection::usableArea(1920, 1080, 1080, 1920), 607.5 * 1080);
    EXPECT_DOUBLE_EQ(CameraFormatSelection::usableArea(-1, 1080, 1920, 1080), 0.0);
}

// A camera that records what the format choice did to it.
class FakeCamera final : public CaptureDevice {
public:
    std::vector<CaptureDeviceFormat> list;
    CaptureDeviceFormat active;
    MediaTime minDuration = MediaTime::invalid();
    bool refuseLock = false;
    bool refuseFormats = false;  // the driver keeps its format, as a refusing V4L2 driver does
    // locks counts granted locks, so a refused one leaves it at 0; the two set counters count
    // calls, even when the format itself is refused.
    int locks = 0, unlocks = 0, formatSets = 0, durationSets = 0;
    // Sticky: one change made outside a lock turns it false for the rest of the test.
    bool lockedDuringChange = true;

    std::string uniqueID() const override { return "fake"; }
    std::string localizedName() const override { return "Fake"; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    CaptureDeviceType deviceType() const override { return CaptureDeviceType::builtInWideAngleCamera; }
    std::vector<CaptureDeviceFormat> formats() const override { return list; }
    CaptureDeviceFormat activeFormat() const override { return active; }
    MediaTime activeVideoMinFrameDuration() const override { return minDuration; }
    Status lockForConfiguration() override {
        if (refuseLock) return Error("busy");
        ++locks;
        return Status::success();
    }
    void unlockForConfiguration() override { ++unlocks; }
    void setActiveFormat(const CaptureDeviceFormat& f) override {
        lockedDuringChange = lockedDuringChange && locks > unlocks;
        if (!refuseFormats) active = f;
        ++formatSets;
    }
    void setActiveVideoMinFrameDuration(MediaTime d) override {
        lockedDuringChange = lockedDuringChange && locks > unlocks;
        minDuration = d;
        ++durationSets;
    }
    Status checkAccess() override { return Status::success(); }
    Status startStreaming(SampleSink) override { return Status::success(); }
    void stopStreaming() override {}
    bool isStreaming() const override { return false; }
};

CaptureDeviceFormat format(int w, int h, std::vector<FrameRateRange> ranges) {
    CaptureDeviceFormat f;
    f.width = w;
    f.height = h;
    f.pixelFormat = kPixelFormatYUYV;
    f.frameRateRanges = std::move(ranges);
    return f;
}
// Frame durations are the inverse of rates, so the shortest comes first: upTo(30) spans 1/30 s to
// 1/5 s, that is 5 to 30 fps.
FrameRateRange upTo(int rate) { return FrameRateRange::fromDurations(MediaTime(1, rate), MediaTime(1, 5)); }
FrameRateRange ntsc() { return FrameRateRange::fixed(MediaTime(1001, 30000)); }

TEST(CameraFormatSelection, ApplySetsBestFormatAndThirtyFps) {
    FakeCamera cam;
    // The 4K entry has the largest area but stops at 15 fps, so 1080p at index 1 has to win.
    cam.list = {format(640, 480, {upTo(30)}), format(1920, 1080, {upTo(30)}), format(3840, 2160, {upTo(15)})};
    cam.active = cam.list[0];
    auto chosen = CameraFormatSelection::apply(1920, 1080, cam);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, CameraFormatCandidate(1920, 1080, 30));
    EXPECT_EQ(cam.active, cam.list[1]);
    EXPECT_EQ(cam.minDuration, MediaTime(1, 30));
    EXPECT_TRUE(cam.lockedDuringChange);
    EXPECT_EQ(cam.locks, cam.unlocks);

    // Already there: the device is not touched again.
    auto again = CameraFormatSelection::apply(1920, 1080, cam);
    EXPECT_EQ(again, chosen);
    EXPECT_EQ(cam.locks, 1);
}

TEST(CameraFormatSelection, NtscRateCountsAsThirtyAndKeepsItsOwnDuration) {
    FakeCamera cam;
    // 29.97 fps must pass as 30 here while 24 fps must not; a strict comparison with 30 would
    // reject both, and the larger 4K format would win.
    cam.list = {format(3840, 2160, {upTo(24)}), format(1920, 1080, {ntsc()})};
    auto chosen = CameraFormatSelection::apply(1920, 1080, cam);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->width, 1920);
    EXPECT_NEAR(chosen->maximumFrameRate, 29.97, 0.001);
    EXPECT_EQ(cam.active, cam.list[1]);
    // 1/30 s lies outside the camera's only range; its own rate is asked for.
    EXPECT_EQ(cam.minDuration, MediaTime(1001, 30000));
}

TEST(CameraFormatSelection, AFormatTheDriverRefusedIsNotReportedAsApplied) {
    FakeCamera cam;
    cam.list = {format(640, 480, {upTo(30)}), format(1920, 1080, {upTo(30)})};
    cam.active = cam.list[0];
    cam.refuseFormats = true;
    auto chosen = CameraFormatSelection::apply(1920, 1080, cam);
    ASSERT_TRUE(chosen.has_value());
    // The answer has to come from the device's active format after the attempt, not from the
    // candidate that was picked.
    EXPECT_EQ(*chosen, CameraFormatCandidate(640, 480, 30)) << "what the camera really delivers";
}

TEST(CameraFormatSelection, ApplyRefusalsLeaveDeviceAlone) {
    FakeCamera empty;
    EXPECT_FALSE(CameraFormatSelection::apply(1920, 1080, empty).has_value());
    // This fake would grant a lock, so 0 shows that none was asked for when there are no formats.
    EXPECT_EQ(empty.locks, 0);

    FakeCamera locked;
    locked.list = {format(1280, 720, {upTo(30)})};
    locked.refuseLock = true;
    EXPECT_FALSE(CameraFormatSelection::apply(1920, 1080, locked).has_value());
    EXPECT_EQ(locked.formatSets + locked.durationSets, 0);

    // Too slow for 30: applied, but its frame duration stays as the device has it.
    FakeCamera slow;
    slow.list = {format(1280, 720, {upTo(15)})};
    // A value the fake would not have by itself, so that an unwanted write to the duration shows
    // up.
    slow.minDuration = MediaTime(1, 10);
    auto chosen = CameraFormatSelection::apply(1920, 1080, slow);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(slow.active, slow.list[0]);
    EXPECT_EQ(slow.durationSets, 0);
    EXPECT_EQ(slow.minDuration, MediaTime(1, 10));
    // Active already and unable to reach 30: no lock at all.
    CameraFormatSelection::apply(1920, 1080, slow);
    EXPECT_EQ(slow.locks, 1);
}

TEST(CameraCaptureState, EffectsTitleListsActiveEffectsInOrder) {
    // After width and height the flags stand in the order of the titles: portrait, light,
    // background, center stage.
    CameraCaptureState off{1280, 720};
    EXPECT_EQ(off.effectsTitle(), "Effects: Off");
    CameraCaptureState two{1280, 720, true, false, false, true};
    EXPECT_EQ(two.effectsTitle(), "Effects: Portrait \u00b7 Center Stage");
    CameraCaptureState all{1280, 720, true, true, true, true};
    EXPECT_EQ(all.effects(), (std::vector<std::string>{"Portrait", "Light", "Background", "Center Stage"}));
    EXPECT_EQ(all.effectsTitle(), "Effects: Portrait \u00b7 Light \u00b7 Background \u00b7 Center Stage");
    EXPECT_NE(off, two);
}

}  // namespace
}  // namespace vantory
