#pragma once
#include <string>

namespace vantory {

// An authorisation answer as onboarding sees it; `other` is any value it does not know.
enum class PermissionState { notDetermined, restricted, denied, authorized, other };
enum class PermissionKind { camera, microphone, speech };

// The colour of a row's status line.
enum class RowTone { secondary, red, green, orange };
// What the row's button does when pressed.
enum class RowButtonAction { request, openSettings, refresh, none };

struct PermissionRowState {
    std::string statusText;
    RowTone tone = RowTone::secondary;
    std::string buttonTitle;
    bool buttonEnabled = true;
    // Linux has no privacy panes of its own: without the desktop's settings panel the button
    // that would open one is hidden and the status names what to do instead.
    bool buttonVisible = true;
    RowButtonAction action = RowButtonAction::none;
};

// The camera or microphone row. `settingsPanelExists`: the desktop has a panel for that device.
PermissionRowState deviceRowState(PermissionKind kind, PermissionState state, bool settingsPanelExists);
// The speech row; `followVoiceSwitchedOff` drops "· Follow voice is on" from an allowed row.
PermissionRowState speechRowState(PermissionState state, bool followVoiceSwitchedOff, bool settingsPanelExists);

// What a refresh does with the three answers.
struct OnboardingStep {
    bool continueEnabled = false;
    bool finishNow = false;  // both devices allowed and speech answered
    bool showSpeechHint = false;  // both devices allowed, speech not requested yet
};
OnboardingStep onboardingStep(PermissionState camera, PermissionState microphone, PermissionState speech, bool didFinish);

// The onboarding window's fixed texts.
struct OnboardingTexts {
    static constexpr const char* windowTitle = "Vantory Setup";
    static constexpr const char* title = "Welcome to Vantory";
    static constexpr const char* introduction =
        "Recording needs camera and microphone access. Speech recognition is optional — it lets the teleprompter "
        "follow your voice.";
    static constexpr const char* cameraTitle = "Camera";
    static constexpr const char* cameraDetail = "Previews and records the computer's camera";
    static constexpr const char* microphoneTitle = "Microphone";
    static constexpr const char* microphoneDetail = "Records the selected microphone into the movie";
    static constexpr const char* speechTitle = "Speech Recognition · Optional";
    static constexpr const char* speechDetail =
        "For Follow voice: the teleprompter scrolls as you read aloud and waits when you pause or go off script. "
        "Recognition runs on this computer, and audio never leaves it.";
    static constexpr const char* footer = "Vantory never changes the system's default camera or microphone.";
    static constexpr const char* speechHint = "Speech recognition can also be allowed later, when you turn on Follow voice.";
    static constexpr const char* finishing = "All set — opening the recording interface…";
    static constexpr const char* continueTitle = "Continue";
    static constexpr const char* waiting = "Waiting…";
};

}  // namespace vantory
