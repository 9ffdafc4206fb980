/*
 * Measures what face touch-up costs per frame and applies it to a single picture on request. run
 * builds synthetic camera, screen and mask inputs for each case, times composing with touch-up off
 * and then on, and goes on to time face detection alone and a load paced at 30 frames a second.
 * still reads one picture, touches it up and saves it beside the original. Both check that the
 * touch-up kernels exist, report on standard output and print failures on standard error before
 * returning 1.
 */
#include "diagnostics/TouchUpBenchmark.h"

#include <QImage>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "diagnostics/TouchUpSelfTest.h"
#include "diagnostics/WriterSelfTestSupport.h"
#include "engine/FaceRegionTracker.h"
#include "engine/FrameCompositor.h"
#include "engine/TouchUp.h"
#include "platform/core/Lock.h"
#include "platform/core/ResultLine.h"
#include "platform/core/SerialQueue.h"
#include "platform/image/PngFile.h"
#include "platform/vision/PersonSegmenter.h"

namespace vantory {
namespace TouchUpBenchmark {

namespace {

// Also the length of each sustained pass, 8 seconds at 30 frames a second. The first line that run
// prints and the index 228 in measureSustained repeat values that follow from it, so they change
// together.
constexpr int kFrames = 240;
constexpr int kWarmUp = 30;
constexpr double kBudgetMs = 1000.0 / 30.0;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Case {
    const char* name;
    int cameraWidth, cameraHeight, canvasWidth, canvasHeight;
    bool screen;
};

// measureSustained picks its case by index 3, so the order of the rows matters.
const Case kCases[] = {
    {"camera 1080p", 1920, 1080, 1920, 1080, false},
    {"camera 1440p", 3840, 2160, 2560, 1440, false},
    {"screen+cutout 1080p", 1920, 1080, 1920, 1080, true},
    {"screen+cutout 1440p", 1920, 1080, 2560, 1440, true},
    {"screen+cutout 1440p 4K-cam", 3840, 2160, 2560, 1440, true},
};

struct Timing {
    double mean = 0, p95 = 0, cpu = 0;  // cpu: the whole process's CPU time per frame (every band)
};

// Lets at most one segmentation run at a time during the sustained load.
struct BusyFlag {
    Lock lock{"BusyFlag"};
    bool busy = false;
};

// The measured "on" state: enabled, then light, warmth and smooth, the same order in which still
// prints them.
const TouchUpSettings kOn{true, 1, 0.5, 1};

void out(const std::string& line) { writeAll(STDOUT_FILENO, line + "\n"); }
void err(const std::string& line) { writeAll(STDERR_FILENO, line + "\n"); }
std::string ms(double v) { return formatFixed(v, 2); }

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every band worker included), in milliseconds.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // 2 s and 500000000 ns give 2500 ms. Threads working at once add up, so the figure can exceed
    // the wall time of the same frame.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// This computer's processor and the threads the process may use.
std::string deviceName() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(line.find_first_not_of(" \t", colon + 1));
            break;
        }
    }
    cpu_set_t set;
    // Counts the processors this process may run on, which can be fewer than the machine has; the
    // hardware count is used only if the mask cannot be read.
    int threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
    return model + " (" + std::to_string(threads) + " threads)";
}

PixelBufferRef pixelBuffer(int width, int height) {
    try {
        return PixelBuffer::create(width, height);
    } catch (const std::bad_alloc&) {
        // still catches Failure alone around its allocations, so running out of memory must arrive
        // as one.
        throw Failure("pixel buffer");
    }
}

// The synthetic face scaled to the camera's width and centred vertically.
PixelBufferRef syntheticCamera(int width, int height) {
    PixelBufferRef picture = TouchUpSelfTest::SyntheticFace::make().pixelBuffer();
    if (!picture) throw Failure("pixel buffer");
    Image face = Image::fromPixelBuffer(picture);
    // The face picture is treated as 640 x 480. At 1920 x 1080 it grows by 3 to 1920 x 1440, and
    // the shift of -(1440 - 1080) / 2 = -180 lets the crop drop 180 rows at the top and bottom
    // alike.
    double s = width / 640.0;
    Image camera = FrameCompositor::scaled(face, s, s)
                       .translated(0, -(480 * s - height) / 2)
                       .cropped(Rect{0, 0, double(width), double(height)});
    auto buffer = pixelBuffer(width, height);
    camera.render(*buffer);
    return buffer;
}

