#pragma once
#include <optional>
#include <string>

#include "platform/capture/CaptureDevice.h"
#include "platform/core/Result.h"

namespace vantory {

enum class CaptureAuthorizationStatus { authorized, denied };

// Whether this process may use cameras and microphones. Linux asks no one: a camera is denied
// only when its node refuses us, a microphone only when the sound server refuses the connection.
// No sound server at all is no refusal: the microphone is authorised and there is none to use.
namespace CaptureAuthorization {

// Opens each listed device briefly (cameras) or connects to the sound server (microphones).
CaptureAuthorizationStatus status(CaptureMediaType type, const std::string& soundServer = "");
// The answer for a sound-server connection attempt: absent means it was accepted.
CaptureAuthorizationStatus microphoneStatus(const std::optional<Error>& connectionError);

}  // namespace CaptureAuthorization

}  // namespace vantory
