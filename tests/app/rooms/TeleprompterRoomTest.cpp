#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TeleprompterRoom.h"
#include "app/ui/Controls.h"
#include "platform/core/Files.h"
#include "prompter/ui/TeleprompterController.h"
#include "tests/prompter/FakeSpeech.h"

namespace vantory {
namespace {

using Facts = TeleprompterRoom::MicrophoneFacts;

TEST(TeleprompterRoomTest, MicrophoneQuestionInItsOrder) {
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
        auto p = TeleprompterRoom::microphoneProblem(c.facts);
        if (c.problem) EXPECT_EQ(p, std::optional<std::string>(c.problem));
        else EXPECT_FALSE(p);
    }
}

TEST(TeleprompterRoomTest, TheShellHearsThePanelAndAnswersVoiceFollow) {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app_rooms";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    testing::SpeechWorld speech;
    speech.speech->status = SpeechAuthorization::authorized;
    QWidget window;
    auto* stage = new QWidget(&window);
    window.resize(940, 780);
    stage->setGeometry(0, 60, 940, 500);
    window.show();
    QToolButton button;
    button.setCheckable(true);
    ElidingLabel label("");
    StatusLineRoom status(label);
    std::optional<Facts> facts = Facts{false, false, true, true};
    TeleprompterRoom room(false, false);
    room.attach(&window, stage, &button, status, [&] { return facts; });
    auto& t = room.teleprompter();
    t.script = "Hello there, this is the script.";
    t.show();
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(t.overlayWindow->width(), 940 - 28);
    // Follow voice asks the shell about the microphone; the answer reaches the status line.
    t.setFollowVoiceForDiagnostics(true, std::nullopt);
    t.startScrolling();
    EXPECT_TRUE(t.followFallback);
    EXPECT_EQ(status.text(),
              "Follow voice is unavailable, so the script scrolls at the set speed. It needs microphone access. Allow "
              "Vantory in Settings → Privacy → Microphone.");
    t.stopScrolling();
    t.hide();
    EXPECT_FALSE(button.isChecked());
}

}  // namespace
}  // namespace vantory
