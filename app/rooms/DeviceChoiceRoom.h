#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/AuthorizationStatus.h"
#include "app/logic/CaptureOptionsMenuModel.h"
#include "app/rooms/CompositionLinks.h"

class QMenu;
class QWidget;

namespace vantory {

class DesktopServices;
class Recorder;
class RecordingsFolderRoom;

// The capture-options menu, rebuilt on every press from the device lists, and its device,
// refresh and privacy-settings actions. Device changes reconfigure the capture session, which
// removes and re-adds both inputs: they are refused during a take and the quality check.
// Main thread.
class DeviceChoiceRoom {
public:
    // The capture configuration's device state and operations.
    struct Devices {
        std::function<std::vector<MenuDevice>()> cameras;
        std::function<std::vector<MenuDevice>()> microphones;
        std::function<std::optional<std::string>()> selectedCameraID;
        std::function<std::optional<std::string>()> selectedMicrophoneID;
        std::function<void(const std::string&)> setSelectedCameraID;
        std::function<void(const std::string&)> setSelectedMicrophoneID;
        std::function<AuthorizationStatus()> cameraAccess;
        std::function<AuthorizationStatus()> microphoneAccess;
        // Asks for access (camera true, microphone false) with the shell's request completion.
        std::function<void(bool camera)> requestAccess;
        std::function<void(bool audioGranted)> configureCapture;
        std::function<void(bool requestIfNeeded)> refreshAuthorizationAndConfigure;
        std::function<void(bool preservingSelection)> reloadDevices;
        // The explicit refresh (cached authorisation first); without one, reload and configure.
        std::function<void()> refreshDevices;
        std::function<void()> updateRecordAvailability;
        std::function<void()> editTeleprompterScript;
        std::function<void(bool off)> microphoneDisabledChanged;
    };

    DeviceChoiceRoom(Recorder& recorder, RecordingsFolderRoom& folders, DesktopServices& desktop, CompositionLinks links,
                     Devices devices);

    bool microphoneDisabled() const { return microphoneDisabled_; }
    bool needsPrivacySettings() const;
    // Refresh and device items may run: no take, paused or not, and no quality check.
    bool deviceChangeAllowed() const;

    std::vector<CaptureMenuEntry> captureOptionsMenuEntries() const;
    QMenu* makeCaptureOptionsMenu(QWidget* parent = nullptr);
    // The chevron's action: the menu just above the button.
    void showCaptureOptions(QWidget* button);
    // What a menu item does.
    void perform(CaptureMenuAction action, int tag);

    void cameraSelectedFromMenu(int tag);
    void microphoneSelectedFromMenu(int tag);
    void microphoneNoneSelected();
    void refreshDevices();
    void openPrivacySettings();

private:
    Recorder& recorder_;
    RecordingsFolderRoom& folders_;
    DesktopServices& desktop_;
    CompositionLinks links_;
    Devices devices_;
    bool microphoneDisabled_ = false;
};

}  // namespace vantory
