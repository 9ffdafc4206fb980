/*
 * Drives the menus through callbacks that log a word each, with the take's condition held in a
 * facts struct the test edits by hand. After an edit the room is revalidated, by a direct call, by
 * a command or by opening the menu, before the items are checked.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "RoomTestSupport.h"
#include "app/rooms/MenusRoom.h"

using namespace vantory;

TEST(MenusRoom, CommandsReachTheirActionsAndTakeItemsFollowTheTake) {
    vantory::testing::PumpedMainQueue main;
    std::vector<std::string> ran;
    RecordingMenuFacts facts;
    MenusRoom::Actions actions;
    // This action changes the facts as a real start would, so the revalidation that follows the
    // command finds a take in progress.
    actions.toggleRecording = [&] {
        ran.push_back("record");
        facts.recording = true;  // the take started
    };
    actions.togglePause = [&] { ran.push_back("pause"); };
    actions.refreshDevices = [&] { ran.push_back("refresh"); };
    actions.checkForUpdates = [&] { ran.push_back("updates"); };
    actions.captureQualityCheck = [&] { ran.push_back("quality"); };
    // The lambda captures the facts by reference and returns a copy, so each query sees the test's
    // latest edits.
    MenusRoom room(actions, [&] { return facts; });
    room.buildMainMenu();
    ASSERT_TRUE(room.menuBar());
    ASSERT_TRUE(room.recordingMenu());
    EXPECT_EQ(room.recordingMenu()->title(), "Recording");

    QAction* record = room.action(MenuCommand::toggleRecording);
    QAction* pause = room.action(MenuCommand::togglePause);
    EXPECT_EQ(record->text(), "Start Recording");
    EXPECT_FALSE(record->isEnabled());  // the record button is not enabled yet
    EXPECT_FALSE(pause->isEnabled());
    facts.recordButtonEnabled = true;
    room.revalidate();
    EXPECT_TRUE(record->isEnabled());

    // Ctrl+R is Refresh Devices; it never starts a take.
    QAction* refresh = room.action(MenuCommand::refreshDevices);
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh->trigger();
    EXPECT_EQ(ran, std::vector<std::string>{"refresh"});

    record->trigger();
    EXPECT_EQ(record->text(), "Stop Recording");  // revalidated after the command
    EXPECT_TRUE(pause->isEnabled());
    facts.paused = true;
    Q_EMIT room.recordingMenu()->aboutToShow();  // opening the menu revalidates
    EXPECT_EQ(pause->text(), "Resume Recording");
    // The take is still paused here, so it is the running quality check alone that takes the pause
    // item away.
    facts.qualityCheckRunning = true;
    room.revalidate();
    EXPECT_FALSE(pause->isEnabled());
    room.action(MenuCommand::checkForUpdates)->trigger();
    room.action(MenuCommand::captureQualityCheck)->trigger();
    // The log holds one entry per trigger, in order, so a command wired to the wrong action or run
    // twice would show.
    EXPECT_EQ(ran, (std::vector<std::string>{"refresh", "record", "updates", "quality"}));
}
