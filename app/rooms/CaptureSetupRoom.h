#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/AuthorizationStatus.h"
#include "app/rooms/MainThread.h"
#include "app/rooms/ShellState.h"
#include "engine/CameraFormatSelection.h"
#include "engine/CanvasPreset.h"
#include "platform/capture/CaptureDevice.h"

namespace vantory {

class AvailabilityRoom;
class CaptureAuthorizationService;
class Recorder;
class StatusLineRoom;
struct MainWindowControls;

// Devices, authorisation and the capture session's configuration, and the canvas given to the
// recorder. Created on the main thread once the recorder exists; lives for the whole run.
class CaptureSetupRoom {
public:
    struct Dependencies {
        std::shared_ptr<Recorder> recorder;
        MainWindowControls* controls = nullptr;
        ShellState* state = nullptr;
        StatusLineRoom* status = nullptr;
        AvailabilityRoom* availability = nullptr;
        CaptureAuthorizationService* authorization = nullptr;
        // Discovery (tests hand in their own lists).
        std::function<std::vector<CaptureDeviceRef>()> discoverVideoDevices;
        std::function<std::vector<CaptureDeviceRef>()> discoverAudioDevices;
        std::function<std::optional<std::string>()> preferredCameraID;
        // The preview takes the canvas's ratio.
        std::function<void(const CanvasPreset&)> updatePreviewSize;
        // Whether the touch-up may be edited (its control closes an open popover when not).
        std::function<void(bool)> setTouchUpEditable;
    };
    explicit CaptureSetupRoom(Dependencies deps);

    // Devices.
    void reloadDevices(bool preservingSelection);
    const std::vector<CaptureDeviceRef>& devices() const {
        requireMainThread("CaptureSetupRoom::devices");
        return devices_;
    }
    const std::vector<CaptureDeviceRef>& audioDevices() const {
        requireMainThread("CaptureSetupRoom::audioDevices");
        return audioDevices_;
    }
    const std::optional<std::string>& selectedCameraID() const {
        requireMainThread("CaptureSetupRoom::selectedCameraID");
        return selectedCameraID_;
    }
    const std::optional<std::string>& selectedMicrophoneID() const {
        requireMainThread("CaptureSetupRoom::selectedMicrophoneID");
        return selectedMicrophoneID_;
    }
    void setSelectedCameraID(std::optional<std::string> id);
    void setSelectedMicrophoneID(std::optional<std::string> id);
    bool selectedMicrophonePresent() const;

    // Authorisation and configuration.
    void refreshAuthorizationAndConfigure(bool requestIfNeeded);
    void configureCapture(bool audioGranted);
    std::function<void(bool)> accessRequestCompletion(bool requestIfNeeded);
    int configurationGeneration() const {
        requireMainThread("CaptureSetupRoom::configurationGeneration");
        return configurationGeneration_;
    }
    AuthorizationStatus authorization(CaptureMediaKind kind) const;

    // Canvas.
    int selectedRatioIndex = 0;
    int selectedResolutionIndex = 1;
    const CanvasPreset& appliedCanvas() const {
        requireMainThread("CaptureSetupRoom::appliedCanvas");
        return appliedCanvas_;
    }
    void setAppliedCanvas(const CanvasPreset& canvas);
    const std::optional<CameraCaptureState>& cameraCaptureState() const {
        requireMainThread("CaptureSetupRoom::cameraCaptureState");
        return cameraCaptureState_;
    }
    void setCameraCaptureState(const CameraCaptureState& state);
    // `take` is the take as the caller read it; read here when absent.
    void applyCanvasOptions(bool announce, std::optional<TakeSnapshot> take = std::nullopt);
    void updateCaptureQualityDescription();

    // Cameras here have no system video effects; the action does nothing.
    void showVideoEffects();

private:
    void enterNotReadyState();
    void sessionStarted(int generation, const CaptureDeviceRef& camera, const CaptureDeviceRef& microphone,
                        bool running);
    double zoom() const;

    Dependencies d_;
    std::vector<CaptureDeviceRef> devices_;
    std::vector<CaptureDeviceRef> audioDevices_;
    std::optional<std::string> selectedCameraID_;
    std::optional<std::string> selectedMicrophoneID_;
    std::string selectedMicrophoneName_;  // kept so a microphone that went away can be named
    int configurationGeneration_ = 0;
    CanvasPreset appliedCanvas_;
    std::optional<CameraCaptureState> cameraCaptureState_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantory
