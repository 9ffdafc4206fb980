#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/VideoRecordingFormat.h"

namespace vantory {

class AppDelegate;
using Arguments = std::vector<std::string>;

// One row of the command-line table. `needs` counts every argument entry, the program path
// included, so 3 means the option and one argument of its own.
struct DiagnosticCommand {
    enum class End {
        exitWithStatus,   // the process ends with the runner's status
        runnerExits,      // the runner ends the process; if it returns, the status is 0
        runMainLoop,      // the runner schedules work and ends the process; the main loop runs
    };
    std::string option;
    size_t needs;
    std::function<int(const Arguments&)> run;
    End end = End::exitWithStatus;
};

// The process entry: a diagnostic option runs its command, anything else launches the desktop
// application. Either way it ends the process itself.
struct VantoryApp {
    static int main(int argc, char** argv, const std::vector<DiagnosticCommand>& commands);

    // The row that `args` selects: the first whose option equals position 1 and whose count is
    // met. nullptr means the normal launch.
    static const DiagnosticCommand* match(const Arguments& args, const std::vector<DiagnosticCommand>& commands);
    // Flags are found anywhere in the list, position 0 included.
    static bool hasFlag(const Arguments& args, const std::string& flag);
    // Layout-report mode: at least 3 entries and position 1 is "--layout-report". The
    // application delegate makes the same test.
    static bool isLayoutReport(const Arguments& args);
    // "--capturable-prompter" anywhere: the teleprompter panel stays visible to screen capture.
    static bool isCapturablePrompter(const Arguments& args);

    // What the writer self-test row reads: position 2 as the output path (even when it is
    // "--prores" itself) and ProRes 422 when "--prores" stands anywhere.
    struct SelfTestRequest {
        std::string outputPath;
        VideoRecordingFormat format = VideoRecordingFormat::h264;
    };
    static SelfTestRequest selfTestRequest(const Arguments& args);

    // The layout report's output path and flags; absent outside layout-report mode.
    struct LayoutReportRequest {
        std::string outputPath;
        bool screenMode = false;
        bool minimumSize = false;
    };
    static std::optional<LayoutReportRequest> layoutReportRequest(const Arguments& args);
    // Installed by the entry: writes the layout report once the window is up and answers the
    // process status.
    using LayoutReportWriter = std::function<int(AppDelegate&, const Arguments&, const LayoutReportRequest&)>;
    static void setLayoutReportWriter(LayoutReportWriter writer);
    // Layout-report mode draws with pinned fonts at scale 1, offscreen unless QT_QPA_PLATFORM
    // asks for a display. Call before the application object exists.
    static void prepareLayoutReportEnvironment();
    // A Wayland session runs on XWayland (xcb); without an X display it cannot run, which is
    // said on standard error (false). Call before the application object exists.
    static bool chooseWindowSystem();
};

}  // namespace vantory
