/*
 * Captures one window of a given application to a PNG file and checks that the picture kept the
 * window's shape. run() starts capture() on a detached thread and waits for it with a time limit.
 * capture() finds the window, grabs one frame, saves it and compares the ratios; it reports
 * trouble by throwing, and the thread turns that into a result line and a status. Thread and
 * waiter share an Outcome, in which the status must be set before the done flag.
 */
#include "diagnostics/ScreenWindowDiagnostic.h"

#include <QDir>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "diagnostics/WriterSelfTestSupport.h"
#include "engine/ScreenCaptureController.h"
#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/X11Display.h"
#include "platform/capture/X11ScreenGrabber.h"
#include "platform/core/Files.h"
#include "platform/core/ResultLine.h"
#include "platform/core/SerialQueue.h"
#include "platform/image/PngFile.h"

namespace vantory {

namespace {

// Thrown by value to carry the sentence for the result line. It does not derive from
// std::exception, so run() needs a separate catch for it.
struct DiagnosticFailure {
    std::string description;
};

DiagnosticFailure windowNotFound(const std::string& id) { return {"No on-screen window found for " + id}; }
DiagnosticFailure aspectRatioMismatch(double source, double output) {
    return {"Captured surface ratio " + WriterSelfTestSupport::describeNumber(output) + " did not match source ratio " +
            WriterSelfTestSupport::describeNumber(source)};
}
DiagnosticFailure noSampleBuffer() { return {"Screen capture returned no sample buffer"}; }
DiagnosticFailure noPixelBuffer() { return {"Screen capture sample had no pixel buffer"}; }
DiagnosticFailure imageConversionFailed() { return {"Could not convert the captured window to PNG"}; }

std::string size(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Returns 0 or throws; a failure status is made only by the caller's catch blocks.
int32_t capture(const std::string& bundleIdentifier, const std::string& outputPath) {
    auto display = X11Display::connect();
    if (!display) throw DiagnosticFailure{display.error().message};
    // The chosen window is a pointer into this list, so the list must stay alive and unchanged
    // while that pointer is used.
    const ShareableContent content = (*display)->shareableContent(true);

    // The largest window of the application; the first of equal ones wins.
    const ScreenWindow* chosen = nullptr;
    for (const auto& w : content.windows) {
        if (!w.hasApplication() || !w.matchesApplication(bundleIdentifier)) continue;
        // Sizes are compared by area: 1000 x 500 beats 800 x 600, with 500000 against 480000.
        if (!chosen || w.frame.width * w.frame.height > chosen->frame.width * chosen->frame.height) chosen = &w;
    }
    if (!chosen) throw windowNotFound(bundleIdentifier);

    const ScreenContentFilter filter = ScreenContentPicker::filterForWindow(*chosen, (*display)->name());
    const ScreenStreamConfiguration config = ScreenStreamConfigurationFactory::make(filter);
    auto grabber = X11ScreenGrabber::create(*display);
    if (!grabber) throw DiagnosticFailure{grabber.error().message};
    auto frame = (*grabber)->grab(filter, config);
    if (!frame) throw DiagnosticFailure{frame.error().message};
    // Two separate cases: the result above holds an error when the grab failed, while here it
    // succeeded but brought no frame.
    if (!*frame) throw noSampleBuffer();
    const PixelBufferRef& pixels = *frame;
    if (!pixels->data()) throw noPixelBuffer();
    const int bw = pixels->width(), bh = pixels->height();

    // A full disk must fail here, not leave a cut PNG behind an OK line.
    const std::string absolute = QDir::current().absoluteFilePath(QString::fromStdString(outputPath)).toStdString();
    auto png = PngFile::encode(*pixels);
    if (!png) throw imageConversionFailed();
    Status saved = writeFileAtomically(absolute, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (!saved) throw DiagnosticFailure{saved.error().message};

    // Compared after the file is written, so a mismatch still leaves the picture to look at. A
    // 1200 x 800 window gives 1.5, which a 2400 x 1600 buffer matches; 2400 x 1604 gives about
    // 1.496 and fails.
    const double source = filter.contentRect.width / filter.contentRect.height;
    const double output = double(bw) / double(bh);
    if (!ScreenWindowDiagnostic::surfaceRatioMatches(source, output)) throw aspectRatioMismatch(source, output);

    ResultLine("SCREEN_WINDOW_TEST_OK")
        .field("bundle", bundleIdentifier)
        .field("window_points", size(static_cast<int64_t>(std::trunc(filter.contentRect.width)),
                                     static_cast<int64_t>(std::trunc(filter.contentRect.height))))
        .field("configured", size(config.width, config.height))
        .field("buffer", size(bw, bh))
        .field("path", outputPath)
        .printOut();
    return 0;
}

// The mutex and the condition variable belong to the done flag, while the status is written and
// read on the queue. It starts as 1, so success has to be set explicitly.
struct Outcome {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
    SerialQueue queue{"vantory.screen-window-diagnostic.result"};
    int32_t status = 1;
};

}  // namespace

// The limit is absolute. 1001 x 667 against 1000 x 667 differs by about 0.0015 and passes, but
// with a wide 2000 x 500 window one extra row changes 4 to about 3.992 and fails. A NaN or
// infinite ratio, as from a zero height, makes the comparison false and so counts as a mismatch.
bool ScreenWindowDiagnostic::surfaceRatioMatches(double sourceRatio, double outputRatio) {
    return std::fabs(sourceRatio - outputRatio) < 0.002;
}

int32_t ScreenWindowDiagnostic::run(const std::string& bundleIdentifier, const std::string& outputPath) {
    // Shared with the capture thread, which may outlive a timed-out wait.
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, bundleIdentifier, outputPath] {
        int32_t status = 1;
        // An exception that left the thread's function would end the process through
        // std::terminate, so these are turned into a printed line and status 1.
        try {
            status = capture(bundleIdentifier, outputPath);
        } catch (const DiagnosticFailure& f) {
            ResultLine("SCREEN_WINDOW_TEST_FAILED").text(f.description).printErr();
            status = 1;
        } catch (const std::exception& e) {
            ResultLine("SCREEN_WINDOW_TEST_FAILED").text(e.what()).printErr();
            status = 1;
        }
        // Comes before the done flag, so that a waiter who sees the flag reads the final status.
        outcome->queue.sync([&] { outcome->status = status; });
        std::lock_guard<std::mutex> g(outcome->mutex);
        outcome->done = true;
        outcome->signalled.notify_all();
    }).detach();

    std::unique_lock<std::mutex> g(outcome->mutex);
    // Testing the flag also covers a capture that finished before the wait began. After a time-out
    // the thread is left running with its own share of the outcome.
    if (!outcome->signalled.wait_for(g, std::chrono::duration<double>(timeoutSeconds), [&] { return outcome->done; })) {
        ResultLine("SCREEN_WINDOW_TEST_FAILED").text("timed out waiting for screen capture").printErr();
        return 1;
    }
    // The lock guards the flag, not the status, so it is let go before the queue is waited on.
    g.unlock();
    return outcome->queue.syncResult([&] { return outcome->status; });
}

}  // namespace vantory
