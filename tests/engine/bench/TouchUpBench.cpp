// Times TouchUp::apply on noisy skin-coloured camera frames with the face where the touch-up
// benchmark puts it: the tone step alone, smoothing alone and both, beside a plain copy of the
// frame as the baseline and against the 33.3 ms frame budget. Run pinned: taskset -c 0-7.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/TouchUp.h"

using namespace vantory;

namespace {

template <class F>
double perFrameMs(int frames, F&& body) {
    for (int i = 0; i < 5; ++i) body();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        auto camera = PixelBuffer::create(w, h);
        camera->fill(128, 155, 205, 255);
        std::mt19937 rng(3);
        for (int y = 0; y < h; ++y) {
            uint8_t* p = camera->row(y);
            for (int x = 0; x < w * 4; ++x)
                if (x % 4 != 3) p[x] ^= uint8_t(rng() & 7);
        }
        double s = w / 640.0;
        FaceRegion face{Rect{0.3359375, (s * 90 + (h - 480 * s) / 2) / h, 0.328125, s * 210 / h}, 1};
        auto copy = PixelBuffer::create(w, h);
        double baseline = perFrameMs(frames, [&] { std::memcpy(copy->data(), camera->data(), camera->byteCount()); });
        double tone = perFrameMs(frames, [&] { TouchUp::apply(camera, {true, 1, 0.5, 0}, face); });
        double smooth = perFrameMs(frames, [&] { TouchUp::apply(camera, {true, 0, 0, 1}, face); });
        double both = perFrameMs(frames, [&] { TouchUp::apply(camera, {true, 1, 0.5, 1}, face); });
        std::printf("TOUCH_UP_APPLY camera=%dx%d copy_ms=%.2f tone_ms=%.2f smooth_ms=%.2f both_ms=%.2f "
                    "both_over_copy=%.1f budget_share=%.2f\n",
                    w, h, baseline, tone, smooth, both, both / baseline, both / (1000.0 / 30));
    }
}
