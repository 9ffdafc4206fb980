// The recorder's camera-only frame path with a 4K camera on a 2560 x 1440 canvas, paced at
// 30 fps for 240 frames, three runs in a row: touch-up on (the camera reduced to the shown size,
// touched up, composed) beside touch-up off (composed straight from the camera, as the recorder
// does then) and touch-up on the full 4K picture (the path before the reduction) in the same run. Prints per run the p95 and maximum frame time, frames over the
// 16 ms goal and over the 33.3 ms budget, and CPU per frame. Run pinned: taskset -c 0-7.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "engine/FrameCompositor.h"
#include "engine/TouchUp.h"

using namespace vantory;

namespace {

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Run {
    double p95 = 0, max = 0, cpu = 0;
    int overGoal = 0, late = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    constexpr int kFrames = 240, W = 3840, H = 2160, CW = 2560, CH = 1440;
    auto camera = PixelBuffer::create(W, H);
    camera->fill(128, 155, 205, 255);
    std::mt19937 rng(3);
    for (int y = 0; y < H; ++y) {
        uint8_t* p = camera->row(y);
        for (int x = 0; x < W * 4; ++x)
            if (x % 4 != 3) p[x] ^= uint8_t(rng() & 7);
    }
    const double s = W / 640.0;
    const FaceRegion face{Rect{0.3359375, (s * 90 + (H - 480 * s) / 2) / H, 0.328125, s * 210 / H}, 1};
    const TouchUpSettings on{true, 1, 0.5, 1};
    PixelBufferPool pool(CW, CH, 2);

    // 0: off, 1: on as the recorder does it, 2: on at the camera's full size (the earlier path).
    auto frame = [&](int mode) {
        PixelBufferRef picture = camera;
        if (mode == 1) picture = TouchUp::apply(FrameCompositor::cameraReducedToCover(camera, CW, CH, 1), on, face);
        if (mode == 2) picture = TouchUp::apply(camera, on, face);
        PixelBufferRef out = pool.create();
        FrameCompositor::cameraOnlyCanvas(Image::fromPixelBuffer(picture), CW, CH, 1).render(*out);
    };
    auto sustained = [&](int touchUp) {
        for (int i = 0; i < 10; ++i) frame(touchUp);
        std::vector<double> times;
        Run r;
        const double cpu = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / 30));
            camera->data()[i] = uint8_t(i);  // nothing can be cached across frames
            const auto t0 = std::chrono::steady_clock::now();
            frame(touchUp);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            times.push_back(ms);
            r.overGoal += ms > 16.0;
            r.late += ms > 1000.0 / 30;
        }
        r.cpu = (cpuMs() - cpu) / kFrames;
        std::sort(times.begin(), times.end());
        r.p95 = times[size_t(0.95 * kFrames)];
        r.max = times.back();
        return r;
    };
    int passed = 0;
    for (int i = 1; i <= runs; ++i) {
        const Run off = sustained(0), with = sustained(1), full = sustained(2);
        const bool ok = with.p95 <= 16.0 && with.late == 0;
        passed += ok;
        std::printf("TOUCH_UP_SUSTAINED run=%d camera=%dx%d canvas=%dx%d frames=%d on_p95_ms=%.2f on_max_ms=%.2f "
                    "on_over_16ms=%d on_late=%d on_cpu_ms=%.2f off_p95_ms=%.2f off_cpu_ms=%.2f cpu_on_over_off=%.2f "
                    "full_size_p95_ms=%.2f full_size_late=%d full_size_cpu_ms=%.2f cpu_on_over_full_size=%.2f meets_goal=%s\n",
                    i, W, H, CW, CH, kFrames, with.p95, with.max, with.overGoal, with.late, with.cpu, off.p95, off.cpu,
                    off.cpu > 0 ? with.cpu / off.cpu : 0.0, full.p95, full.late, full.cpu, full.cpu > 0 ? with.cpu / full.cpu : 0.0,
                    ok ? "true" : "false");
        std::fflush(stdout);
    }
    std::printf("TOUCH_UP_SUSTAINED_SUMMARY runs=%d meeting_goal=%d (goal: p95 <= 16 ms and 0 late in every run)\n", runs, passed);
    return 0;
}