PixelBufferRef syntheticScreen() {
    const int w = 3456, h = 2234, square = 24;
    auto buffer = pixelBuffer(w, h);
    const uint8_t light[4] = {uint8_t(std::lround(0.97 * 255)), uint8_t(std::lround(0.95 * 255)),
                              uint8_t(std::lround(0.95 * 255)), 255};
    const uint8_t dark[4] = {uint8_t(std::lround(0.5 * 255)), uint8_t(std::lround(0.3 * 255)),
                             uint8_t(std::lround(0.2 * 255)), 255};
    for (int row = 0; row < h; ++row) {
        int y = h - 1 - row;
        uint8_t* p = buffer->row(row);
        for (int x = 0; x < w; ++x) std::memcpy(p + 4 * x, ((x / square + y / square) % 2 == 0) ? light : dark, 4);
    }
    return buffer;
}

// White over (150, 0, 212 x 330) of a 512 x 384 mask, origin bottom left.
Mask personMask() {
    Mask mask(512, 384, 0);
    for (int y = 0; y < 330; ++y) std::memset(mask.row(383 - y) + 150, 255, 212);
    return mask;
}

// Works out the box from the geometry of syntheticCamera instead of detecting it, so detection
// time stays out of the composing figures. Both must change together. For 1920 x 1080, s is 3, y
// is (270 - 180) / 1080 = 0.083 and the height is 630 / 1080 = 0.583; the horizontal fractions do
// not depend on the size, because the picture is scaled to the width.
FaceRegion faceRegion(int cameraWidth, int cameraHeight) {
    double s = cameraWidth / 640.0;
    double y = (s * 90 + (cameraHeight - 480 * s) / 2) / cameraHeight;
    return FaceRegion{Rect{0.3359375, y, 0.328125, s * 210 / cameraHeight}, 1};
}

// Follows personMask's white area in fractions of the mask, rounded to two places: 150 / 512 =
// 0.293, 212 / 512 = 0.414 and 330 / 384 = 0.859.
const Rect kPersonBox{0.29, 0, 0.41, 0.86};

struct Inputs {
    PixelBufferRef camera;
    PixelBufferRef screen;  // null for a camera-only canvas
    Mask mask;
};

// A null settings pointer means touch-up off. Touch-up comes before the cutout, so the person is
// cut from the treated picture.
Image compose(const Case& c, const Inputs& in, const TouchUpSettings* settings) {
    PixelBufferRef camera = in.camera;
    if (settings) {
        // As the recorder does: a camera-only canvas touches up only the pixels it shows.
        if (!in.screen) camera = FrameCompositor::cameraReducedToCover(camera, c.canvasWidth, c.canvasHeight, 1);
        // The face box is in fractions of the full camera frame. It still fits after the reduction
        // above, because the camera-only cases have a 16:9 camera on a 16:9 canvas.
        camera = TouchUp::apply(camera, *settings, faceRegion(c.cameraWidth, c.cameraHeight));
    }
    Image cameraImage = Image::fromPixelBuffer(camera);
    if (!in.screen || in.mask.isEmpty()) {
        return FrameCompositor::cameraOnlyCanvas(cameraImage, c.canvasWidth, c.canvasHeight, 1);
    }
    Image base = FrameCompositor::screenCanvas(Image::fromPixelBuffer(in.screen), c.canvasWidth, c.canvasHeight,
                                               ScreenLayoutMode::blur, ScreenVerticalAlignment::center, {},
                                               Color::black());
    CameraLayer layer{FrameCompositor::personCutout(cameraImage, in.mask), kPersonBox};
    CameraPlacementSettings placement;
    placement.style = CameraFrameStyle::cutout;
    placement.overlayScale = 1.6;
    placement.position = PictureInPicturePosition::bottomRight;
    return FrameCompositor::screenModeCanvas(base, layer, c.canvasWidth, c.canvasHeight, placement);
}

// One byte of each input changes per frame, so nothing can be cached across frames.
void touch(const Inputs& in, int i) {
    in.camera->data()[i] = uint8_t(i % 256);
    if (in.screen) in.screen->data()[i] = uint8_t(i % 256);
}

