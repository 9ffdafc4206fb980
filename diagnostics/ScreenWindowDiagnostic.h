#pragma once
#include <cstdint>
#include <string>

namespace vantory {

// "--screen-window-test": one capture of an application's largest on-screen window, configured
// as a picked window's stream is, saved as PNG and checked for the window's aspect ratio.
namespace ScreenWindowDiagnostic {
// The application identifier is matched against the windows' WM_CLASS (instance or class).
int32_t run(const std::string& bundleIdentifier, const std::string& outputPath);
// The captured surface keeps the window's shape: the ratios differ by less than 0.002.
bool surfaceRatioMatches(double sourceRatio, double outputRatio);
// Seconds the main thread waits for the capture.
inline double timeoutSeconds = 30.0;
}  // namespace ScreenWindowDiagnostic

}  // namespace vantory
