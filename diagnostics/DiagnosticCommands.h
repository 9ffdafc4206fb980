#pragma once
#include <vector>

#include "app/VantoryApp.h"

namespace vantory {

// The command-line table, in the order the options are tested.
std::vector<DiagnosticCommand> diagnosticCommands();

}  // namespace vantory
