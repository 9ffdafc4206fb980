#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include "engine/ScreenCaptureController.h"

#include <QListWidget>
#include <QPushButton>
#include <thread>

#include "app/rooms/CompositionRoom.h"
#include "app/rooms/ScreenSourceRoom.h"
#include "app/ui/ScreenPickerDialog.h"
#include "platform/capture/SyntheticDevices.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

// Picking a window in the dialog starts a stream; its report reaches the status line and its
// frames the composed preview.
TEST(ScreenSource, PickingAWindowStartsAStreamAndThePreviewShowsIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
    testing::X11TestWindows windows;
    ASSERT_TRUE(windows.ok());
    test::RoomRig rig;
    const auto green = windows.create(200, 150, 640, 360, 0x20C040, "greenwin", "GreenWin");

    ScreenContentPicker picker;
    auto controller = ScreenCaptureController::create(picker);
    std::string buttonTitle;
    bool stopShown = false;
    CompositionRoom composition(*rig.recorder, controller.get(), *rig.defaults, rig.links(), {});
    ScreenSourceRoom source(*rig.recorder, rig.links(), [&] { return composition.currentCaptureMode(); },
                            {[&](const std::string& t) { buttonTitle = t; }, [&](bool s) { stopShown = s; }, nullptr});
    controller->onSelectionChanged = [&](bool active, const std::string& text) { source.selectionChanged(active, text); };
    std::weak_ptr<Recorder> recorder = rig.recorder;
    controller->onVideoSample = [recorder](SampleBufferRef s) {
        if (auto r = recorder.lock()) r->handleScreenSampleBuffer(s);
    };
    std::vector<SampleBufferRef> previews;
    rig.recorder->onScreenPreviewFrame = [&](const SampleBufferRef& f) { previews.push_back(f); };

    auto camera = SyntheticCamera::create();
    camera->setManualPacing(true);
    ASSERT_TRUE(rig.recorder->configure(camera, nullptr).ok());
    std::optional<bool> running;
    rig.recorder->startSession([&](bool r) { running = r; });
    ASSERT_TRUE(rig.main->runUntil([&] { return running.has_value(); }, 10));
    composition.captureModeChanged(1);
    composition.screenLayoutChanged(1);  // Fill: the window covers the canvas
    composition.cameraFrameStyleChanged(3);  // no camera over it

    ScreenPickerDialog dialog(picker);
    dialog.installAsPresenter();
    composition.chooseScreenSource();
    ASSERT_TRUE(dialog.isVisible());
    ASSERT_TRUE(dialog.selectWindow(green));
    dialog.shareButton()->click();

    ASSERT_TRUE(rig.main->runUntil([&] { return source.screenSourceReady(); }, 10));
    EXPECT_EQ(rig.lastStatus(), "Screen source active · camera will appear as picture-in-picture");
    EXPECT_EQ(buttonTitle, "Add Windows…");
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(rig.recorder->composition().screenSourceActive);

    auto isGreen = [](const SampleBufferRef& f) {
        const PixelBuffer& px = *f->pixelBuffer();
        const uint8_t* p = px.pixel(px.width() / 2, px.height() / 2);
        return p[1] > 150 && p[2] < 80 && p[0] < 110;
    };
    const bool shown = rig.main->runUntil(
        [&] {
            rig.recorder->isRecording();
            return !previews.empty() && isGreen(previews.back());
        },
        10);
    EXPECT_TRUE(shown) << "the composed preview shows the picked window";

    composition.stopScreenSharing();
    ASSERT_TRUE(rig.main->runUntil([&] { return !source.screenSourceReady(); }, 10));
    EXPECT_EQ(buttonTitle, "Choose Screen or Window…");
    EXPECT_EQ(rig.lastStatus(), "No screen selected");
    controller->stop();
    rig.main->runUntilIdle();
}

}  // namespace
}  // namespace vantory
