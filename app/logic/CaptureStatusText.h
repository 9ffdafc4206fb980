#pragma once
#include <optional>
#include <string>

#include "app/logic/AuthorizationStatus.h"

namespace vantory {

// The status line's sentences about devices and the capture session.
namespace CaptureStatusText {

inline constexpr const char* kStarting = "Starting\u2026";
inline constexpr const char* kNoCamera =
    "No camera found. Connect a camera, then choose Refresh Devices in the record menu.";
inline constexpr const char* kPreviewFailed =
    "Preview failed to start. Refresh devices or check Camera privacy settings.";
inline constexpr const char* kRequestingCamera = "Camera permission is required to start the preview\u2026";
inline constexpr const char* kRequestingMicrophone = "Camera allowed. Requesting optional microphone permission\u2026";

std::string startingPreview(const std::string& cameraName);
std::string setupFailed(const std::string& error);

// What the running line says about the microphone.
struct MicrophonePart {
    std::optional<std::string> configuredName;  // a microphone was given to the recorder
    bool disabledByChoice = false;
    bool authorized = false;
    // A microphone was selected but is no longer among the discovered ones (its last known
    // name, empty when none was known).
    std::optional<std::string> missingName;
};
std::string previewActive(const std::string& cameraName, std::optional<std::pair<int, int>> format,
                          const MicrophonePart& microphone);

// The line for a camera that is not authorised.
std::string cameraNotAuthorized(AuthorizationStatus status);

// Voice follow's readiness question: the first problem that applies, or none.
struct MicrophoneReadiness {
    bool microphoneDisabled = false;
    bool microphoneAuthorized = false;
    bool selectedMicrophonePresent = false;
    bool cameraSessionReady = false;
};
std::optional<std::string> microphoneProblem(const MicrophoneReadiness& in);

std::string cameraFormatChanged(int width, int height);

}  // namespace CaptureStatusText

}  // namespace vantory
