// A synthetic take through the recorder in screen-and-camera mode with the cut-out and touch-up
// on, beside the same take with a plain rectangle overlay: frames written against frames offered,
// the capture queue's time per frame against the frame budget, and resident memory over the take.
// Run pinned: taskset -c 0-7 build/tests/engine/bench/bench_recorder [SECONDS [--memory-only | --camera-only]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/Recorder.h"
#include "tests/engine/bench/MovingBandScreen.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/media/MovieReader.h"

using namespace vantory;

namespace {
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

struct TakeFigures {
    int offered = 0;
    int64_t written = 0;
    size_t queueFrames = 0;
    double mean = 0, p95 = 0, max = 0;
    size_t overBudget = 0;  // frames that held the queue longer than a frame interval
    std::vector<long> rss;
    int segmentationFailures = 0;
    bool ok = false;
};

enum class Scenario { cutoutTouchUp, rectangle, cameraOnly1080 };

// One take of `seconds`: at 1440p in screen-and-camera mode with the cut-out and touch-up on,
// or with a plain rectangle overlay (the baseline); or the camera alone on a 1080p canvas.
TakeFigures runTake(double seconds, Scenario scenario, ManualMainQueue& main) {
    const bool full = scenario == Scenario::cutoutTouchUp;
    const bool screen = scenario != Scenario::cameraOnly1080;
    TakeFigures out;
    auto recorder = Recorder::create(true);
    std::mutex timingMutex;
    std::vector<double> timings;
    recorder->setFrameTimingSink([&](double s) {
        std::lock_guard<std::mutex> g(timingMutex);
        timings.push_back(s);
    });
    recorder->setCanvas(CanvasOptions::preset(0, screen ? 2 : 1));
    recorder->editComposition([&](RecorderComposition& c) {
        c.captureMode = screen ? CaptureMode::screenAndCamera : CaptureMode::cameraOnly;
        c.screenSourceActive = screen;
        c.screenLayoutMode = ScreenLayoutMode::blur;
    });
    recorder->setCameraFrameStyle(full ? CameraFrameStyle::cutout : CameraFrameStyle::rectangle);
    if (full) recorder->touchUp().update(TouchUpSettings{true, 0.35, 0.2, 0.4});
    std::atomic<int> segmentationFailures{0};
    recorder->onPersonSegmentationFailure = [&](const Error& e) {
        ++segmentationFailures;
        std::fprintf(stderr, "segmentation: %s\n", e.message.c_str());
    };
    // The shell keeps only the newest preview frame.
    SampleBufferRef shown;
    recorder->onScreenPreviewFrame = [&](const SampleBufferRef& f) { shown = f; };
    if (Status s = recorder->configure(SyntheticCamera::shared(), SyntheticMicrophone::shared()); !s) {
        std::fprintf(stderr, "configure: %s\n", s.error().message.c_str());
        return out;
    }
    bool started = false, running = false;
    recorder->startSession([&](bool r) { started = true, running = r; });
    main.runUntil([&] { return started; }, 10);
    if (!running) return out;
    main.runUntil([] { return false; }, 1.0);  // first camera frames

    const std::string path = "/tmp/vantory-recorder-bench-" + std::to_string(::getpid()) + ".mov";
    std::optional<Status> take;
    recorder->startRecording(path, [&](Status s) { take = s; });
    main.runUntil([&] { return take.has_value(); }, 10);
    if (!take || !*take) {
        std::fprintf(stderr, "start: %s\n", take ? take->error().message.c_str() : "no answer");
        return out;
    }

    // The screen: 2560 x 1440 at 30 fps with a band moving across it.
    std::atomic<bool> stop{false};
    std::atomic<int> offered{0};
    std::thread feeder = screen ? bench::feedMovingBandScreen(*recorder, stop, &offered) : std::thread();

    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
        main.runUntil([] { return false; }, 5.0);
        out.rss.push_back(residentKilobytes());
    }
    stop = true;
    if (feeder.joinable()) feeder.join();
    std::optional<Result<RecordingOutcome>> outcome;
    recorder->stopRecording([&](Result<RecordingOutcome> r) { outcome = std::move(r); });
    main.runUntil([&] { return outcome.has_value(); }, 60);
    if (!outcome || !*outcome) return out;

