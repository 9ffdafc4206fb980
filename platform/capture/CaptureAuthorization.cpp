/*
 * Answers by trying: audio makes one sound-server connection and classifies its error, while video
 * probes the listed cameras in turn until one opens.
 */
#include "platform/capture/CaptureAuthorization.h"

#include <cerrno>
#include <pulse/def.h>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/PulseAudio.h"

namespace vantory {
namespace CaptureAuthorization {

CaptureAuthorizationStatus microphoneStatus(const std::optional<Error>& connectionError) {
    if (!connectionError) return CaptureAuthorizationStatus::authorized;
    // Only a server that is there and turns us away refuses; a missing, dead or unreachable
    // server means there is simply no microphone.
    switch (connectionError->code) {
        // Both codes mean the server answered and rejected this client, either by access control
        // or by its authentication key.
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return CaptureAuthorizationStatus::denied;
        default: return CaptureAuthorizationStatus::authorized;
    }
}

CaptureAuthorizationStatus status(CaptureMediaType type, const std::string& soundServer) {
    if (type == CaptureMediaType::audio) {
        auto connection = PulseConnection::connect(soundServer);
        return microphoneStatus(connection ? std::nullopt : std::optional<Error>(connection.error()));
    }
    bool refused = false;
    for (const auto& camera : CaptureDeviceDiscovery::devices(CaptureMediaType::video)) {
        Status access = camera->checkAccess();
        // One usable camera settles it, even when an earlier one refused.
        if (access) return CaptureAuthorizationStatus::authorized;
        // Other errors, such as a busy node, are not refusals, so they leave the answer
        // authorized, as does an empty camera list.
        if (access.error().code == EACCES || access.error().code == EPERM) refused = true;
    }
    return refused ? CaptureAuthorizationStatus::denied : CaptureAuthorizationStatus::authorized;
}

}  // namespace CaptureAuthorization
}  // namespace vantory