Timing measure(const Case& c, const Inputs& in, const TouchUpSettings* settings) {
    auto output = pixelBuffer(c.canvasWidth, c.canvasHeight);
    std::vector<double> wall, cpu;
    for (int i = 0; i < kWarmUp + kFrames; ++i) {
        touch(in, i);
        // The clocks start after touch and are read after render, so changing the inputs stays out
        // and drawing into the output counts.
        double start = wallMs(), startCpu = cpuMs();
        compose(c, in, settings).render(*output);
        // Warm-up frames are fully drawn but not recorded, which keeps one-time setup out of the
        // averages.
        if (i < kWarmUp) continue;
        wall.push_back(wallMs() - start);
        cpu.push_back(cpuMs() - startCpu);
    }
    std::sort(wall.begin(), wall.end());
    Timing t;
    for (double v : wall) t.mean += v / wall.size();
    for (double v : cpu) t.cpu += v / cpu.size();
    // With 240 values the index is 228, leaving the eleven slowest frames above it.
    t.p95 = wall[size_t(0.95 * wall.size())];
    return t;
}

Inputs inputsFor(const Case& c) {
    Inputs in;
    in.camera = syntheticCamera(c.cameraWidth, c.cameraHeight);
    if (c.screen) {
        in.screen = syntheticScreen();
        in.mask = personMask();
    }
    return in;
}

void measureDetection() {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        auto camera = syntheticCamera(w, h);
        auto tracker = FaceRegionTracker::create();
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            double start = wallMs();
            tracker->detectSynchronously(camera);
            // Drops the first five of 40 runs; of the 35 left, sorted index 33 is the p95.
            if (i >= 5) times.push_back(wallMs() - start);
        }
        std::sort(times.begin(), times.end());
        double mean = 0;
        for (double v : times) mean += v / times.size();
        out("TOUCH_UP_BENCH face_detection camera=" + std::to_string(w) + "x" + std::to_string(h) +
            " input=640-px-long-side mean_ms=" + ms(mean) + " p95_ms=" + ms(times[size_t(0.95 * times.size())]));
    }
}

void measureSustained() {
    const Case& c = kCases[3];
    Inputs in = inputsFor(c);
    auto output = pixelBuffer(c.canvasWidth, c.canvasHeight);
    auto tracker = FaceRegionTracker::create();
    auto loaded = SelfieSegmenter::load();
    if (!loaded) throw Failure(loaded.error().message);
    std::shared_ptr<PersonSegmenter> segmenter = std::move(loaded.value());
    auto flag = std::make_shared<BusyFlag>();
    SerialQueue segmentation("vantory.bench.segmentation");

    for (bool on : {false, true}) {
        std::vector<double> times;
        int late = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            // Due times count from the start of the pass, so frame 30 is due at 1 s whatever came
            // before. After a slow frame the loop starts the next ones without sleeping until it
            // has caught up.
            auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(i / 30.0));
            if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
            bool queue = false;
            {
                std::lock_guard<Lock> g(flag->lock);
                // Claims the flag under the lock. While a segmentation is running, frames pass
                // without queueing another, so jobs cannot pile up.
                if (!flag->busy) queue = flag->busy = true;
            }
            if (queue) {
                // The segmenter reads its own copy: the loop below keeps writing the camera buffer.
                PixelBufferRef frame = in.camera->copy();
                // The result is thrown away; the job exists for the load it puts on the machine.
                // The flag is cleared only after the segmentation is done.
                segmentation.async([segmenter, flag, frame] {
                    (void)segmenter->segment(*frame);
                    std::lock_guard<Lock> g(flag->lock);
                    flag->busy = false;
                });
            }
            in.camera->data()[i] = uint8_t(i);
            in.screen->data()[i] = uint8_t(i);
            // Requested as part of the load, before the frame's clock starts. compose does not use
            // what the tracker finds; its face box comes from faceRegion.
            if (on) tracker->request(in.camera);
            double begin = wallMs();
            compose(c, in, on ? &kOn : nullptr).render(*output);
            output->attachments = ColorAttachments::bt709();
            double elapsed = wallMs() - begin;
            times.push_back(elapsed);
            // Late means that drawing took longer than 33.3 ms, not that the frame began after its
            // due time.
            if (elapsed > kBudgetMs) ++late;
        }
        // The last frame is due at 239 / 30 = 7.97 s, so a pass that keeps up can show slightly
        // more than 30 fps.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        double mean = 0;
        for (double v : times) mean += v / times.size();
        out(std::string("TOUCH_UP_BENCH sustained case=\"") + c.name + "\" touch_up=" + (on ? "on" : "off") +
            " frames=" + std::to_string(kFrames) + " fps=" + formatFixed(kFrames / seconds, 1) + " mean_ms=" + ms(mean) +
            " p95_ms=" + ms(sorted[228]) + " max_ms=" + ms(sorted.back()) + " late_frames=" + std::to_string(late));
    }
    // Waits for the jobs queued before it, so no segmentation is still running when the function
    // returns here.
    segmentation.sync([] {});
}

