/*
 * Merges the devices of all registered providers into one ordered list. The lookups for a built-in
 * camera, a default device or an ID are searches over a fresh devices() call, so they share its
 * order and see what is present at that moment. Only the provider list is state here, guarded by
 * gMutex.
 */
#include "platform/capture/CaptureDeviceDiscovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/capture/SyntheticDevices.h"

namespace vantory {
namespace CaptureDeviceDiscovery {

namespace {
std::mutex gMutex;
// Created on first use, so a provider can register during static initialisation. Callers hold
// gMutex while touching the list.
std::vector<std::shared_ptr<CaptureDeviceProvider>>& providers() {
    static std::vector<std::shared_ptr<CaptureDeviceProvider>> list;
    return list;
}

// Cameras: built-in, external, Continuity; microphones: the preferred one, then external ones.
int rank(CaptureDeviceType t) {
    switch (t) {
        case CaptureDeviceType::builtInWideAngleCamera:
        case CaptureDeviceType::microphone: return 0;
        case CaptureDeviceType::externalCamera:
        case CaptureDeviceType::externalMicrophone: return 1;
        case CaptureDeviceType::continuityCamera: return 2;
    }
    return 3;
}
}  // namespace

void addProvider(std::shared_ptr<CaptureDeviceProvider> provider) {
    if (!provider) return;
    std::lock_guard<std::mutex> g(gMutex);
    providers().push_back(std::move(provider));
}

void removeAllProvidersForTesting() {
    std::lock_guard<std::mutex> g(gMutex);
    providers().clear();
}

bool syntheticDevicesPreferred() {
    const char* v = std::getenv("VANTORY_SYNTHETIC_DEVICES");
    // Only the exact value "1" counts, and the environment is read again on each call.
    return v && std::strcmp(v, "1") == 0;
}

std::vector<CaptureDeviceRef> devices(CaptureMediaType type) {
    // Copying the list lets the providers be queried without gMutex, so a slow one does not block
    // registration.
    std::vector<std::shared_ptr<CaptureDeviceProvider>> families;
    {
        std::lock_guard<std::mutex> g(gMutex);
        families = providers();
    }
    std::vector<CaptureDeviceRef> found;
    for (const auto& p : families) {
        for (auto& d : p->devices(type)) {
            // Drops null entries and devices of the wrong type, which the sort and the callers
            // rely on.
            if (d && d->mediaType() == type) found.push_back(std::move(d));
        }
    }
    // Stability matters: devices of equal rank keep provider registration order and then the
    // provider's own order, which decides the default device.
    std::stable_sort(found.begin(), found.end(),
                     [](const CaptureDeviceRef& a, const CaptureDeviceRef& b) { return rank(a->deviceType()) < rank(b->deviceType()); });
    CaptureDeviceRef synthetic = type == CaptureMediaType::video ? CaptureDeviceRef(SyntheticCamera::shared())
                                                                 : CaptureDeviceRef(SyntheticMicrophone::shared());
    // Test devices only: a user without a camera must not record the test photograph.
    if (syntheticDevicesPreferred()) found.insert(found.begin(), synthetic);
    return found;
}

CaptureDeviceRef builtInCamera() {
    for (auto& d : devices(CaptureMediaType::video)) {
        if (d->deviceType() == CaptureDeviceType::builtInWideAngleCamera) return d;
    }
    return nullptr;
}

CaptureDeviceRef defaultDevice(CaptureMediaType type) {
    auto list = devices(type);
    return list.empty() ? nullptr : list.front();
}

CaptureDeviceRef deviceWithUniqueID(const std::string& uniqueID) {
    // Cameras are searched first, so a camera wins if a microphone has the same ID.
    for (auto type : {CaptureMediaType::video, CaptureMediaType::audio}) {
        for (auto& d : devices(type)) {
            if (d->uniqueID() == uniqueID) return d;
        }
    }
    return nullptr;
}

}  // namespace CaptureDeviceDiscovery
}  // namespace vantory
