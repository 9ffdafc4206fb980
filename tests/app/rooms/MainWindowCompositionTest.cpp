/*
 * Runs the real application shell against an X server and checks what reaches the preview, the
 * controls and the alerts. SetUp launches the delegate with a fixed authorization and recording
 * fakes, then waits for the camera session. The tests act through widgets or direct delegate calls
 * and poll with waitFor, because results arrive through the Qt event loop. They also write a take
 * snapshot straight into the delegate's state to imitate a recording, and reset it when that part
 * is over.
 */
#include <gtest/gtest.h>

#include "engine/Recorder.h"
#include "engine/ScreenCaptureController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <cstdlib>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/CompositionRoom.h"
#include "app/rooms/CompositionWiring.h"
#include "app/rooms/DeviceChoiceRoom.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenPickerDialog.h"
#include "app/ui/TouchUpControl.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/core/MainQueue.h"
#include "tests/X11TestWindows.h"
#include "tests/app/rooms/RoomRig.h"
#include "tests/app/rooms/ShellFakes.h"

namespace vantory {
namespace {

// The real delegate and window on synthetic devices and the Qt main queue.
class MainWindowComposition : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test body from running, but TearDown still runs, so it has to
        // cope with a delegate that was never made.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
        test::ensureQApplication();
        ::setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
        // The queue goes in before the delegate exists, so work posted during launch lands on the
        // Qt loop that waitFor pumps.
        MainQueue::install(std::make_shared<QtMainQueue>());
        delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
        // The fakes have to be in place before applicationDidFinishLaunching, which starts the
        // shell with whatever services it finds.
        delegate->authorization = std::make_shared<FixedCaptureAuthorization>();
        delegate->alerts = alerts;
        delegate->desktopServices = desktop;
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return delegate->state().cameraSessionReady; }, 20)) << status();
    }
    void TearDown() override {
        // The delegate goes first, while a main queue is still installed for anything its teardown
        // posts.
        delegate.reset();
        MainQueue::install(nullptr);
    }
    // Pumps Qt events until the condition holds or the time is up. The condition is tested before
    // the clock, so one that is already true returns without handling any event, and one that
    // turns true in the last round still counts.
    static bool waitFor(const std::function<bool()>& done, double seconds) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > seconds * 1000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    std::string status() { return delegate ? delegate->statusLine().text() : ""; }
    MainWindowControls& controls() { return delegate->controls(); }

    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    std::shared_ptr<test::RecordingDesktop> desktop = std::make_shared<test::RecordingDesktop>();
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(MainWindowComposition, PickingAWindowInTheDialogFeedsTheComposedPreview) {
    testing::X11TestWindows windows;
    ASSERT_TRUE(windows.ok());
    const auto green = windows.create(1240, 560, 640, 400, 0x20C040, "greenwin", "GreenWin");
    MainWindow& window = *delegate->window();
    window.move(0, 0);

    auto& c = controls();
    // Emitting the signal runs the handlers connected to the control without needing a mouse
    // position.
    Q_EMIT c.modeControl->activated(1);
    EXPECT_EQ(delegate->state().currentCaptureMode, CaptureMode::screenAndCamera);
    EXPECT_FALSE(window.rowWidget(MainWindow::Row::source)->isHidden()) << "screen rows appear";
    EXPECT_TRUE(c.chooseScreenButton->isEnabled());
    // The segment is set as well as the signal emitted, so the control and its handler agree on
    // index 1.
    c.screenLayoutControl->setSelectedSegment(1);
    Q_EMIT c.screenLayoutControl->activated(1);  // Fill: the window covers the canvas
    c.cameraFrameControl->setSelectedSegment(1);
    Q_EMIT c.cameraFrameControl->activated(1);  // the round overlay

    c.chooseScreenButton->click();
    ScreenPickerDialog* dialog = delegate->composition().screenPicker();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(status(), "Choose a display, application, or window in the screen picker…");
    ASSERT_TRUE(dialog->selectWindow(green));
    dialog->shareButton()->click();
    // Sharing starts asynchronously after the click, so the ready flag is polled; the status and
    // button texts below are checked only once it is set.
    ASSERT_TRUE(waitFor([&] { return delegate->state().screenSourceReady; }, 10)) << status();
    EXPECT_EQ(status(), "Screen source active · camera will appear as picture-in-picture");
    EXPECT_EQ(c.chooseScreenButton->text().toStdString(), "Add Windows…");

    // The preview draws the composed canvas: the window's green away from the circle.
    auto previewIsGreen = [&] {
        // One third in from the left and top stays clear of the round overlay. The window colour
        // 0x20C040 is red 32, green 192, blue 64, so the limits of 90, 150 and 110 leave room for
        // small shifts from scaling and colour conversion.
        const QImage shot = c.previewView->grab().toImage();
        const QColor p = shot.pixelColor(shot.width() / 3, shot.height() / 3);
        return p.green() > 150 && p.red() < 90 && p.blue() < 110;
    };
    EXPECT_TRUE(waitFor(previewIsGreen, 10)) << "the composed preview shows the picked window";

    // A take locks the mode and the record menu; a pause frees composition only.
    delegate->state().reportRecordingState = TakeSnapshot{true, true};
    // The snapshot was written directly into the state, so the controls have to be recomputed by
    // hand here and again after the reset.
    delegate->updateConfigurationAvailability();
    EXPECT_FALSE(c.modeControl->isEnabled()) << "the mode stays locked while paused";
    EXPECT_TRUE(c.chooseScreenButton->isEnabled());
    // The caller owns the menu it gets back, so the pointer deletes it.
    std::unique_ptr<QMenu> menu(delegate->makeCaptureOptionsMenu());
    for (QAction* a : menu->actions()) {
        if (a->text() == "Refresh Devices" || a->text() == "Choose Recordings Folder…") {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    // Emitting by hand gets past the disabled control. The handler itself must therefore refuse
    // the change and put the control back to segment 1.
    Q_EMIT c.modeControl->activated(0);
    EXPECT_EQ(delegate->state().currentCaptureMode, CaptureMode::screenAndCamera);
    EXPECT_EQ(c.modeControl->selectedSegment(), 1) << "the control shows the mode still in use";
    delegate->state().reportRecordingState.reset();
    delegate->updateConfigurationAvailability();

    // With VANTORY_PICTURES set (and the xcb platform): the window with the touch-up popover.
    if (const char* dir = std::getenv("VANTORY_PICTURES"); dir && QGuiApplication::platformName() == "xcb") {
        delegate->touchUpControl().togglePopover();
        // A condition that is never true makes this a plain one-second pump, which gives the
        // popover time to appear and paint before the screen is grabbed.
        waitFor([] { return false; }, 1.0);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(dir) + "/main-window-screen-mode.png");
        delegate->touchUpControl().togglePopover();
        c.captureOptionsButton->click();
        waitFor([] { return false; }, 1.0);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(dir) + "/capture-options-menu.png");
        if (auto* menu = QApplication::activePopupWidget()) menu->close();
    }
    // Sharing is stopped while the delegate is still alive. The result of the wait is ignored: it
    // only gives the source up to five seconds to go quiet before TearDown.
    delegate->composition().composition().stopScreenSharing();
    waitFor([&] { return !delegate->state().screenSourceReady; }, 5);
}

// Reports the same failure twice, first during a take and then with none. The box is ticked
// beforehand so that its clearing can be seen, and exactly one alert after the second call shows
// that the first raised none.
TEST_F(MainWindowComposition, SystemAudioFailureAlertsOnlyOutsideATake) {
    auto& c = controls();
    c.systemAudioCheckbox->setChecked(true);
    delegate->state().reportRecordingState = TakeSnapshot{true, false};
    delegate->systemAudioFailedToStart(-5);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_FALSE(c.systemAudioCheckbox->isChecked());
    delegate->state().reportRecordingState.reset();
    delegate->systemAudioFailedToStart(-5);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_NE(alerts->shown[0].informativeText.find("(error -5)"), std::string::npos);
}

}  // namespace
}  // namespace vantory
