#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logic/OnboardingRows.h"

namespace vantory {

class AppDelegate;
class CaptureAuthorizationService;
class HotKeysRoom;
class MenusRoom;
class PermissionOnboardingController;
class SingleCopyRoom;
class TerminationRoom;
class UpdateAlerts;
class UpdateChecker;

// The rest of the launch around the delegate: one running copy, the main menu, onboarding or
// the main interface, the global hot keys and Space, the automatic update check, becoming
// active, and quitting on request or on a signal. It plugs into the delegate's launch hooks
// (chaining any hook already set) and owns the rooms that do the work.
//
// Created on the main thread before the delegate launches; lives until the process ends.
class StartupRoom {
public:
    // The take's commands, set by whoever owns the take; empty ones do nothing.
    struct TakeActions {
        std::function<void()> toggleRecording, togglePause, captureQualityCheck;
        // Stops a running take and waits at most the given seconds; true when it finished.
        std::function<bool(double)> finishTakeBeforeQuit;
    };

    explicit StartupRoom(AppDelegate& delegate);
    ~StartupRoom();

    // What the setup window shows for one permission (not determined without a service), and
    // the settings panel that grants it.
    static PermissionState permissionState(const CaptureAuthorizationService* authorization, PermissionKind kind);
    static const char* settingsPanelName(PermissionKind kind);

    // Installs every hook; call once, before AppDelegate::applicationDidFinishLaunching().
    void install();

    TakeActions take;

    bool activateExistingInstance();
    void buildMainMenu();
    void showInitialInterface();
    void installGlobalHotKeys();
    void installSpacePause();
    void checkForUpdates();
    void applicationDidBecomeActive();
    void requestQuit();
    std::string spacePauseReport() const;

    MenusRoom& menus() { return *menus_; }
    HotKeysRoom& hotKeys() { return *hotKeys_; }
    UpdateChecker& updateChecker() { return *updateChecker_; }
    TerminationRoom& termination() { return *termination_; }
    PermissionOnboardingController* permissionOnboarding() const { return onboarding_.get(); }

private:
    void showOnboarding();
    void onboardingAuthorized();
    void activateCurrentWindow();

    AppDelegate& d_;
    std::unique_ptr<UpdateAlerts> alerts_;
    std::unique_ptr<UpdateChecker> updateChecker_;
    std::unique_ptr<MenusRoom> menus_;
    std::unique_ptr<HotKeysRoom> hotKeys_;
    std::unique_ptr<SingleCopyRoom> singleCopy_;
    std::unique_ptr<TerminationRoom> termination_;
    std::unique_ptr<PermissionOnboardingController> onboarding_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
