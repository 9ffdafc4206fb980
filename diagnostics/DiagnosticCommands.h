#pragma once
#include <vector>

#include "app/VantoryApp.h"

namespace vantory {

// The command-line table, in the order the options are tested.
std::vector<DiagnosticCommand> diagnosticCommands();
// The "--layout-report" mode's writer, run inside the application.
VantoryApp::LayoutReportWriter layoutReportCommand();

}  // namespace vantory
