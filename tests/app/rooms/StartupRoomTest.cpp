/*
 * Runs the real application delegate and start-up room on an X display and checks what a person
 * would see: onboarding or the main window, global hot keys, the Touch Up popover, the player and
 * the Edit menu. The fixture gives each test its own runtime folder and main queue, and launch()
 * joins delegate and room before telling the delegate that launching has finished. Work then
 * proceeds through Qt events, so tests wait with runUntil() for a state instead of expecting it at
 * once. Tests about the system's own authorisation answers build the same pair by hand, because
 * launch() would put the fixed answers in.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RoomTestSupport.h"
#include "platform/qt/QtMainQueue.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/HotKeysRoom.h"
#include "app/rooms/PermissionOnboardingController.h"
#include "app/rooms/RecordingCardRoom.h"
#include "app/rooms/StartupRoom.h"
#include "app/rooms/TakeWiring.h"
#include "app/rooms/TerminationRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/services/GlobalHotKey.h"
#include "engine/RecordingsFolder.h"
#include "app/ui/Controls.h"
#include "app/ui/MainWindow.h"
#include "app/ui/OnboardingWindow.h"
#include "app/ui/PlayerWindow.h"
#include "app/ui/RecordingCardView.h"
#include "app/ui/TouchUpControl.h"
#include "prompter/ui/TeleprompterController.h"
#include "tests/app/HotKeyTestLock.h"

using namespace vantory;

namespace {

// The delegate launched with the start-up room, synthetic devices and set authorisation
// answers, in a runtime folder of its own (the single-copy socket lives there).
class StartupRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
        vantory::testing::ensureApplication();
        MainQueue::install(std::make_shared<QtMainQueue>());
        // mkdtemp() replaces the X's in this array in place, so it has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vantory-startup-run-XXXXXX";
        runtime = ::mkdtemp(tmpl);
        // The old value is copied into a string because the setenv() on the next line may
        // invalidate the pointer getenv() returned.
        previousRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Set before a delegate exists, so a launch finds the synthetic devices from its first
        // look.
        setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
        authorization = std::make_shared<FixedCaptureAuthorization>();
    }
    void TearDown() override {
        // The room was built on a reference to the delegate, so it goes first. Both go before the
        // runtime folder is deleted and the main queue is taken away, as either may still use them
        // while shutting down.
        room.reset();
        delegate.reset();
        setenv("XDG_RUNTIME_DIR", previousRuntime.c_str(), 1);
        unsetenv("VANTORY_SYNTHETIC_DEVICES");
        std::filesystem::remove_all(runtime);
        MainQueue::install(nullptr);
    }
    // Builds delegate and room and starts them. The order matters: the fixed authorisation has to
    // be in place before launching reads it, and the room has to be installed before the delegate
    // is told that launching finished. A test may call this again after resetting both.
    void launch() {
        delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
        delegate->authorization = authorization;
        room = std::make_unique<StartupRoom>(*delegate);
        // Record and Pause just count here, so a hot key's effect can be read as a number without
        // a take being started.
        room->take.toggleRecording = [this] { ++records; };
        room->take.togglePause = [this] { ++pauses; };
        room->install();
        delegate->applicationDidFinishLaunching();
    }
    // Handles Qt events until `done` holds or the time is up, and returns whether it held. A
    // condition that is always false turns it into a plain wait with events running, as in
    // runUntil([] { return false; }, 0.3).
    static bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        return vantory::testing::runEventsUntil(done, seconds);
    }
    // Edit → `item` chosen with the mouse, as a person does it: the press on the menu bar gives
    // the main window the key first (the window manager activates it), then opens the menu, and
    // a click on the item chooses it.
    void chooseFromEditMenu(const QString& item) {
        MainWindow* main = delegate->window();
        QMenuBar* bar = main->menuBar();
        QAction* edit = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == "Edit") edit = a;
        // A failed ASSERT leaves this helper but not the test that called it; the caller goes on
        // to its own checks, which then fail as well.
        ASSERT_TRUE(edit && edit->menu());
        // actionGeometry() is in the menu bar's coordinates. The click takes them as they are,
        // while the cursor needs them mapped to the screen.
        const QPoint onEdit = bar->actionGeometry(edit).center();
        QCursor::setPos(bar->mapToGlobal(onEdit));
        main->activateWindow();
        // Activation is granted by the window manager and arrives as an event, so it has to be
        // waited for before the press.
        ASSERT_TRUE(runUntil([&] { return main->isActiveWindow(); }, 2));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, onEdit);
        QMenu* menu = edit->menu();
        ASSERT_TRUE(runUntil([&] { return menu->isVisible(); }, 2)) << item.toStdString();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == item) chosen = a;
        ASSERT_TRUE(chosen) << item.toStdString();
        // The click goes to the menu itself, at the centre of the item's rectangle, so the item is
        // chosen through the menu's mouse handling and not by triggering the action directly.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
        runUntil([&] { return !menu->isVisible(); }, 2);
        // A further 50 ms of events lets the focus changes that follow a closing menu arrive
        // before the caller looks at the text.
        runUntil([] { return false; }, 0.05);
    }

    // Declared first, so it is constructed before SetUp() runs and destroyed after the other
    // members, delegate and room included.
    vantory::testing::HotKeyTestLock lock;
    std::string runtime, previousRuntime;
    // Shared with the delegate: changing `camera` here after launch changes the answer the running
    // delegate gets when it next asks.
    std::shared_ptr<FixedCaptureAuthorization> authorization;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<StartupRoom> room;
    int records = 0, pauses = 0;
};

}  // namespace

TEST_F(StartupRoomTest, ARefusedCameraShowsOnboardingUntilItIsAllowed) {
    authorization->camera = AuthorizationStatus::denied;
    launch();
    // No main window may exist at this point: a refused camera holds it back until onboarding is
    // over.
    ASSERT_TRUE(runUntil([&] { return room->permissionOnboarding() != nullptr; }));
    EXPECT_EQ(delegate->window(), nullptr);
    OnboardingWindow* w = room->permissionOnboarding()->window();
    EXPECT_TRUE(w->isVisible());
    // rfind(text, 0) can match at position 0 alone, so this checks that the label starts with
    // "Denied" and leaves the advice after it open.
    EXPECT_EQ(w->statusLabel(PermissionKind::camera)->text().toStdString().rfind("Denied", 0), 0u);
    EXPECT_EQ(w->statusLabel(PermissionKind::microphone)->text(), "✓ Allowed");
    EXPECT_FALSE(w->continueButton()->isEnabled());
    // The hot keys are there before the main window.
    EXPECT_TRUE(room->hotKeys().shortcutIsGlobal());

    // Back from the settings with the camera allowed: onboarding ends and the main window opens
    // with the menu bar in it.
    authorization->camera = AuthorizationStatus::authorized;
    // Changing the answer does nothing by itself; becoming active is what makes the delegate ask
    // again.
    delegate->applicationDidBecomeActive();
    // Both halves are needed, since the window's appearance and the end of onboarding need not
    // fall in the same event.
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr && room->permissionOnboarding() == nullptr; }));
    QStringList menus;
    for (QAction* a : delegate->window()->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"Vantory", "File", "Edit", "Recording", "Camera", "Window"}));
}

TEST_F(StartupRoomTest, HotKeysFromAnotherWindowToggleOnceAndAHeldKeyDropsFromAnyApp) {
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr; }));
    EXPECT_EQ(room->permissionOnboarding(), nullptr);
    PrimaryRecordButton* record = delegate->controls().recordButton;
    EXPECT_NE(record->toolTip().indexOf("from any app"), -1) << record->toolTip().toStdString();
    // The keyboard focus is on no window of ours (this process draws offscreen).
    ASSERT_EQ(std::system("xdotool key ctrl+alt+r"), 0);
    ASSERT_TRUE(runUntil([&] { return records == 1; }, 5));
    ASSERT_EQ(std::system("xdotool key ctrl+alt+p"), 0);
    ASSERT_TRUE(runUntil([&] { return pauses == 1; }, 5));
    // A doubled hot key would show up as a late second call, so events run for another 0.3 s
    // before the count is checked to be still 1.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(records, 1);
    // The first application has to let go of Ctrl+Alt+R before another client can ask for it; the
    // second launch then needs a fresh delegate and room.
    room.reset();
    delegate.reset();

    // Another client took Ctrl+Alt+R first: the record button's tooltip drops "from any app".
    auto other = GlobalHotKeyService::connect();
    ASSERT_TRUE(other.ok());
    // Takes Ctrl+Alt+R alone and must stay in scope through the launch below. Ctrl+Alt+P is still
    // free, which is why the pause key registers although the record key does not: losing one does
    // not cost the other.
    auto held = GlobalHotKey::create(*other, 'r', GlobalHotKeyService::control | GlobalHotKeyService::alt, [] {});
    ASSERT_TRUE(held);
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr; }));
    EXPECT_FALSE(room->hotKeys().shortcutIsGlobal());
    EXPECT_TRUE(room->hotKeys().pauseHotKeyRegistered());
    EXPECT_EQ(delegate->controls().recordButton->toolTip(), "Start recording (Ctrl+Alt+R)");
}

TEST_F(StartupRoomTest, NoSoundServerIsNoRefusal) {
    // The system's own answers, with the sound server's socket pointing nowhere.
    const char* pulse = std::getenv("PULSE_SERVER");
    const std::string saved = pulse ? pulse : "";
    // The runtime folder is new and empty, so no server can be listening at this path.
    setenv("PULSE_SERVER", ("unix:" + runtime + "/no-such-server").c_str(), 1);
    // The camera is settled as allowed, which leaves the unreachable sound server as the one thing
    // that could bring up onboarding.
    CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, AuthorizationStatus::authorized);
    // Without the fixed answers the delegate keeps the authorisation service it made for itself.
    authorization.reset();
    delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
    room = std::make_unique<StartupRoom>(*delegate);
    room->install();
    delegate->applicationDidFinishLaunching();
    // The outcome and the microphone's status are read while the socket still points nowhere;
    // override and environment are put back before anything is checked.
    const bool mainWindow = runUntil([&] { return delegate->window() != nullptr; });
    const auto microphone = delegate->authorization->status(CaptureMediaKind::audio);
    CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, std::nullopt);
    setenv("PULSE_SERVER", saved.c_str(), 1);
    EXPECT_TRUE(mainWindow);
    EXPECT_EQ(room->permissionOnboarding(), nullptr);
    EXPECT_EQ(microphone, AuthorizationStatus::authorized);
}

TEST_F(StartupRoomTest, ACameraRefusedThroughTheOverrideShowsOnboarding) {
    CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, AuthorizationStatus::denied);
    authorization.reset();  // the system's own service, which honours the override
    delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
    room = std::make_unique<StartupRoom>(*delegate);
    room->install();
    delegate->applicationDidFinishLaunching();
    const bool shown = runUntil([&] { return room->permissionOnboarding() != nullptr; });
    // The override is static and would outlive this test. It is cleared before the ASSERT, because
    // a failing ASSERT returns at once and would leave later tests with a refused camera.
    CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_EQ(delegate->window(), nullptr);
    OnboardingWindow* w = room->permissionOnboarding()->window();
    EXPECT_EQ(w->statusLabel(PermissionKind::camera)->text().toStdString(),
              "Denied · add your user to the video group, then log in again");
    EXPECT_TRUE(w->rowButton(PermissionKind::camera)->isHidden());  // no settings panel here
    EXPECT_FALSE(w->continueButton()->isEnabled());
}

TEST_F(StartupRoomTest, TheFirstClickOnTouchUpOpensItsPopoverAndACaptureThatStopsBeingReadyClosesIt) {
    launch();
    // The main window can be there before the camera session is ready, and the Touch Up button
    // depends on the session, so both are awaited.
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr && delegate->cameraSessionReady(); }));
    TouchUpControl& touchUp = delegate->touchUpControl();
    QToolButton* button = touchUp.button();
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(touchUp.isPopoverShown()) << "the first click after launch";
    // Closes the popover again, so that the Space key below has to open it and cannot pass on what
    // the mouse click left behind.
    touchUp.togglePopover();
    ASSERT_FALSE(touchUp.isPopoverShown());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(touchUp.isPopoverShown()) << "Space on the focused button";

    // The camera is refused: the capture is not ready, the popover closes and the button is off.
    authorization->camera = AuthorizationStatus::denied;
    // The popover, the button and the control's state are checked straight after this call with no
    // events in between, so they have to follow within the call itself.
    delegate->refreshAuthorizationAndConfigure(false);
    EXPECT_FALSE(delegate->cameraSessionReady());
    EXPECT_FALSE(touchUp.isPopoverShown());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(touchUp.isEditable());
}

// The player opens beside the main window, or centred on it, on its screen and clear of Record;
// closing the main window quits and takes the player with it.
TEST_F(StartupRoomTest, ClosingTheMainWindowQuitsAndClosesThePlayerOpenedBesideIt) {
    // The clip lies in the runtime folder and is deleted with it by TearDown().
    const std::string movie = runtime + "/Take.mov";
    // One second of test picture at 30 frames per second gives the player a real H.264 movie of
    // about 30 frames to open.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -t 1 -c:v libx264 "
                           "-pix_fmt yuv420p -y '" + movie + "'").c_str()),
              0);
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr && delegate->cameraSessionReady(); }));
    MainWindow* main = delegate->window();
    RecordingCardRoom& card = delegate->takeWiring().card();
    card.presentRecordingCard(movie, "00:01", delegate->recordingsFolder().current());
    card.play();
    PlayerWindow* player = card.player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->isVisible());
    // Gives the window manager time to place and frame the player before the geometry is read.
    runUntil([] { return false; }, 0.2);

    const QRect mainFrame = main->frameGeometry();
    const QRect playerFrame = player->frameGeometry();
    QWidget* record = delegate->controls().recordButton;
    // Window frames are in screen coordinates, so the button's corner is mapped to the screen
    // before the rectangles are compared.
    const QRect recordOnScreen(record->mapToGlobal(QPoint(0, 0)), record->size());
    // QRect::right() is left + width - 1. A main window at x = 100 with width 800 has right() 899,
    // so a player starting at 900 touches it without overlapping and counts as beside.
    const bool beside = playerFrame.left() > mainFrame.right() || playerFrame.right() < mainFrame.left();
    // Centres are whole pixels, so an odd difference in width can leave them one pixel apart; that
    // still counts as centred.
    const bool centred = std::abs(playerFrame.center().x() - mainFrame.center().x()) <= 1;
    EXPECT_TRUE(beside || centred) << "main " << mainFrame.x() << "," << mainFrame.y() << " " << mainFrame.width() << "x"
                                   << mainFrame.height() << ", player " << playerFrame.x() << "," << playerFrame.y();
    EXPECT_FALSE(playerFrame.intersects(recordOnScreen));
    EXPECT_EQ(player->screen(), main->screen());
    EXPECT_TRUE(main->screen()->availableGeometry().contains(playerFrame));

    main->close();
    // The pointer is used after the main window has closed: the player is hidden and emptied, but
    // its object has to stay alive.
    EXPECT_FALSE(player->isVisible());
    EXPECT_TRUE(player->path().isEmpty()) << "the player let go of the file";
    EXPECT_TRUE(room->termination().quitRequested());
}

// Cut, Copy, Paste and Select All chosen from the Edit menu with the mouse act on the script
// while it is being edited, and on the card's name while it is being renamed; the press on the
// menu bar ends neither.
TEST_F(StartupRoomTest, TheEditMenuChosenWithTheMouseReachesTheScriptAndTheCardsName) {
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->window() != nullptr; }));
    TeleprompterController& t = delegate->teleprompter();
    delegate->editTeleprompterScript();
    ASSERT_TRUE(t.isEditing);
    t.textView->setPlainText("Hello there");
    // The steps build on each other. Copy leaves text and selection alone, Cut empties both, the
    // first Paste brings the text back with nothing selected and the cursor at its end, and the
    // second therefore appends: "Hello there" becomes "Hello thereHello there".
    const struct Step {
        const char* item;
        const char* text;
        const char* selected;
    } steps[] = {
        {"Select All", "Hello there", "Hello there"},
        {"Copy", "Hello there", "Hello there"},
        {"Cut", "", ""},
        {"Paste", "Hello there", ""},
        {"Paste", "Hello thereHello there", ""},
    };
    for (const Step& step : steps) {
        chooseFromEditMenu(step.item);
        EXPECT_TRUE(t.isEditing) << step.item;
        EXPECT_EQ(t.textView->toPlainText().toStdString(), step.text) << step.item;
        EXPECT_EQ(t.textView->textCursor().selectedText().toStdString(), step.selected) << step.item;
    }
    // Still the text of the last Cut, since pasting does not change the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), "Hello there");
    // The panel has the key again, and a click outside still ends the edit.
    EXPECT_TRUE(runUntil([&] { return t.overlayWindow->isActiveWindow(); }, 2));
    delegate->window()->activateWindow();
    QTest::mouseClick(delegate->window()->titleLabel(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !t.isEditing; }, 2));
    EXPECT_EQ(t.script, "Hello thereHello there");
    t.hide();

    const std::string movie = runtime + "/Take.mov";
    // Six bytes of text are enough, because this part renames in the card and never plays the
    // file.
    std::ofstream(movie) << "a take";
    RecordingCardView& card = delegate->recordingCard();
    delegate->takeWiring().card().presentRecordingCard(movie, "00:01", delegate->recordingsFolder().current());
    card.beginRenaming();
    ASSERT_TRUE(card.isRenaming());
    card.nameEditor()->setText("Intro");
    // The clipboard still holds "Hello there" from the script. The Cut in the name field has to
    // replace it, or the first Paste would give that text and not "Intro".
    for (const Step& step : {Step{"Select All", "Intro", "Intro"}, Step{"Cut", "", ""}, Step{"Paste", "Intro", ""},
                             Step{"Paste", "IntroIntro", ""}}) {
        chooseFromEditMenu(step.item);
        EXPECT_TRUE(card.isRenaming()) << step.item;
        EXPECT_EQ(card.nameEditor()->text().toStdString(), step.text) << step.item;
        EXPECT_EQ(card.nameEditor()->selectedText().toStdString(), step.selected) << step.item;
    }
    card.finishRenaming(false);
}
