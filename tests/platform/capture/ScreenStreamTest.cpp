#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/ScreenStream.h"
#include "platform/capture/X11Display.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

using vantory::testing::PrivateXServer;
using vantory::testing::rgbAt;
using vantory::testing::X11TestWindows;

struct Collector final : ScreenStreamOutput {
    std::mutex m;
    std::vector<MediaTime> times;
    uint32_t lastColour = 0;
    void streamDidOutputSampleBuffer(ScreenStream&, SampleBufferRef sample, ScreenOutputType) override {
        std::lock_guard<std::mutex> g(m);
        times.push_back(sample->presentationTime());
        // Inside the window, away from the pointer at the middle of the display.
        const auto& p = sample->pixelBuffer();
        lastColour = rgbAt(p->pixel(p->width() * 3 / 10, p->height() * 3 / 10));
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return times.size();
    }
    uint32_t colour() {
        std::lock_guard<std::mutex> g(m);
        return lastColour;
    }
};

bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// On a display of its own nothing else draws, so every frame comes from the test's changes.
TEST(ScreenStreamTest, SendsFramesOnlyWhenTheContentChangesAndNoFasterThanItsInterval) {
    PrivateXServer server(800, 600);
    ASSERT_TRUE(server.ok()) << "needs Xvfb";
    X11TestWindows windows(server.display());
    ASSERT_TRUE(windows.ok());
    auto win = windows.create(100, 100, 320, 240, 0xFF0000, "still", "Still");
    auto display = X11Display::connect(server.display());
    ASSERT_TRUE(display);

    ScreenWindow w;
    w.windowID = win;
    w.frame = {100, 100, 320, 240};
    const ScreenContentFilter filters[] = {ScreenContentPicker::filterForDisplay((*display)->displays().at(0), server.display()),
                                           ScreenContentPicker::filterForWindow(w, server.display())};
    uint32_t colour = 0xFF0000;
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter.style == ScreenContentStyle::window ? "window" : "display");
        ScreenStreamConfiguration config;
        config.width = static_cast<int>(filter.contentRect.width);
        config.height = static_cast<int>(filter.contentRect.height);
        auto collector = std::make_shared<Collector>();
        auto stream = ScreenStream::create(filter, config, {});
        ASSERT_TRUE(stream->addStreamOutput(collector, ScreenOutputType::screen, std::make_shared<SerialQueue>("test.screen")));
        stream->startCapture(nullptr);

        // The first frame always comes; a still screen sends nothing after it.
        ASSERT_TRUE(waitUntil([&] { return collector->count() >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(collector->count(), 1u);
        EXPECT_GE(stream->unchangedFrames(), 5);

        // The pointer (at the middle of the display, over the window) taking a new shape is a change.
        windows.setCursorGlyph(win, filter.style == ScreenContentStyle::window ? 152 : 34);
        EXPECT_TRUE(waitUntil([&] { return collector->count() == 2; }));

        // A changing one sends frames, at least one interval apart, the newest content last.
        for (int i = 1; i <= 20; ++i) {
            colour = i < 20 ? 0x030201u * static_cast<uint32_t>(i) : 0x00FF00u + static_cast<uint32_t>(filter.style == ScreenContentStyle::window);
            windows.recolour(win, colour);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(waitUntil([&] { return collector->colour() == colour; }));
        std::atomic<bool> stopped{false};
        stream->stopCapture([&](std::optional<Error>) { stopped = true; });
        ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
        std::lock_guard<std::mutex> g(collector->m);
        EXPECT_GE(collector->times.size(), 4u);
        EXPECT_LE(collector->times.size(), 12u);
        for (size_t i = 1; i < collector->times.size(); ++i)
            EXPECT_GE((collector->times[i] - collector->times[i - 1]).seconds(), 1.0 / 30 - 0.002);
    }
}

// A frame that waits on a busy output queue when the stop is asked for is never handed over: the
// owner stops a stream before it takes down what the output reaches.
TEST(ScreenStreamTest, AStoppedStreamHandsOverNoFrameStillWaitingOnTheQueue) {
    PrivateXServer server(320, 240);
    ASSERT_TRUE(server.ok()) << "needs Xvfb";
    auto display = X11Display::connect(server.display());
    ASSERT_TRUE(display);
    const ScreenContentFilter filter = ScreenContentPicker::filterForDisplay((*display)->displays().at(0), server.display());
    ScreenStreamConfiguration config;
    config.width = 320;
    config.height = 240;
    auto collector = std::make_shared<Collector>();
    auto queue = std::make_shared<SerialQueue>("test.screen");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    queue->async([&] {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
    });
    auto stream = ScreenStream::create(filter, config, {});
    ASSERT_TRUE(stream->addStreamOutput(collector, ScreenOutputType::screen, queue));
    stream->startCapture(nullptr);
    ASSERT_TRUE(waitUntil([&] { return stream->deliveredFrames() >= 1; }));
    std::atomic<bool> stopped{false};
    stream->stopCapture([&](std::optional<Error>) { stopped = true; });
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    queue->sync([] {});
    EXPECT_EQ(collector->count(), 0u);
}

}  // namespace
}  // namespace vantory
