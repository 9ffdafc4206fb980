/*
 * Attaches a teleprompter room to a small host window and checks the wiring in both directions.
 * The button and the room's own calls show, hide or edit the panel, and the panel's state and
 * sentences come back as the button's checked state and the status line. The microphone question
 * is answered through a callback each test supplies. One test also works against a script file in
 * a temporary data folder. Widgets need a running application, so each test calls
 * ensureApplication before it builds its host.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TeleprompterRoom.h"
#include "app/ui/Controls.h"
#include "platform/core/Files.h"
#include "prompter/ui/TeleprompterController.h"
#include "tests/app/rooms/RoomTestSupport.h"
#include "tests/platform/core/TempFolder.h"
#include "tests/prompter/FakeSpeech.h"

namespace vantory {
namespace {

using Facts = TeleprompterRoom::MicrophoneFacts;

// A host window with a stage, the teleprompter button and the status line, as the shell gives them.
struct PanelHost {
    QWidget window;
    // Owned by window through Qt's parent link, so nothing here deletes it.
    QWidget* stage = new QWidget(&window);
    QToolButton button;
    ElidingLabel label{""};
    // Built from label, so it has to stay declared after it: members are initialised in
    // declaration order.
    StatusLineRoom status{label};
    PanelHost() {
        testing::ensureApplication();
        window.resize(940, 780);
        // The stage spans the full 940 of the window; the panel's width is later checked against
        // that number.
        stage->setGeometry(0, 60, 940, 500);
        window.show();
        // Qt ignores setChecked on a button that is not checkable, so without this isChecked could
        // not tell whether the panel is shown.
        button.setCheckable(true);
    }
};

// Voice follow's one microphone question, as the room installs it, answered from the shell's facts.
TEST(TeleprompterRoomTest, MicrophoneQuestionInItsOrder) {
    testing::ensureApplication();
    PanelHost host;
    // Captured by reference, so assigning to it later changes the next answer without attaching
    // the room again. It is declared before the room and therefore outlives it.
    std::optional<Facts> facts;
    TeleprompterRoom room(false, false);
    room.attach(&host.window, host.stage, &host.button, host.status, [&] { return facts; });
    // An empty result from this function means there is no problem to report; a string is the
    // sentence to show.
    const auto& ask = room.teleprompter().voiceFollow->microphoneProblem;
    ASSERT_TRUE(ask);
    EXPECT_FALSE(ask()) << "no shell, no answer";
    // The rows also pin which flag is looked at first. With {true, false, false, false} the
    // sentence is about choosing a microphone, although the second flag alone would give the one
    // about access. With {false, true, false, false} it is about connecting one, not about the
    // preview, so the third flag comes before the fourth.
    const Facts ready{false, true, true, true};
    const struct {
        Facts facts;
        const char* problem;
    } cases[] = {
        {ready, nullptr},
        {{true, false, false, false}, "It needs a microphone. Choose one in the record menu."},
        {{false, false, true, true}, "It needs microphone access. Allow Vantory in Settings → Privacy → Microphone."},
        {{false, true, false, false}, "It needs a microphone. Connect one, then choose Refresh Devices in the record menu."},
        {{false, true, true, false}, "It starts listening once the camera preview is running."},
    };
    for (const auto& c : cases) {
        facts = c.facts;
        auto p = ask();
        // A null problem stands for "no sentence expected" and must not reach the std::string
        // constructor, hence the branch.
        if (c.problem) EXPECT_EQ(p, std::optional<std::string>(c.problem));
        else EXPECT_FALSE(p);
    }
}

TEST(TeleprompterRoomTest, TheShellHearsThePanelAndAnswersVoiceFollow) {
    testing::ensureApplication();
    testing::SpeechWorld speech;
    // Speech recognition itself is allowed, which leaves the microphone facts as the reason for
    // the fallback below.
    speech.speech->status = SpeechAuthorization::authorized;
    PanelHost host;
    auto& button = host.button;
    auto& status = host.status;
    // The same flags as the access row in the test above, so the same sentence is expected, this
    // time at the end of the status text.
    std::optional<Facts> facts = Facts{false, false, true, true};
    TeleprompterRoom room(false, false);
    room.attach(&host.window, host.stage, &button, status, [&] { return facts; });
    auto& t = room.teleprompter();
    t.script = "Hello there, this is the script.";
    t.show();
    EXPECT_TRUE(button.isChecked());
    // The panel is 28 narrower than the stage: 940 - 28 = 912.
    EXPECT_EQ(t.overlayWindow->width(), 940 - 28);
    // Follow voice asks the shell about the microphone; the answer reaches the status line.
    t.setFollowVoiceForDiagnostics(true, std::nullopt);
    // Starting is still allowed when voice follow cannot work: the panel marks the fallback and
    // scrolls at the set speed.
    t.startScrolling();
    EXPECT_TRUE(t.followFallback);
    EXPECT_EQ(status.text(),
              "Follow voice is unavailable, so the script scrolls at the set speed. It needs microphone access. Allow "
              "Vantory in Settings → Privacy → Microphone.");
    t.stopScrolling();
    t.hide();
    EXPECT_FALSE(button.isChecked());
}

TEST(TeleprompterRoomTest, TheButtonTogglesThePanelAndAnEmptyScriptOpensForEditing) {
    testing::ensureApplication();
    testing::SpeechWorld speech;
    PanelHost host;
    auto& button = host.button;
    auto& status = host.status;
    TeleprompterRoom room(false, false);
    room.attach(&host.window, host.stage, &button, status, [] { return std::optional<Facts>(); });
    auto& t = room.teleprompter();
    // Emptied before the first click, because whether the script is empty decides if showing the
    // panel also starts an edit.
    t.script.clear();

    button.click();
    EXPECT_TRUE(t.isVisible());
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(t.isEditing) << "an empty script opens for editing";
    EXPECT_EQ(status.text(), "Teleprompter on \u00B7 click the script to edit it; it never appears in the recording");
    // Ends the edit before the second click, so that click is checked for hiding alone.
    t.commitEditing();

    button.click();
    EXPECT_FALSE(t.isVisible());
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(status.text(), "Teleprompter hidden");

    t.script = "A script already written.";
    // Called directly, the room's toggle does the same as a click on the button.
    room.toggleTeleprompter();
    EXPECT_TRUE(t.isVisible());
    EXPECT_FALSE(t.isEditing) << "a written script is only shown";
    // Hides the panel again, so the next call has to show it as well as open the edit, even though
    // the script is not empty.
    room.toggleTeleprompter();
    room.editTeleprompterScript();
    EXPECT_TRUE(t.isVisible());
    EXPECT_TRUE(t.isEditing);
    t.commitEditing();
    t.hide();
}

TEST(TeleprompterRoomTest, ASentenceAboutTheScriptFileStaysWhenTheButtonShowsOrHidesThePanel) {
    // What the panel says about the script file while the button shows or hides it is not
    // written over by the button's own sentence: the file set aside at show, the save that
    // failed at hide (the words typed were not kept).
    const struct {
        const char* name;
        // The two files part ways at hide. In "caf\xe9" the last byte starts a UTF-8 sequence that
        // never continues; that file is moved aside at show, so the later save succeeds and the
        // usual sentence appears. The other has 2 * 1048576 + 1 = 2097153 bytes, one past the
        // limit; it stays in place, so the save is refused too.
        std::string file;
        std::string saidAtShow, saidAtHide;
    } cases[] = {
        {"not UTF-8", "caf\xe9",
         "The script file is not UTF-8 text, so it was kept as \"script.txt.unreadable\" and the teleprompter starts empty.",
         "Teleprompter hidden"},
        {"past the limit", std::string((2 << 20) + 1, 'w'),
         "The script file is larger than 2 MB, so it was left as it is and the teleprompter starts empty.",
         "The script could not be saved. The script file is larger than 2 MB, so it was not replaced."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ensureApplication();
        testing::SpeechWorld speech;
        test::TempFolder data;
        // Set before the room is built, so the script file is looked for in the temporary folder.
        // Being declared earlier, the folder and the variable also outlast the room.
        test::ScopedEnv dataHome("XDG_DATA_HOME", data.path.c_str());
        ASSERT_TRUE(makeFolders(data / "vantory"));
        test::writeText(data / "vantory/script.txt", c.file);
        PanelHost host;
        // The first argument is true only in this test, the one that expects the script file to be
        // read and saved.
        TeleprompterRoom room(true, false);
        room.attach(&host.window, host.stage, &host.button, host.status, [] { return std::optional<Facts>(); });
        host.button.click();
        ASSERT_TRUE(room.teleprompter().isVisible());
        ASSERT_TRUE(room.teleprompter().isEditing);
        EXPECT_EQ(host.status.text(), c.saidAtShow);
        QTest::keyClicks(room.teleprompter().textView, "New words");
        // As a person clicks: the press outside the panel commits the edit, and the release a
        // moment later hides the panel.
        QTest::mousePress(&host.button, Qt::LeftButton);
        // Lets whatever the press has queued run before the release arrives.
        QApplication::processEvents();
        QTest::mouseRelease(&host.button, Qt::LeftButton);
        ASSERT_FALSE(room.teleprompter().isVisible());
        EXPECT_EQ(host.status.text(), c.saidAtHide);
        // Said once: the next time the button gives the usual sentence.
        room.toggleTeleprompter();
        EXPECT_EQ(host.status.text(), "Teleprompter on \u00B7 click the script to edit it; it never appears in the recording");
        room.teleprompter().hide();
    }
}

}  // namespace
}  // namespace vantory
