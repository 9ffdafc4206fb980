// A whole Screen + Camera take, and the idle Screen + Camera preview, beside the FFmpeg command
// lines that do the nearest work: `ffmpeg -f x11grab … -f pulse … -c:v libx264` for the take,
// `ffplay -f x11grab` for the preview (with SDL's own choice of renderer, OpenGL in Mesa's
// software rasteriser under Xvfb, and with SDL's software renderer). The driver (--versus)
// starts a 1920x1080 Xvfb whose screen changes 30 times a second (painted by a child process of
// its own, counted for nobody) and a second Xvfb where the windows show (our main window,
// ffplay's window). Each side runs as a child process and is measured the same way, by the
// kernel's CPU accounting of the whole process: a take from its start (our "TAKE_STARTED" line,
// ffmpeg's start) to its exit with the movie
// finished, the preview over a window once it shows the screen (the scheduler's per-thread
// clocks); the two X servers' CPU over the same span is printed beside it. A take is as long on
// both sides: ours stops itself after SECONDS, ffmpeg has `-t SECONDS`, its whole command being
// its take (it waits about 2 s for its sound input before it writes). Runs alternate which
// side goes first. Prints per side medians and the ratios ours over the baseline with their
// spread over the runs. With "rates" it instead runs our take alone with the screen changing 10
// and 20 times a second, and prints the movie's frame rate, largest frame gap and how many
// frames changed the camera overlay's picture.
//   bench_take --versus SECONDS RUNS [take|preview|both|rates]   (inside scripts/test-env.sh)
//   bench_take --paint DISPLAY CHANGES_PER_SECOND                  (the changing screen)
//   bench_take --ours-take CAPTURE_DISPLAY SECONDS                 (one take through the shell)
//   bench_take --ours-preview CAPTURE_DISPLAY                      (the idle preview until SIGTERM)
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/BenchProcesses.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/CompositionRoom.h"
#include "app/rooms/CompositionWiring.h"
#include "app/rooms/ShellState.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PreviewView.h"
#include "engine/FrameCompositor.h"
#include "engine/Recorder.h"
#include "platform/media/MovieReader.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"

using namespace vantory;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// --- the changing screen ---------------------------------------------------------------------

