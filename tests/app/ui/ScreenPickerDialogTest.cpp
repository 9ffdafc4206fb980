/*
 * Runs the screen picker dialog against a real X server, with test windows of known colour, size
 * and class. A ScreenContentPicker opens the dialog, or a test presents it directly, and the
 * result comes back through an observer that records picks, cancellations and failures separately.
 * This lets the tests check both that the expected outcome arrived and that no other came with it.
 * Without a usable display the whole fixture is skipped.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/ui/ScreenPickerDialog.h"
#include "tests/X11TestWindows.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

// Each outcome has its own record, so a test can tell a choice that was also reported as a
// cancellation from a clean one.
struct Observer final : ScreenPickerObserver {
    std::vector<ScreenContentFilter> picks;
    int cancels = 0;
    std::vector<std::string> failures;
    void contentSharingPickerDidCancel(ScreenStream*) override { ++cancels; }
    void contentSharingPickerDidUpdate(const ScreenContentFilter& f, ScreenStream*) override { picks.push_back(f); }
    void contentSharingPickerStartDidFail(const Error& e) override { failures.push_back(e.message); }
};

class ScreenPickerDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    void SetUp() override {
        // The windows member is constructed before SetUp() runs, so its state can be asked here. A
        // skip in SetUp() also keeps the test body from running.
        if (!std::getenv("DISPLAY") || !windows.ok()) GTEST_SKIP() << "needs the test environment's X server";
        picker.addObserver(observer);
        picker.setActive(true);
    }
    // Members are destroyed in reverse order, so the test windows outlast the picker and the
    // observer.
    testing::X11TestWindows windows;
    ScreenContentPicker picker;
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
};

TEST_F(ScreenPickerDialogTest, ListsWindowsWithThumbnailsAndReportsTheChoice) {
    const auto red = windows.create(100, 120, 320, 200, 0xD02020, "pickme", "PickMe");
    ScreenPickerDialog dialog(picker);
    // Makes this dialog the one that picker.present() opens; the test then goes the same way as a
    // request made through the picker.
    dialog.installAsPresenter();
    picker.present();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_GE(dialog.displays()->count(), 1);
    EXPECT_FALSE(dialog.shareButton()->isEnabled()) << "nothing chosen yet";
    ASSERT_TRUE(dialog.selectWindow(red));
    EXPECT_TRUE(dialog.shareButton()->isEnabled());

    // The thumbnail shows the window's own red.
    const QImage thumb = dialog.windows()->currentItem()->icon().pixmap(ScreenPickerDialog::kThumbnailWidth,
                                                                          ScreenPickerDialog::kThumbnailHeight).toImage();
    const QColor middle = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
    // The window was filled with 0xD02020, which is red 208 and green 32. The limits 180 and 60
    // allow for small changes from scaling.
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 60);

    dialog.shareButton()->click();
    ASSERT_EQ(observer->picks.size(), 1u);
    EXPECT_EQ(observer->picks[0].style, ScreenContentStyle::window);
    EXPECT_EQ(observer->picks[0].windowID, red);
    // The rectangle carries the size of the window itself, 320 as created, not that of its
    // thumbnail.
    EXPECT_EQ(observer->picks[0].contentRect.width, 320);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(observer->cancels, 0) << "a choice is not also a cancellation";
}

// In a Wayland session X11 reaches only XWayland's own windows: the Displays tab lists nothing
// and says why in one line, while X11 windows and applications can still be picked.
TEST_F(ScreenPickerDialogTest, AWaylandSessionOffersNoDisplayAndSaysWhy) {
    const auto red = windows.create(100, 120, 320, 200, 0xD02020, "pickme", "PickMe");
    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "Wayland" : "X11");
        // The environment is set before the dialog is built and put back at the end of each round,
        // so neither the real session nor the previous round affects the result.
        test::ScopedEnv session("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        test::ScopedEnv socket("WAYLAND_DISPLAY", nullptr);
        // The observer serves both rounds; without this the second would count the pick of the
        // first.
        observer->picks.clear();
        ScreenPickerDialog dialog(picker);
        // Asking for the display style matters for the note: isVisible() is true only if the page
        // that holds it is showing.
        dialog.present(nullptr, ScreenContentStyle::display);
        ASSERT_TRUE(dialog.isVisible());
        // One comparison covers both rounds: the list must be empty under Wayland and must not be
        // empty under X11.
        EXPECT_EQ(dialog.displays()->count() == 0, wayland);
        EXPECT_EQ(dialog.displaysNote()->isVisible(), wayland);
        EXPECT_EQ(dialog.displaysNote()->text().toStdString(),
                  "Displays and Wayland windows can be recorded only in an X11 session "
                  "(\u201cGNOME on Xorg\u201d).");
        ASSERT_TRUE(dialog.selectWindow(red));
        QListWidgetItem* app = nullptr;
        for (int r = 0; r < dialog.applications()->count(); ++r)
            if (dialog.applications()->item(r)->text() == "PickMe") app = dialog.applications()->item(r);
        ASSERT_TRUE(app);
        // A window was selected just before. The later choice replaces it, so the pick below has
        // the application style.
        app->setSelected(true);
        dialog.shareButton()->click();
        ASSERT_EQ(observer->picks.size(), 1u);
        EXPECT_EQ(observer->picks[0].style, ScreenContentStyle::application);
        EXPECT_GT(observer->picks[0].contentRect.width, 0) << "the application is still placed on a display";
    }
}

TEST_F(ScreenPickerDialogTest, WindowTitlesReachTooltipsAsPlainText) {
    // A window without a title is listed by its class, which is as much outside text.
    const QString title = "<font color=red size=6>Take";
    const auto w = windows.create(60, 60, 200, 120, 0x2020D0, "marked", title.toStdString());
    ScreenPickerDialog dialog(picker);
    dialog.installAsPresenter();
    picker.present();
    ASSERT_TRUE(dialog.selectWindow(w));
    QListWidgetItem* item = dialog.windows()->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), title);
    // The item's text is checked raw, but a tooltip would render markup, so the comparison is made
    // on what the tooltip shows.
    EXPECT_EQ(test::shownToolTip(item->toolTip()).toStdString(), title.toStdString());
    dialog.reject();
}

TEST_F(ScreenPickerDialogTest, CancelAndUnreachableServerAreReported) {
    ScreenPickerDialog dialog(picker);
    dialog.present(nullptr, ScreenContentStyle::display);
    // Closing without a choice has to reach the observer as exactly one cancellation and no pick.
    dialog.reject();
    EXPECT_EQ(observer->cancels, 1);
    EXPECT_TRUE(observer->picks.empty());

    // No X server is expected at this display number, so present() has to report a failure and
    // leave the dialog closed instead of showing empty lists.
    ScreenPickerDialog nowhere(picker, ":999");
    nowhere.present(nullptr, ScreenContentStyle::none);
    EXPECT_FALSE(nowhere.isVisible());
    EXPECT_EQ(observer->failures.size(), 1u);
}

}  // namespace
}  // namespace vantory
