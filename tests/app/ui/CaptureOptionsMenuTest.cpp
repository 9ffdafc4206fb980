/*
 * Builds real Qt widgets and checks what a user would see and set off. The menu test turns one set
 * of inputs into a QMenu, reads its actions back as text, then triggers some and checks the action
 * and tag the callback got. Both menus append to the same list.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/ui/CaptureOptionsMenu.h"
#include "app/ui/Controls.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

class WidgetsTest : public ::testing::Test {
protected:
    // Qt needs a QApplication before the first widget is constructed.
    static void SetUpTestSuite() { test::ensureQApplication(); }
};

TEST_F(WidgetsTest, MenuShowsSectionsStatesAndReportsTags) {
    CaptureMenuInputs in;
    in.cameras = {{"Desk & Stand", "c1"}, {"USB", "c2"}};
    in.microphones = {{"Headset", "m1"}};
    in.selectedCameraID = "c2";
    in.selectedMicrophoneID = "m1";
    in.defaultFolderDisplayPath = "~/Videos/Vantory";
    in.folderIsDefault = false;
    in.currentFolderDisplayPath = "~/Talks";
    in.outputAllowed = false;
    std::vector<std::pair<CaptureMenuAction, int>> fired;
    std::unique_ptr<QMenu> menu(buildCaptureOptionsMenu(captureOptionsMenu(in), [&](CaptureMenuAction a, int t) {
        fired.push_back({a, t});
    }));
    QStringList lines;
    for (QAction* a : menu->actions()) {
        // Qt stores a section heading as a separator with text; a bare one becomes "|".
        QString line = a->isSeparator() ? (a->text().isEmpty() ? "|" : "[" + a->text() + "]") : a->text();
        // Added before the dash, so a checked, disabled entry reads "-*USB".
        if (a->isChecked()) line = "*" + line;
        if (!a->isEnabled() && !a->isSeparator()) line = "-" + line;
        lines << line;
    }
    // A single & marks a mnemonic in Qt, so the one in the camera's name must be doubled.
    EXPECT_EQ(lines.join("\n").toStdString(),
              "[Camera]\n-Desk && Stand\n-*USB\n[Microphone]\n-None (no microphone)\n-*Headset\n[Save To]\n"
              "-~/Videos/Vantory\n-*~/Talks\n-Choose Recordings Folder…\n|\nEdit Teleprompter Script…\n-Refresh Devices");
    EXPECT_EQ(menu->actions()[8]->toolTip(), "Show this folder in Files");
    menu->actions()[2]->trigger();  // disabled: a shortcut or a script cannot fire it
    menu->actions()[11]->trigger();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, CaptureMenuAction::editScript);

    in.outputAllowed = true;
    std::unique_ptr<QMenu> open(buildCaptureOptionsMenu(captureOptionsMenu(in), [&](CaptureMenuAction a, int t) {
        fired.push_back({a, t});
    }));
    // The Camera heading is index 0, so index 2 is "USB", whose tag is 1.
    open->actions()[2]->trigger();
    EXPECT_EQ(fired.back(), std::make_pair(CaptureMenuAction::selectCamera, 1));
}

TEST_F(WidgetsTest, ColorWellShowsOnlyOpaqueColours) {
    ColorWell well;
    well.setColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(well.color(), QColor(10, 20, 30, 255)) << "the recorded backdrop has no alpha";
}

}  // namespace
}  // namespace vantory
