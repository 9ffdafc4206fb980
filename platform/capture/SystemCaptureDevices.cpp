/*
 * Hands discovery a camera provider and then a microphone provider.
 */
#include "platform/capture/SystemCaptureDevices.h"

#include <memory>
#include <mutex>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/PulseMicrophoneDevice.h"
#include "platform/capture/V4L2CameraDevice.h"

namespace vantory {

void addSystemCaptureDevices() {
    static std::once_flag once;
    // A second caller waits here until the first has added both, so it too returns with both in
    // place.
    std::call_once(once, [] {
        CaptureDeviceDiscovery::addProvider(std::make_shared<V4L2CameraProvider>());
        CaptureDeviceDiscovery::addProvider(std::make_shared<PulseMicrophoneProvider>());
    });
}

}  // namespace vantory
