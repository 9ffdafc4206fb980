// Times the screen + cut-out composition of a 2560 x 1440 canvas: a 2560 x 1600 screen laid with
// the Blur layout and a 1920 x 1080 camera cut out by a person mask over it. With --write-inputs
// DIR it also writes the three pictures as raw BGRA / grey files for the FFmpeg side of the script;
// --write-canvas FILE writes the first case's composed canvas as raw BGRA, to look at or compare;
// --all times other canvases too, --only NAME one case alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/FrameCompositor.h"
#include "platform/image/ParallelBands.h"

using namespace vantory;

namespace {

// A repeatable opaque picture: blue ramps across, green ramps down and red wraps along the
// diagonal. Dark 7 x 11 blocks, one in five, fill the upper 20 rows of every 40 and add hard edges
// like lines of text. The seed moves the blocks and the red, so pictures differ between inputs but
// not between runs.
PixelBufferRef pattern(int w, int h, int seed) {
    auto buf = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = buf->row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            bool text = ((x / 7 + y / 11 + seed) % 5) == 0 && (y % 40) < 20;
            p[0] = static_cast<uint8_t>(text ? 20 : (x * 255 / w));
            p[1] = static_cast<uint8_t>(text ? 20 : (y * 255 / h));
            p[2] = static_cast<uint8_t>(text ? 20 : ((x + y + seed * 50) & 255));
            p[3] = 255;
        }
    }
    return buf;
}

// Two ellipses, a head and a body, with hard 0 or 255 edges. The body is centred at 95% of the
// height and runs past the bottom, so the figure is cut off by the frame as a seated person would
// be.
Mask personMask(int w, int h) {
    Mask m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = (x - w * 0.5) / (w * 0.18), dyHead = (y - h * 0.3) / (h * 0.18);
            double dyBody = (y - h * 0.95) / (h * 0.45), dxBody = (x - w * 0.5) / (w * 0.3);
            bool in = dx * dx + dyHead * dyHead < 1 || dxBody * dxBody + dyBody * dyBody < 1;
            m.row(y)[x] = in ? 255 : 0;
        }
    return m;
}

bool writeFile(const std::string& path, const void* data, size_t bytes) {
    std::ofstream f(path, std::ios::binary);
    // If the file did not open, the stream is already in a failed state and this write does
    // nothing, so the one test below covers that too.
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(f);
}

