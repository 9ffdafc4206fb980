#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/ui/CaptureOptionsMenu.h"
#include "app/ui/ColorWell.h"
#include "app/ui/StageBackdropDots.h"
#include "tests/app/ui/QtTestApp.h"

namespace vantory {
namespace {

class WidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureApplication(); }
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
        QString line = a->isSeparator() ? (a->text().isEmpty() ? "|" : "[" + a->text() + "]") : a->text();
        if (a->isChecked()) line = "*" + line;
        if (!a->isEnabled() && !a->isSeparator()) line = "-" + line;
        lines << line;
    }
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
    open->actions()[2]->trigger();
    EXPECT_EQ(fired.back(), std::make_pair(CaptureMenuAction::selectCamera, 1));
}

TEST_F(WidgetsTest, ColorWellGivesOpaqueColours) {
    ColorWell well;
    std::vector<QColor> reported;
    well.onColorChanged = [&](const QColor& c) { reported.push_back(c); };
    well.setColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(well.color().alpha(), 255);
    EXPECT_TRUE(reported.empty());
    well.choose(QColor(200, 100, 50, 128));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], QColor(200, 100, 50, 255));
}

TEST_F(WidgetsTest, BackdropDotsMarkTheSelectionAndReportIndices) {
    StageBackdropDots dots({{Qt::black, "Ink"}, {Qt::gray, "Graphite"}, {Qt::white, "Bone"}}, 0);
    int chosen = -1;
    dots.onSelected = [&](int i) { chosen = i; };
    dots.buttons()[2]->click();
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(dots.buttons()[0]->property("selectedDot").toBool()) << "the owner marks the selection";
    dots.markSelected(2);
    EXPECT_FALSE(dots.buttons()[0]->property("selectedDot").toBool());
    EXPECT_TRUE(dots.buttons()[2]->property("selectedDot").toBool());
    EXPECT_EQ(dots.buttons()[1]->size(), QSize(10, 10));
    EXPECT_EQ(dots.buttons()[1]->toolTip(), "Graphite");
}

}  // namespace
}  // namespace vantory
