/*
 * Follows permission onboarding from the state of each row to the callback that opens the
 * recording interface. FakePermissions supplies the states and holds each request until the test
 * answers it, while the fixture builds controllers on it and counts the callbacks. Finishing and
 * calling back are separate steps with a short delay between them, so a test has to advance the
 * clock before it reads the count. Controllers are also destroyed with a request or a finish still
 * outstanding.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <map>

#include "RoomTestSupport.h"
#include "app/rooms/PermissionOnboardingController.h"
#include "app/ui/OnboardingWindow.h"

using namespace vantory;
using P = PermissionState;
using K = PermissionKind;

namespace {

// Authorisation answers a test sets, requests it answers by hand.
struct FakePermissions {
    std::map<K, P> states{{K::camera, P::notDetermined}, {K::microphone, P::notDetermined}, {K::speech, P::notDetermined}};
    // A kind that is not listed reads as false, so by default no permission has a settings panel.
    std::map<K, bool> panels;
    // Requests wait here with their callbacks until answer() is called, which may be after the
    // controller has gone.
    std::vector<std::pair<K, std::function<void()>>> pending;
    std::vector<K> opened;
    int fronts = 0;
    bool followOff = false;

    // The callbacks capture this object, so it must stay in place and outlive each controller that
    // uses them. They read the fields at the time of the call, so a changed state is picked up by
    // the next refresh.
    PermissionOnboardingController::Services services() {
        PermissionOnboardingController::Services s;
        s.status = [this](K k) { return states[k]; };
        s.request = [this](K k, std::function<void()> answered) { pending.emplace_back(k, std::move(answered)); };
        s.settingsPanelExists = [this](K k) { return panels[k]; };
        s.openSettings = [this](K k) { opened.push_back(k); };
        s.followVoiceSwitchedOff = [this] { return followOff; };
        s.bringToFront = [this] { ++fronts; };
        return s;
    }
    // The pending request for `k` is answered with `answer`.
    void answer(K k, P answer) {
        // The new state is stored before the callback runs, because the controller may ask for the
        // status from inside it.
        states[k] = answer;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->first == k) {
                // The callback is copied out and its entry erased before the call. It may add
                // another request, and changing the vector while the iterator is still needed
                // would leave that iterator invalid.
                auto done = it->second;
                pending.erase(it);
                done();
                return;
            }
        }
        FAIL() << "no request pending";
    }
};

struct OnboardingFixture : ::testing::Test {
    // Declared first, so the queue and clock are in place before the other members and are removed
    // after them.
    vantory::testing::PumpedMainQueue main;
    FakePermissions permissions;
    int authorized = 0;
    // Controllers made here all add to the same counter, so a test with several of them resets it
    // or expects the sum.
    std::unique_ptr<PermissionOnboardingController> make() {
        return std::make_unique<PermissionOnboardingController>(permissions.services(), [this] { ++authorized; });
    }
    static std::string status(PermissionOnboardingController& c, K k) {
        return c.window()->statusLabel(k)->text().toStdString();
    }
    static std::string button(PermissionOnboardingController& c, K k) {
        return c.window()->rowButton(k)->text().toStdString();
    }
};

}  // namespace

// Each row is a launch in which nothing is clicked. Camera and microphone must both be authorized
// before anything can finish; speech then decides how. With speech notDetermined, Continue is
// enabled and the count stays 0. With speech denied or other, the question counts as answered, so
// Continue is disabled, the footer says "All set" and the callback arrives once.
TEST_F(OnboardingFixture, LaunchStates) {
    struct Case {
        P camera, microphone, speech;
        const char* cameraStatus;
        bool continueEnabled;
        const char* footer;
        int authorized;  // after the finish delay
    };
    const char* plain = "Vantory never changes the system's default camera or microphone.";
    const Case cases[] = {
        {P::authorized, P::notDetermined, P::authorized, "✓ Allowed", false, plain, 0},
        {P::denied, P::authorized, P::notDetermined, "Denied · add your user to the video group, then log in again", false, plain, 0},
        {P::authorized, P::authorized, P::notDetermined, "✓ Allowed", true,
         "Speech recognition can also be allowed later, when you turn on Follow voice.", 0},
        {P::authorized, P::authorized, P::denied, "✓ Allowed", false, "All set — opening the recording interface…", 1},
        {P::authorized, P::authorized, P::other, "✓ Allowed", false, "All set — opening the recording interface…", 1},
        {P::other, P::authorized, P::authorized, "Status unavailable", false, plain, 0},
    };
    for (const Case& c : cases) {
        // No settings panel is set up in this test, which is why a denied camera shows the advice
        // about the video group instead of a plain "Denied".
        permissions.states = {{K::camera, c.camera}, {K::microphone, c.microphone}, {K::speech, c.speech}};
        authorized = 0;
        auto controller = make();
        SCOPED_TRACE(c.cameraStatus);
        EXPECT_EQ(status(*controller, K::camera), c.cameraStatus);
        EXPECT_EQ(controller->window()->continueButton()->isEnabled(), c.continueEnabled);
        EXPECT_EQ(controller->window()->footer()->text().toStdString(), c.footer);
        // Long enough to pass the finish delay, which the next test places between 0.2 and 0.26
        // seconds.
        main.advance(0.3);
        EXPECT_EQ(authorized, c.authorized);
    }
}

TEST_F(OnboardingFixture, AllowingTheMicrophoneFinishesByItselfOnceSpeechWasAnswered) {
    permissions.states = {{K::camera, P::authorized}, {K::microphone, P::notDetermined}, {K::speech, P::denied}};
    auto c = make();
    EXPECT_EQ(button(*c, K::camera), "Done");
    EXPECT_FALSE(c->window()->rowButton(K::camera)->isEnabled());
    EXPECT_EQ(button(*c, K::microphone), "Allow Microphone…");
    c->window()->rowButton(K::microphone)->click();
    EXPECT_EQ(button(*c, K::microphone), "Waiting…");
    // The button is disabled while the request is out, so a second click cannot send another one.
    EXPECT_FALSE(c->window()->rowButton(K::microphone)->isEnabled());
    EXPECT_EQ(permissions.fronts, 1);
    ASSERT_EQ(permissions.pending.size(), 1u);
    permissions.answer(K::microphone, P::authorized);
    EXPECT_EQ(status(*c, K::microphone), "✓ Allowed");
    // The controller counts as finished at once, although the owner's callback has yet to come.
    EXPECT_TRUE(c->didFinish());
    main.advance(0.2);
    EXPECT_EQ(authorized, 0);  // the window says "All set" for a moment first
    main.advance(0.06);
    EXPECT_EQ(authorized, 1);
    // Continue, a refresh or another answer never calls it again.
    c->continueWithoutSpeech();
    c->refresh();
    main.advance(1);
    EXPECT_EQ(authorized, 1);
}

TEST_F(OnboardingFixture, ContinueSkipsSpeechAndALateSpeechAnswerChangesNothing) {
    permissions.states = {{K::camera, P::authorized}, {K::microphone, P::authorized}, {K::speech, P::notDetermined}};
    auto c = make();
    c->window()->rowButton(K::speech)->click();
    EXPECT_EQ(button(*c, K::speech), "Waiting…");
    // Continue is pressed while the speech request is still unanswered, so the finish is already
    // under way when the answer arrives.
    c->window()->continueButton()->click();
    EXPECT_FALSE(c->window()->continueButton()->isEnabled());
    permissions.answer(K::speech, P::authorized);
    main.advance(0.3);
    EXPECT_EQ(authorized, 1);
    // The late answer still updates its row, but the count above stays at one. The text mentions
    // Follow voice because followOff is false by default.
    EXPECT_EQ(status(*c, K::speech), "✓ Allowed · Follow voice is on");
}

TEST_F(OnboardingFixture, RefusedDevicesOpenSettingsOrSayWhatToDo) {
    permissions.states = {{K::camera, P::denied}, {K::microphone, P::authorized}, {K::speech, P::authorized}};
    permissions.panels[K::camera] = true;
    auto c = make();
    EXPECT_EQ(status(*c, K::camera), "Denied");
    EXPECT_EQ(button(*c, K::camera), "Open Settings…");
    c->window()->rowButton(K::camera)->click();
    EXPECT_EQ(permissions.opened, std::vector<K>{K::camera});
    // A denied permission that has a settings panel is sent there instead of being requested
    // again.
    EXPECT_TRUE(permissions.pending.empty());
    // Coming back from Settings with the camera allowed finishes.
    permissions.states[K::camera] = P::authorized;
    // The refresh reads the states again and finds all three authorized, so the flow finishes
    // without another click.
    c->refresh();
    main.advance(0.3);
    EXPECT_EQ(authorized, 1);
}

TEST_F(OnboardingFixture, RevokingTheCameraDisablesContinue) {
    permissions.states = {{K::camera, P::authorized}, {K::microphone, P::authorized}, {K::speech, P::notDetermined}};
    permissions.followOff = true;
    auto c = make();
    EXPECT_TRUE(c->window()->continueButton()->isEnabled());
    permissions.states[K::camera] = P::denied;
    c->refresh();
    EXPECT_FALSE(c->window()->continueButton()->isEnabled());
    EXPECT_TRUE(c->window()->rowButton(K::camera)->isHidden());  // no settings panel here
    // Called directly, past the disabled button, to show that the method checks the devices itself
    // and does not finish with the camera denied.
    c->continueWithoutSpeech();
    main.advance(0.3);
    EXPECT_EQ(authorized, 0);
    // Follow voice switched off: an allowed speech row says only "✓ Allowed".
    permissions.states = {{K::camera, P::authorized}, {K::microphone, P::authorized}, {K::speech, P::authorized}};
    c->refresh();
    EXPECT_EQ(status(*c, K::speech), "✓ Allowed");
}

TEST_F(OnboardingFixture, TheOwnerMayReleaseTheControllerFromOnAuthorized) {
    permissions.states = {{K::camera, P::authorized}, {K::microphone, P::authorized}, {K::speech, P::authorized}};
    std::unique_ptr<PermissionOnboardingController> c;
    // The callback destroys the controller that is calling it, so nothing may touch the
    // controller's members once the callback has run. The finish delay ensures that c has been
    // assigned before then.
    c = std::make_unique<PermissionOnboardingController>(permissions.services(), [&] {
        ++authorized;
        c.reset();
    });
    main.advance(0.3);
    EXPECT_EQ(authorized, 1);
    EXPECT_FALSE(c);
}

TEST_F(OnboardingFixture, AnswersAfterTheControllerIsGoneDoNothing) {
    permissions.states = {{K::camera, P::notDetermined}, {K::microphone, P::authorized}, {K::speech, P::authorized}};
    auto c = make();
    c->window()->rowButton(K::camera)->click();
    c.reset();
    // The fake still holds the callback of the destroyed controller and runs it here. It must
    // notice that its controller is gone and do nothing.
    permissions.answer(K::camera, P::authorized);
    main.advance(0.3);
    EXPECT_EQ(authorized, 0);
    // And a finish pending when the controller goes away never arrives.
    auto d = make();
    // The answer above left the camera authorized, so this second controller finishes as soon as
    // it is built.
    EXPECT_TRUE(d->didFinish());
    d.reset();
    main.advance(0.3);
    EXPECT_EQ(authorized, 0);
}
