/*
 * Registers the layout report writer, then runs the app with the diagnostic commands.
 */
#include "app/VantoryApp.h"
#include "diagnostics/DiagnosticCommands.h"

int main(int argc, char** argv) {
    vantory::VantoryApp::setLayoutReportWriter(vantory::layoutReportCommand());
    return vantory::VantoryApp::main(argc, argv, vantory::diagnosticCommands());
}
