/*
 * Drives a PauseClock by hand with capture times and checks which samples it lets through, and at
 * what time. The clock carries state from call to call: a paused sample sets the anchor, the next
 * running one adds its distance from the anchor to skipped, and later times come out earlier by
 * that sum. The order of calls therefore matters. The last test checks retimedSampleBuffer, which
 * applies such a shift to a sample's own timing.
 */
#include <gtest/gtest.h>

#include "engine/PauseClock.h"

namespace vantory {
namespace {

TEST(PauseClockTest, AnchorAndGapRules) {
    // An empty expected value means the sample must be dropped, either because the clock is paused
    // or because its time is invalid.
    struct Step {
        bool paused;
        MediaTime time;
        std::optional<MediaTime> expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        MediaTime skippedAfter;
    };
    const MediaTime none = MediaTime::invalid();
    // In the third case the anchor is 2 s and the first running sample comes at 7 s, so 5 s are
    // skipped and it lands on 2 s, the anchor itself; the paused sample at 6 s does not move the
    // anchor.
    const Case cases[] = {
        {"running maps unchanged", {{false, {10, 1}, MediaTime(10, 1)}, {false, {11, 1}, MediaTime(11, 1)}}, MediaTime::zero()},
        {"invalid time", {{false, none, std::nullopt}}, MediaTime::zero()},
        {"first paused sample anchors, the first after resume follows it",
         {{false, {1, 1}, MediaTime(1, 1)}, {true, {2, 1}, std::nullopt}, {true, {6, 1}, std::nullopt}, {false, {7, 1}, MediaTime(2, 1)},
          {false, {8, 1}, MediaTime(3, 1)}},
         MediaTime(5, 1)},
        {"pause with no sample removes nothing",
         {{false, {1, 1}, MediaTime(1, 1)}, {false, {9, 1}, MediaTime(9, 1)}}, MediaTime::zero()},
        {"a time before the anchor adds nothing",
         {{true, {5, 1}, std::nullopt}, {false, {4, 1}, MediaTime(4, 1)}}, MediaTime::zero()},
        {"gaps add up",
         {{true, {2, 1}, std::nullopt}, {false, {4, 1}, MediaTime(2, 1)}, {true, {5, 1}, std::nullopt}, {false, {8, 1}, MediaTime(3, 1)}},
         MediaTime(5, 1)},
    };
    for (const Case& c : cases) {
        PauseClock clock;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            clock.isPaused = c.steps[i].paused;
            auto got = clock.writerTime(c.steps[i].time);
            // Fatal on a mismatch, because the next line reads the expected value whenever the
            // clock returned one.
            ASSERT_EQ(got.has_value(), c.steps[i].expected.has_value()) << c.name << " step " << i;
            if (got) EXPECT_EQ(*got, *c.steps[i].expected) << c.name << " step " << i << " gave " << got->description();
        }
        EXPECT_EQ(clock.skipped, c.skippedAfter) << c.name;
        // An anchor left over once running would make a later sample count the same gap again.
        EXPECT_FALSE(clock.anchor.has_value() && !clock.isPaused) << c.name;
    }
}

// Frame 30 anchors at 1 s and frame 90 resumes at 3 s, so 2 s or 60 frames are cut: frame 90 takes
// position 30, right after frame 29.
TEST(PauseClockTest, SixtyOfOneHundredTwentyFramesWithTheSecondsAfterThePauseMovedBack) {
    PauseClock clock;
    int written = 0;
    for (int i = 0; i < 120; ++i) {
        if (i == 30) clock.isPaused = true;
        if (i == 90) clock.isPaused = false;
        auto t = clock.writerTime(MediaTime(i, 30));
        if (i >= 30 && i < 90) {
            EXPECT_FALSE(t) << i;
            continue;
        }
        ASSERT_TRUE(t) << i;
        EXPECT_EQ(*t, MediaTime(i < 30 ? i : i - 60, 30)) << i;
        ++written;
    }
    EXPECT_EQ(written, 60);
}

TEST(RetimingTest, MovesValidTimesBackAndSharesThePayload) {
    AudioPayload a;
    a.format = AudioFormat::float32(48000, 2);
    a.frameCount = 4;
    // 4 frames of 2 channels at 4 bytes a sample make 32 bytes in one plane.
    a.planes.emplace_back(32, 0);
    SampleBufferRef audio = SampleBuffer::makeAudio(a, MediaTime(5, 1));
    // The second entry has no decode time, and the shift must leave it invalid rather than turn it
    // into a number.
    SampleBufferRef withDecode =
        audio->withTiming({SampleTiming{MediaTime(1, 48000), MediaTime(5, 1), MediaTime(4, 1)},
                           SampleTiming{MediaTime(1, 48000), MediaTime(6, 1), MediaTime::invalid()}});
    SampleBufferRef moved = retimedSampleBuffer(withDecode, MediaTime(3, 2));
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->timing().size(), 2u);
    EXPECT_EQ(moved->timing()[0].presentationTime, MediaTime(7, 2));
    EXPECT_EQ(moved->timing()[0].decodeTime, MediaTime(5, 2));
    EXPECT_EQ(moved->timing()[0].duration, MediaTime(1, 48000));
    EXPECT_EQ(moved->timing()[1].presentationTime, MediaTime(9, 2));
    EXPECT_FALSE(moved->timing()[1].decodeTime.isValid());
    EXPECT_EQ(moved->audio(), withDecode->audio());  // the samples are shared, not copied
    EXPECT_EQ(withDecode->presentationTime(), MediaTime(5, 1));  // the original is untouched

    PixelBufferRef px = PixelBuffer::create(2, 2);
    SampleBufferRef frame = SampleBuffer::makeVideo(px, MediaTime(10, 30), MediaTime(1, 30));
    SampleBufferRef movedFrame = retimedSampleBuffer(frame, MediaTime(2, 1));
    ASSERT_TRUE(movedFrame);
    // The shift exceeds the frame's time, so the result is negative (1/3 s less 2 s) and is not
    // clamped to zero.
    EXPECT_EQ(movedFrame->presentationTime(), MediaTime(10, 30) - MediaTime(2, 1));
    EXPECT_EQ(movedFrame->pixelBuffer(), px);

    // With no timing entry or no buffer there is nothing to move, and the result is null.
    EXPECT_EQ(retimedSampleBuffer(audio->withTiming({}), MediaTime(1, 1)), nullptr);
    EXPECT_EQ(retimedSampleBuffer(nullptr, MediaTime(1, 1)), nullptr);
}

}  // namespace
}  // namespace vantory