// A full-screen window with a busy pattern and a band that moves across it `rate` times a second.
int paint(const std::string& display, double rate) {
    xcb_connection_t* c = nullptr;
    for (int i = 0; i < 100; ++i) {
        c = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(c)) break;
        xcb_disconnect(c);
        c = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!c) return 1;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    xcb_pixmap_t pattern = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pattern, s->root, uint16_t(w), uint16_t(h));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pattern, 0, nullptr);
    auto fill = [&](xcb_drawable_t d, uint32_t colour, int x, int y, int rw, int rh) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(rw), uint16_t(rh)};
        xcb_poly_fill_rectangle(c, d, gc, 1, &r);
    };
    // A light page with lines of dark "words" and a few coloured panels, like a document or a slide.
    fill(pattern, 0xf4f1ea, 0, 0, w, h);
    fill(pattern, 0x2b4c7e, 0, 0, w, 90);
    fill(pattern, 0xd9e4f2, 1300, 160, 520, 760);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int y = 150; y < h - 60; y += 34) {
        for (int x = 80; x < 1240;) {
            const int word = 24 + int(next() >> 16) % 90;
            fill(pattern, 0x303030 + (next() >> 28), x, y, std::min(word, 1240 - x), 14);
            x += word + 14;
        }
    }
    xcb_window_t win = xcb_generate_id(c);
    uint32_t values[] = {pattern, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, win);
    xcb_flush(c);
    const auto period = std::chrono::duration<double>(1.0 / rate);
    auto due = std::chrono::steady_clock::now();
    int oldX = -1;
    for (int i = 0;; ++i) {
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(due);
        const int x = (i * 24) % (w - 200);
        if (oldX >= 0) xcb_clear_area(c, 0, win, int16_t(oldX), 0, 200, uint16_t(h));
        fill(win, 0x40a040 + uint32_t((i * 7) & 0x3f), x, 0, 200, h);
        oldX = x;
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

// --- our side: the shell --------------------------------------------------------------------

struct Shell {
    AppDelegate delegate{std::vector<std::string>{"vantory"}};
    bool ok = false;
};

// Launches the shell on $DISPLAY with the synthetic camera and the sound server's microphone
// (as ffmpeg's -f pulse), a 1080p Screen + Camera canvas of the Blur layout with the camera in a
// rectangle, system sound off (ffmpeg records one source), and the capture display's screen.
bool prepare(Shell& shell, const std::string& captureDisplay) {
    AppDelegate& d = shell.delegate;
    d.authorization = std::make_shared<FixedCaptureAuthorization>();
    d.applicationDidFinishLaunching();
    auto& c = d.controls();
    if (!QTest::qWaitFor([&] { return d.state().cameraSessionReady && c.recordButton->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "no camera session\n");
        return false;
    }
    for (const auto& mic : CaptureDeviceDiscovery::devices(CaptureMediaType::audio)) {
        if (mic->uniqueID() == SyntheticMicrophone::shared()->uniqueID()) continue;
        d.captureSetup().setSelectedMicrophoneID(mic->uniqueID());
        const int generation = d.configurationGeneration();
        d.configureCapture(true);
        if (!QTest::qWaitFor([&] { return d.configurationGeneration() != generation && d.state().cameraSessionReady; },
                             20000)) {
            std::fprintf(stderr, "no session with the sound server's microphone\n");
            return false;
        }
        break;
    }
    if (c.systemAudioCheckbox->isChecked()) c.systemAudioCheckbox->click();
    d.captureSetup().selectedResolutionIndex = 1;
    d.captureModeChanged(1);
    d.composition().composition().screenLayoutChanged(static_cast<int>(ScreenLayoutMode::blur));
    d.composition().composition().cameraFrameStyleChanged(static_cast<int>(CameraFrameStyle::rectangle));
    d.applyCanvasOptions(false);
    auto content = ScreenContentPicker::shared().content(captureDisplay);
    if (!content || content->displays.empty()) {
        std::fprintf(stderr, "no display %s\n", captureDisplay.c_str());
        return false;
    }
    ScreenContentPicker::shared().select(ScreenContentPicker::filterForDisplay(content->displays.front(), captureDisplay),
                                         nullptr);
    if (!QTest::qWaitFor([&] { return d.state().screenSourceReady; }, 10000)) {
        std::fprintf(stderr, "the screen did not start\n");
        return false;
    }
    QTest::qWait(1500);  // frames flowing, the window settled
    const CanvasPreset canvas = d.appliedCanvas();
    if (canvas.width != kWidth || canvas.height != kHeight) {
        std::fprintf(stderr, "canvas %dx%d, not 1080p\n", canvas.width, canvas.height);
        return false;
    }
    return true;
}

int oursTake(const std::string& captureDisplay, double seconds) {
    Shell shell;
    if (!prepare(shell, captureDisplay)) return 1;
    AppDelegate& d = shell.delegate;
    auto& c = d.controls();
    c.recordButton->click();
    if (!QTest::qWaitFor([&] { return d.readTake().recording; }, 15000)) {
        std::fprintf(stderr, "no take\n");
        return 1;
    }
    std::printf("TAKE_STARTED\n");
    std::fflush(stdout);
    QTest::qWait(static_cast<int>(seconds * 1000));
    c.recordButton->click();
    if (!QTest::qWaitFor([&] { return !d.state().takeStopping && !d.readTake().recording; }, 60000)) {
        std::fprintf(stderr, "the take did not finish\n");
        return 1;
    }
    const QString folder = QDir::homePath() + "/Videos/Vantory";
    const QFileInfoList movies = QDir(folder).entryInfoList({"*.mov"}, QDir::Files, QDir::Time);
    if (movies.isEmpty()) {
        std::fprintf(stderr, "no movie in %s\n", folder.toUtf8().constData());
        return 1;
    }
    std::printf("TAKE_SAVED %s\n", movies.front().absoluteFilePath().toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

int oursPreview(const std::string& captureDisplay) {
    Shell shell;
    if (!prepare(shell, captureDisplay)) return 1;
    signal(SIGTERM, [](int) { std::_Exit(0); });
    PreviewView* view = shell.delegate.previewView();
    const QRectF shown = view->sampleLayerRect();
    std::printf("PREVIEW_READY width=%d height=%d\n", qRound(shown.width() * view->devicePixelRatioF()),
                qRound(shown.height() * view->devicePixelRatioF()));
    std::fflush(stdout);
    QTest::qWait(24 * 3600 * 1000);
    return 0;
}

// --- the driver -------------------------------------------------------------------------------

using bench::Child;
using bench::cpuBetween;
using bench::threadRuntimes;

struct Servers {
    pid_t capture = -1, display = -1;
    std::string captureName, displayName;
};

struct Figures {
    double cpu = 0;            // the side's own process
    double captureServer = 0;  // the Xvfb whose screen is captured
    double displayServer = 0;  // the Xvfb where the windows show
    double wall = 0;
    long frames = 0;
    double fps = 0, maxGapMs = 0;
    std::pair<int, int> overlay;  // frames whose overlay changed, of those that follow a frame
    bool ok = false;
};

std::string self, work;

// How many frames of the movie show another picture in the camera overlay than the frame
// before (the synthetic camera's square moves every frame), out of how many that follow one.
std::pair<int, int> overlayChanges(const std::string& movie) {
    auto reader = MovieReader::open(movie);
    if (!reader) return {0, 0};
    // The 1080p canvas's rectangle overlay in the bottom right corner, in memory rows.
    const Rect slot = FrameCompositor::cameraOverlayRect(kWidth, kHeight, CameraFrameStyle::rectangle, 1,
                                                         PictureInPicturePosition::bottomRight, std::nullopt);
    const int x0 = int(slot.x) + 8, x1 = int(slot.maxX()) - 8;
    const int y0 = kHeight - int(slot.maxY()) + 8, y1 = kHeight - int(slot.y) - 8;
    PixelBufferRef last;
    int changed = 0, pairs = 0;
    while (auto frame = (*reader)->nextVideoFrame()) {
        if (last) {
            int differing = 0;
            for (int y = y0; y < y1; y += 2)
                for (int x = x0; x < x1; x += 2) differing += std::memcmp(last->pixel(x, y), frame->pixels->pixel(x, y), 3) != 0;
            ++pairs;
            changed += differing > 20;
        }
        last = frame->pixels;
    }
    return {changed, pairs};
}

// Video frames, their rate and the largest gap between presentation times, read back by ffprobe.
void probe(const std::string& movie, Figures& f) {
    const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + movie + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return;
    std::vector<double> t;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) t.push_back(std::atof(buf));
    pclose(p);
    std::sort(t.begin(), t.end());
    f.frames = long(t.size());
    for (size_t i = 1; i < t.size(); ++i) f.maxGapMs = std::max(f.maxGapMs, (t[i] - t[i - 1]) * 1e3);
    if (t.size() > 1) f.fps = double(t.size() - 1) / (t.back() - t.front());
}

// A take: from its start (our Record press taking effect, ffmpeg's start) to the side's exit,
// the movie finished; `stop`, when given, ends the take. The start is read in clock ticks
// (10 ms, threads that ended before it included), the end from the exit status.
Figures measureTake(Child& c, const std::function<bool()>& ready, const std::function<void()>& stop,
                    const std::vector<int>& statuses, const Servers& s) {
    Figures f;
    if (c.pid() <= 0 || !ready()) return f;
    const double cpu0 = bench::processCpuTicks(c.pid()), w0 = bench::wallSeconds();
    const auto a0 = threadRuntimes(s.capture), b0 = threadRuntimes(s.display);
    if (stop) stop();
    rusage use{};
    f.ok = c.wait(use, statuses);
    f.wall = bench::wallSeconds() - w0;
    f.cpu = bench::rusageSeconds(use) - cpu0;
    f.captureServer = cpuBetween(a0, threadRuntimes(s.capture));
    f.displayServer = cpuBetween(b0, threadRuntimes(s.display));
    return f;
}

// The preview: `seconds` once the side shows the screen and has settled, then it is ended.
Figures measurePreview(Child& c, const std::function<bool()>& ready, double seconds, const Servers& s) {
    Figures f;
    if (c.pid() <= 0 || !ready()) return f;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto p0 = threadRuntimes(c.pid()), a0 = threadRuntimes(s.capture), b0 = threadRuntimes(s.display);
    const double w0 = bench::wallSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    bool lost = false;
    f.cpu = cpuBetween(p0, threadRuntimes(c.pid()), &lost);
    f.captureServer = cpuBetween(a0, threadRuntimes(s.capture));
    f.displayServer = cpuBetween(b0, threadRuntimes(s.display));
    f.wall = bench::wallSeconds() - w0;
    f.ok = !lost && waitpid(c.pid(), nullptr, WNOHANG) == 0;
    if (lost) std::fprintf(stderr, "a thread ended during the preview window\n");
    c.stop();
    return f;
}

Figures takeOurs(const Servers& s, double seconds, bool overlay = false) {
    Child c({self, "--ours-take", s.captureName, std::to_string(seconds)}, s.displayName, work + "/ours-take.log");
    Figures f = measureTake(
        c, [&] { return c.waitForLine([](const std::string& l) { return l == "TAKE_STARTED"; }, 60); }, nullptr, {0}, s);
    std::string saved;
    c.waitForLine([&](const std::string& l) { return l.rfind("TAKE_SAVED ", 0) == 0 && (saved = l.substr(11), true); }, 0);
    if (f.ok && !saved.empty()) {
        probe(saved, f);
        if (overlay) f.overlay = overlayChanges(saved);
        std::remove(saved.c_str());
    } else {
        f.ok = false;
    }
    return f;
}

Figures takeFfmpeg(const Servers& s, double seconds) {
    const std::string movie = work + "/ffmpeg-take.mov";
    std::remove(movie.c_str());
    const long rate = std::lround(kWidth * double(kHeight) * 30 * 0.15);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // Our writer's settings: x264 veryfast, High, average rate w*h*30*0.15, maxrate 1.5x,
    // bufsize 2x, GOP 60, no B-frames, 8 threads; BT.709 limited range by a bilinear
    // conversion; AAC 192 kbit/s stereo at 48 kHz.
    Child c({"ffmpeg", "-nostdin", "-v", "error", "-progress", "pipe:1", "-stats_period", "0.05", "-thread_queue_size", "64",
             "-f", "x11grab", "-framerate", "30", "-video_size", size, "-i", s.captureName, "-thread_queue_size", "64", "-f",
             "pulse", "-sample_rate", "48000", "-channels", "2", "-i", "default", "-t", std::to_string(seconds),
             "-filter_threads", "8", "-vf", "scale=flags=bilinear:out_color_matrix=bt709:out_range=tv", "-c:v", "libx264",
             "-preset", "veryfast", "-profile:v", "high", "-b:v", std::to_string(rate), "-maxrate",
             std::to_string(rate + rate / 2), "-bufsize", std::to_string(2 * rate), "-g", "60", "-bf", "0", "-threads", "8",
             "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
             "-color_range", "tv", "-c:a", "aac", "-b:a", "192k", "-movflags", "+write_colr", "-y", movie},
            s.displayName, work + "/ffmpeg-take.log");
    // Its take is the whole command: `-t` makes the movie as long as ours. It begins grabbing
    // at once but waits about 2 s for its sound input before it writes, and that time is part of
    // recording a take with it.
    Figures f = measureTake(c, [] { return true; }, nullptr, {0}, s);
    if (f.ok) probe(movie, f);
    std::remove(movie.c_str());
    return f;
}

Figures previewOurs(const Servers& s, double seconds, int& width, int& height) {
    Child c({self, "--ours-preview", s.captureName}, s.displayName, work + "/ours-preview.log");
    return measurePreview(
        c,
        [&] {
            return c.waitForLine(
                [&](const std::string& l) {
                    return std::sscanf(l.c_str(), "PREVIEW_READY width=%d height=%d", &width, &height) == 2;
                },
                60);
        },
        seconds, s);
}

// `renderer` is SDL's render driver ("" for SDL's own choice: OpenGL, which Xvfb runs in Mesa's
// software rasteriser).
Figures previewFfplay(const Servers& s, double seconds, int width, int height, const std::string& renderer) {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::vector<std::string> argv = {"ffplay", "-hide_banner", "-v", "error", "-an", "-f", "x11grab", "-framerate", "30",
                                     "-video_size", size, "-i", s.captureName, "-x", std::to_string(width), "-y",
                                     std::to_string(height), "-window_title", "bench"};
    if (!renderer.empty()) argv.insert(argv.begin(), {"env", "SDL_RENDER_DRIVER=" + renderer});
    Child c(argv, s.displayName, work + "/ffplay.log");
    // ffplay says nothing when its first frame shows: it gets two seconds for that.
    return measurePreview(c, [] { return std::this_thread::sleep_for(std::chrono::seconds(2)), true; }, seconds, s);
}

double withServers(const Figures& f) { return f.cpu + f.captureServer + f.displayServer; }

void printSide(const char* what, const char* side, const std::vector<Figures>& runs) {
    std::vector<double> cpu, a, b, wall, fps, gap, frames;
    for (const auto& f : runs) {
        cpu.push_back(f.cpu);
        a.push_back(f.captureServer);
        b.push_back(f.displayServer);
        wall.push_back(f.wall);
        fps.push_back(f.fps);
        gap.push_back(f.maxGapMs);
        frames.push_back(double(f.frames));
    }
    using bench::median;
    std::printf("TAKE_BENCH case=%s side=%s runs=%zu cpu_s=%.3f capture_server_cpu_s=%.3f display_server_cpu_s=%.3f wall_s=%.2f",
                what, side, runs.size(), median(cpu), median(a), median(b), median(wall));
    if (std::strcmp(what, "take") == 0)
        std::printf(" frames=%.0f fps=%.2f max_gap_ms=%.1f", median(frames), median(fps), median(gap));
    std::printf("\n");
}

void printRatio(const char* what, const char* baseline, const std::vector<Figures>& ours, const std::vector<Figures>& theirs) {
    std::vector<double> own, all, perFrame;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        own.push_back(ours[i].cpu / theirs[i].cpu);
        all.push_back(withServers(ours[i]) / withServers(theirs[i]));
        if (ours[i].frames > 0 && theirs[i].frames > 0)
            perFrame.push_back(ours[i].cpu / double(ours[i].frames) / (theirs[i].cpu / double(theirs[i].frames)));
    }
    std::printf("RATIO case=%s baseline=%s cpu_ours_over_baseline=%s cpu_with_servers_ours_over_baseline=%s", what, baseline,
                bench::medianAndSpread(own).c_str(), bench::medianAndSpread(all).c_str());
    if (!perFrame.empty()) std::printf(" cpu_per_frame_ours_over_baseline=%s", bench::medianAndSpread(perFrame).c_str());
    std::printf("\n");
}

bool report(const char* what, int run, const std::vector<std::pair<const char*, Figures*>>& sides) {
    bool ok = true;
    for (const auto& [name, f] : sides) ok = ok && f->ok;
    if (!ok) {
        std::fprintf(stderr, "%s run %d failed:", what, run);
        for (const auto& [name, f] : sides) std::fprintf(stderr, " %s %s", name, f->ok ? "ok" : "failed");
        std::fprintf(stderr, "; logs in %s\n", work.c_str());
    }
    return ok;
}

int versus(double seconds, int runs, const std::string& which) {
    char dir[] = "/tmp/vantory-take-bench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    work = dir;
    Servers s;
    s.capture = bench::startXvfb(kWidth, kHeight, s.captureName);
    s.display = bench::startXvfb(kWidth, kHeight, s.displayName);
    if (s.capture <= 0 || s.display <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    auto paintAt = [&](const char* rate) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(self.c_str(), self.c_str(), "--paint", s.captureName.c_str(), rate, nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return pid;
    };
    bool failed = false;
    if (which == "rates") {
        // Our take alone with the screen changing 10 and 20 times a second: the movie follows
        // the camera's 30 fps, and its overlay changes with every camera frame.
        for (const char* rate : {"10", "20"}) {
            pid_t painter = paintAt(rate);
            for (int r = 0; r < runs && !failed; ++r) {
                Figures o = takeOurs(s, seconds, true);
                failed = !report("rates", r, {{"ours", &o}});
                if (!failed)
                    std::printf("TAKE_BENCH case=camera_rate screen_changes_per_s=%s run=%d frames=%ld fps=%.2f max_gap_ms=%.1f "
                                "overlay_changed=%d/%d\n",
                                rate, r, o.frames, o.fps, o.maxGapMs, o.overlay.first, o.overlay.second);
            }
            bench::stopProcess(painter);
        }
        bench::stopProcess(s.capture);
        bench::stopProcess(s.display);
        if (!failed) std::system(("rm -rf '" + work + "'").c_str());
        return failed ? 1 : 0;
    }
    pid_t painter = paintAt("30");
    if (which == "take" || which == "both") {
        std::vector<Figures> ours, theirs;
        for (int r = 0; r < runs && !failed; ++r) {
            Figures o, t;
            if (r % 2 == 0) o = takeOurs(s, seconds), t = takeFfmpeg(s, seconds);
            else t = takeFfmpeg(s, seconds), o = takeOurs(s, seconds);
            failed = !report("take", r, {{"ours", &o}, {"ffmpeg", &t}});
            ours.push_back(o), theirs.push_back(t);
        }
        if (!failed) {
            printSide("take", "ours", ours);
            printSide("take", "ffmpeg", theirs);
            printRatio("take", "ffmpeg", ours, theirs);
        }
    }
    if (!failed && (which == "preview" || which == "both")) {
        std::vector<Figures> ours, gl, software;
        int width = 0, height = 0;  // of our preview's picture; ffplay's window gets the same
        for (int r = 0; r < runs && !failed; ++r) {
            Figures o, g, w;
            if (r % 2 == 0 || width == 0) {
                o = previewOurs(s, seconds, width, height);
                g = previewFfplay(s, seconds, width, height, "");
                w = previewFfplay(s, seconds, width, height, "software");
            } else {
                w = previewFfplay(s, seconds, width, height, "software");
                g = previewFfplay(s, seconds, width, height, "");
                o = previewOurs(s, seconds, width, height);
            }
            failed = !report("preview", r, {{"ours", &o}, {"ffplay", &g}, {"ffplay-software", &w}});
            ours.push_back(o), gl.push_back(g), software.push_back(w);
        }
        if (!failed) {
            std::printf("TAKE_BENCH case=preview shown=%dx%d\n", width, height);
            printSide("preview", "ours", ours);
            printSide("preview", "ffplay", gl);
            printSide("preview", "ffplay-software", software);
            printRatio("preview", "ffplay", ours, gl);
            printRatio("preview", "ffplay-software", ours, software);
        }
    }
    bench::stopProcess(painter);
    bench::stopProcess(s.capture);
    bench::stopProcess(s.display);
    if (!failed) std::system(("rm -rf '" + work + "'").c_str());
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--paint" && argc > 3) return paint(argv[2], std::atof(argv[3]));
    if (mode == "--versus" && argc > 3) return versus(std::atof(argv[2]), std::atoi(argv[3]), argc > 4 ? argv[4] : "both");
    if ((mode == "--ours-take" && argc > 3) || (mode == "--ours-preview" && argc > 2)) {
        setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        MainQueue::install(std::make_shared<QtMainQueue>());
        addSystemCaptureDevices();
        const int status = mode == "--ours-take" ? oursTake(argv[2], std::atof(argv[3])) : oursPreview(argv[2]);
        std::fflush(stdout);
        std::_Exit(status);
    }
    std::fprintf(stderr, "usage: %s --versus SECONDS RUNS [take|preview|both|rates]\n", argv[0]);
    return 2;
}
