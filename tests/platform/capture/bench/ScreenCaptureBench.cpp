// Screen path benchmark: for each screen size, starts an Xvfb of that size and measures the
// grab alone, grab plus scaling to a smaller stream, and a paced 30 fps stream on a static and
// on a changing screen, with this process's CPU time per frame and its share of the 1/30 s frame
// budget. With --versus-x11grab [seconds [runs]] it instead runs our 30 fps display stream and
// `ffmpeg -f x11grab` on the same changing screen (painted by a separate process) at 1080p and
// 4K: each as a process of its own, measured the same way over the same window (the
// scheduler's per-thread clocks, not 10 ms ticks), the two taking turns to go first; it prints
// each side's CPU per frame, the X server's, and the ratios with their spread over the runs.
// Not part of ctest.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/BenchProcesses.h"
#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/ScreenStream.h"
#include "platform/capture/X11Display.h"
#include "platform/capture/X11ScreenGrabber.h"

using namespace vantory;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A full-screen window whose colour changes every 10 ms (the server repaints it).
class ChangingScreen {
public:
    explicit ChangingScreen(const std::string& display) {
        // As in measure(): a refused connection is asked again.
        for (int i = 0; i < 40; ++i) {
            conn_ = xcb_connect(display.c_str(), nullptr);
            if (!xcb_connection_has_error(conn_)) break;
            xcb_disconnect(conn_);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        win_ = xcb_generate_id(conn_);
        uint32_t values[] = {0x336699};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(conn_, win_);
        xcb_flush(conn_);
        thread_ = std::thread([this] {
            uint32_t c = 0;
            while (running_) {
                c += 0x010203;
                xcb_change_window_attributes(conn_, win_, XCB_CW_BACK_PIXEL, &c);
                xcb_clear_area(conn_, 0, win_, 0, 0, 0, 0);
                std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ChangingScreen() {
        running_ = false;
        thread_.join();
        xcb_disconnect(conn_);
    }

private:
    xcb_connection_t* conn_;
    xcb_window_t win_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct Counter : ScreenStreamOutput {
    std::atomic<int> frames{0};
    void streamDidOutputSampleBuffer(ScreenStream&, SampleBufferRef, ScreenOutputType) override { ++frames; }
};

void measure(const std::string& display, int w, int h, const char* content) {
    // A refused connection (the server starting up) is asked again.
    auto d = X11Display::connect(display);
    for (int i = 0; i < 40 && !d; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d = X11Display::connect(display);
    }
    if (!d) {
        std::printf("no display %s: %s\n", display.c_str(), d.error().message.c_str());
        return;
    }
    auto grabber = X11ScreenGrabber::create(*d);
    ScreenContentFilter filter = ScreenContentPicker::filterForDisplay((*d)->displays().at(0), display);
    ScreenStreamConfiguration full;
    full.width = w;
    full.height = h;
    ScreenStreamConfiguration half = full;
    half.width = (w / 2) & ~1;
    half.height = (h / 2) & ~1;

    auto perGrab = [&](const ScreenStreamConfiguration& c, int n) {
        PixelBufferPool pool(c.width, c.height, 2);
        (*grabber)->grab(filter, c, &pool);
        double wall = bench::wallSeconds(), cpu = cpuSeconds();
        for (int i = 0; i < n; ++i) (*grabber)->grab(filter, c, &pool);
        return std::make_pair((bench::wallSeconds() - wall) / n * 1e3, (cpuSeconds() - cpu) / n * 1e3);
    };
    auto [grabMs, grabCpu] = perGrab(full, 40);
    auto [scaleMs, scaleCpu] = perGrab(half, 40);

    Counter counter;
    std::shared_ptr<Counter> out(&counter, [](Counter*) {});
    ScreenStreamConfiguration paced = full;
    paced.minimumFrameIntervalValue = 1;
    paced.minimumFrameIntervalTimescale = 30;
    auto stream = ScreenStream::create(filter, paced, {});
    auto queue = std::make_shared<SerialQueue>("bench.output");
    stream->addStreamOutput(out, ScreenOutputType::screen, queue);
    stream->startCapture(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int startFrames = counter.frames;
    const double wall = bench::wallSeconds(), cpu = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int frames = counter.frames - startFrames;
    const double elapsed = bench::wallSeconds() - wall, cpuUsed = cpuSeconds() - cpu;
    std::atomic<bool> stopped{false};
    stream->stopCapture([&](std::optional<Error>) { stopped = true; });
    while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue->sync([] {});
    std::printf(
        "SCREEN_BENCH size=%dx%d content=%s shm=%s grab_ms=%.2f grab_cpu_ms=%.2f grab_scale_half_ms=%.2f "
        "grab_scale_half_cpu_ms=%.2f stream_fps=%.2f stream_cpu_ms_per_frame=%.2f stream_cpu_percent=%.1f "
        "budget_share=%.3f dropped=%lld\n",
        w, h, content, (*d)->hasShm() ? "yes" : "no", grabMs, grabCpu, scaleMs, scaleCpu, frames / elapsed,
        frames ? cpuUsed / frames * 1e3 : 0.0, cpuUsed / elapsed * 100, frames ? cpuUsed / frames * 30 : 0.0,
        static_cast<long long>(stream->droppedFrames()));
}

}  // namespace

// The changing screen in a child process, so its painting counts for neither side.
pid_t startPainter(const std::string& display) {
    pid_t pid = fork();
    if (pid == 0) {
        ChangingScreen changing(display);
        pause();
        _exit(0);
    }
    return pid;
}

// Our side as a process of its own: the 30 fps display stream, its frame count printed every
// 50 ms as ffmpeg's -progress prints its own ("frame=N").
int stream(const std::string& display, int w, int h) {
    auto d = X11Display::connect(display);
    for (int i = 0; i < 40 && !d; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d = X11Display::connect(display);
    }
    if (!d) return 1;
    ScreenContentFilter filter = ScreenContentPicker::filterForDisplay((*d)->displays().at(0), display);
    ScreenStreamConfiguration config;
    config.width = w;
    config.height = h;
    config.minimumFrameIntervalValue = 1;
    config.minimumFrameIntervalTimescale = 30;
    Counter counter;
    std::shared_ptr<Counter> sink(&counter, [](Counter*) {});
    auto stream = ScreenStream::create(filter, config, {});
    auto queue = std::make_shared<SerialQueue>("bench.output");
    stream->addStreamOutput(sink, ScreenOutputType::screen, queue);
    stream->startCapture(nullptr);
    for (;;) {
        std::printf("frame=%d\n", counter.frames.load());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct Side {
    double cpu = 0, server = 0, wall = 0;
    long frames = 0;
    bool ok = false;
    double cpuMsPerFrame() const { return frames > 0 ? cpu / double(frames) * 1e3 : 0; }
    double serverMsPerFrame() const { return frames > 0 ? server / double(frames) * 1e3 : 0; }
};

// Either side, the same way: once frames flow and a second has passed, `seconds` of the
// process's CPU and the X server's from the scheduler's clocks, and the frames the side counted.
Side measure(const std::vector<std::string>& argv, pid_t xvfb, double seconds, const std::string& log) {
    Side out;
    bench::Child c(argv, "", log);
    if (!c.waitForFrames(1, 20)) return out;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto p0 = bench::threadRuntimes(c.pid()), x0 = bench::threadRuntimes(xvfb);
    const long f0 = c.frames();
    const double w0 = bench::wallSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    bool lost = false;
    out.cpu = bench::cpuBetween(p0, bench::threadRuntimes(c.pid()), &lost);
    out.server = bench::cpuBetween(x0, bench::threadRuntimes(xvfb));
    out.frames = c.frames() - f0;
    out.wall = bench::wallSeconds() - w0;
    out.ok = !lost && out.frames > 0;
    if (lost) std::fprintf(stderr, "a thread of %s ended while it was measured\n", argv[0].c_str());
    c.stop(SIGINT);
    return out;
}

int versusX11grab(const std::string& self, double seconds, int runs) {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3840, 2160}};
    const std::string log = "/tmp/vantory-grab-bench-" + std::to_string(getpid()) + ".log";
    bool failed = false;
    for (auto [w, h] : sizes) {
        std::string display;
        pid_t xvfb = bench::startXvfb(w, h, display);
        if (xvfb <= 0) {
            std::printf("Xvfb did not start for %dx%d\n", w, h);
            continue;
        }
        pid_t painter = startPainter(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::vector<std::string> ours = {self, "--stream", display, std::to_string(w), std::to_string(h)};
        const std::vector<std::string> theirs = {"ffmpeg", "-nostdin", "-v", "error", "-progress", "pipe:1", "-stats_period",
                                                 "0.05", "-f", "x11grab", "-framerate", "30", "-video_size", size, "-i",
                                                 display, "-f", "null", "-"};
        std::vector<Side> o, t;
        for (int r = 0; r < runs; ++r) {
            // Turn about, so that a slow moment of the shared machine weighs on both alike.
            Side a, b;
            if (r % 2 == 0) a = measure(ours, xvfb, seconds, log), b = measure(theirs, xvfb, seconds, log);
            else b = measure(theirs, xvfb, seconds, log), a = measure(ours, xvfb, seconds, log);
            if (!a.ok || !b.ok) {
                std::fprintf(stderr, "run %d at %s failed (ours %s, x11grab %s); see %s\n", r, size.c_str(), a.ok ? "ok" : "failed",
                             b.ok ? "ok" : "failed", log.c_str());
                failed = true;
                break;
            }
            o.push_back(a), t.push_back(b);
        }
        bench::stopProcess(painter);
        bench::stopProcess(xvfb);
        if (failed) break;
        auto print = [&](const char* side, const std::vector<Side>& v) {
            std::vector<double> cpu, server, fps;
            long frames = 0;
            for (const auto& s : v) {
                cpu.push_back(s.cpuMsPerFrame()), server.push_back(s.serverMsPerFrame()), fps.push_back(s.frames / s.wall);
                frames += s.frames;
            }
            std::printf("GRAB_VERSUS size=%s side=%s runs=%zu frames=%ld fps=%.1f cpu_ms_per_frame=%.3f server_ms_per_frame=%.3f\n",
                        size.c_str(), side, v.size(), frames, bench::median(fps), bench::median(cpu), bench::median(server));
        };
        print("ours", o);
        print("x11grab", t);
        std::vector<double> own, all;
        for (size_t i = 0; i < o.size(); ++i) {
            own.push_back(o[i].cpuMsPerFrame() / t[i].cpuMsPerFrame());
            all.push_back((o[i].cpuMsPerFrame() + o[i].serverMsPerFrame()) / (t[i].cpuMsPerFrame() + t[i].serverMsPerFrame()));
        }
        std::printf("RATIO size=%s cpu_ours_over_x11grab=%s cpu_with_server_ours_over_x11grab=%s\n", size.c_str(),
                    bench::medianAndSpread(own).c_str(), bench::medianAndSpread(all).c_str());
    }
    if (!failed) std::remove(log.c_str());
    return failed ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--versus-x11grab") == 0) {
        return versusX11grab(argv[0], argc > 2 ? std::atof(argv[2]) : 10.0, argc > 3 ? std::atoi(argv[3]) : 4);
    }
    if (argc > 4 && std::strcmp(argv[1], "--stream") == 0) return stream(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3456, 2234}, {3840, 2160}};
    for (auto [w, h] : sizes) {
        std::string display;
        pid_t xvfb = bench::startXvfb(w, h, display);
        if (xvfb <= 0) {
            std::printf("Xvfb did not start for %dx%d\n", w, h);
            continue;
        }
        measure(display, w, h, "static");
        {
            ChangingScreen changing(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            measure(display, w, h, "changing");
        }
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