bool writeBuffer(const std::string& path, const PixelBuffer& b) {
    std::string bytes;
    // Copies just width * 4 bytes of each row, so any padding between rows stays out and a raw
    // video reader can find each row from the width alone.
    for (int y = 0; y < b.height(); ++y) bytes.append(reinterpret_cast<const char*>(b.row(y)), size_t(b.width()) * 4);
    return writeFile(path, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    std::string inputs, canvasPath, only;
    bool all = false;
    // An option that needs a value is ignored when it comes last. --only also sets all, because
    // otherwise main would return before reaching the later cases.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (a == "--write-inputs" && i + 1 < argc) inputs = argv[++i];
        else if (a == "--write-canvas" && i + 1 < argc) canvasPath = argv[++i];
        else if (a == "--all") all = true;
        else if (a == "--only" && i + 1 < argc) only = argv[++i], all = true;
    }
    const int W = 2560, H = 1440;
    // The screen is 16:10 and the canvas 16:9, so the screen shown whole would be 2304 pixels wide
    // and leave 256 for the blurred background.
    PixelBufferRef screenBuf = pattern(2560, 1600, 1), cameraBuf = pattern(1920, 1080, 3);
    // The mask has the camera's 16:9 shape at 1 / 7.5 of its size, so the cut-out has to enlarge
    // it.
    Mask mask = personMask(256, 144);
    // The directory must already exist, since opening a file does not create it. A failure ends
    // the run before anything is timed.
    if (!inputs.empty()) {
        if (!writeBuffer(inputs + "/screen.bgra", *screenBuf) || !writeBuffer(inputs + "/camera.bgra", *cameraBuf) ||
            !writeFile(inputs + "/mask.gray", mask.bytes.data(), mask.bytes.size())) {
            std::fprintf(stderr, "Could not write the benchmark inputs.\n");
            return 1;
        }
    }
    CameraPlacementSettings settings;
    settings.style = CameraFrameStyle::cutout;
    settings.position = PictureInPicturePosition::bottomRight;
    if (!inputs.empty()) {
        // The same placement for the FFmpeg graph, in its top-left coordinates.
        Rect slot = FrameCompositor::cameraOverlayRect(W, H, settings.style, settings.overlayScale, settings.position,
                                                       std::nullopt);
        CutoutPlacement placed = FrameCompositor::cutoutLayerPlacement(slot, {0, 0, 1920, 1080},
                                                                       FrameCompositor::personBox(mask), W, H);
        const Rect& f = placed.cameraFrame;
        // The Blur layout blurs a reduced copy of the filled screen (one reduced pixel per
        // floor(sigma / 3) canvas pixels) and enlarges it again: the graph does the same.
        const double sigma = std::max(std::max(W, H) * 0.022, 18.0);
        // For this canvas sigma is 2560 * 0.022 = 56.32, above the floor of 18, and the factor is
        // floor(18.77) = 18. The reduced picture is then 142 x 80.
        const double factor = std::max(1.0, std::floor(sigma / 3));
        const int lw = std::max(1, int(std::lround(W / factor))), lh = std::max(1, int(std::lround(H / factor)));
        // H - f.maxY() turns the rectangle's top edge, measured from the bottom, into a distance
        // from the top. Sigma is scaled per axis because rounding makes the two reductions differ
        // slightly: 56.32 * 142 / 2560 = 3.124 across and 56.32 * 80 / 1440 = 3.129 up.
        std::printf("PLACEMENT x=%d y=%d width=%d height=%d sigma=%.1f reduced_width=%d reduced_height=%d "
                    "reduced_sigma_x=%.3f reduced_sigma_y=%.3f\n",
                    int(std::lround(f.x)), int(std::lround(H - f.maxY())), int(std::lround(f.width)),
                    int(std::lround(f.height)), sigma, lw, lh, sigma * lw / W, sigma * lh / H);
    }
    PixelBufferPool pool(W, H, 4);
    PersonBoxTracker tracker;

    // One frame from wrapped input buffers to a written canvas. Finding the person's box and
    // cutting out the camera are inside, so their cost is part of the figure.
    auto composeOne = [&] {
        Image screen = Image::fromPixelBuffer(screenBuf);
        Image base = FrameCompositor::screenCanvas(screen, W, H, ScreenLayoutMode::blur, ScreenVerticalAlignment::center,
                                                   {}, Color::black());
        // The tracker outlives the frame and must be updated before its box is read for the layer
        // below, or the layer would carry the box of the frame before.
        tracker.update(FrameCompositor::personBox(mask));
        CameraLayer layer{FrameCompositor::personCutout(Image::fromPixelBuffer(cameraBuf), mask), tracker.box};
        Image canvas = FrameCompositor::screenModeCanvas(base, layer, W, H, settings);
        PixelBufferRef out = pool.create();
        canvas.render(*out);
        return out;
    };
    bool written = false;
    // Runs one case and prints its line, or does nothing when --only names another. Each composed
    // buffer is dropped at once, so the next call may draw on the pool again.
    auto timeCase = [&](const char* name, const std::function<PixelBufferRef()>& compose) {
        if (!only.empty() && only != name) return;
        // Only the first case that really runs writes its canvas, so with --only it is the named
        // one. This extra composition comes before the timing, and a failed write gives a message
        // without stopping the benchmark.
        if (!canvasPath.empty() && !written) {
            // The case's canvas, to look at or to compare across builds.
            written = true;
            if (!writeBuffer(canvasPath, *compose())) std::fprintf(stderr, "Could not write the canvas.\n");
        }
        // Ten untimed frames take the first-use costs, such as cold caches and first allocations,
        // out of the figures.
        for (int i = 0; i < 10; ++i) compose();
        std::vector<double> ms;
        timespec cpu0{}, cpu1{};
        // This clock adds up the processor time of all threads in the process. Four threads busy
        // for 5 ms each count as 20 ms although the frame took 5, so the CPU figure can exceed the
        // time per frame.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            compose();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        // The nanosecond difference may be negative, and the seconds make up for it: from 1.9 s to
        // 2.1 s is 1000 - 800 = 200 ms.
        const double cpuMs = ((cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-6) / frames;
        std::sort(ms.begin(), ms.end());
        double fps = frames / seconds;
        // ms must be sorted by now for the percentile: with 200 frames index 190 is read, leaving
        // nine slower ones. 1000 / fps is the plain mean over the whole loop.
        std::printf("COMPOSE_BENCH case=%s frames=%d threads=%d ms_per_frame=%.2f p95_ms=%.2f fps=%.1f cpu_ms_per_frame=%.2f\n",
                    name, frames, ParallelBands::threadCount(), 1000.0 / fps, ms[size_t(ms.size() * 0.95)], fps, cpuMs);
    };
    timeCase("screen_cutout_1440p", composeOne);
    if (!all) return 0;

    // Other canvases the recorder composes, for comparison.
    PixelBufferRef camera720 = pattern(1280, 720, 5), screen1080 = pattern(1920, 1200, 2);
    PixelBufferPool pool1080(1920, 1080, 4);
    // Enlarges the camera picture 1.5 times each way, with no screen or overlay.
    timeCase("camera_only_1080p_from_720p", [&] {
        Image canvas = FrameCompositor::cameraOnlyCanvas(Image::fromPixelBuffer(camera720), 1920, 1080, 1);
        PixelBufferRef out = pool1080.create();
        canvas.render(*out);
        return out;
    });
    timeCase("screen_fit_rectangle_mirrored_1080p", [&] {
        Image base = FrameCompositor::screenCanvas(Image::fromPixelBuffer(screen1080), 1920, 1080, ScreenLayoutMode::fit,
                                                   ScreenVerticalAlignment::center, {}, Color::black());
        CameraLayer layer = FrameCompositor::mirroredCameraLayer({Image::fromPixelBuffer(cameraBuf), std::nullopt});
        CameraPlacementSettings rect;
        Image canvas = FrameCompositor::screenModeCanvas(base, layer, 1920, 1080, rect);
        PixelBufferRef out = pool1080.create();
        canvas.render(*out);
        return out;
    });
    // Unlike the 16:10 screens of the other cases, this one has exactly the size of its canvas.
    PixelBufferRef screenFull1080 = pattern(1920, 1080, 4);
    timeCase("screen_blur_rectangle_1080p", [&] {
        Image base = FrameCompositor::screenCanvas(Image::fromPixelBuffer(screenFull1080), 1920, 1080, ScreenLayoutMode::blur,
                                                   ScreenVerticalAlignment::center, {}, Color::black());
        CameraLayer layer{Image::fromPixelBuffer(cameraBuf), std::nullopt};
        CameraPlacementSettings rect;
        Image canvas = FrameCompositor::screenModeCanvas(base, layer, 1920, 1080, rect);
        PixelBufferRef out = pool1080.create();
        canvas.render(*out);
        return out;
    });
    // Same screen, canvas and layout as screen_cutout_1440p but no camera, so the difference
    // between the two is what the cut-out and its overlay cost.
    timeCase("screen_blur_only_1440p", [&] {
        Image base = FrameCompositor::screenCanvas(Image::fromPixelBuffer(screenBuf), W, H, ScreenLayoutMode::blur,
                                                   ScreenVerticalAlignment::center, {}, Color::black());
        PixelBufferRef out = pool.create();
        base.render(*out);
        return out;
    });
    // Input and output are both 1920 x 1080, so this times the flip without any scaling or
    // layering.
    timeCase("mirror_camera_1080p", [&] {
        Image flipped = Image::fromPixelBuffer(cameraBuf).flippedHorizontally();
        PixelBufferRef out = pool1080.create();
        flipped.render(*out);
        return out;
    });
    return 0;
}
