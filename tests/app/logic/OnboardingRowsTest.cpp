/*
 * Tables of permission states go through deviceRowState, speechRowState and onboardingStep, and
 * the returned texts, tones, button states and step flags are compared with literal expectations.
 * The three tests share nothing but toneName, which turns a tone into a word so that tables and
 * failure messages stay readable. The functions get their facts as plain arguments, so no real
 * device or permission prompt is involved.
 */
#include <gtest/gtest.h>

#include "app/logic/OnboardingRows.h"

using namespace vantory;

namespace {
// A failed comparison prints a word such as "red" instead of a bare enum value. A new tone needs a
// case here, otherwise it comes out as "?" and matches no table entry.
const char* toneName(RowTone t) {
    switch (t) {
        case RowTone::secondary: return "secondary";
        case RowTone::red: return "red";
        case RowTone::green: return "green";
        case RowTone::orange: return "orange";
    }
    return "?";
}
}  // namespace

TEST(OnboardingRows, DeviceRowTable) {
    using P = PermissionState;
    using K = PermissionKind;
    struct Case {
        K kind;
        P state;
        // Whether a settings panel can be opened. For a denied camera, true gives an enabled "Open
        // Settings…" button, while false hides and disables the button and puts the remedy into
        // the status text.
        bool panel;
        const char* status;
        const char* tone;
        const char* button;
        // Checked apart because they differ: an allowed device shows a visible but disabled
        // "Done", and a denied one without a panel has a button that is both disabled and hidden
        // yet keeps its title.
        bool enabled, visible;
        RowButtonAction action;
    };
    const Case cases[] = {
        {K::camera, P::notDetermined, true, "Not requested yet", "secondary", "Allow Camera…", true, true, RowButtonAction::request},
        {K::microphone, P::notDetermined, false, "Not requested yet", "secondary", "Allow Microphone…", true, true, RowButtonAction::request},
        {K::camera, P::denied, true, "Denied", "red", "Open Settings…", true, true, RowButtonAction::openSettings},
        {K::microphone, P::restricted, true, "Restricted", "red", "Open Settings…", true, true, RowButtonAction::openSettings},
        {K::camera, P::denied, false, "Denied · add your user to the video group, then log in again", "red", "Open Settings…", false, false, RowButtonAction::none},
        {K::microphone, P::denied, false, "Denied · allow this user in the sound server's settings", "red", "Open Settings…", false, false, RowButtonAction::none},
        {K::camera, P::authorized, false, "✓ Allowed", "green", "Done", false, true, RowButtonAction::none},
        {K::microphone, P::other, true, "Status unavailable", "orange", "Refresh", true, true, RowButtonAction::refresh},
    };
    for (const Case& c : cases) {
        const auto row = deviceRowState(c.kind, c.state, c.panel);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(row.statusText, c.status);
        // Both sides are C strings, so STREQ compares their characters; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(toneName(row.tone), c.tone);
        EXPECT_EQ(row.buttonTitle, c.button);
        EXPECT_EQ(row.buttonEnabled, c.enabled);
        EXPECT_EQ(row.buttonVisible, c.visible);
        EXPECT_EQ(row.action, c.action);
    }
}

TEST(OnboardingRows, SpeechRowTable) {
    using P = PermissionState;
    struct Case {
        P state;
        // Matters for the authorized state here: true drops "Follow voice is on" from the text,
        // while tone and button stay the same.
        bool switchedOff;
        const char* status;
        const char* tone;
        const char* button;
        bool enabled;
    };
    // A refused speech permission keeps the secondary tone, unlike a refused camera or microphone,
    // which turns red.
    const Case cases[] = {
        {P::notDetermined, false, "Not requested yet · Follow voice turns on once allowed", "secondary", "Allow Speech…", true},
        {P::denied, false, "Not allowed · Follow voice stays off", "secondary", "Open Settings…", true},
        {P::restricted, false, "Restricted on this computer", "secondary", "Open Settings…", true},
        {P::authorized, false, "✓ Allowed · Follow voice is on", "green", "Done", false},
        {P::authorized, true, "✓ Allowed", "green", "Done", false},
        {P::other, false, "Status unavailable", "orange", "Refresh", true},
    };
    for (const Case& c : cases) {
        const auto row = speechRowState(c.state, c.switchedOff, true);
        EXPECT_EQ(row.statusText, c.status);
        EXPECT_STREQ(toneName(row.tone), c.tone) << c.status;
        EXPECT_EQ(row.buttonTitle, c.button) << c.status;
        EXPECT_EQ(row.buttonEnabled, c.enabled) << c.status;
    }
    // Without a settings panel a refused speech row says what to install instead.
    const auto denied = speechRowState(P::denied, false, false);
    EXPECT_EQ(denied.statusText, "Not allowed · Follow voice stays off · install a speech model for the script's language");
    EXPECT_FALSE(denied.buttonVisible);
}

TEST(OnboardingRows, StepTable) {
    using P = PermissionState;
    struct Case {
        P camera, microphone, speech;
        // Once this is true, the last row expects all three results to be false even with every
        // permission granted, so finishing is not triggered a second time.
        bool didFinish;
        bool continueEnabled, finishNow, hint;
    };
    // Camera and microphone must both be authorized before Continue is enabled. Speech then
    // decides between the other two flags: notDetermined shows the hint and does not finish, while
    // any other speech answer, a refusal included, finishes at once.
    const Case cases[] = {
        {P::authorized, P::notDetermined, P::authorized, false, false, false, false},
        {P::denied, P::authorized, P::authorized, false, false, false, false},
        {P::other, P::authorized, P::denied, false, false, false, false},  // an unknown answer is not authorised
        {P::authorized, P::authorized, P::notDetermined, false, true, false, true},
        {P::authorized, P::authorized, P::authorized, false, true, true, false},
        {P::authorized, P::authorized, P::denied, false, true, true, false},
        {P::authorized, P::authorized, P::restricted, false, true, true, false},
        {P::authorized, P::authorized, P::other, false, true, true, false},  // counts as answered for speech
        {P::authorized, P::authorized, P::authorized, true, false, false, false},
    };
    // The rows have no name, so a failure prints this zero-based row number.
    int i = 0;
    for (const Case& c : cases) {
        const auto s = onboardingStep(c.camera, c.microphone, c.speech, c.didFinish);
        EXPECT_EQ(s.continueEnabled, c.continueEnabled) << i;
        EXPECT_EQ(s.finishNow, c.finishNow) << i;
        EXPECT_EQ(s.showSpeechHint, c.hint) << i;
        ++i;
    }
}
