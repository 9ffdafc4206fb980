#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace vantory {

// A family of devices (V4L2 cameras, sound-server sources). Each call lists what is there now,
// handing out the same object for the same device every time.
class CaptureDeviceProvider {
public:
    virtual ~CaptureDeviceProvider() = default;
    virtual std::vector<CaptureDeviceRef> devices(CaptureMediaType type) = 0;
};

// Finds cameras and microphones. The synthetic camera and microphone are test devices: they are
// listed only with VANTORY_SYNTHETIC_DEVICES=1, then first, and the camera counts as the
// built-in one, so tests and diagnostics can run the whole pipeline.
namespace CaptureDeviceDiscovery {

// Adds a family after the ones already there; back-ends register at start-up.
void addProvider(std::shared_ptr<CaptureDeviceProvider> provider);
// Drops every family added (tests).
void removeAllProvidersForTesting();

bool syntheticDevicesPreferred();  // VANTORY_SYNTHETIC_DEVICES=1
// Every device of the type: the synthetic one first when asked for, then built-in cameras before
// external ones, each family in its own order.
std::vector<CaptureDeviceRef> devices(CaptureMediaType type);
// The first built-in camera, or nullptr.
CaptureDeviceRef builtInCamera();
// The first device of the type, or nullptr.
CaptureDeviceRef defaultDevice(CaptureMediaType type);
CaptureDeviceRef deviceWithUniqueID(const std::string& uniqueID);

}  // namespace CaptureDeviceDiscovery

}  // namespace vantory
