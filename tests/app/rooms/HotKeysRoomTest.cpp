/*
 * Covers the two ways a key reaches the recorder: Space inside the application's windows, and
 * shortcuts registered with the X server. The fixture's collaborators count toggles and supply the
 * state that the room asks for, so a test changes a member and sends a key. Space cases are sent
 * as Qt events, the self-check is compared as a complete report string, and the global keys are
 * pressed with an external tool. Global presses arrive through the event loop, so the test must
 * run it before counting.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "RoomTestSupport.h"
#include "tests/app/HotKeyTestLock.h"
#include "app/rooms/HotKeysRoom.h"
#include "app/services/GlobalHotKey.h"

using namespace vantory;

namespace {

struct HotKeysFixture : ::testing::Test {
    vantory::testing::PumpedMainQueue main;
    int records = 0, pauses = 0;
    bool recording = true, quality = false;
    // Empty until the room reports, which keeps no report apart from a report that both keys
    // failed.
    std::optional<std::pair<bool, bool>> registered;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    HotKeysRoom::Collaborators collaborators() {
        HotKeysRoom::Collaborators c;
        c.toggleRecording = [this] { ++records; };
        c.togglePause = [this] { ++pauses; };
        c.isRecording = [this] { return recording; };
        c.qualityCheckRunning = [this] { return quality; };
        // Looked up at each call, so the room sees a null window once a test has destroyed it.
        c.mainWindow = [this] { return window.get(); };
        c.registrationChanged = [this](bool r, bool p) { registered = std::make_pair(r, p); };
        return c;
    }
    // A key press as the platform delivers it: to the window first.
    static bool deliver(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, mods, key == Qt::Key_Space ? " " : "p", repeat);
        // The window handle exists only once the native window has been created, so a target has
        // to be shown before a key is sent to it.
        QApplication::sendEvent(w->windowHandle(), &e);
        return e.isAccepted();
    }
};

}  // namespace

TEST_F(HotKeysFixture, SpaceTogglesOnlyInOurWindowsDuringATakeAndNeverWhileTyping) {
    window->resize(400, 300);
    auto* field = new QLineEdit(window.get());
    auto* button = new QWidget(window.get());
    button->setFocusPolicy(Qt::StrongFocus);
    window->show();
    // Its parent ties this separate window to the main one. The window below has no parent, and
    // that is the difference the another-window case relies on.
    QWidget panel(window.get(), Qt::Tool);  // the teleprompter panel: a child window
    panel.show();
    QWidget other;  // a window of its own that is not ours to pause from
    other.show();
    // A text widget that cannot be edited. Having the focus here must not count as typing, so
    // Space still toggles.
    QPlainTextEdit readOnly(&panel);
    readOnly.setReadOnly(true);

    auto room = std::make_unique<HotKeysRoom>(nullptr, collaborators());
    room->installSpacePause();
    struct Case {
        const char* name;
        QWidget* target;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool repeat;
        bool recording, quality;
        int pauses;  // toggles expected from this press
    };
    const Case cases[] = {
        {"space in the main window", window.get(), button, Qt::Key_Space, Qt::NoModifier, false, true, false, 1},
        {"held space", window.get(), button, Qt::Key_Space, Qt::NoModifier, true, true, false, 0},
        {"space in the panel", &panel, &readOnly, Qt::Key_Space, Qt::NoModifier, false, true, false, 1},
        {"keypad space still toggles", window.get(), button, Qt::Key_Space, Qt::KeypadModifier, false, true, false, 1},
        {"shift space", window.get(), button, Qt::Key_Space, Qt::ShiftModifier, false, true, false, 0},
        {"ctrl space", window.get(), button, Qt::Key_Space, Qt::ControlModifier, false, true, false, 0},
        {"alt space", window.get(), button, Qt::Key_Space, Qt::AltModifier, false, true, false, 0},
        {"typing the new name", window.get(), field, Qt::Key_Space, Qt::NoModifier, false, true, false, 0},
        {"no take", window.get(), button, Qt::Key_Space, Qt::NoModifier, false, false, false, 0},
        {"quality check", window.get(), button, Qt::Key_Space, Qt::NoModifier, false, true, true, 0},
        {"another window", &other, nullptr, Qt::Key_Space, Qt::NoModifier, false, true, false, 0},
        {"another key", window.get(), button, Qt::Key_P, Qt::NoModifier, false, true, false, 0},
    };
    for (const Case& c : cases) {
        recording = c.recording;
        quality = c.quality;
        // Whether someone is typing depends on the widget with the focus, so the focus has to be
        // settled before the key goes out. Activation and focus changes are delivered as events,
        // hence the processing step.
        if (c.focus) {
            c.focus->window()->activateWindow();
            c.focus->setFocus();
            QApplication::processEvents();
        }
        // The counter runs on through the table, so each row is judged by its difference.
        const int before = pauses;
        deliver(c.target, c.key, c.mods, c.repeat);
        EXPECT_EQ(pauses - before, c.pauses) << c.name;
    }
    // Without the monitor Space is left alone.
    room = std::make_unique<HotKeysRoom>(nullptr, collaborators());
    recording = true;
    button->setFocus();
    const int before = pauses;
    deliver(window.get(), Qt::Key_Space);
    EXPECT_EQ(pauses, before);
}

TEST_F(HotKeysFixture, SelfCheckRunsRealIdleAndTypingCases) {
    window->show();
    HotKeysRoom room(nullptr, collaborators());
    // Given no value, the report shows Space passing through. Given true, the first press toggles
    // and the held one is swallowed without a second toggle.
    EXPECT_EQ(room.spacePauseReport(std::nullopt),
              "main=pass held=pass command_space=pass other_key=pass other_app_window=pass idle=pass typing=pass ok=true");
    EXPECT_EQ(room.spacePauseReport(true),
              "main=toggle held=swallow command_space=pass other_key=pass other_app_window=pass idle=pass typing=pass ok=true");
    // A running quality check outweighs the value passed in: the report is the same as the first
    // one.
    quality = true;
    EXPECT_EQ(room.spacePauseReport(true),
              "main=pass held=pass command_space=pass other_key=pass other_app_window=pass idle=pass typing=pass ok=true");
    // Without a main window the cases that need one cannot come out right.
    window.reset();
    // The check is ended again so that the missing window is the sole reason for the changed
    // report. The typing case then has nowhere to send its key, and this alone turns the overall
    // result to false.
    quality = false;
    EXPECT_EQ(room.spacePauseReport(true),
              "main=pass held=pass command_space=pass other_key=pass other_app_window=pass idle=pass typing=no_event ok=false");
}

TEST_F(HotKeysFixture, RegistrationIsReportedAndOnePressActsOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
    // Key grabs belong to the whole X display. Tests that run side by side on it could take each
    // other's combinations, so the lock is held until the end of the test.
    vantory::testing::HotKeyTestLock lock;
    {
        // Without a service both registrations fail, but the outcome is still reported.
        HotKeysRoom none(nullptr, collaborators());
        none.installGlobalHotKeys();
        EXPECT_EQ(registered, std::make_pair(false, false));
    }
    // Another client holds Ctrl+Alt+R: only the pause key is ours.
    auto other = GlobalHotKeyService::connect();
    ASSERT_TRUE(other.ok());
    auto held = GlobalHotKey::create(*other, 'r', GlobalHotKeyService::control | GlobalHotKeyService::alt, [] {});
    ASSERT_TRUE(held);
    // A second connection is needed because X refuses a grab held by a different client; the same
    // client may simply grab the key again.
    auto service = GlobalHotKeyService::connect();
    ASSERT_TRUE(service.ok());
    {
        // The inner scope ends this room before the next one registers on the same service.
        HotKeysRoom room(*service, collaborators());
        room.installGlobalHotKeys();
        EXPECT_EQ(registered, std::make_pair(false, true));
        EXPECT_FALSE(room.shortcutIsGlobal());
        EXPECT_TRUE(room.pauseHotKeyRegistered());
    }
    // Gives Ctrl+Alt+R back, so the next room can register both keys.
    held.reset();
    HotKeysRoom room(*service, collaborators());
    room.installGlobalHotKeys();
    EXPECT_EQ(registered, std::make_pair(true, true));

    // The tool's exit status is checked first. If it is not installed, the test stops here instead
    // of waiting for a press that was not sent.
    ASSERT_EQ(std::system("xdotool key ctrl+alt+r"), 0);
    ASSERT_TRUE(vantory::testing::runEventsUntil([&] { return records == 1; }, 5));
    // The same press reaching the in-window shortcut as well acts once; a later press acts again.
    room.windowShortcut(HotKeysRoom::Command::record);
    EXPECT_EQ(records, 1);
    main.clock->advance(1);
    room.windowShortcut(HotKeysRoom::Command::record);
    EXPECT_EQ(records, 2);
    // The pause key has its own counter, which shows that the two registered combinations are not
    // mixed up.
    ASSERT_EQ(std::system("xdotool key ctrl+alt+p"), 0);
    EXPECT_TRUE(vantory::testing::runEventsUntil([&] { return pauses == 1; }, 5));
}
