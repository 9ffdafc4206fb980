#pragma once
#include <cstdint>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace vantory {

// "--device-report": the cameras and microphones the application can see, with every format
// each camera offers. Opens no device; always exits 0.
namespace DeviceReport {
int32_t run();
// The report for given devices, each line ending with a newline.
std::string text(const std::vector<CaptureDeviceRef>& cameras, const std::vector<CaptureDeviceRef>& microphones);
// <width>x<height>@<highest maximum frame rate, truncated>.
std::string describe(const CaptureDeviceFormat& format);
}  // namespace DeviceReport

}  // namespace vantory
