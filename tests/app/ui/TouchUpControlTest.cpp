/*
 * Drives the touch-up control the way a user would, by moving sliders, clicking buttons and
 * sending keys, then checks its settings, texts, stored values and popover. Changes go in through
 * the panel's widgets and are read back from the control, from the onChange callback or from the
 * defaults store. A control can be built with a null store, in which case it works but saves
 * nothing. The Qt application is created before the first test, because widgets cannot exist
 * without it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "app/ui/Controls.h"
#include "app/ui/TouchUpControl.h"
#include "app/ui/TouchUpPanelController.h"
#include "platform/core/UserDefaults.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

class TouchUpControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    // Declared before the defaults, which take their path from it. Members are destroyed in
    // reverse order, so the folder also outlives them.
    test::TempFolder folder;
    UserDefaults defaults{folder.path};
};

TEST_F(TouchUpControlTest, SlidersSnapWarmthAndReportEveryChange) {
    TouchUpSettings start;
    start.enabled = true;
    TouchUpControl control(start, &defaults);
    std::vector<TouchUpSettings> changes;
    control.onChange = [&](const TouchUpSettings& s) { changes.push_back(s); };
    auto* panel = control.panel();

    // Slider units are thousandths of the stored value, and the label shows hundredths with a
    // sign: 200 is stored as 0.2 and shown as "+20". Near the middle the value snaps to zero, so
    // 30 stores 0.0 rather than 0.03, while -50 lies outside the snap and stays at -0.05.
    struct Case {
        int units;
        double stored;
        const char* shown;
    } cases[] = {{30, 0.0, "0"}, {-50, -0.05, "-5"}, {200, 0.2, "+20"}};
    for (const auto& c : cases) {
        // setValue emits its signal before it returns, so settings and label can be read at once.
        // The three values differ from one another, since setting a slider to the value it already
        // has reports no change.
        panel->warmthSlider()->setValue(c.units);
        EXPECT_DOUBLE_EQ(control.settings().warmth, c.stored) << c.units;
        EXPECT_EQ(panel->warmthValue()->text().toStdString(), c.shown);
    }
    EXPECT_EQ(panel->warmthSlider()->value(), 200) << "the slider itself is never moved by the snap";
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(defaults.real("touchUp.warmth"), 0.2);
    // The switch was never touched here. Its true came in with the start settings, yet it must
    // reach the store along with the moved slider.
    EXPECT_TRUE(defaults.boolean("touchUp.enabled"));

    // Reset goes back to a default look of 35, +20 and 40, not to zero.
    panel->resetButton()->click();
    EXPECT_TRUE(control.settings().enabled) << "reset keeps the switch";
    EXPECT_EQ(panel->lightValue()->text(), "35");
    EXPECT_EQ(panel->warmthValue()->text(), "+20");
    EXPECT_EQ(panel->smoothValue()->text(), "40");
    EXPECT_EQ(control.statusText(), "Touch-up on · light 35 · warmth +20 · smooth 40 · camera only, preview and recording both");
    EXPECT_TRUE(control.buttonShowsOn());
}

TEST_F(TouchUpControlTest, SwitchOffDisablesSlidersAndUnavailableExplains) {
    TouchUpControl control({}, nullptr);
    auto* panel = control.panel();
    EXPECT_FALSE(panel->lightSlider()->isEnabled());
    EXPECT_TRUE(panel->enabledSwitch()->isEnabled());
    EXPECT_TRUE(panel->resetButton()->isEnabled());
    // The number beside a disabled slider is dimmed by switching its palette role.
    EXPECT_EQ(panel->lightValue()->foregroundRole(), QPalette::PlaceholderText);
    panel->enabledSwitch()->setChecked(true);
    EXPECT_TRUE(panel->smoothSlider()->isEnabled());
    EXPECT_EQ(control.statusText(), "Touch-up on · every slider at zero, nothing applied");
    EXPECT_FALSE(control.buttonShowsOn()) << "on with every slider at zero draws the plain symbol";

    // Being unavailable overrides the switch without changing it: "on" stays true while the switch
    // and Reset are disabled too. With the switch merely off, those two stay usable.
    control.setAvailable(false);
    EXPECT_EQ(panel->reportDescription(),
              "on=true light=0 warmth=0 smooth=0 switchEnabled=false slidersEnabled=false resetEnabled=false available=false");
    EXPECT_EQ(panel->footnote()->text().toStdString(), TouchUpTexts::kUnavailableFootnote);
    EXPECT_EQ(control.statusText(), "Touch-up is unavailable on this computer");
}

TEST_F(TouchUpControlTest, PopoverClosesWhenNotEditableOrOnEscapeAndNothingPersistsWithoutStore) {
    TouchUpControl control({}, nullptr);
    QWidget window;
    auto* button = control.button();
    // Giving a widget a new parent hides it, so this has to come before the window is shown.
    button->setParent(&window);
    window.resize(400, 400);
    button->move(20, 340);
    window.show();
    button->click();
    ASSERT_TRUE(control.isPopoverShown());
    const QRect pop = control.popover()->geometry();
    EXPECT_LE(pop.bottom(), button->mapToGlobal(QPoint(0, 0)).y()) << "opens above its button";
    // Locking closes an open popover and disables the button. The direct call to togglePopover
    // below shows that the lock also holds without going through a click.
    control.setEditable(false);
    EXPECT_FALSE(control.isPopoverShown());
    EXPECT_FALSE(button->isEnabled());
    control.togglePopover();
    EXPECT_FALSE(control.isPopoverShown()) << "a locked control never opens";

    // Unlocking leaves the popover closed. Had it reopened by itself, the toggle would have closed
    // it again.
    control.setEditable(true);
    control.togglePopover();
    ASSERT_TRUE(control.isPopoverShown());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(control.panel()->lightSlider(), &esc);
    EXPECT_FALSE(control.isPopoverShown()) << "Esc closes it, also from a slider";

    control.panel()->enabledSwitch()->setChecked(true);
    EXPECT_FALSE(defaults.hasObject("touchUp.enabled"));
    EXPECT_FALSE(control.reportSnapshot().isNull());
}

// The popover's controls show the keyboard focus as the main window's do: Tab walks the switch,
// the three sliders and Reset, and the focused one carries the accent ring.
TEST_F(TouchUpControlTest, TheKeyboardFocusInThePopoverCarriesTheRing) {
    TouchUpControl control(TouchUpSettings::initial(), nullptr);
    QWidget window;
    control.button()->setParent(&window);
    window.resize(400, 400);
    control.button()->move(20, 340);
    window.show();
    control.togglePopover();
    ASSERT_TRUE(control.isPopoverShown());
    auto* panel = control.panel();
    // Disabled widgets are skipped by Tab, so the switch has to be on for the sliders to take part
    // in the walk.
    panel->enabledSwitch()->setChecked(true);
    auto* ring = panel->findChild<FocusRing*>();
    ASSERT_NE(ring, nullptr);
    const std::vector<QWidget*> expected = {panel->enabledSwitch(), panel->lightSlider(), panel->warmthSlider(),
                                            panel->smoothSlider(), panel->resetButton()};
    panel->enabledSwitch()->setFocus(Qt::TabFocusReason);
    for (QWidget* w : expected) {
        ASSERT_EQ(QApplication::focusWidget(), w);
        EXPECT_TRUE(ring->isVisible());
        EXPECT_EQ(ring->target(), w);
        // The ring lies 5 pixels outside the widget on all sides, in panel coordinates. A widget
        // at (10, 20) of 100 x 30 gives a ring at (5, 15) of 110 x 40.
        EXPECT_EQ(ring->geometry(), QRect(w->mapTo(panel, QPoint(0, 0)), w->size()).adjusted(-5, -5, 5, 5));
        // Moves the focus on for the next pass, whose first check stops the test if Tab went
        // elsewhere.
        QTest::keyClick(w, Qt::Key_Tab);
    }
}

}  // namespace
}  // namespace vantory
