// The live preview's main-thread cost: 1920 x 1080 camera frames from the synthetic camera
// painted into a 900 x 500 preview, once while a synthetic 2560 x 1440 screen-and-camera take is
// recorded and once with the recorder idle (the baseline: same frames, same view, same paint),
// then the time from launch to the first painted camera frame through the real delegate.
// Run pinned, inside scripts/test-env.sh:
//   taskset -c 0-7 build/tests/app/bench/bench_preview [SECONDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/rooms/AppDelegate.h"
#include "tests/engine/bench/MovingBandScreen.h"
#include "app/rooms/PreviewRoom.h"
#include "app/ui/PreviewView.h"
#include "engine/Recorder.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/core/HostClock.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/core/MainQueue.h"

using namespace vantory;

namespace {

void turn(double seconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

struct Figures {
    size_t paints = 0;
    double mean = 0, p95 = 0, max = 0;
    int offered = 0;
    bool ok = false;
};

Figures summarize(std::vector<double> t) {
    Figures f;
    std::sort(t.begin(), t.end());
    for (double v : t) f.mean += v;
    f.paints = t.size();
    if (t.empty()) return f;
    f.mean /= static_cast<double>(t.size());
    f.p95 = t[static_cast<size_t>(0.95 * static_cast<double>(t.size() - 1))];
    f.max = t.back();
    f.ok = true;
    return f;
}

// Paints the camera layer for `seconds`; with `take` a 1440p screen-and-camera take runs.
Figures run(double seconds, bool take) {
    // Devices of this run only: the previous run's recorder may still be letting go of its own.
    auto camera = SyntheticCamera::create();
    auto microphone = SyntheticMicrophone::create();
    auto recorder = Recorder::create(true);
    PreviewView view;
    view.resize(900, 500);
    view.show();
    PreviewRoom preview(recorder, view);
    preview.attachCameraLayer();
    std::vector<double> timings;
    bool measuring = false;
    view.onPainted = [&](double s) {
        if (measuring && view.hasCameraFrame()) timings.push_back(s);
    };
    if (Status s = recorder->configure(camera, microphone); !s) {
        std::fprintf(stderr, "configure: %s\n", s.error().message.c_str());
        return {};
    }
    bool started = false, running = false;
    recorder->startSession([&](bool r) { started = true, running = r; });
    while (!started) turn(0.01);
    if (!running) {
        std::fprintf(stderr, "the session did not start\n");
        return {};
    }
    std::atomic<bool> stop{false};
    std::atomic<int> offered{0};
    std::thread screen;
    const std::string path = "/tmp/vantory-preview-bench-" + std::to_string(::getpid()) + ".mov";
    if (take) {
        recorder->setCanvas(CanvasOptions::preset(0, 2));
        recorder->editComposition([](RecorderComposition& c) {
            c.captureMode = CaptureMode::screenAndCamera;
            c.screenSourceActive = true;
            c.screenLayoutMode = ScreenLayoutMode::blur;
        });
        std::optional<Status> result;
        recorder->startRecording(path, [&](Status s) { result = s; });
        while (!result) turn(0.01);
        if (!*result) {
            std::fprintf(stderr, "start: %s\n", result->error().message.c_str());
            return {};
        }
        screen = bench::feedMovingBandScreen(*recorder, stop, &offered);
    }
    turn(1.0);  // warm up
    measuring = true;
    turn(seconds);
    measuring = false;
    Figures f = summarize(timings);
    f.offered = offered.load();
    if (take) {
        stop = true;
        screen.join();
        std::optional<Result<RecordingOutcome>> outcome;
        recorder->stopRecording([&](Result<RecordingOutcome> r) { outcome = std::move(r); });
        while (!outcome) turn(0.01);
        std::remove(path.c_str());
    }
    view.onPainted = nullptr;
    return f;
}

// From the delegate's construction to the first camera frame painted in the preview.
double launchToFirstFrame() {
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    QElapsedTimer t;
    t.start();
    double first = -1;
    {
        AppDelegate delegate({"vantory"});
        delegate.controls().previewView->onPainted = [&](double) {
            if (first < 0 && delegate.controls().previewView->hasCameraFrame()) first = t.elapsed() / 1000.0;
        };
        delegate.applicationDidFinishLaunching();
        while (first < 0 && t.elapsed() < 10000) turn(0.005);
        delegate.controls().previewView->onPainted = nullptr;
    }
    return first;
}

void print(const char* name, const Figures& f) {
    std::printf("%s paints=%zu mean_ms=%.2f p95_ms=%.2f max_ms=%.2f screen_frames=%d\n", name, f.paints, f.mean * 1e3,
                f.p95 * 1e3, f.max * 1e3, f.offered);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    QApplication app(argc, argv);
    MainQueue::install(std::make_shared<QtMainQueue>());
    const double launch = launchToFirstFrame();
    const Figures during = run(seconds, true);
    const Figures idle = run(seconds, false);
    if (!during.ok || !idle.ok) {
        std::fprintf(stderr, "the preview painted nothing (%s)\n", during.ok ? "idle run" : "take run");
        return 1;
    }
    print("DURING_1440P_TAKE", during);
    print("BASELINE_IDLE", idle);
    std::printf("PREVIEW_BENCH seconds=%.0f p95_ms=%.2f p95_limit_ms=8 p95_vs_baseline=%.2f p95_of_frame_budget=%.2f "
                "launch_to_first_frame_s=%.3f\n",
                seconds, during.p95 * 1e3, idle.p95 > 0 ? during.p95 / idle.p95 : 0, during.p95 * 30, launch);
    MainQueue::install(nullptr);
    return during.p95 <= 0.008 ? 0 : 2;
}
