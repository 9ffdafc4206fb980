// A synthetic take through the recorder in screen-and-camera mode with the cut-out and touch-up
// on: frames written against frames offered, the capture queue's time per frame and resident
// memory over the take. Run pinned: taskset -c 0-7 build/tests/engine/bench/bench_recorder [SECONDS]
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
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::install(main);

    auto recorder = Recorder::create(true);
    std::mutex timingMutex;
    std::vector<double> timings;
    recorder->setFrameTimingSink([&](double s) {
        std::lock_guard<std::mutex> g(timingMutex);
        timings.push_back(s);
    });
    recorder->setCanvas(CanvasOptions::preset(0, 2));
    recorder->editComposition([](RecorderComposition& c) {
        c.captureMode = CaptureMode::screenAndCamera;
        c.screenSourceActive = true;
        c.screenLayoutMode = ScreenLayoutMode::blur;
    });
    recorder->setCameraFrameStyle(CameraFrameStyle::cutout);
    recorder->touchUp().update(TouchUpSettings{true, 0.35, 0.2, 0.4});
    std::atomic<int> segmentationFailures{0};
    recorder->onPersonSegmentationFailure = [&](const Error& e) {
        ++segmentationFailures;
        std::fprintf(stderr, "segmentation: %s\n", e.message.c_str());
    };
    if (Status s = recorder->configure(SyntheticCamera::shared(), SyntheticMicrophone::shared()); !s) {
        std::fprintf(stderr, "configure: %s\n", s.error().message.c_str());
        return 1;
    }
    bool started = false, running = false;
    recorder->startSession([&](bool r) { started = true, running = r; });
    main->runUntil([&] { return started; }, 10);
    if (!running) return 1;
    main->runUntil([] { return false; }, 1.0);  // first camera frames

    const std::string path = "/tmp/vantory-recorder-bench-" + std::to_string(::getpid()) + ".mov";
    std::optional<Status> take;
    recorder->startRecording(path, [&](Status s) { take = s; });
    main->runUntil([&] { return take.has_value(); }, 10);
    if (!take || !*take) {
        std::fprintf(stderr, "start: %s\n", take ? take->error().message.c_str() : "no answer");
        return 1;
    }

    // The screen: 2560 x 1440 at 30 fps with a band moving across it.
    std::atomic<bool> stop{false};
    std::atomic<int> offered{0};
    std::thread screen([&] {
        PixelBufferPool pool(2560, 1440, 6);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop; ++i) {
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
            PixelBufferRef p = pool.create();
            if (!p) continue;
            p->fill(60, 50, 40, 255);
            const int x0 = (i * 16) % 2400;
            for (int y = 0; y < 1440; y += 2)
                for (int x = x0; x < x0 + 160; ++x) p->pixel(x, y)[1] = 220;
            recorder->handleScreenSampleBuffer(SampleBuffer::makeVideo(p, HostClock::shared().nowTime(), MediaTime(1, 30)));
            ++offered;
        }
    });

    std::vector<long> rss;
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
        main->runUntil([] { return false; }, 5.0);
        rss.push_back(residentKilobytes());
    }
    stop = true;
    screen.join();
    std::optional<Result<RecordingOutcome>> outcome;
    recorder->stopRecording([&](Result<RecordingOutcome> r) { outcome = std::move(r); });
    main->runUntil([&] { return outcome.has_value(); }, 60);
    if (!outcome || !*outcome) return 1;

    auto reader = MovieReader::open(path);
    const int64_t written = reader.ok() && (*reader)->videoTrack() ? (*reader)->videoTrack()->frameCount : 0;
    std::vector<double> t;
    {
        std::lock_guard<std::mutex> g(timingMutex);
        t = timings;
    }
    std::sort(t.begin(), t.end());
    double mean = 0;
    for (double v : t) mean += v;
    mean = t.empty() ? 0 : mean / static_cast<double>(t.size());
    const double p95 = t.empty() ? 0 : t[static_cast<size_t>(0.95 * static_cast<double>(t.size() - 1))];
    const double max = t.empty() ? 0 : t.back();
    std::printf("RECORDER_BENCH seconds=%.0f offered=%d written=%lld queue_frames=%zu mean_ms=%.2f p95_ms=%.2f max_ms=%.2f "
                "peak_rss_mb=%.0f segmentation_failures=%d\n",
                seconds, offered.load(), static_cast<long long>(written), t.size(), mean * 1e3, p95 * 1e3, max * 1e3,
                peakKilobytes() / 1024.0, segmentationFailures.load());
    std::printf("RSS_MB_EVERY_5S");
    for (long k : rss) std::printf(" %.0f", k / 1024.0);
    std::printf("\n");
    std::remove(path.c_str());
    return 0;
}
