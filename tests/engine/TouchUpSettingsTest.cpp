/*
 * Drives TouchUpSettings against UserDefaults kept in temporary folders, through defaults,
 * clamping and a round trip to disk, and checks when the settings count as active.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/TouchUpSettings.h"
#include "platform/core/UserDefaults.h"
#include "tests/platform/core/TempFolder.h"

using namespace vantory;

TEST(TouchUpSettings, MissingKeysReadTheirDefaults) {
    test::TempFolder folder;
    UserDefaults defaults(folder.path);
    TouchUpSettings s = TouchUpSettings::stored(defaults);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.light, 0.35);
    EXPECT_EQ(s.warmth, 0.2);
    EXPECT_EQ(s.smooth, 0.4);
}

TEST(TouchUpSettings, StoredAmountsAreClampedAndNonNumbersReadTheLowerBound) {
    struct Case {
        const char* key;
        UserDefaults::Value stored;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Amounts outside their range stop at the nearer end, so 5.0 reads 1 and the integer -2 reads
    // 0. NaN, text and booleans fall to the lower end, which is -1 for warmth. A stored true reads
    // 0, so it is not taken as the number 1.
    const Case cases[] = {
        {"touchUp.light", 5.0, 1},
        {"touchUp.light", int64_t{-2}, 0},
        {"touchUp.warmth", -3.0, -1},
        {"touchUp.warmth", nan, -1},
        {"touchUp.warmth", std::string("warm"), -1},
        {"touchUp.smooth", true, 0},
        {"touchUp.smooth", 0.25, 0.25},
        {"touchUp.light", std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps an earlier value from reaching the next read.
        test::TempFolder folder;
        UserDefaults defaults(folder.path);
        ASSERT_TRUE(defaults.set(c.key, c.stored));
        TouchUpSettings s = TouchUpSettings::stored(defaults);
        double got = std::string(c.key) == "touchUp.light" ? s.light : std::string(c.key) == "touchUp.warmth" ? s.warmth : s.smooth;
        EXPECT_EQ(got, c.expected) << c.key << " case " << (&c - cases);
    }
}

TEST(TouchUpSettings, StoreThenReadFromDiskGivesTheSameSettings) {
    test::TempFolder folder;
    TouchUpSettings s{true, 0.1, -0.75, 0.9};
    {
        UserDefaults defaults(folder.path);
        s.store(defaults);
    }
    // The first UserDefaults is gone by now, so this one can only know what reached the folder.
    UserDefaults again(folder.path);
    EXPECT_EQ(TouchUpSettings::stored(again), s);
    EXPECT_EQ(again.type("touchUp.enabled"), UserDefaults::Type::boolean);
}

TEST(TouchUpSettings, ActiveOnlyWhenEnabledAndSomeAmountExceedsTheThreshold) {
    EXPECT_FALSE((TouchUpSettings{true, 0.005, -0.005, 0.005}).isActive());
    // Only size counts, not sign: -0.0051 is just past the 0.005 limit.
    EXPECT_TRUE((TouchUpSettings{true, 0, -0.0051, 0}).isActive());
    EXPECT_FALSE((TouchUpSettings{false, 1, 1, 1}).isActive());
}
