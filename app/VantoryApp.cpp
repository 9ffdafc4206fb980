#include "app/VantoryApp.h"
#include "platform/qt/QtMainQueue.h"

#include <QApplication>
#include <QFont>
#include <algorithm>
#include <memory>

#include "app/logic/SessionRules.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/StartupRoom.h"
#include "app/services/SingleRunningCopy.h"
#include "engine/ScreenCaptureController.h"
#include "platform/capture/DesktopSession.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/MainQueue.h"
#include "platform/core/ResultLine.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

bool VantoryApp::hasFlag(const Arguments& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

bool VantoryApp::isLayoutReport(const Arguments& args) { return args.size() >= 3 && args[1] == "--layout-report"; }

bool VantoryApp::isCapturablePrompter(const Arguments& args) { return hasFlag(args, "--capturable-prompter"); }

VantoryApp::SelfTestRequest VantoryApp::selfTestRequest(const Arguments& args) {
    SelfTestRequest r;
    if (args.size() >= 3) r.outputPath = args[2];
    r.format = hasFlag(args, "--prores") ? VideoRecordingFormat::proRes422 : VideoRecordingFormat::h264;
    return r;
}

std::optional<VantoryApp::LayoutReportRequest> VantoryApp::layoutReportRequest(const Arguments& args) {
    if (!isLayoutReport(args)) return std::nullopt;
    return LayoutReportRequest{args[2], hasFlag(args, "--screen-mode"), hasFlag(args, "--min-size")};
}

namespace {
VantoryApp::LayoutReportWriter& layoutReportWriter() {
    static VantoryApp::LayoutReportWriter writer;
    return writer;
}
}  // namespace

void VantoryApp::setLayoutReportWriter(LayoutReportWriter writer) { layoutReportWriter() = std::move(writer); }

void VantoryApp::prepareLayoutReportEnvironment() {
    // Report coordinates are window points: one pixel each, fonts at 96 dpi.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

bool VantoryApp::chooseWindowSystem() {
    StartupSession session;
    session.wayland = isWaylandSession();
    session.hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    session.qtPlatform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    switch (startupPlatform(session)) {
        case StartupPlatform::asChosen: return true;
        case StartupPlatform::xcb: qputenv("QT_QPA_PLATFORM", "xcb"); return true;
        case StartupPlatform::refuse: writeAll(2, std::string(kNoX11DisplaySentence) + "\n"); return false;
    }
    return true;
}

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

int launchApplication(int& argc, char** argv, const Arguments& args) {
    const bool layoutReport = VantoryApp::isLayoutReport(args);
    if (layoutReport) VantoryApp::prepareLayoutReportEnvironment();
    if (!VantoryApp::chooseWindowSystem()) return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantory");
    // The installed desktop entry's name; WM_CLASS takes "Vantory" from the application name.
    QGuiApplication::setDesktopFileName("vantory");
    if (layoutReport) {
        // The family is pinned; the size stays the platform's, as in a normal launch.
        QFont font = QApplication::font();
        font.setFamily("DejaVu Sans");
        QApplication::setFont(font);
    }
    // Kept for the whole process: engine threads may still hold it while the loop winds down.
    static const std::shared_ptr<MainQueue> qtQueue = std::make_shared<QtMainQueue>();
    MainQueue::install(qtQueue);
    ScreenStreamConfigurationFactory::setPrompterPanelCapturable(VantoryApp::isCapturablePrompter(args));
    AppDelegate* reportDelegate = nullptr;
    if (auto report = VantoryApp::layoutReportRequest(args)) {
        // The report draws the real window once it has been laid out; its own failures end the
        // process with status 1, and a report that returns ends it with 0.
        MainQueue::shared()->asyncAfter(0.4, [request = *report, &args, &reportDelegate] {
            auto& writer = layoutReportWriter();
            if (!writer || !reportDelegate) {
                writeAll(2, "LAYOUT_REPORT_FAILED: the layout report is not available in this build.\n");
                guardedExit(1);
            }
            guardedExit(writer(*reportDelegate, args, request));
        });
    }
    addSystemCaptureDevices();
    AppDelegate delegate(args);
    reportDelegate = &delegate;
    StartupRoom startup(delegate);
    startup.install();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) delegate.applicationDidBecomeActive();
    });
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    // Changes of the last burst reach the settings file before anything else can end the process.
    UserDefaults::synchronizeAll(10);
    // Work that engine threads post once the loop has ended (a late authorisation answer, a
    // report) is dropped instead of reaching an application object that is going away.
    MainQueue::install(std::make_shared<ManualMainQueue>());
    return status;
}

}  // namespace

int VantoryApp::main(int argc, char** argv, const std::vector<DiagnosticCommand>& commands) {
    // The launch time the single-copy rule compares, fixed first thing.
    SingleRunningCopy::processLaunchTime();
    Arguments args(argv, argv + argc);
    if (const DiagnosticCommand* command = match(args, commands)) return runDiagnostic(*command, args, argc, argv);
    const int status = launchApplication(argc, argv, args);
    // The application's objects are gone; what they changed as they went reaches the settings
    // file here, since the process then ends without the exit handlers (one of a library's can
    // abort it on its way out).
    UserDefaults::synchronizeAll(10);
    endProcess(status);
}

}  // namespace vantory
