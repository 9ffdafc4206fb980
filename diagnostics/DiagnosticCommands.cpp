#include "diagnostics/DiagnosticCommands.h"

namespace vantory {

std::vector<DiagnosticCommand> diagnosticCommands() {
    using End = DiagnosticCommand::End;
    (void)sizeof(End);
    // Each runner's row joins the table when the runner exists.
    return {};
}

}  // namespace vantory
