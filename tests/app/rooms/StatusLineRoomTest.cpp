/*
 * Checks how a settings store that cannot write reaches the status line: one sentence for a whole
 * run of failures, with its reason, and silence after the status line is destroyed. The messages
 * travel over a main queue pumped by hand, so nothing is counted before runUntilIdle().
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/rooms/StatusLineRoom.h"
#include "app/ui/Controls.h"
#include "platform/core/UserDefaults.h"
#include "tests/app/rooms/RoomTestSupport.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

TEST(StatusLineRoomTest, SettingsThatCannotBeSavedAreSaidOnceWithTheReason) {
    testing::PumpedMainQueue main;
    test::TempFolder folder;
    // A plain file at the folder's path makes creating the folder fail with "Not a directory".
    test::writeText(folder / "config", "a file where the settings folder should be");
    UserDefaults defaults(folder / "config");
    ElidingLabel label("");
    std::vector<std::string> said;
    {
        StatusLineRoom status(label);
        status.addObserver([&](const std::string& s) { said.push_back(s); });
        status.sayWhenSettingsCannotBeSaved(defaults);
        status.setText("Preview active");
        for (int step = 0; step < 50; ++step) defaults.setReal("touchUp.light", step / 50.0);
        EXPECT_FALSE(defaults.synchronize());
        defaults.setReal("touchUp.light", 1);
        EXPECT_FALSE(defaults.synchronize());
        main.queue->runUntilIdle();
        // One entry is "Preview active", the other the failure; 51 changes and two failed saves
        // add no more.
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[1], "Settings cannot be saved. Could not create the folder \u201C" +
                               folder / "config" + "\u201D: Not a directory.");
        EXPECT_EQ(status.text(), said[1]);
    }
    // Once the status line has gone, a new run of failures reaches nobody.
    std::filesystem::remove(folder / "config");
    defaults.setReal("touchUp.light", 0.5);
    // This successful save ends the first run of failures, so a listener still attached would
    // speak again at the next one.
    EXPECT_TRUE(defaults.synchronize());
    std::filesystem::remove_all(folder / "config");
    test::writeText(folder / "config", "in the way again");
    defaults.setReal("touchUp.light", 0.25);
    EXPECT_FALSE(defaults.synchronize());
    main.queue->runUntilIdle();
    EXPECT_EQ(said.size(), 2u);
}

}  // namespace
}  // namespace vantory
