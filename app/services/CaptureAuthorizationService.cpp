#include "app/services/CaptureAuthorizationService.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <pulse/def.h>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/PulseAudio.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

namespace {

std::mutex gMutex;
std::shared_ptr<CaptureAuthorizationService> gInstalled;
std::optional<CaptureAuthorization> gCameraOverride;
std::optional<CaptureAuthorization> gMicrophoneOverride;

std::optional<CaptureAuthorization> parse(const char* env) {
    if (!env || !*env) return std::nullopt;
    const std::string_view w(env);
    for (auto s : {CaptureAuthorization::notDetermined, CaptureAuthorization::restricted, CaptureAuthorization::denied,
                   CaptureAuthorization::authorized}) {
        if (w == authorizationWord(s)) return s;
    }
    return std::nullopt;
}

CaptureAuthorization probeCamera() {
    bool refused = false;
    bool opened = false;
    const auto cameras = CaptureDeviceDiscovery::devices(CaptureMediaType::video);
    for (const auto& camera : cameras) {
        Status s = camera->checkAccess();
        if (s.ok()) {
            opened = true;
            break;
        }
        if (s.error().code == EACCES || s.error().code == EPERM) refused = true;
    }
    // No camera at all refuses nothing: discovery then says that none was found.
    if (opened || !refused) return CaptureAuthorization::authorized;
    return CaptureAuthorization::denied;
}

CaptureAuthorization probeMicrophone() {
    auto connection = PulseConnection::connect("", "Vantory");
    if (connection.ok()) return CaptureAuthorization::authorized;
    // A server that turns us away is a refusal; no server at all is not.
    if (connection.error().code == PA_ERR_ACCESS) return CaptureAuthorization::denied;
    return CaptureAuthorization::authorized;
}

class SystemCaptureAuthorization final : public CaptureAuthorizationService,
                                         public std::enable_shared_from_this<SystemCaptureAuthorization> {
public:
    CaptureAuthorization status(CaptureMediaKind kind) const override {
        if (auto o = authorizationOverride(kind)) return *o;
        std::lock_guard<std::mutex> g(mutex_);
        return kind == CaptureMediaKind::video ? camera_ : microphone_;
    }

    void refresh(std::function<void()> done) override {
        std::weak_ptr<SystemCaptureAuthorization> weak = weak_from_this();
        queue_.async([weak, done = std::move(done)] {
            auto self = weak.lock();
            if (!self) return;
            const CaptureAuthorization camera = authorizationOverride(CaptureMediaKind::video) ? CaptureAuthorization::authorized : probeCamera();
            const CaptureAuthorization microphone = authorizationOverride(CaptureMediaKind::audio) ? CaptureAuthorization::authorized : probeMicrophone();
            {
                std::lock_guard<std::mutex> g(self->mutex_);
                self->camera_ = camera;
                self->microphone_ = microphone;
            }
            if (done) MainQueue::shared().async(done);
        });
    }

    void request(CaptureMediaKind kind, std::function<void(bool)> completion) override {
        std::weak_ptr<SystemCaptureAuthorization> weak = weak_from_this();
        refresh([weak, kind, completion = std::move(completion)] {
            auto self = weak.lock();
            if (completion) completion(self && self->status(kind) == CaptureAuthorization::authorized);
        });
    }

private:
    mutable std::mutex mutex_;
    CaptureAuthorization camera_ = CaptureAuthorization::notDetermined;
    CaptureAuthorization microphone_ = CaptureAuthorization::notDetermined;
    SerialQueue queue_{"vantory.authorization"};
};

}  // namespace

CaptureAuthorizationService& CaptureAuthorizationService::shared() {
    std::lock_guard<std::mutex> g(gMutex);
    if (!gInstalled) gInstalled = std::make_shared<SystemCaptureAuthorization>();
    return *gInstalled;
}

void CaptureAuthorizationService::installForTesting(std::shared_ptr<CaptureAuthorizationService> service) {
    std::lock_guard<std::mutex> g(gMutex);
    gInstalled = std::move(service);
}

void CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind kind, std::optional<CaptureAuthorization> status) {
    std::lock_guard<std::mutex> g(gMutex);
    (kind == CaptureMediaKind::video ? gCameraOverride : gMicrophoneOverride) = status;
}

std::optional<CaptureAuthorization> CaptureAuthorizationService::authorizationOverride(CaptureMediaKind kind) {
    {
        std::lock_guard<std::mutex> g(gMutex);
        const auto& o = kind == CaptureMediaKind::video ? gCameraOverride : gMicrophoneOverride;
        if (o) return o;
    }
    return parse(std::getenv(kind == CaptureMediaKind::video ? "VANTORY_CAMERA_AUTHORIZATION"
                                                             : "VANTORY_MICROPHONE_AUTHORIZATION"));
}

CaptureAuthorization FixedCaptureAuthorization::status(CaptureMediaKind kind) const {
    if (auto o = authorizationOverride(kind)) return *o;
    return kind == CaptureMediaKind::video ? camera : microphone;
}

void FixedCaptureAuthorization::refresh(std::function<void()> done) {
    ++refreshes;
    if (done) MainQueue::shared().async(std::move(done));
}

void FixedCaptureAuthorization::request(CaptureMediaKind kind, std::function<void(bool)> completion) {
    ++requests;
    auto& s = kind == CaptureMediaKind::video ? camera : microphone;
    if (s == CaptureAuthorization::notDetermined && answerOnRequest) s = *answerOnRequest;
    const bool granted = status(kind) == CaptureAuthorization::authorized;
    MainQueue::shared().async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

}  // namespace vantory
