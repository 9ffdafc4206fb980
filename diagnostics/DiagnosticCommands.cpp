#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/ScriptAlignerSelfTest.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    // Each runner's row joins the table when the runner exists.
    return {
        {"--aligner-test", 2, [](const Arguments&) { return ScriptAlignerSelfTest::run(); }, End::exitWithStatus},
    };
}

}  // namespace vantory