std::string amount(double v) { return WriterSelfTestSupport::describeNumber(v); }

}  // namespace

int run() {
    if (!TouchUp::Kernels::shared()) {
        err("TOUCH_UP_BENCH_FAILED kernels unavailable");
        return 1;
    }
    try {
        out("TOUCH_UP_BENCH device=" + deviceName() + " frames=240 budget=33.3ms");
        for (const Case& c : kCases) {
            Timing off, on;
            {
                Inputs in = inputsFor(c);
                // Both passes share the same inputs, and the inner block lets go of them before
                // the next case allocates its own.
                off = measure(c, in, nullptr);
                on = measure(c, in, &kOn);
            }
            out(std::string("TOUCH_UP_BENCH case=\"") + c.name + "\" camera=" + std::to_string(c.cameraWidth) + "x" +
                std::to_string(c.cameraHeight) + " canvas=" + std::to_string(c.canvasWidth) + "x" +
                std::to_string(c.canvasHeight) + " off_ms=" + ms(off.mean) + "(p95 " + ms(off.p95) + ", cpu " +
                ms(off.cpu) + ") on_ms=" + ms(on.mean) + "(p95 " + ms(on.p95) + ", cpu " + ms(on.cpu) +
                ") added_ms=" + ms(on.mean - off.mean));
        }
        measureDetection();
        measureSustained();
    } catch (const std::exception& e) {
        err(std::string("TOUCH_UP_BENCH_FAILED ") + e.what());
        return 1;
    }
    return 0;
}

int still(const std::string& inputPath, const std::string& outputPath, bool strongest) {
    QImage picture(QString::fromStdString(inputPath));
    if (picture.isNull() || !TouchUp::Kernels::shared()) {
        err("TOUCH_UP_STILL_FAILED could not read " + inputPath + " or compile kernels");
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // B, G, R, A in memory
    int w = picture.width(), h = picture.height();
    PixelBufferRef input, canvas;
    try {
        input = pixelBuffer(w, h);
        canvas = pixelBuffer(2 * w, h);
    } catch (const Failure& e) {
        err(std::string("TOUCH_UP_STILL_FAILED ") + e.what());
        return 1;
    }
    // Copied row by row, since the two buffers may pad their rows differently; w * 4 bytes is the
    // picture part of each.
    for (int y = 0; y < h; ++y) std::memcpy(input->row(y), picture.constScanLine(y), size_t(w) * 4);

    auto tracker = FaceRegionTracker::create();
    std::optional<FaceRegion> face;
    if (auto box = tracker->detectSynchronously(input)) {
        out("TOUCH_UP_STILL face=" + WriterSelfTestSupport::describe(*box));
        face = FaceRegion{*box, 1};
    } else {
        out("TOUCH_UP_STILL face=none \u00b7 smoothing needs a face; light and warmth only");
    }
    TouchUpSettings settings{true, TouchUpSettings::kDefaultLight, TouchUpSettings::kDefaultWarmth,
                             TouchUpSettings::kDefaultSmooth};
    if (strongest) settings = {true, 1, 1, 1};
    PixelBufferRef result = TouchUp::apply(input, settings, face);

    // The canvas is 2 * w wide: the original fills the left half and the result, shifted by w, the
    // right half.
    Image::fromPixelBuffer(result).translated(w, 0).over(Image::fromPixelBuffer(input)).render(*canvas);
    // Through a checked temporary file: a full disk keeps an older picture at the path whole.
    if (Status saved = PngFile::write(*canvas, outputPath); !saved) {
        err("TOUCH_UP_STILL_FAILED could not write " + outputPath);
        return 1;
    }
    out("TOUCH_UP_STILL wrote " + outputPath + " settings=TouchUpSettings(enabled: true, light: " +
        amount(settings.light) + ", warmth: " + amount(settings.warmth) + ", smooth: " + amount(settings.smooth) + ")");
    return 0;
}

}  // namespace TouchUpBenchmark
}  // namespace vantory
