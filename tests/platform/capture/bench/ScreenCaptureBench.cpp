// Screen path benchmark: for each screen size, starts an Xvfb of that size and measures the
// grab alone, grab plus scaling to a smaller stream, and a paced 30 fps stream on a static and
// on a changing screen, with this process's CPU time per frame and its share of the 1/30 s frame
// budget. With --versus-x11grab [seconds] it instead runs our 30 fps display stream and
// `ffmpeg -f x11grab` one after the other on the same changing screen (painted by a separate
// process) at 1080p and 4K, and prints each side's CPU per frame, the X server's, and the
// ratios. Not part of ctest.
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

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

pid_t startXvfb(int w, int h, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
        std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-ac", "-noreset",
               nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {0};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return -1;
    display = ":" + std::to_string(std::atoi(buf));
    return pid;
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
        double wall = wallSeconds(), cpu = cpuSeconds();
        for (int i = 0; i < n; ++i) (*grabber)->grab(filter, c, &pool);
        return std::make_pair((wallSeconds() - wall) / n * 1e3, (cpuSeconds() - cpu) / n * 1e3);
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
    const double wall = wallSeconds(), cpu = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int frames = counter.frames - startFrames;
    const double elapsed = wallSeconds() - wall, cpuUsed = cpuSeconds() - cpu;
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

// CPU seconds a process has used (user and system), from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::atof(f.c_str());
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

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

struct Side {
    double cpuMsPerFrame = 0, serverMsPerFrame = 0, fps = 0;
    long frames = 0;
};

Side measureOurs(const std::string& display, pid_t xvfb, int w, int h, double seconds) {
    Side out;
    auto d = X11Display::connect(display);
    if (!d) return out;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int startFrames = counter.frames;
    const double wall = wallSeconds(), cpu = cpuSeconds(), server = processCpuSeconds(xvfb);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    out.frames = counter.frames - startFrames;
    const double elapsed = wallSeconds() - wall, used = cpuSeconds() - cpu, serverUsed = processCpuSeconds(xvfb) - server;
    std::atomic<bool> stopped{false};
    stream->stopCapture([&](std::optional<Error>) { stopped = true; });
    while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue->sync([] {});
    if (out.frames > 0) {
        out.cpuMsPerFrame = used / out.frames * 1e3;
        out.serverMsPerFrame = serverUsed / out.frames * 1e3;
    }
    out.fps = out.frames / elapsed;
    return out;
}

// ffmpeg's CPU from /proc over the same window after the same warm-up as ours, its frame count
// from its progress lines, so its start-up is left out as ours is.
Side measureX11grab(const std::string& display, pid_t xvfb, int w, int h, double seconds) {
    Side out;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    int fds[2];
    if (pipe(fds) != 0) return out;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-stats_period", "0.05", "-progress", "pipe:1", "-f", "x11grab",
               "-framerate", "30", "-video_size", size.c_str(), "-i", display.c_str(), "-f", "null", "-", nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::atomic<long> frames{0};
    std::thread reader([&] {
        FILE* f = fdopen(fds[0], "r");
        char line[256];
        while (f && std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "frame=", 6) == 0) frames = std::atol(line + 6);
        }
        if (f) std::fclose(f);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long startFrames = frames;
    const double wall = wallSeconds(), cpu = processCpuSeconds(pid), server = processCpuSeconds(xvfb);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    out.frames = frames - startFrames;
    const double elapsed = wallSeconds() - wall, used = processCpuSeconds(pid) - cpu, serverUsed = processCpuSeconds(xvfb) - server;
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    reader.join();
    if (out.frames > 0) {
        out.cpuMsPerFrame = used / out.frames * 1e3;
        out.serverMsPerFrame = serverUsed / out.frames * 1e3;
    }
    out.fps = out.frames / elapsed;
    return out;
}

int versusX11grab(double seconds) {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (auto [w, h] : sizes) {
        std::string display;
        pid_t xvfb = startXvfb(w, h, display);
        if (xvfb <= 0) {
            std::printf("Xvfb did not start for %dx%d\n", w, h);
            continue;
        }
        pid_t painter = startPainter(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Side ours = measureOurs(display, xvfb, w, h, seconds);
        const Side theirs = measureX11grab(display, xvfb, w, h, seconds);
        kill(painter, SIGTERM);
        waitpid(painter, nullptr, 0);
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        std::printf("GRAB_VERSUS size=%dx%d side=ours frames=%ld fps=%.1f cpu_ms_per_frame=%.3f server_ms_per_frame=%.3f\n", w, h,
                    ours.frames, ours.fps, ours.cpuMsPerFrame, ours.serverMsPerFrame);
        std::printf("GRAB_VERSUS size=%dx%d side=x11grab frames=%ld fps=%.1f cpu_ms_per_frame=%.3f server_ms_per_frame=%.3f\n", w,
                    h, theirs.frames, theirs.fps, theirs.cpuMsPerFrame, theirs.serverMsPerFrame);
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("RATIO size=%dx%d cpu_ours_over_x11grab=%.2f cpu_with_server_ours_over_x11grab=%.2f\n", w, h,
                    ratio(ours.cpuMsPerFrame, theirs.cpuMsPerFrame),
                    ratio(ours.cpuMsPerFrame + ours.serverMsPerFrame, theirs.cpuMsPerFrame + theirs.serverMsPerFrame));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--versus-x11grab") == 0) {
        return versusX11grab(argc > 2 ? std::atof(argv[2]) : 8.0);
    }
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3456, 2234}, {3840, 2160}};
    for (auto [w, h] : sizes) {
        std::string display;
        pid_t xvfb = startXvfb(w, h, display);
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
