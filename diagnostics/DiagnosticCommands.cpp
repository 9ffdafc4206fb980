#include "diagnostics/DiagnosticCommands.h"

#include "diagnostics/ScreenWindowDiagnostic.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    return {
        {"--screen-window-test", 4, [](const Arguments& a) { return ScreenWindowDiagnostic::run(a[2], a[3]); }, End::exitWithStatus},
    };
}

}  // namespace vantory
