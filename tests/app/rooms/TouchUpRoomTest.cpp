/*
 * Drives the touch-up panel's slider and switch and checks that each change reaches the compose
 * callback, the status line or the stored defaults.
 */
#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include <QCheckBox>
#include <QSlider>

#include "app/rooms/TouchUpRoom.h"
#include "app/ui/TouchUpControl.h"
#include "app/ui/TouchUpPanelController.h"

namespace vantory {
namespace {

TEST(TouchUpRoom, ChangesReachTheStageThePreviewAndTheStatusLine) {
    test::RoomRig rig;
    // Stored before the room is built, since the room takes its starting settings from here.
    rig.defaults->setBool("touchUp.enabled", true);
    rig.defaults->setReal("touchUp.light", 0.5);
    rig.defaults->setReal("touchUp.warmth", 0);
    rig.defaults->setReal("touchUp.smooth", 0);
    std::vector<bool> composed;
    TouchUpRoom room(*rig.recorder, rig.defaults.get(), rig.links(), [&](bool on) { composed.push_back(on); });
    EXPECT_EQ(room.control().settings().light, 0.5) << "starts from the stored settings";
    room.pushSettings();
    EXPECT_EQ(composed, std::vector<bool>{true});
    // Pushing the settings tells the stage but says nothing on the status line.
    EXPECT_TRUE(rig.statuses.empty());

    // Light was the one value above zero, so touch-up stays enabled with nothing to apply, and
    // composing goes from true to false.
    room.control().panel()->lightSlider()->setValue(0);
    EXPECT_EQ(composed.back(), false) << "all at zero: the camera's own preview again";
    EXPECT_EQ(rig.lastStatus(), "Touch-up on · every slider at zero, nothing applied");
    EXPECT_EQ(rig.defaults->real("touchUp.light"), 0);
    room.control().panel()->enabledSwitch()->setChecked(false);
    EXPECT_EQ(rig.lastStatus(), "Touch-up off · the camera as it comes in");
}

}  // namespace
}  // namespace vantory
