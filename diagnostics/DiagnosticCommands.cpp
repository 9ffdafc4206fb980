#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/ScriptAlignerSelfTest.h"
#include "diagnostics/VoiceFollowProbe.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    // Each runner's row joins the table when the runner exists.
    return {
        {"--aligner-test", 2, [](const Arguments&) { return ScriptAlignerSelfTest::run(); }, End::exitWithStatus},
        {"--speech-report", 2, [](const Arguments&) { return VoiceFollowProbe::speechReport(); }, End::exitWithStatus},
        {"--voice-follow-probe", 2,
         [](const Arguments& args) {
             VoiceFollowProbe::run(VantoryApp::hasFlag(args, "--request-permission"));
             return 0;
         },
         End::runMainLoop},
    };
}

}  // namespace vantory
