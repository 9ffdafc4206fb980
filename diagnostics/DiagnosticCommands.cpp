#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/ScreenWindowDiagnostic.h"
#include "diagnostics/ScriptAlignerSelfTest.h"
#include "diagnostics/WriterSelfTest.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    // Each runner's row joins the table when the runner exists.
    return {
        {"--self-test", 3,
         [](const Arguments& a) {
             VantoryApp::SelfTestRequest r = VantoryApp::selfTestRequest(a);
             return WriterSelfTest::run(r.outputPath, r.format);
         },
         End::exitWithStatus},
        {"--aligner-test", 2, [](const Arguments&) { return ScriptAlignerSelfTest::run(); }, End::exitWithStatus},
        {"--screen-window-test", 4, [](const Arguments& a) { return ScreenWindowDiagnostic::run(a[2], a[3]); }, End::exitWithStatus},
    };
}

}  // namespace vantory
