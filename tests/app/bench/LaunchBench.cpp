// Launch to the first painted preview frame, measured from the start of the process (exec and
// loading included): the real launch with the start-up room and synthetic devices, or, with
// --baseline, a bare Qt window that paints one camera-sized picture the same way. Prints
//   LAUNCH_BENCH mode=vantory seconds=0.412
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/StartupRoom.h"
#include "app/services/SingleRunningCopy.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PreviewView.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/core/MainQueue.h"

using namespace vantory;

namespace {

// Seconds since this process was started by the kernel.
double sinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime, clock ticks since boot) comes after the command name's ")".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) rest >> field;
    const double started = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - started;
}

void report(const char* mode) {
    std::printf("LAUNCH_BENCH mode=%s seconds=%.3f\n", mode, sinceProcessStart());
    std::fflush(stdout);
    std::_Exit(0);
}

class PictureWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), picture_);
        report("baseline");
    }

private:
    QImage picture_ = [] {
        QImage i(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::darkCyan);
        return i;
    }();
};

}  // namespace

int main(int argc, char** argv) {
    SingleRunningCopy::processLaunchTime();
    const bool baseline = argc > 1 && std::strcmp(argv[1], "--baseline") == 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantory");
    MainQueue::install(std::make_shared<QtMainQueue>());
    QTimer::singleShot(20000, [] {
        std::fprintf(stderr, "LAUNCH_BENCH_FAILED no preview frame within 20 s\n");
        std::_Exit(1);
    });
    if (baseline) {
        PictureWindow w;
        w.resize(1280, 800);
        w.show();
        return app.exec();
    }
    addSystemCaptureDevices();
    AppDelegate delegate({"vantory"});
    delegate.hooks.windowBuilt = [](AppDelegate& d, MainWindow&) {
        PreviewView* preview = d.controls().previewView;
        preview->onPainted = [preview](double) {
            if (preview->hasCameraFrame() || preview->hasComposedFrame()) report("vantory");
        };
    };
    StartupRoom startup(delegate);
    startup.install();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
