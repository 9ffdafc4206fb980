#pragma once

namespace vantory {

// Whether this process may use the camera or the microphone, as the shell sees it.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

enum class CaptureMediaKind { video, audio };

// "not_determined", "restricted", "denied", "authorized".
const char* authorizationWord(AuthorizationStatus status);

}  // namespace vantory
