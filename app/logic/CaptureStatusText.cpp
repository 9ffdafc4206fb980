/*
 * Words the status line for camera and microphone permission, preview start and the running
 * preview. The functions only map state to text and keep nothing. Where several conditions hold at
 * once, the order of the tests decides which one the user reads, so reordering them changes the
 * message.
 */
#include "app/logic/CaptureStatusText.h"

#include "app/logic/CanvasLimit.h"

namespace vantory {

const char* authorizationWord(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined: return "not_determined";
        case AuthorizationStatus::restricted: return "restricted";
        case AuthorizationStatus::denied: return "denied";
        case AuthorizationStatus::authorized: return "authorized";
    }
    // Reached only by a value outside the enumeration, for example one cast from a number.
    return "unknown";
}

namespace CaptureStatusText {

namespace {
constexpr const char* kDot = " \u00B7 ";
}

std::string startingPreview(const std::string& cameraName) { return "Starting preview" + std::string(kDot) + cameraName + "\u2026"; }

std::string setupFailed(const std::string& error) { return "Capture setup failed: " + error; }

// Parts are joined by the dot, and the size is left out when no format is known: "Preview active ·
// Cam · 1280 × 720 · microphone off". Exactly one microphone part follows. A configured microphone
// wins over the other fields, then choice, then permission, so a missing device is named only when
// access is allowed.
std::string previewActive(const std::string& cameraName, std::optional<std::pair<int, int>> format,
                          const MicrophonePart& microphone) {
    std::string s = "Preview active" + std::string(kDot) + cameraName;
    if (format) s += kDot + sizeLabel(format->first, format->second);
    if (microphone.configuredName) {
        s += kDot + *microphone.configuredName;
    } else if (microphone.disabledByChoice) {
        // Two string literals cannot be added with +, hence the std::string around the dot.
        s += std::string(kDot) + "microphone off";
    } else if (!microphone.authorized) {
        s += std::string(kDot) + "microphone permission required before recording";
    } else if (microphone.missingName) {
        // An empty name still means a microphone was selected, so it gets a general wording
        // instead of empty quotes.
        std::string who = microphone.missingName->empty() ? std::string("the selected microphone")
                                                          : "microphone \u201C" + *microphone.missingName + "\u201D";
        s += kDot + who + " is missing" + kDot + "choose another in the record menu";
    } else {
        s += std::string(kDot) + "no microphone found";
    }
    return s;
}

std::string cameraNotAuthorized(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined:
            return "Camera access is not granted yet. Open the record menu \u2192 Privacy Settings\u2026";
        case AuthorizationStatus::restricted: return "Camera access is restricted on this computer.";
        case AuthorizationStatus::denied:
            return "Camera access is off. Add your user to the video group, then choose Refresh Devices in the record menu.";
        // An authorised camera has no refusal to explain, so it falls through to the general
        // sentence below.
        case AuthorizationStatus::authorized: break;
    }
    return "Camera permission state is unavailable.";
}

// Choice is tested before permission and permission before presence, so the user gets one step at
// a time. The camera comes last, once the microphone itself is usable; nullopt means there is
// nothing to wait for.
std::optional<std::string> microphoneProblem(const MicrophoneReadiness& in) {
    if (in.microphoneDisabled) return "It needs a microphone. Choose one in the record menu.";
    if (!in.microphoneAuthorized)
        return "It needs microphone access. Allow Vantory in Settings \u2192 Privacy \u2192 Microphone.";
    if (!in.selectedMicrophonePresent)
        return "It needs a microphone. Connect one, then choose Refresh Devices in the record menu.";
    if (!in.cameraSessionReady) return "It starts listening once the camera preview is running.";
    return std::nullopt;
}

std::string cameraFormatChanged(int width, int height) {
    return "Camera now " + std::to_string(width) + " \u00D7 " + std::to_string(height) + " for this canvas";
}

}  // namespace CaptureStatusText

}  // namespace vantory
