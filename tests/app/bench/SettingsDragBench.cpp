// The main thread's cost of a touch-up slider drag: 200 steps of the real control's light
// slider, one every 8 ms as a mouse moves it, each storing the four touch-up settings, timed
// from the slider's new value to the return of everything the step does on the main thread.
// Three ways in the same run, in turn:
// - coalesced: the store as it is (changes kept in memory, the burst written by its writer);
// - each change: the former store, which wrote the whole file for every change before returning,
//   done here by the same functions (encode, then the atomic write with its two fsyncs) after
//   each of the step's four changes; the store's own writer runs too;
// - unstored: the control alone, storing nothing: what a step costs before any setting.
// The settings' share of a step is coalesced (or each change) less unstored. After every stored
// drag the file must hold the drag's last values.
// Run pinned, inside the test environment: scripts/settings-bench.sh [DRAGS]
#include <QApplication>
#include <QSlider>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "app/ui/TouchUpControl.h"
#include "app/ui/TouchUpPanelController.h"
#include "engine/TouchUpSettings.h"
#include "platform/core/Files.h"
#include "platform/core/UserDefaults.h"

using namespace vantory;

namespace {

constexpr int kSteps = 200;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// The former store's work for one change: the whole file, encoded and replaced atomically.
void writeLikeEveryChange(UserDefaults& d) {
    std::map<std::string, UserDefaults::Value> values;
    for (const auto& key : d.keys()) values.emplace(key, *d.object(key));
    const std::string path = d.filePath();
    (void)makeFolders(path.substr(0, path.find_last_of('/')));
    (void)writeFileAtomically(path, UserDefaults::encode(values));
}

struct Drag {
    std::vector<double> wallMs, cpuMs;
    int fileReplacements = 0;
    bool fileHoldsLast = false;
};

enum class Mode { coalesced, eachChange, unstored };
const char* name(Mode m) { return m == Mode::coalesced ? "coalesced" : m == Mode::eachChange ? "each-change" : "unstored"; }

Drag drag(const std::string& folder, Mode mode, int dragIndex) {
    Drag out;
    UserDefaults defaults(folder);
    // The rest of a real settings file: the window's other settings are written with these.
    defaults.setString("recording.videoFormat", "h264");
    defaults.setInteger("stage.backdropIndex", 2);
    defaults.setString("canvas.backdropColor", "#202830");
    defaults.setReal("teleprompter.fontSize", 34);
    defaults.setData("recordings.folderBookmark", Bytes(180, 7));
    (void)defaults.synchronize();
    TouchUpSettings start;
    start.enabled = true;
    TouchUpControl control(start, mode == Mode::unstored ? nullptr : &defaults);
    QSlider* slider = control.panel()->lightSlider();
    if (mode == Mode::eachChange) {
        // Each of the step's four changes writes the file, as every set() once did.
        control.onChange = [&defaults](const TouchUpSettings&) {
            for (int i = 0; i < 4; ++i) writeLikeEveryChange(defaults);
        };
    }
    const int fd = inotify_init1(IN_NONBLOCK);
    // Every write makes a temporary file of its own name beside the settings file.
    inotify_add_watch(fd, folder.c_str(), IN_CREATE);
    // Alternate directions so that every step changes the value.
    const int base = dragIndex % 2 ? slider->maximum() : slider->minimum();
    const int dir = dragIndex % 2 ? -1 : 1;
    for (int step = 1; step <= kSteps; ++step) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuMs();
        slider->setValue(base + dir * step * (slider->maximum() - slider->minimum()) / (kSteps * 2));
        out.cpuMs.push_back(threadCpuMs() - c0);
        out.wallMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // A mouse reports a move every 8 ms or so; the event loop runs in between, and the
        // store's writer works meanwhile.
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(8)) {
            QCoreApplication::processEvents();
            usleep(500);
        }
    }
    const double last = control.settings().light;
    (void)defaults.synchronize();
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + got;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len && std::string(e->name).rfind(".standard.json.tmp-", 0) == 0) ++out.fileReplacements;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(fd);
    auto bytes = readRegularFile(defaults.filePath(), UserDefaults::kMaxFileBytes);
    if (mode == Mode::unstored) {
        out.fileHoldsLast = true;
    } else if (bytes) {
        auto decoded = UserDefaults::decode(std::string(bytes->begin(), bytes->end()));
        out.fileHoldsLast = decoded && decoded->count("touchUp.light") && std::get<double>(decoded->at("touchUp.light")) == last;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int drags = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    QApplication app(argc, argv);
    auto temp = TemporaryFolder::make("vantory-settings-bench");
    if (!temp) return 1;
    const Mode modes[] = {Mode::coalesced, Mode::eachChange, Mode::unstored};
    std::map<Mode, std::vector<double>> wall, cpu;
    std::map<Mode, int> writes;
    bool allHeld = true;
    for (int i = 0; i < drags; ++i) {
        for (Mode m : modes) {
            const std::string folder = temp->path() + "/" + name(m) + std::to_string(i);
            Drag d = drag(folder, m, i);
            wall[m].insert(wall[m].end(), d.wallMs.begin(), d.wallMs.end());
            cpu[m].insert(cpu[m].end(), d.cpuMs.begin(), d.cpuMs.end());
            writes[m] += d.fileReplacements;
            allHeld = allHeld && d.fileHoldsLast;
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    for (Mode m : modes) {
        const auto& w = wall[m];
        std::printf("SETTINGS_DRAG mode=%s drags=%d steps=%d main_ms_per_step mean=%.4f median=%.4f p99=%.4f max=%.4f "
                    "main_cpu_ms_per_step=%.4f file_writes_per_drag=%.1f\n",
                    name(m), drags, kSteps, mean(w), percentile(w, 0.5), percentile(w, 0.99), percentile(w, 1.0),
                    mean(cpu[m]), writes[m] / static_cast<double>(drags));
    }
    const double base = mean(wall[Mode::unstored]);
    const double coalesced = mean(wall[Mode::coalesced]) - base, each = mean(wall[Mode::eachChange]) - base;
    // The share is a difference of two means: within the noise it can come out below zero.
    std::printf("SETTINGS_DRAG settings_ms_per_step coalesced=%.4f each_change=%.4f step_ratio_coalesced_over_each_change=%.4f "
                "budget_ms_per_step=0.1 %s file_holds_last_values=%s\n",
                coalesced, each, mean(wall[Mode::coalesced]) / mean(wall[Mode::eachChange]),
                mean(wall[Mode::coalesced]) <= 0.1 ? "within_budget" : "OVER_BUDGET", allHeld ? "yes" : "no");
    return allHeld ? 0 : 1;
}
