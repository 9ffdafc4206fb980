/*
 * Maps permission answers to what the onboarding rows show and decides when onboarding may end.
 * The camera and microphone share one mapping and speech has its own, with softer colours because
 * it is optional; both build refused and unknown answers through the same helpers. onboardingStep
 * then combines the three answers, and only the two devices can hold it back.
 */
#include "app/logic/OnboardingRows.h"

namespace vantory {

namespace {

// What a refused device needs when no settings panel can be opened for it.
std::string refusedHint(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::camera: return " · add your user to the video group, then log in again";
        case PermissionKind::microphone: return " · allow this user in the sound server's settings";
        case PermissionKind::speech: return " · install a speech model for the script's language";
    }
    return {};
}

// Starts as a row whose button opens the settings panel. Without such a panel the button is
// hidden, disabled and stripped of its action, and the hint is appended to the status, so the user
// still learns what to do.
PermissionRowState refused(PermissionKind kind, std::string text, RowTone tone, bool settingsPanelExists) {
    PermissionRowState row{std::move(text), tone, "Open Settings…", true, true, RowButtonAction::openSettings};
    if (!settingsPanelExists) {
        row.statusText += refusedHint(kind);
        row.buttonVisible = false;
        row.buttonEnabled = false;
        row.action = RowButtonAction::none;
    }
    return row;
}

PermissionRowState unavailable() {
    return {"Status unavailable", RowTone::orange, "Refresh", true, true, RowButtonAction::refresh};
}

}  // namespace

// Meant for the camera and microphone only: in the not-requested case any kind but camera gets the
// microphone's button title.
PermissionRowState deviceRowState(PermissionKind kind, PermissionState state, bool settingsPanelExists) {
    switch (state) {
        case PermissionState::notDetermined:
            return {"Not requested yet", RowTone::secondary,
                    kind == PermissionKind::camera ? "Allow Camera…" : "Allow Microphone…", true, true,
                    RowButtonAction::request};
        case PermissionState::restricted: return refused(kind, "Restricted", RowTone::red, settingsPanelExists);
        case PermissionState::denied: return refused(kind, "Denied", RowTone::red, settingsPanelExists);
        // The button is hidden once access is allowed, so "Done" is not seen unless a caller shows
        // it.
        case PermissionState::authorized: return {"✓ Allowed", RowTone::green, "Done", false, true, RowButtonAction::none};
        case PermissionState::other: break;
    }
    // Reached for `other`; the row then offers a refresh instead of guessing at an answer.
    return unavailable();
}

PermissionRowState speechRowState(PermissionState state, bool followVoiceSwitchedOff, bool settingsPanelExists) {
    switch (state) {
        case PermissionState::notDetermined:
            return {"Not requested yet · Follow voice turns on once allowed", RowTone::secondary, "Allow Speech…", true,
                    true, RowButtonAction::request};
        case PermissionState::denied:
            return refused(PermissionKind::speech, "Not allowed · Follow voice stays off", RowTone::secondary,
                           settingsPanelExists);
        case PermissionState::restricted:
            return refused(PermissionKind::speech, "Restricted on this computer", RowTone::secondary, settingsPanelExists);
        case PermissionState::authorized:
            return {followVoiceSwitchedOff ? "✓ Allowed" : "✓ Allowed · Follow voice is on", RowTone::green, "Done", false,
                    true, RowButtonAction::none};
        case PermissionState::other: break;
    }
    return unavailable();
}

OnboardingStep onboardingStep(PermissionState camera, PermissionState microphone, PermissionState speech, bool didFinish) {
    OnboardingStep step;
    // Until both devices are authorized the step keeps its defaults, all false, whatever speech
    // says.
    if (camera != PermissionState::authorized || microphone != PermissionState::authorized) return step;
    step.continueEnabled = !didFinish;
    if (!didFinish) {
        // Any answer finishes, a refusal included: with both devices allowed, denied speech gives
        // finishNow, while speech not requested yet gives the hint and leaves Continue to the
        // user. Once didFinish is set all three flags stay false, so a later refresh does not
        // finish again.
        step.finishNow = speech != PermissionState::notDetermined;
        step.showSpeechHint = !step.finishNow;
    }
    return step;
}

}  // namespace vantory
