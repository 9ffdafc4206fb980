#include "app/VantoryApp.h"
#include "diagnostics/DiagnosticCommands.h"

int main(int argc, char** argv) {
    vantory::VantoryApp::setLayoutReportWriter(vantory::layoutReportCommand());
    vantory::VantoryApp::main(argc, argv, vantory::diagnosticCommands());
    return 0;
}
