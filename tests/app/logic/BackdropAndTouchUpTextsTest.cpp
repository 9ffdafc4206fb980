/*
 * Checks the wording and number formatting shown for backdrops, touch-up and the system audio
 * alert. Inputs are fractions, mostly from 0 to 1, and the expected texts hold rounded bytes or
 * percents, so the cases sit near rounding edges. Full strings are compared in most places, which
 * means that a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/logic/BackdropRules.h"
#include "app/logic/SystemAudioAlertText.h"
#include "app/logic/TouchUpTexts.h"

using namespace vantory;

TEST(BackdropRules, StageTexts) {
    // Taken by position, so reordering the presets breaks this test even if Slate itself is
    // unchanged.
    const auto& slate = kStageBackdropPresets[2];
    EXPECT_EQ(stageBackdropColor(slate), (Color{0.12, 0.15, 0.21, 1}));
    EXPECT_EQ(stageBackdropStatus(slate), "Preview backdrop · Slate · app only, not recorded");
    EXPECT_EQ(stageBackdropTooltip(slate), "Slate preview backdrop · app only, never recorded");
}

TEST(BackdropRules, CanvasColourIsStoredAsOpaqueHex) {
    EXPECT_EQ(backdropColorText({1, 1, 1, 1}), "#FFFFFF");
    // Each component is scaled by 255 and rounded to nearest: 30.6 gives 31 (1F), 38.25 gives 38
    // (26) and 53.55 gives 54 (36).
    EXPECT_EQ(backdropColorText({0.12, 0.15, 0.21, 1}), "#1F2636");
    EXPECT_EQ(canvasBackdropStatus({1, 1, 1, 1}), "Canvas backdrop · R255 G255 B255 · recorded into the canvas");
    // A translucent colour records opaque, with its own components.
    const Color translucent{0.5, 0.25, 1, 0.3};
    EXPECT_EQ(opaqueBackdrop(translucent).alpha, 1);
    EXPECT_EQ(backdropColorText(opaqueBackdrop(translucent)), "#8040FF");
    // Round trip and refusals.
    auto parsed = parseBackdropColor("#1f2636");
    // Stops the test here on a failed parse, because the next lines dereference the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(backdropColorText(*parsed), "#1F2636");
    EXPECT_EQ(parsed->alpha, 1);
    // "123456 " has the same seven characters as a valid "#RRGGBB", so a length check alone would
    // let it through.
    for (const char* bad : {"", "#12345", "#1234567", "123456 ", "#12345G", "rgb(1,2,3)"})
        EXPECT_FALSE(parseBackdropColor(bad)) << bad;
}

TEST(TouchUpTexts, PercentsSnappingAndStatus) {
    // Small warmth values snap to exactly zero: 0.03 does, while -0.05 is far enough out to be
    // kept.
    EXPECT_EQ(TouchUpTexts::snappedWarmth(0.03), 0.0);
    EXPECT_EQ(TouchUpTexts::signedPercent(TouchUpTexts::snappedWarmth(0.03)), "0");
    EXPECT_EQ(TouchUpTexts::signedPercent(TouchUpTexts::snappedWarmth(-0.05)), "-5");
    EXPECT_EQ(TouchUpTexts::signedPercent(0.2), "+20");
    EXPECT_EQ(TouchUpTexts::signedPercent(0.005), "+1");  // rounds half away from zero
    // -0.4 percent rounds to zero and must lose its sign, too, so that "-0" never shows.
    EXPECT_EQ(TouchUpTexts::signedPercent(-0.004), "0");

    TouchUpSettings s;
    EXPECT_EQ(TouchUpTexts::statusText(s, true), "Touch-up off · the camera as it comes in");
    EXPECT_EQ(TouchUpTexts::statusText(s, false), "Touch-up is unavailable on this computer");
    s.enabled = true;
    // Not zero, but 0.4 percent rounds to 0. The status, the button and the summary have to agree
    // that nothing is applied.
    s.light = 0.004;
    EXPECT_EQ(TouchUpTexts::statusText(s, true), "Touch-up on · every slider at zero, nothing applied");
    EXPECT_FALSE(TouchUpTexts::buttonShowsOn(s, true));
    EXPECT_EQ(TouchUpTexts::summary(s), "light 0 · warmth 0 · smooth 0");
    s = TouchUpTexts::reset(s);
    EXPECT_TRUE(s.enabled) << "reset keeps the switch";
    EXPECT_EQ(TouchUpTexts::summary(s), "light 35 · warmth +20 · smooth 40");
    EXPECT_EQ(TouchUpTexts::statusText(s, true),
              "Touch-up on · light 35 · warmth +20 · smooth 40 · camera only, preview and recording both");
    EXPECT_EQ(TouchUpTexts::buttonTooltip(s, true), "Touch-up on · light 35 · warmth +20 · smooth 40 · camera only");
}

TEST(SystemAudioAlertText, NamesTheMonitorStreamAndTheSignedStatus) {
    // A negative status must keep its minus sign in the text.
    const std::string text = SystemAudioAlertText::informativeText(-5);
    EXPECT_NE(text.find("monitor stream"), std::string::npos);
    EXPECT_NE(text.find("(error -5)"), std::string::npos);
    EXPECT_NE(text.find("\n\nThe microphone keeps recording either way."), std::string::npos);
}
