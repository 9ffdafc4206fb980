/*
 * Checks two rooms against a real recorder, fake defaults and recorded callbacks. The backdrop
 * tests separate two settings: the stage index, which goes to the defaults and a callback, and the
 * canvas colour, which goes to the defaults and the recorder's composition. The audio test reports
 * a failed start under different take flags and looks at which channel speaks: alert, tick
 * callback, clock or status line. Each test builds its own rig, so the order of steps matters only
 * within a test.
 */
#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include <QPushButton>

#include "app/rooms/BackdropRoom.h"
#include "app/rooms/SystemAudioRoom.h"
#include "tests/app/rooms/ShellFakes.h"

namespace vantory {
namespace {

TEST(BackdropRoom, StageDotsStoreTheIndexAndNeverTouchTheRecording) {
    test::RoomRig rig;
    rig.defaults->setInteger("stage.backdropIndex", 4);
    std::vector<int> stage;
    BackdropRoom room(*rig.recorder, *rig.defaults, rig.links(), [&](int i) { stage.push_back(i); });
    room.adoptStoredStageBackdrop();
    EXPECT_EQ(room.selectedStageBackdropIndex(), 0) << "out of range reads as Ink";
    EXPECT_EQ(stage, std::vector<int>{0});
    EXPECT_EQ(rig.defaults->integer("stage.backdropIndex"), 4) << "not rewritten until a dot is clicked";
    // The key now holds text instead of an integer. The stored index reads 0, not 2, so a numeric
    // string is not converted.
    rig.defaults->setString("stage.backdropIndex", "2");
    EXPECT_EQ(room.storedStageBackdropIndex(), 0) << "only a whole number counts";

    const Color before = rig.recorder->composition().canvasBackdrop;
    room.stageBackdropSelected(2);
    EXPECT_EQ(rig.defaults->integer("stage.backdropIndex"), 2);
    EXPECT_EQ(stage.back(), 2);
    EXPECT_EQ(rig.lastStatus(), "Preview backdrop · Slate · app only, not recorded");
    EXPECT_EQ(rig.recorder->composition().canvasBackdrop, before) << "the stage is never recorded";
    // 9 has no dot, so the call leaves the choice of 2 made above in place.
    room.stageBackdropSelected(9);
    EXPECT_EQ(room.selectedStageBackdropIndex(), 2);
}

TEST(BackdropRoom, CanvasBackdropIsOpaqueStoredAsHexAndQuietAtLaunch) {
    test::RoomRig rig;
    BackdropRoom room(*rig.recorder, *rig.defaults, rig.links(), nullptr);
    // Worked through to the hex below: 0.5 × 255 = 127.5 rounds to 128 (80), 0.25 × 255 = 63.75
    // rounds to 64 (40), and 1 gives 255 (FF). Reading back yields 128/255 rather than 0.5, so a
    // colour can shift slightly on its trip through the defaults. The 0.3 alpha is replaced by 1.
    room.applyCanvasBackdrop({0.5, 0.25, 1, 0.3}, false);
    EXPECT_TRUE(rig.statuses.empty()) << "building the window changes no status";
    const Color recorded = rig.recorder->composition().canvasBackdrop;
    EXPECT_EQ(recorded.alpha, 1) << "the writer drops alpha: a translucent backdrop would record darker";
    EXPECT_NEAR(recorded.blue, 1, 1e-9);
    EXPECT_EQ(rig.defaults->string("canvas.backdropColor"), "#8040FF");
    EXPECT_EQ(room.storedCanvasBackdropColor(), (Color{128 / 255.0, 64 / 255.0, 1, 1}));

    room.canvasBackdropColorChanged({1, 1, 1, 1});
    EXPECT_EQ(rig.lastStatus(), "Canvas backdrop · R255 G255 B255 · recorded into the canvas");

    rig.defaults->setString("canvas.backdropColor", "not a colour");
    EXPECT_FALSE(room.storedCanvasBackdropColor());
    // A value of the wrong type reads as no colour, just like text that cannot be parsed.
    rig.defaults->setInteger("canvas.backdropColor", 7);
    EXPECT_FALSE(room.storedCanvasBackdropColor());
}

TEST(SystemAudioRoom, FailureIsSilentDuringATakeAndAnAlertOutsideOne) {
    test::RoomRig rig;
    test::RecordingAlerts alerts;
    test::RecordingDesktop desktop;
    std::vector<bool> ticked;
    SystemAudioRoom room(*rig.recorder, nullptr, alerts, desktop, rig.links(), [&](bool on) { ticked.push_back(on); });

    // A take is running and not paused. The failure then only unticks the option and refreshes the
    // clock line.
    rig.flags = {true, false, false};
    room.systemAudioFailedToStart(-5);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(ticked, std::vector<bool>{false});
    EXPECT_EQ(rig.clockUpdates, 1) << "the clock line stays";
    EXPECT_TRUE(rig.statuses.empty());

    rig.flags = {};
    // Answer 0 picks the first button, Open Settings, which is why the sound panel is expected
    // below.
    alerts.answer = 0;
    room.systemAudioFailedToStart(-5);
    // This has to stop the test on failure, because the next lines index the first alert.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "System Audio Is Not Available");
    EXPECT_NE(alerts.shown[0].informativeText.find("(error -5)"), std::string::npos);
    EXPECT_NE(alerts.shown[0].informativeText.find("monitor stream"), std::string::npos);
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Open Settings", "Not Now"}));
    EXPECT_EQ(desktop.panels, std::vector<SettingsPanel>{SettingsPanel::sound});

    desktop.hasPanels = false;
    room.systemAudioFailedToStart(17);
    EXPECT_EQ(alerts.shown.back().buttons, std::vector<std::string>{"Not Now"}) << "no settings link where none exists";

    room.systemAudioToggled(true);
    EXPECT_EQ(rig.lastStatus(), "System audio will be recorded · wear headphones if the sound plays out loud");
}

}  // namespace
}  // namespace vantory
