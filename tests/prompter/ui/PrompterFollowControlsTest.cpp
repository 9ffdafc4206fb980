/*
 * Exercises the follow-voice pill, its status label and its panel on their own, fed with plain
 * values instead of a running recogniser. Text and tooltips go in through update, clicks come out
 * through onToggle, and setOn switches the look and the panel, so the owner of the controls holds
 * the real state. The tests share nothing but the application object that the fixture creates
 * before the first widget is built.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "prompter/ui/PrompterFollowControls.h"

namespace vantory {
namespace {

using Status = PrompterVoiceFollow::Status;

class PrompterFollowControlsTest : public ::testing::Test {
protected:
    // Widgets need an application object before they are constructed, and one made by another
    // suite in the same process is reused. Qt keeps references to argc and argv, so they are
    // static and outlive this function. The object is left alive until the process ends.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_prompter_ui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

TEST_F(PrompterFollowControlsTest, StatusLabelAndTooltipPerStatus) {
    PrompterFollowControls controls;
    // The tooltip names the script's language unless the status carries its own reason, as in the
    // last case, where the reason takes its place.
    struct Case {
        Status status;
        ScriptLanguage language;
        const char* label;
        const char* tooltip;
    };
    const char* english = "Listening for English, the language of the script.";
    const Case cases[] = {
        {Status::idle(), ScriptLanguage::english, "Ready", english},
        {Status::starting(), ScriptLanguage::english, "Starting…", english},
        {Status::listening(), ScriptLanguage::english, "Listening", english},
        {Status::offScript(), ScriptLanguage::english, "Off script", english},
        {Status::noAudio(), ScriptLanguage::english, "No mic audio", english},
        {Status::listening(), ScriptLanguage::chinese, "Listening", "Listening for Chinese, the language of the script."},
        {Status::unavailable("The microphone is off."), ScriptLanguage::english, "Unavailable", "The microphone is off."},
    };
    // One object runs through the whole table, so each update has to replace what the one before
    // it left behind: the Chinese tooltip must give way to the microphone message.
    for (const auto& c : cases) {
        controls.update(c.status, c.language);
        EXPECT_EQ(controls.statusText().toStdString(), c.label);
        EXPECT_EQ(controls.statusLabel->text().toStdString(), c.label);
        EXPECT_EQ(controls.statusLabel->toolTip().toStdString(), c.tooltip);
    }
}

TEST_F(PrompterFollowControlsTest, ToggleReportsItsStateAndOnStateRestyles) {
    PrompterFollowControls controls;
    controls.toggle->show();
    EXPECT_EQ(controls.toggle->text().toStdString(), " Follow voice");
    EXPECT_EQ(controls.toggle->height(), 20);
    EXPECT_EQ(controls.toggle->toolTip().toStdString(),
              "Follow voice · the script scrolls as you read it aloud. Recognition runs on this computer only.");
    EXPECT_TRUE(controls.panel->isHidden());
    EXPECT_FALSE(controls.isOn());

    std::vector<bool> toggled;
    // Nothing answers this callback with setOn, so the clicks are reported as requests and the
    // controls stay off.
    controls.onToggle = [&](bool on) { toggled.push_back(on); };
    controls.toggle->click();
    controls.toggle->click();
    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controls.isOn()) << "the owner decides the on state";

    controls.applyTint(QColor(20, 40, 60));
    // Kept to compare with the style after a round trip through on and off, which has to restore
    // it exactly.
    const QString offStyle = controls.toggle->styleSheet();
    EXPECT_TRUE(offStyle.contains("color: rgba(20,40,60,1.000)")) << offStyle.toStdString();
    EXPECT_TRUE(offStyle.contains("border: 1px solid rgba(20,40,60,0.55")) << offStyle.toStdString();
    EXPECT_TRUE(controls.statusLabel->styleSheet().contains("rgba(20,40,60,0.70"));

    controls.setOn(true);
    EXPECT_TRUE(controls.toggle->isChecked());
    EXPECT_FALSE(controls.panel->isHidden());
    EXPECT_EQ(controls.tint(), QColor(20, 40, 60));
    const QString onStyle = controls.toggle->styleSheet();
    EXPECT_TRUE(onStyle.contains("color: rgba(255,255,255,1.000)")) << onStyle.toStdString();
    // 0.55 is the opacity of the outline in the off style, so its absence shows that the outline
    // went with it.
    EXPECT_FALSE(onStyle.contains("0.55"));
    controls.setOn(false);
    EXPECT_TRUE(controls.panel->isHidden());
    EXPECT_EQ(controls.toggle->styleSheet(), offStyle);

    auto t = PrompterFollowControls::title(Qt::red);
    EXPECT_EQ(t.text.toStdString(), " Follow voice");
    EXPECT_EQ(t.font.pointSize(), 11);
    EXPECT_EQ(t.color, QColor(Qt::red));
    EXPECT_LE(controls.statusLabel->maximumWidth(), 110);
}

// The pill is as wide as its symbol, its title and its padding need, on and off: its last letter
// is never cut.
TEST_F(PrompterFollowControlsTest, ThePillHoldsItsWholeTitle) {
    PrompterFollowControls controls;
    controls.toggle->show();
    // The second false catches a width that grew for the on state and was not taken back.
    for (bool on : {false, true, false}) {
        controls.setOn(on);
        // The size hint depends on the font and padding of the style, so polishing has to come
        // before measuring.
        controls.toggle->ensurePolished();
        const QSize needed = controls.toggle->sizeHint();
        EXPECT_GE(controls.toggle->width(), needed.width()) << on;
        EXPECT_LE(controls.toggle->width(), needed.width() + 1) << on;
        EXPECT_EQ(controls.toggle->height(), 20);
        const int text = controls.toggle->fontMetrics().horizontalAdvance(controls.toggle->text());
        // A lower bound worked out from the text and the symbol, independent of sizeHint, which
        // could itself be too small.
        EXPECT_GE(controls.toggle->width(), text + controls.toggle->iconSize().width() + 24) << on;
    }
}

}  // namespace
}  // namespace vantory
