#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/DeviceReport.h"
#include "diagnostics/ScreenWindowDiagnostic.h"
#include "diagnostics/ScriptAlignerSelfTest.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    // Each runner's row joins the table when the runner exists.
    return {
        {"--aligner-test", 2, [](const Arguments&) { return ScriptAlignerSelfTest::run(); }, End::exitWithStatus},
        {"--device-report", 2, [](const Arguments&) { return DeviceReport::run(); }, End::exitWithStatus},
        {"--screen-window-test", 4, [](const Arguments& a) { return ScreenWindowDiagnostic::run(a[2], a[3]); }, End::exitWithStatus},
    };
}

}  // namespace vantory
