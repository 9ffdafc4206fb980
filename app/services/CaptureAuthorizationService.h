#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "app/logic/AuthorizationStatus.h"

namespace vantory {

// Whether the camera and the microphone may be used. There is no per-application prompt here:
// the camera is authorised when a camera node opens (EACCES or EPERM is a refusal) and the
// microphone when the sound server accepts us (no server at all is not a refusal). Answers are
// cached: reading never opens a device or connects to the sound server; `refresh` probes off
// the main thread. Main thread, except where said.
class CaptureAuthorizationService {
public:
    virtual ~CaptureAuthorizationService() = default;

    // The cached answer, or an override; `notDetermined` before the first refresh answered.
    virtual AuthorizationStatus status(CaptureMediaKind kind) const = 0;
    // Probes again; `done` runs on the main queue once the cache holds the new answers.
    virtual void refresh(std::function<void()> done = {}) = 0;
    // The platform's access request: a refresh, then the answer (authorised or not) on the main
    // queue.
    virtual void request(CaptureMediaKind kind, std::function<void(bool granted)> completion) = 0;

    static CaptureAuthorizationService& shared();
    // nullptr restores the system's service.
    static void installForTesting(std::shared_ptr<CaptureAuthorizationService> service);
    // Replaces one answer for the whole process (tests); nullopt restores it. The environment
    // variables VANTORY_CAMERA_AUTHORIZATION and VANTORY_MICROPHONE_AUTHORIZATION (not_determined,
    // restricted, denied, authorized) do the same.
    static void overrideAuthorization(CaptureMediaKind kind, std::optional<AuthorizationStatus> status);
    static std::optional<AuthorizationStatus> authorizationOverride(CaptureMediaKind kind);
};

// A service whose answers the test sets; requests answer on the main queue with what is set
// (`answerOnRequest` replaces a not-determined answer first, like a prompt).
class FixedCaptureAuthorization final : public CaptureAuthorizationService {
public:
    AuthorizationStatus camera = AuthorizationStatus::authorized;
    AuthorizationStatus microphone = AuthorizationStatus::authorized;
    std::optional<AuthorizationStatus> answerOnRequest;
    int requests = 0;
    int refreshes = 0;

    AuthorizationStatus status(CaptureMediaKind kind) const override;
    void refresh(std::function<void()> done = {}) override;
    void request(CaptureMediaKind kind, std::function<void(bool)> completion) override;
};

}  // namespace vantory
