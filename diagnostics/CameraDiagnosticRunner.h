#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/VantoryApp.h"

namespace vantory {

class Recorder;

// "--camera-diagnostic DIR": one short camera-only take through the real recorder with the
// camera-frame diagnostics attached, headless; the movie and the diagnostic files stay in DIR.
namespace CameraDiagnosticRunner {

struct Options {
    bool legacyCamera = false;         // "--legacy-camera": no camera format for the canvas
    bool proRes = false;               // "--prores"
    bool portrait = false;             // "--portrait": 1440 x 2560 instead of 2560 x 1440
    std::optional<double> zoom;        // after the first "--zoom", clamped to 1...3
};
Options options(const Arguments& args);

// Schedules the timeline on the main queue and returns; the process ends in `fail` or after the
// success line.
void run(const std::string& directory, const Arguments& args);
[[noreturn]] void fail(const std::string& message);

// Seconds of the watchdog, the settle before the take and the take itself.
inline double watchdogSeconds = 45.0;
inline double settleSeconds = 2.0;
inline double takeSeconds = 8.0;

}  // namespace CameraDiagnosticRunner

}  // namespace vantory
