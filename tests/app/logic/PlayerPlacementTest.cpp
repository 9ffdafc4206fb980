/*
 * Main window frames on several screens are given to playerPlacement, and the returned player
 * rectangle is compared with exact coordinates. Main derives the Record button from the frame, so
 * the table needs just the frame and the test can also check that the player leaves the button
 * uncovered.
 */
#include <gtest/gtest.h>

#include "app/logic/PlayerPlacement.h"

namespace vantory {
namespace {

// The main window's frame, its Record button 20 px above the frame's bottom and 60 px left of its
// right edge (168 × 38), and a player of 660 × 450 with its frame.
struct Main {
    DesktopRect frame;
    // For the frame 0, 40, 960 × 800 the right edge is 960 and the bottom 840, so Record starts at
    // 732, 782.
    DesktopRect record() const { return {frame.right() - 60 - 168, frame.bottom() - 20 - 38, 168, 38}; }
};

TEST(PlayerPlacement, BesideTheMainWindowElseCentredAndNeverOverRecord) {
    const DesktopRect fullHd{0, 0, 1920, 1080};
    const struct Case {
        const char* what;
        DesktopRect screen;
        Main main;
        // The gap is 12 px: 960 + 12 = 972 on the right, 960 - 12 - 660 = 288 on the left. Above
        // Record, the button's top 492 less 12 and 450 gives y 30. In the oversized window 442 -
        // 12 leaves a height of 430, and the width shrinks in proportion to 630.
        DesktopRect expected;
    } cases[] = {
        {"room on the right", fullHd, {{0, 40, 960, 800}}, {972, 40, 660, 450}},
        {"room only on the left", fullHd, {{960, 100, 960, 800}}, {288, 100, 660, 450}},
        {"a low window: beside, inside the screen", fullHd, {{0, 900, 960, 800}}, {972, 630, 660, 450}},
        {"no room beside: centred, Record stays clear", fullHd, {{490, 150, 960, 800}}, {640, 325, 660, 450}},
        {"a window too short for it: above Record", {0, 0, 800, 600}, {{50, 50, 700, 500}}, {70, 30, 660, 450}},
        {"a window bigger than the screen: smaller above Record", {0, 0, 800, 500}, {{-80, -300, 960, 800}},
         {85, 0, 630, 430}},
        {"on the second screen, beside", {1920, 0, 2560, 1440}, {{2000, 100, 960, 800}}, {2972, 100, 660, 450}},
        {"on the second screen, left of a window at its right edge", {1920, 0, 2560, 1440}, {{3520, 100, 960, 800}},
         {2848, 100, 660, 450}},
    };
    for (const Case& c : cases) {
        const DesktopRect r = playerPlacement(c.main.frame, c.screen, 660, 450, c.main.record(), 360, 260);
        EXPECT_EQ(r, c.expected) << c.what << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        // These checks also guard the table itself, since a wrongly edited expectation could
        // otherwise put the player over Record or off the screen.
        EXPECT_FALSE(r.intersects(c.main.record())) << c.what;
        EXPECT_GE(r.x, c.screen.x) << c.what;
        EXPECT_GE(r.y, c.screen.y) << c.what;
        EXPECT_LE(r.right(), c.screen.right()) << c.what;
        EXPECT_LE(r.bottom(), c.screen.bottom()) << c.what;
    }
}

TEST(PlayerPlacement, APlayerLargerThanTheScreenIsCutToIt) {
    const DesktopRect screen{0, 0, 640, 400};
    // Record's top is at 340 here, so the player has to shrink well below 1000 × 900; the size
    // limits and the free button are checked, not an exact rectangle.
    const DesktopRect r = playerPlacement({0, 0, 640, 400}, screen, 1000, 900, {400, 340, 168, 38}, 360, 260);
    EXPECT_LE(r.width, 640);
    EXPECT_LE(r.height, 400);
    EXPECT_FALSE(r.intersects({400, 340, 168, 38}));
}

}  // namespace
}  // namespace vantory
