#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include "engine/ScreenCaptureController.h"

#include <QPushButton>
#include <atomic>
#include <thread>

#include "app/rooms/CompositionRoom.h"
#include "app/ui/ScreenPickerDialog.h"
#include "platform/capture/SyntheticDevices.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

// A window that never changes sends its picture once, and that first frame may reach the
// recorder before the shell hears that the stream runs. The canvas must still show it.
TEST(ScreenSource, AStaticWindowPickedInTheDialogStaysInTheComposedPreview) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
    testing::X11TestWindows windows;
    ASSERT_TRUE(windows.ok());
    test::RoomRig rig;
    const auto green = windows.create(200, 150, 640, 360, 0x20C040, "greenwin", "GreenWin");

    ScreenContentPicker picker;
    auto controller = ScreenCaptureController::create(picker);
    bool active = false;
    controller->onSelectionChanged = [&](bool on, const std::string&) {
        active = on;
        rig.recorder->editComposition([on](RecorderComposition& c) { c.screenSourceActive = on; });
    };
    std::atomic<int> screenFrames{0};
    std::weak_ptr<Recorder> recorder = rig.recorder;
    controller->onVideoSample = [recorder, &screenFrames](SampleBufferRef s) {
        if (auto r = recorder.lock()) r->handleScreenSampleBuffer(s);
        ++screenFrames;
    };
    std::vector<SampleBufferRef> previews;
    rig.recorder->onScreenPreviewFrame = [&](const SampleBufferRef& f) { previews.push_back(f); };

    auto camera = SyntheticCamera::create();
    camera->setManualPacing(true);
    ASSERT_TRUE(rig.recorder->configure(camera, nullptr).ok());
    std::optional<bool> running;
    rig.recorder->startSession([&](bool r) { running = r; });
    ASSERT_TRUE(rig.main->runUntil([&] { return running.has_value(); }, 10));
    CompositionRoom composition(*rig.recorder, controller.get(), *rig.defaults, rig.links(), {});
    composition.captureModeChanged(1);
    composition.screenLayoutChanged(1);      // Fill: the window covers the canvas
    composition.cameraFrameStyleChanged(3);  // no camera over it
    auto cameraFrame = [&](double dt) {
        rig.clock->advance(dt);
        camera->deliverFrame();
        rig.recorder->isRecording();  // the capture queue has handled it
    };
    cameraFrame(1.0 / 30);

    ScreenPickerDialog dialog(picker);
    dialog.installAsPresenter();
    composition.chooseScreenSource();
    ASSERT_TRUE(dialog.isVisible());
    ASSERT_TRUE(dialog.selectWindow(green));
    dialog.shareButton()->click();

    // The first frame arrives; the main queue, which carries the stream's start, waits.
    for (int i = 0; i < 500 && screenFrames == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(screenFrames.load(), 0);
    rig.recorder->isRecording();
    cameraFrame(1.0 / 30);  // a camera frame while the source is not yet marked active
    ASSERT_TRUE(rig.main->runUntil([&] { return active; }, 10));
    EXPECT_EQ(rig.lastStatus(), "Choose a display, application, or window in the screen picker…");

    auto isGreen = [](const SampleBufferRef& f) {
        const PixelBuffer& px = *f->pixelBuffer();
        const uint8_t* p = px.pixel(px.width() / 2, px.height() / 2);
        return p[1] > 150 && p[2] < 80 && p[0] < 110;
    };
    // After the static window's silence the camera refreshes the canvas over its picture.
    for (int i = 0; i < 5; ++i) cameraFrame(0.2);
    rig.main->runUntilIdle();
    ASSERT_FALSE(previews.empty());
    EXPECT_TRUE(isGreen(previews.back())) << "the picked window is on the canvas";

    composition.stopScreenSharing();
    ASSERT_TRUE(rig.main->runUntil([&] { return !active; }, 10));
    cameraFrame(0.2);
    cameraFrame(0.2);
    rig.main->runUntilIdle();
    EXPECT_FALSE(isGreen(previews.back())) << "a stopped source leaves the canvas";
    controller->stop();
    rig.main->runUntilIdle();
}

}  // namespace
}  // namespace vantory
