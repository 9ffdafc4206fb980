// From the Pause press to the paused look on the main thread, during a 1440p screen-and-camera
// take with the camera cut out, beside the same take with a rectangle overlay (the baseline):
// the press goes through the window's pause button, and the time ends once the badge, the
// dimmed record button, the pause button and the status line have painted.
// Run pinned, inside the test environment: scripts/pause-bench.sh [PRESSES]
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "app/rooms/AppDelegate.h"
#include "tests/engine/bench/MovingBandScreen.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/PreviewRoom.h"
#include "app/rooms/ShellState.h"
#include "app/rooms/TakeWiring.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SurfaceView.h"
#include "engine/Recorder.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"

using namespace vantory;

namespace {

struct Figures {
    std::vector<double> ms;
    double percentile(double q) const {
        if (ms.empty()) return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[static_cast<size_t>(q * static_cast<double>(s.size() - 1))];
    }
    bool ok = false;
};

Figures runTake(bool cutout, int presses) {
    Figures out;
    AppDelegate delegate(std::vector<std::string>{"vantory"});
    delegate.authorization = std::make_shared<FixedCaptureAuthorization>();
    delegate.applicationDidFinishLaunching();
    auto& c = delegate.controls();
    if (!QTest::qWaitFor([&] { return delegate.state().cameraSessionReady && c.recordButton->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "no camera session\n");
        return out;
    }
    // 1440p, screen and camera, the camera cut out or in a rectangle.
    delegate.captureSetup().selectedResolutionIndex = 2;
    delegate.state().currentCaptureMode = CaptureMode::screenAndCamera;
    auto recorder = delegate.recorder();
    recorder->editComposition([](RecorderComposition& comp) {
        comp.captureMode = CaptureMode::screenAndCamera;
        comp.screenSourceActive = true;
        comp.screenLayoutMode = ScreenLayoutMode::blur;
    });
    recorder->setCameraFrameStyle(cutout ? CameraFrameStyle::cutout : CameraFrameStyle::rectangle);
    delegate.preview().setCaptureMode(CaptureMode::screenAndCamera);
    delegate.applyCanvasOptions(false);

    std::atomic<bool> stop{false};
    std::thread screen = bench::feedMovingBandScreen(*recorder, stop);
    QTest::qWait(1500);  // frames flowing, the person model loaded
    QTest::mouseClick(c.recordButton, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return delegate.readTake().recording; }, 15000)) {
        std::fprintf(stderr, "no take\n");
        stop = true;
        screen.join();
        return out;
    }
    QTest::qWait(1000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(150, 400);
    for (int i = 0; i < presses; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        QTest::mouseClick(c.pauseButton, Qt::LeftButton);
        // The look has changed once it has painted.
        c.pausedBadge->repaint();
        c.recordButton->repaint();
        c.pauseButton->repaint();
        c.statusLabel->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        if (!c.pausedBadge->isVisible() || !c.recordButton->isPausedAppearance()) {
            std::fprintf(stderr, "press %d did not pause\n", i);
            break;
        }
        out.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        QTest::qWait(gap(random));
        QTest::mouseClick(c.pauseButton, Qt::LeftButton);  // resume
        QTest::qWait(gap(random));
    }
    QTest::mouseClick(c.recordButton, Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return !delegate.state().takeStopping; }, 30000);
    stop = true;
    screen.join();
    out.ok = static_cast<int>(out.ms.size()) == presses;
    return out;
}

void print(const char* name, const Figures& f) {
    std::printf("%s presses=%zu p50_ms=%.2f p95_ms=%.2f max_ms=%.2f\n", name, f.ms.size(), f.percentile(0.5),
                f.percentile(0.95), f.percentile(1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 40;
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MainQueue::install(std::make_shared<QtMainQueue>());
    addSystemCaptureDevices();
    Figures cut = runTake(true, presses);
    Figures baseline = runTake(false, presses);
    if (!cut.ok || !baseline.ok) return 1;
    print("SCREEN_CUTOUT_1440P", cut);
    print("BASELINE_RECTANGLE_1440P", baseline);
    const double p95 = cut.percentile(0.95);
    std::printf("PAUSE_BENCH budget_ms=50 p95_ms=%.2f p95_of_budget=%.2f p95_vs_baseline=%.2f within_budget=%s\n", p95,
                p95 / 50.0, baseline.percentile(0.95) > 0 ? p95 / baseline.percentile(0.95) : 0,
                p95 <= 50 ? "true" : "false");
    return 0;
}
