#include "app/VantoryApp.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <algorithm>
#include <memory>

#include "platform/core/MainQueue.h"
#include "platform/core/ResultLine.h"

namespace vantory {

bool VantoryApp::hasFlag(const Arguments& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

bool VantoryApp::isLayoutReport(const Arguments& args) { return args.size() >= 3 && args[1] == "--layout-report"; }

const DiagnosticCommand* VantoryApp::match(const Arguments& args, const std::vector<DiagnosticCommand>& commands) {
    if (args.size() < 2) return nullptr;
    for (const auto& c : commands) {
        if (args.size() >= c.needs && args[1] == c.option) return &c;
    }
    return nullptr;
}

namespace {

int runDiagnostic(const DiagnosticCommand& command, const Arguments& args, int& argc, char** argv) {
    switch (command.end) {
        case DiagnosticCommand::End::exitWithStatus:
            guardedExit(command.run(args));
        case DiagnosticCommand::End::runnerExits:
            command.run(args);
            guardedExit(0);
        case DiagnosticCommand::End::runMainLoop: {
            QCoreApplication app(argc, argv);
            MainQueue::install(std::make_shared<QtMainQueue>());
            command.run(args);
            app.exec();
            guardedExit(0);
        }
    }
    return 0;
}

int launchApplication(int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantory");
    MainQueue::install(std::make_shared<QtMainQueue>());
    QMainWindow window;
    window.setWindowTitle("Vantory");
    window.setCentralWidget(new QLabel("Vantory"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}

}  // namespace

int VantoryApp::main(int argc, char** argv, const std::vector<DiagnosticCommand>& commands) {
    Arguments args(argv, argv + argc);
    if (const DiagnosticCommand* command = match(args, commands)) return runDiagnostic(*command, args, argc, argv);
    return launchApplication(argc, argv);
}

}  // namespace vantory
