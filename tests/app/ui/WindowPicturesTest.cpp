/*
 * Shows the screen picker dialog and the touch-up popover on a live display and saves a grab of
 * the screen for each. A test builds its windows, lets the event loop run for a fixed time so they
 * are laid out and painted, then writes a PNG into the requested folder.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/ScreenPickerDialog.h"
#include "app/ui/TouchUpControl.h"
#include "tests/X11TestWindows.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

// Pictures of the dialog and the popover on a real X server, for a person to look at. Runs only
// when VANTORY_PICTURES names a folder (with QT_QPA_PLATFORM=xcb).
class WindowPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    void SetUp() override {
        const char* dir = std::getenv("VANTORY_PICTURES");
        // The null check comes first because a string must not be built from a null pointer.
        // Skipping in SetUp also keeps the test body from running.
        if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "pictures only on request";
        folder = dir;
    }
    // Runs the event loop instead of sleeping, because the X server's map and expose events arrive
    // later and the windows are painted only when Qt handles them.
    static void settle(int ms = 400) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    bool save(const char* name) {
        return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(folder + "/" + name));
    }
    std::string folder;
};

TEST_F(WindowPictures, ScreenPickerDialog) {
    testing::X11TestWindows windows;
    windows.create(40, 40, 700, 420, 0x3060C0, "slides", "Slides");
    windows.create(800, 300, 500, 360, 0x20A050, "editor", "Editor");
    ScreenContentPicker picker;
    ScreenPickerDialog dialog(picker);
    dialog.present(nullptr, ScreenContentStyle::window);
    dialog.move(500, 200);
    settle();
    // The list may be empty, and then there is no row to select.
    if (dialog.windows()->count() > 0) dialog.windows()->setCurrentRow(0);
    settle(200);
    EXPECT_TRUE(save("screen-picker.png"));
    dialog.reject();
}

TEST_F(WindowPictures, TouchUpPopover) {
    QWidget window;
    window.resize(640, 420);
    window.move(200, 200);
    TouchUpSettings s;
    s.enabled = true;
    s.light = 0.35;
    s.warmth = 0.2;
    s.smooth = 0.4;
    TouchUpControl control(s, nullptr);
    control.button()->setParent(&window);
    control.button()->move(40, 370);
    window.show();
    // The window needs its final place on screen before the popover opens, since the popover is
    // placed by its button.
    settle();
    control.togglePopover();
    settle();
    EXPECT_TRUE(control.isPopoverShown());
    EXPECT_TRUE(save("touch-up-popover.png"));
}

}  // namespace
}  // namespace vantory
