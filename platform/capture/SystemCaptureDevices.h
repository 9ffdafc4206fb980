#pragma once

namespace vantory {

// Adds this computer's device families to discovery, once per process: V4L2 cameras and the
// sound server's microphones. The shell and the diagnostics call it before they look for devices.
void addSystemCaptureDevices();

}  // namespace vantory