    auto reader = MovieReader::open(path);
    out.written = reader.ok() && (*reader)->videoTrack() ? (*reader)->videoTrack()->frameCount : 0;
    std::vector<double> t;
    {
        std::lock_guard<std::mutex> g(timingMutex);
        t = timings;
    }
    std::sort(t.begin(), t.end());
    for (double v : t) out.mean += v;
    out.mean = t.empty() ? 0 : out.mean / static_cast<double>(t.size());
    out.p95 = t.empty() ? 0 : t[static_cast<size_t>(0.95 * static_cast<double>(t.size() - 1))];
    out.max = t.empty() ? 0 : t.back();
    out.overBudget = static_cast<size_t>(std::count_if(t.begin(), t.end(), [](double v) { return v > 1.0 / 30; }));
    out.queueFrames = t.size();
    out.offered = offered.load();
    out.segmentationFailures = segmentationFailures.load();
    out.ok = true;
    recorder.reset();
    main.runUntilIdle();
    std::remove(path.c_str());
    return out;
}

void print(const char* name, const TakeFigures& f) {
    constexpr double budget = 1.0 / 30;
    std::printf("%s offered=%d written=%lld queue_frames=%zu mean_ms=%.2f p95_ms=%.2f max_ms=%.2f "
                "p95_of_budget=%.2f over_budget=%zu segmentation_failures=%d\n",
                name, f.offered, static_cast<long long>(f.written), f.queueFrames, f.mean * 1e3, f.p95 * 1e3,
                f.max * 1e3, f.p95 / budget, f.overBudget, f.segmentationFailures);
    std::printf("%s_RSS_MB_EVERY_5S", name);
    for (long k : f.rss) std::printf(" %.0f", k / 1024.0);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    // --memory-only: the measured take alone, for long runs that watch resident memory;
    // --camera-only: a 1080p camera-only take alone, the same way.
    const std::string option = argc > 2 ? argv[2] : "";
    const bool cameraOnly = option == "--camera-only";
    const bool memoryOnly = cameraOnly || option == "--memory-only";
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::install(main);
    if (cameraOnly) {
        TakeFigures take = runTake(seconds, Scenario::cameraOnly1080, *main);
        if (!take.ok) return 1;
        // Camera frames are not timed on the capture queue: only memory is reported.
        std::printf("CAMERA_ONLY_1080P_RSS_MB_EVERY_5S");
        for (long k : take.rss) std::printf(" %.0f", k / 1024.0);
        std::printf("\n");
        std::printf("RECORDER_BENCH seconds=%.0f camera_only=true written=%lld peak_rss_mb=%.0f\n", seconds,
                    static_cast<long long>(take.written), peakKilobytes() / 1024.0);
        return 0;
    }
    // The measured take first, so that the peak belongs to it.
    TakeFigures full = runTake(seconds, Scenario::cutoutTouchUp, *main);
    const double peak = peakKilobytes() / 1024.0;
    TakeFigures baseline = memoryOnly ? TakeFigures{} : runTake(seconds, Scenario::rectangle, *main);
    if (!full.ok || (!memoryOnly && !baseline.ok)) return 1;
    print("CUTOUT_TOUCHUP", full);
    if (!memoryOnly) print("BASELINE_RECTANGLE", baseline);
    std::printf("RECORDER_BENCH seconds=%.0f frame_budget_ms=%.1f mean_vs_baseline=%.2f written_share=%.3f "
                "peak_rss_mb=%.0f\n",
                seconds, 1000.0 / 30, baseline.mean > 0 ? full.mean / baseline.mean : 0,
                full.offered ? double(full.written) / full.offered : 0, peak);
    return 0;
}
