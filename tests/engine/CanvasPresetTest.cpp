/*
 * Checks the ratio and resolution tables of CanvasOptions and the CanvasPreset values built from a
 * pair of their indices. The expected sizes are written out by hand, so a change in a table, its
 * order or the rounding shows up as a wrong row.
 */
#include <gtest/gtest.h>

#include "engine/CanvasPreset.h"

using namespace vantory;

TEST(CanvasPreset, EveryRatioAndResolutionGivesItsSize) {
    struct Row {
        const char* name;
        int sizes[3][2];
    };
    const Row rows[] = {
        {"16:9 Landscape", {{1280, 720}, {1920, 1080}, {2560, 1440}}},
        {"4:3 Classic", {{960, 720}, {1440, 1080}, {1920, 1440}}},
        {"1:1 Square", {{720, 720}, {1080, 1080}, {1440, 1440}}},
        {"9:16 Portrait", {{720, 1280}, {1080, 1920}, {1440, 2560}}},
        {"4:5 Social", {{720, 900}, {1080, 1350}, {1440, 1800}}},
        {"3:4 Portrait", {{720, 960}, {1080, 1440}, {1440, 1920}}},
    };
    // The loops below index both tables with fixed bounds, so a different size must stop the test
    // here.
    ASSERT_EQ(CanvasOptions::ratios.size(), 6u);
    ASSERT_EQ(CanvasOptions::resolutions.size(), 3u);
    for (size_t r = 0; r < 6; ++r) {
        for (size_t s = 0; s < 3; ++s) {
            CanvasPreset p = CanvasOptions::preset(r, s);
            SCOPED_TRACE(std::string(rows[r].name) + " at row " + std::to_string(s));
            EXPECT_EQ(p.name, rows[r].name);
            EXPECT_EQ(p.width, rows[r].sizes[s][0]);
            EXPECT_EQ(p.height, rows[r].sizes[s][1]);
        }
    }
}

TEST(CanvasPreset, TablesCarryTheButtonTitles) {
    const char* ratioTitles[] = {"16:9", "4:3", "1:1", "9:16", "4:5", "3:4"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(CanvasOptions::ratios[i].title, ratioTitles[i]);
    EXPECT_EQ(CanvasOptions::resolutions[0].title, "720p");
    EXPECT_EQ(CanvasOptions::resolutions[1].name, "Standard");
    EXPECT_EQ(CanvasOptions::resolutions[2].shortSide, 1440);
}

TEST(CanvasPreset, EvenRoundsHalvesAwayThenMakesOddEven) {
    const std::pair<double, int> cases[] = {
        {1079.4, 1080}, {1080.5, 1082}, {1081.49, 1082}, {1079.5, 1080}, {0.7, 2}, {0, 2}, {-5, 2}, {2.5, 4}, {3, 4},
    };
    for (auto [in, out] : cases) EXPECT_EQ(CanvasOptions::even(in), out) << in;
}

TEST(CanvasPreset, LabelAndEquality) {
    CanvasPreset first = CanvasOptions::preset(0, 1);
    EXPECT_EQ(first.label(), "16:9 Landscape  1920 \u00D7 1080");

    CanvasPreset tall = CanvasOptions::preset(3, 1);
    CanvasPreset classicTall = CanvasOptions::preset(5, 1);
    EXPECT_NE(tall, classicTall);

    CanvasPreset renamed = first;
    renamed.name = "Other";
    // The name takes part in equality, even when both sizes agree.
    EXPECT_NE(first, renamed);
    EXPECT_EQ(first, CanvasOptions::preset(0, 1));
    EXPECT_NE(CanvasOptions::preset(0, 0), CanvasOptions::preset(0, 2));
}

TEST(CanvasPresetDeathTest, IndexOutsideItsTableStops) {
    // Valid indices are 0 to 5 for ratios and 0 to 2 for resolutions; these are the first ones
    // past the end.
    EXPECT_DEATH(CanvasOptions::preset(6, 0), "out of range");
    EXPECT_DEATH(CanvasOptions::preset(0, 3), "out of range");
}
