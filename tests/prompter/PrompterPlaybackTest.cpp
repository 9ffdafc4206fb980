/*
 * Checks the teleprompter's scrolling at a set speed: the slider curve, and the playback object
 * ticked with made-up times. Each tick gets the view's offset back, and the caller records what it
 * applied in lastAppliedScrollY; a difference between the two is how playback notices a manual
 * scroll.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "prompter/PrompterPlayback.h"

namespace vantory {
namespace {

TEST(PrompterPlaybackTest, SpeedCurveAndItsInverse) {
    // Two straight pieces: 60 to 130 over the first half, 130 to 700 over the second. At 0.75 that
    // is 130 + 570 / 2 = 415. Positions outside 0 to 1 are clamped, so they have no inverse to
    // check.
    const struct {
        double v, wpm;
    } cases[] = {{-0.5, 60}, {0, 60}, {0.25, 95}, {0.5, 130}, {0.75, 415}, {1, 700}, {1.5, 700}};
    for (auto c : cases) {
        EXPECT_DOUBLE_EQ(prompterSpeedForSliderPosition(c.v), c.wpm) << c.v;
        if (c.v >= 0 && c.v <= 1) EXPECT_NEAR(prompterSliderPositionForSpeed(c.wpm), c.v, 1e-12) << c.wpm;
    }
    EXPECT_EQ(prompterSliderPositionForSpeed(30), 0);
    EXPECT_EQ(prompterSliderPositionForSpeed(900), 1);
    EXPECT_EQ(prompterSpeedTooltip(130), "Scrolling speed · ≈221 Chinese characters or 130 English words per minute");
}

// A 300-unit script with 1000 pt to scroll at 130 words per minute, on a 60 Hz test clock.
TEST(PrompterPlaybackTest, ThreeHundredUnitsReachTheEndAfterTheReadingTimePlusTheRampLag) {
    PrompterPlayback p;
    double now = 500;
    p.start(0, now);
    double y = 0;
    double at10 = -1, at20 = -1;
    int ticks = 0;
    for (;; ++ticks) {
        auto t = p.tick(now, y, 1000, 130, 300);
        ASSERT_TRUE(t.scroll);
        y = std::round(t.offset);  // the view holds whole points
        p.lastAppliedScrollY = y;
        if (t.reachedEnd) break;
        if (std::abs(now - 510) < 1e-9) at10 = p.scrollOffset;
        if (std::abs(now - 520) < 1e-9) at20 = p.scrollOffset;
        now += 1.0 / 60;
        ASSERT_LT(ticks, 60 * 200);
    }
    // 1000 pt * 130 / 300 / 60 s = 7.222 pt/s, so 138.5 s for the whole text.
    const double pace = PrompterPlayback::pace(1000, 130, 300);
    EXPECT_NEAR(pace, 7.222, 0.001);
    EXPECT_NEAR((at20 - at10) / 10, pace, 0.01);
    const double elapsed = now - 500;
    EXPECT_NEAR(elapsed, 1000 / pace + 0.6, 0.05) << "138.5 s of reading plus 0.6 s of ramp";
    EXPECT_EQ(p.scrollOffset, 1000);
}

TEST(PrompterPlaybackTest, GapsAreCappedAndAManualScrollIsFollowed) {
    PrompterPlayback p;
    p.start(100, 0);
    p.tick(10, 100, 1000, 130, 300);  // ramp done, first tick
    const double before = p.scrollOffset;
    // 2 s pass but 0.25 s count, so a stall does not make the text leap.
    p.tick(12, 100, 1000, 130, 300);
    EXPECT_NEAR(p.scrollOffset - before, 0.25 * PrompterPlayback::pace(1000, 130, 300), 1e-9);
    p.lastAppliedScrollY = std::round(p.scrollOffset);
    // Scrolled back by hand: play on from there, without a jump.
    p.tick(12 + 1.0 / 60, 40, 1000, 130, 300);
    EXPECT_NEAR(p.scrollOffset, 40 + PrompterPlayback::pace(1000, 130, 300) / 60, 1e-9);
    // A text that fits does nothing.
    EXPECT_FALSE(p.tick(13, 0, 0, 130, 300).scroll);
    EXPECT_FALSE(p.tick(13, 0, -5, 130, 300).scroll);
}

}  // namespace
}  // namespace vantory
