/*
 * Answers whether the camera and microphone may be used, from three layers: an override set in the
 * process, then an environment variable, then the stored answer. In the system service, refresh
 * fills the stored answers on a serial queue and reports back on the main queue, and request is a
 * refresh followed by a status read. The fixed service keeps its answers in public fields but
 * respects the same overrides. One global mutex guards the installed service and the overrides,
 * and each system service guards its own cache.
 */
#include "app/services/CaptureAuthorizationService.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/capture/CaptureAuthorization.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

namespace {

std::mutex gMutex;
std::shared_ptr<CaptureAuthorizationService> gInstalled;
std::optional<AuthorizationStatus> gCameraOverride;
std::optional<AuthorizationStatus> gMicrophoneOverride;

// An unset, empty or unknown word gives nullopt, so a misspelt value leaves the stored answer in
// force.
std::optional<AuthorizationStatus> parse(const char* env) {
    if (!env || !*env) return std::nullopt;
    const std::string_view w(env);
    for (auto s : {AuthorizationStatus::notDetermined, AuthorizationStatus::restricted, AuthorizationStatus::denied,
                   AuthorizationStatus::authorized}) {
        if (w == authorizationWord(s)) return s;
    }
    return std::nullopt;
}

// A probe has two results: everything but authorized becomes denied, so notDetermined is seen only
// before the first refresh or through an override.
AuthorizationStatus probe(CaptureMediaType type) {
    return CaptureAuthorization::status(type) == CaptureAuthorizationStatus::authorized ? AuthorizationStatus::authorized
                                                                                         : AuthorizationStatus::denied;
}

class SystemCaptureAuthorization final : public CaptureAuthorizationService,
                                         public std::enable_shared_from_this<SystemCaptureAuthorization> {
public:
    AuthorizationStatus status(CaptureMediaKind kind) const override {
        if (auto o = authorizationOverride(kind)) return *o;
        std::lock_guard<std::mutex> g(mutex_);
        return kind == CaptureMediaKind::video ? camera_ : microphone_;
    }

    void refresh(std::function<void()> done) override {
        // The queued work holds only a weak pointer, so it does not keep a replaced service alive.
        // If the service is gone when the work starts, done is not called.
        std::weak_ptr<SystemCaptureAuthorization> weak = weak_from_this();
        queue_.async([weak, done = std::move(done)] {
            auto self = weak.lock();
            if (!self) return;
            // An overridden answer is never probed: a test's answer must not open devices.
            const AuthorizationStatus camera = authorizationOverride(CaptureMediaKind::video)
                                                   ? AuthorizationStatus::authorized
                                                   : probe(CaptureMediaType::video);
            const AuthorizationStatus microphone = authorizationOverride(CaptureMediaKind::audio)
                                                       ? AuthorizationStatus::authorized
                                                       : probe(CaptureMediaType::audio);
            {
                // Both probes are over before the lock is taken, so a slow device does not block
                // readers, and the two answers change together.
                std::lock_guard<std::mutex> g(self->mutex_);
                self->camera_ = camera;
                self->microphone_ = microphone;
            }
            if (done) MainQueue::shared()->async(done);
        });
    }

    void request(CaptureMediaKind kind, std::function<void(bool)> completion) override {
        std::weak_ptr<SystemCaptureAuthorization> weak = weak_from_this();
        refresh([weak, kind, completion = std::move(completion)] {
            auto self = weak.lock();
            // Read through status, so an override decides here too. A service that went away after
            // its refresh counts as not granted.
            if (completion) completion(self && self->status(kind) == AuthorizationStatus::authorized);
        });
    }

private:
    mutable std::mutex mutex_;
    AuthorizationStatus camera_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus microphone_ = AuthorizationStatus::notDetermined;
    SerialQueue queue_{"vantory.authorization"};
};

}  // namespace

// Made on first use. The reference holds only until another service is installed, which may
// destroy this one.
CaptureAuthorizationService& CaptureAuthorizationService::shared() {
    std::lock_guard<std::mutex> g(gMutex);
    if (!gInstalled) gInstalled = std::make_shared<SystemCaptureAuthorization>();
    return *gInstalled;
}

void CaptureAuthorizationService::installForTesting(std::shared_ptr<CaptureAuthorizationService> service) {
    std::lock_guard<std::mutex> g(gMutex);
    gInstalled = std::move(service);
}

void CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind kind, std::optional<AuthorizationStatus> status) {
    std::lock_guard<std::mutex> g(gMutex);
    (kind == CaptureMediaKind::video ? gCameraOverride : gMicrophoneOverride) = status;
}

std::optional<AuthorizationStatus> CaptureAuthorizationService::authorizationOverride(CaptureMediaKind kind) {
    {
        // Locked for the process override only; the environment is read after the lock is
        // released.
        std::lock_guard<std::mutex> g(gMutex);
        const auto& o = kind == CaptureMediaKind::video ? gCameraOverride : gMicrophoneOverride;
        if (o) return o;
    }
    return parse(std::getenv(kind == CaptureMediaKind::video ? "VANTORY_CAMERA_AUTHORIZATION"
                                                             : "VANTORY_MICROPHONE_AUTHORIZATION"));
}

AuthorizationStatus FixedCaptureAuthorization::status(CaptureMediaKind kind) const {
    if (auto o = authorizationOverride(kind)) return *o;
    return kind == CaptureMediaKind::video ? camera : microphone;
}

void FixedCaptureAuthorization::refresh(std::function<void()> done) {
    ++refreshes;
    if (done) MainQueue::shared()->async(std::move(done));
}

void FixedCaptureAuthorization::request(CaptureMediaKind kind, std::function<void(bool)> completion) {
    ++requests;
    auto& s = kind == CaptureMediaKind::video ? camera : microphone;
    // Acts like a prompt that is answered once: notDetermined with an answer of denied is stored
    // as denied and completes with false, while a kind already decided keeps its value.
    if (s == AuthorizationStatus::notDetermined && answerOnRequest) s = *answerOnRequest;
    const bool granted = status(kind) == AuthorizationStatus::authorized;
    // The answer is fixed now but delivered later on the main queue, so the caller returns before
    // its completion runs there.
    MainQueue::shared()->async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

}  // namespace vantory
