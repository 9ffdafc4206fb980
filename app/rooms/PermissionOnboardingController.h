#pragma once
#include <functional>
#include <memory>

#include "app/logic/OnboardingRows.h"

namespace vantory {

class OnboardingWindow;

// Permission onboarding: the setup window shown at launch while the camera or the microphone
// is not allowed. It calls `onAuthorized` exactly once, when both are allowed and speech
// recognition was answered or skipped with Continue; its owner then closes the window and
// enters the main interface. It never closes its own window.
//
// Created, used and destroyed on the main thread.
class PermissionOnboardingController {
public:
    // The authorisation answers and what can be done about them.
    struct Services {
        std::function<PermissionState(PermissionKind)> status;
        // Asks for access; `answered` runs on the main queue once there is an answer.
        std::function<void(PermissionKind, std::function<void()> answered)> request;
        // Whether the desktop has a settings panel for the kind, and opening it.
        std::function<bool(PermissionKind)> settingsPanelExists;
        std::function<void(PermissionKind)> openSettings;
        // The teleprompter's follow voice was switched off by the user.
        std::function<bool()> followVoiceSwitchedOff;
        // Brings the application to the front.
        std::function<void()> bringToFront;
    };

    static constexpr double finishDelay = 0.25;

    PermissionOnboardingController(Services services, std::function<void()> onAuthorized);
    ~PermissionOnboardingController();
    PermissionOnboardingController(const PermissionOnboardingController&) = delete;
    PermissionOnboardingController& operator=(const PermissionOnboardingController&) = delete;

    OnboardingWindow* window() const { return window_.get(); }

    // Reads the three answers again and updates the window.
    void refresh();

    void handleCameraPermission();
    void handleMicrophonePermission();
    void handleSpeechPermission();
    void continueWithoutSpeech();

    bool didFinish() const { return didFinish_; }

private:
    PermissionState state(PermissionKind kind) const;
    bool panel(PermissionKind kind) const;
    void handlePermission(PermissionKind kind);
    void finish();

    Services services_;
    std::function<void()> onAuthorized_;
    std::unique_ptr<OnboardingWindow> window_;
    bool didFinish_ = false;
    // Answers and the deferred finish hold this weakly: after the controller is gone they do nothing.
    std::shared_ptr<PermissionOnboardingController*> alive_;
};

}  // namespace vantory
