/*
 * Ties command-line options to the diagnostics they start. A table row joins an option to a small
 * lambda that picks the runner's arguments out of the command line, and to an End value that says
 * how the process goes on after the lambda returns. The layout report stands apart from the table,
 * because its writer needs the application's delegate.
 */
#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/CameraDiagnosticRunner.h"
#include "diagnostics/DeviceReport.h"
#include "diagnostics/SaveFlowCheck.h"
#include "diagnostics/ScreenWindowDiagnostic.h"
#include "diagnostics/ScriptAlignerSelfTest.h"
#include "diagnostics/TouchUpBenchmark.h"
#include "diagnostics/VoiceFollowProbe.h"
#include "diagnostics/WriterSelfTest.h"
#include "reports/LayoutReport.h"

#include <iostream>

namespace vantory {

// With End::exitWithStatus the lambda's return value is the diagnostic's result. With
// End::runMainLoop the 0 says nothing about success: CameraDiagnosticRunner::run(), for one, has
// only queued its work by then and ends the process itself later. The row's number goes with the
// indexes read: rows that read a[3] have 4, rows that read no further than a[2] have 3 or less.
// Keep the two in step when a lambda takes another argument.
std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    // Each runner's row joins the table when the runner exists.
    return {
        {"--camera-diagnostic", 3, [](const Arguments& a) { CameraDiagnosticRunner::run(a[2], a); return 0; }, End::runMainLoop},
        {"--self-test", 3,
         [](const Arguments& a) {
             VantoryApp::SelfTestRequest r = VantoryApp::selfTestRequest(a);
             return WriterSelfTest::run(r.outputPath, r.format);
         },
         End::exitWithStatus},
        {"--touch-up-bench", 2, [](const Arguments&) { return TouchUpBenchmark::run(); }, End::exitWithStatus},
        {"--touch-up-still", 4,
         [](const Arguments& a) { return TouchUpBenchmark::still(a[2], a[3], VantoryApp::hasFlag(a, "--max")); },
         End::exitWithStatus},
        {"--aligner-test", 2, [](const Arguments&) { return ScriptAlignerSelfTest::run(); }, End::exitWithStatus},
        {"--speech-report", 2, [](const Arguments&) { return VoiceFollowProbe::speechReport(); }, End::exitWithStatus},
        {"--voice-follow-probe", 2,
         [](const Arguments& args) {
             VoiceFollowProbe::run(VantoryApp::hasFlag(args, "--request-permission"));
             return 0;
         },
         End::runMainLoop},
        {"--save-flow-check", 2, [](const Arguments&) { return SaveFlowCheck::run(); }, End::exitWithStatus},
        {"--device-report", 2, [](const Arguments&) { return DeviceReport::run(); }, End::exitWithStatus},
        {"--screen-window-test", 4, [](const Arguments& a) { return ScreenWindowDiagnostic::run(a[2], a[3]); }, End::exitWithStatus},
    };
}

// The sources are collected when the returned function is called, not when it is made, since they
// come from the delegate passed to it.
VantoryApp::LayoutReportWriter layoutReportCommand() {
    return [](AppDelegate& delegate, const Arguments& args, const VantoryApp::LayoutReportRequest& request) {
        return writeLayoutReport(delegate, args, request.outputPath, request.screenMode, request.minimumSize,
                                 layoutReportSources(delegate), std::cout, std::cerr);
    };
}

}  // namespace vantory
