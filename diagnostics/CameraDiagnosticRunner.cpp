/*
 * Runs one timed recording and ends the process with a result line. run() tidies the folder path
 * and puts two things on the main queue: the camera check followed by begin(), and a watchdog that
 * calls fail(). begin() builds and configures the recorder, then chains callbacks: session start,
 * settling delay, recording, take delay, stop, finishing the diagnostic files. A step that fails
 * goes to fail() and exits with 1, so the success line needs the whole chain. The recorder lives
 * in a static because begin() returns before the chain has run.
 */
#include "diagnostics/CameraDiagnosticRunner.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/CameraFrameDiagnostics.h"
#include "engine/Recorder.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/MainQueue.h"
#include "platform/core/ResultLine.h"

namespace vantory {
namespace CameraDiagnosticRunner {

namespace {
// Holds the diagnostic's recorder while the main loop turns.
std::shared_ptr<Recorder>& recorder() {
    static std::shared_ptr<Recorder> r;
    return r;
}

// The whole text has to be a number: "2.5" and "+2.5" give 2.5, while "" and "2x" give nothing.
// from_chars accepts no leading plus, so it is stepped over first.
std::optional<double> number(const std::string& text) {
    // from_chars reads the C locale's "2.5" whatever locale Qt has put the C library in.
    double v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, v);
    // NaN is refused because std::clamp in options() would hand it back unchanged, both of its
    // comparisons being false. "inf" gets through here and is clamped to 3 there.
    if (ec != std::errc() || end != last || std::isnan(v)) return std::nullopt;
    return v;
}

void begin(const std::string& directory, const Options& options) {
    CaptureDeviceRef camera = CaptureDeviceDiscovery::builtInCamera();
    // fail() does not return, so the code after such a check can rely on the value being there.
    if (!camera) fail("Built-in camera unavailable.");
    auto diagnostics = CameraFrameDiagnostics::create(directory);
    if (!diagnostics) fail(diagnostics.error().message);

    auto r = Recorder::create(!options.legacyCamera);
    r->setRecordingFormat(options.proRes ? VideoRecordingFormat::proRes422 : VideoRecordingFormat::h264);
    // The delayed callbacks reach the recorder through this static, so it has to be set before the
    // session starts.
    recorder() = r;
    r->setCanvas(options.portrait ? CanvasPreset{"Diagnostic", 1440, 2560} : CanvasPreset{"Diagnostic", 2560, 1440});
    if (options.zoom) r->editComposition([&](RecorderComposition& c) { c.softwareZoom = *options.zoom; });
    r->setMicrophoneIntentionallyDisabled(true);
    r->setFrameDiagnostics(*diagnostics);
    // A take cut short by the disk never reaches its stop.
    r->onRecordingEnded = [](Result<RecordingOutcome> outcome) {
        fail(outcome ? outcome->warning.value_or("The take ended early.") : outcome.error().message);
    };
    if (Status s = r->configure(camera, nullptr); !s) fail(s.error().message);

    // Copied into the callbacks, this share keeps the diagnostics alive until finish() has
    // answered.
    std::shared_ptr<CameraFrameDiagnostics> files = *diagnostics;
    const std::string policy = options.legacyCamera ? "legacy" : "native";
    // The callbacks capture by value, since the locals of begin() are gone by the time they run.
    // With the default times recording is requested 2 s after the session runs and stopped 8 s
    // after it started, which leaves about 35 of the watchdog's 45 s for starting up and
    // finishing.
    r->startSession([=](bool running) {
        if (!running) fail("Capture session did not start.");
        MainQueue::shared()->asyncAfter(settleSeconds, [=] {
            recorder()->startRecording(directory + "/recording.mov", [=](Status started) {
                if (!started) fail(started.error().message);
                MainQueue::shared()->asyncAfter(takeSeconds, [=] {
                    recorder()->stopRecording([=](Result<RecordingOutcome> outcome) {
                        if (!outcome) fail(outcome.error().message);
                        files->finish([=](Result<int> count) {
                            if (!count) fail(count.error().message);
                            ResultLine("CAMERA_DIAGNOSTIC_OK")
                                .field("policy", policy)
                                .field("pairs", *count)
                                .field("directory", directory)
                                .printOut();
                            guardedExit(0);
                        });
                    });
                });
            });
        });
    });
}
}  // namespace

Options options(const Arguments& args) {
    Options o;
    o.legacyCamera = VantoryApp::hasFlag(args, "--legacy-camera");
    o.proRes = VantoryApp::hasFlag(args, "--prores");
    o.portrait = VantoryApp::hasFlag(args, "--portrait");
    auto it = std::find(args.begin(), args.end(), "--zoom");
    if (it != args.end() && it + 1 != args.end()) {
        // "5" becomes 3 and "0.2" becomes 1. Text that is no number leaves zoom unset, and begin()
        // then does not touch the composition.
        if (auto z = number(*(it + 1))) o.zoom = std::clamp(*z, 1.0, 3.0);
    }
    return o;
}

void fail(const std::string& message) {
    ResultLine("CAMERA_DIAGNOSTIC_FAILED").text(message).printErr();
    guardedExit(1);
}

void run(const std::string& directory, const Arguments& args) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(directory, ec);
    // Works on the text alone: "/tmp/a/../b/" becomes "/tmp/b/", and the loop below takes off the
    // last slash but leaves a bare "/" as it is.
    std::string folder = (ec ? std::filesystem::path(directory) : path).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();  // "dir/" is the folder "dir"
    const Options o = options(args);
    addSystemCaptureDevices();
    MainQueue::shared()->async([folder, o] {
        // Linux asks no one: the camera is ours when its device opens for us.
        if (CaptureDeviceRef camera = CaptureDeviceDiscovery::builtInCamera()) {
            // Only the two permission codes get the message about Settings. With another error, or
            // with no camera at all, begin() goes ahead and reports what it meets.
            Status access = camera->checkAccess();
            if (!access && (access.error().code == EACCES || access.error().code == EPERM)) {
                fail("Camera access unavailable; authorize Vantory in Settings.");
            }
        }
        begin(folder, o);
    });
    // Counted from this call, so the time for the camera check and for starting the session is
    // included.
    MainQueue::shared()->asyncAfter(watchdogSeconds, [] { fail("Diagnostic timed out."); });
}

}  // namespace CameraDiagnosticRunner
}  // namespace vantory
