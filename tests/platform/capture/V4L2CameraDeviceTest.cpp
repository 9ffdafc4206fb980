/*
 * Drives the V4L2 camera provider and its devices against a fake driver layer that logs requests,
 * refuses formats, plugs cameras in and out and produces frames on demand. The tests keep the
 * device objects from one discovery and compare them with the next, to show that a camera keeps
 * its identity. Configuration goes through lock, set and unlock, and the log shows what each
 * unlock sends to the driver. Frames reach the sink asynchronously, so they are counted in atomics
 * and awaited with a bound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "V4L2Fake.h"
#include "platform/capture/V4L2CameraDevice.h"

namespace vantory {
namespace {

using testing::V4L2Fake;
using Log = std::vector<std::string>;

// Returns the first match as a pointer into the caller's vector, or nullptr. The vector must
// outlive the pointer, which is why the tests keep formats() in a local instead of passing the
// call's result straight in.
const CaptureDeviceFormat* findFormat(const std::vector<CaptureDeviceFormat>& formats, uint32_t pixelFormat, int width,
                                      int height) {
    for (const auto& f : formats)
        if (f.pixelFormat == pixelFormat && f.width == width && f.height == height) return &f;
    return nullptr;
}

TEST(V4L2CameraDevice, TheProviderHandsOutOneDevicePerCameraAcrossDiscoveries) {
    auto denied = testing::fakeWebcam("video4");
    denied.byID = "usb-Locked-video-index0";
    // A camera that cannot be opened is still listed; its errno comes back through checkAccess().
    denied.openErrno = EACCES;
    auto fake = std::make_shared<V4L2Fake>(
        std::vector{testing::fakeWebcam("video0"), testing::fakeStepwiseCamera("video2"), testing::fakeNtscCamera("video3"), denied});
    V4L2CameraProvider provider(fake);
    EXPECT_TRUE(provider.devices(CaptureMediaType::audio).empty());

    auto first = provider.devices(CaptureMediaType::video);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0]->uniqueID(), "usb-046d_HD_Webcam_C270_2D4AA0A0-video-index0");
    EXPECT_EQ(first[0]->localizedName(), "HD Webcam C270");
    EXPECT_EQ(first[0]->deviceType(), CaptureDeviceType::externalCamera);
    EXPECT_EQ(first[1]->deviceType(), CaptureDeviceType::builtInWideAngleCamera);
    EXPECT_EQ(first[3]->checkAccess().error().code, EACCES);

    // The 29.97 fps card: its formats carry the device's own rates.
    auto ntsc = first[2]->formats();
    ASSERT_EQ(ntsc.size(), 1u);
    EXPECT_EQ(ntsc[0].pixelFormat, kPixelFormatYUYV);
    ASSERT_EQ(ntsc[0].frameRateRanges.size(), 2u);
    EXPECT_NEAR(ntsc[0].frameRateRanges[0].maxFrameRate, 29.97, 0.001);
    // 29.97 is really 30000/1001, so the duration is compared as an exact fraction, while the rate
    // as a double needs a tolerance.
    EXPECT_EQ(ntsc[0].frameRateRanges[0].minFrameDuration, MediaTime(1001, 30000));
    // The camera starts at 15000/1001, about 14.99 frames a second, although its first range
    // allows 29.97.
    EXPECT_EQ(first[2]->activeVideoMinFrameDuration(), MediaTime(1001, 15000));

    fake->disconnect("video2");
    auto second = provider.devices(CaptureMediaType::video);
    ASSERT_EQ(second.size(), 3u);
    // With video2 gone the list closes up, so the card once at index 2 is now at index 1. The
    // comparison is between device pointers: rediscovery must hand out the existing objects.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[2]);
    // The reference held in first keeps the unplugged camera's object usable: it reports itself
    // disconnected and refuses the configuration lock.
    EXPECT_FALSE(first[1]->isConnected());
    EXPECT_FALSE(first[1]->lockForConfiguration().ok());
    EXPECT_TRUE(first[0]->isConnected());
}

TEST(V4L2CameraDevice, ConfigurationIsAppliedAtUnlockInOneRestart) {
    auto fake = std::make_shared<V4L2Fake>(std::vector{testing::fakeWebcam()});
    V4L2CameraProvider provider(fake);
    auto camera = provider.devices(CaptureMediaType::video).at(0);
    const auto formats = camera->formats();
    const CaptureDeviceFormat* mjpeg = findFormat(formats, kPixelFormatMJPEG, 640, 480);
    ASSERT_NE(mjpeg, nullptr);
    EXPECT_EQ(camera->activeFormat(), *findFormat(formats, kPixelFormatYUYV, 160, 120));

    std::atomic<int> frames{0};
    ASSERT_TRUE(camera->startStreaming([&](SampleBufferRef s) {
        // Only frames 640 wide count, so one in the starting 160x120 format could not satisfy the
        // wait below.
        if (s->isVideo() && s->pixelBuffer()->width() == 640) frames.fetch_add(1);
    }));
    // Drops the requests made by starting the stream, since the checks below compare the whole
    // log.
    fake->clearLog();

    camera->setActiveFormat(*mjpeg);  // not locked: ignored
    EXPECT_EQ(fake->log(), Log{});
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveFormat(*mjpeg);
    camera->setActiveVideoMinFrameDuration(MediaTime(1, 30));
    EXPECT_EQ(fake->log(), Log{}) << "nothing happens before unlocking";
    camera->unlockForConfiguration();
    // The order matters: V4L2 refuses a new format while buffers are allocated, so streaming stops
    // and the buffers are released before S_FMT. The rate follows, then four new buffers. Two
    // settings changed, yet there is a single STREAMOFF and STREAMON pair.
    EXPECT_EQ(fake->log(), (Log{"STREAMOFF", "REQBUFS 0", "S_FMT MJPG 640x480", "S_PARM 1/30", "REQBUFS 4", "STREAMON"}));
    EXPECT_EQ(camera->activeFormat(), *mjpeg);
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), MediaTime(1, 30));

    fake->clearLog();
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveVideoMinFrameDuration(MediaTime(1, 15));
    camera->unlockForConfiguration();
    // A new rate leaves the frame size alone, so the buffers stay allocated and only the stream is
    // paused around S_PARM.
    EXPECT_EQ(fake->log(), (Log{"STREAMOFF", "S_PARM 1/15", "STREAMON"}));

    ASSERT_TRUE(fake->produceFrame("video0", testing::fakeJpegFrame(640, 480), 1'000'000'000));
    for (int i = 0; i < 1000 && frames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    camera->stopStreaming();
    EXPECT_FALSE(camera->isStreaming());
    EXPECT_EQ(frames.load(), 1);
    // Stopping must also close the device node.
    EXPECT_EQ(fake->openFiles(), 0);
}

TEST(V4L2CameraDevice, ARefusedFormatStaysActiveAsBeforeAndIsNotAskedForAgain) {
    auto fake = std::make_shared<V4L2Fake>(std::vector{testing::fakeWebcam()});
    V4L2CameraProvider provider(fake);
    auto camera = provider.devices(CaptureMediaType::video).at(0);
    const auto formats = camera->formats();
    const CaptureDeviceFormat* mjpeg = findFormat(formats, kPixelFormatMJPEG, 640, 480);
    ASSERT_NE(mjpeg, nullptr);
    // A copy, so it still holds the old format after the device's own state changes.
    const CaptureDeviceFormat before = camera->activeFormat();
    ASSERT_TRUE(camera->startStreaming([](SampleBufferRef) {}));

    fake->refuseNextFormat(EIO);
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveFormat(*mjpeg);
    camera->unlockForConfiguration();
    EXPECT_EQ(camera->activeFormat(), before) << "the driver kept its format";

    // The same request again (the canvas changed) does not restart the stream.
    fake->clearLog();
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveFormat(*mjpeg);
    camera->unlockForConfiguration();
    // An empty log means the refused format was remembered: asking for it again sends the driver
    // nothing, not even a STREAMOFF, so the picture is not interrupted.
    EXPECT_EQ(fake->log(), Log{});
    EXPECT_EQ(camera->activeFormat(), before);
    camera->stopStreaming();
}

TEST(V4L2CameraDevice, ACameraPluggedBackInIsTheSameDeviceAndStreamsFromItsNewNode) {
    auto fake = std::make_shared<V4L2Fake>(std::vector{testing::fakeWebcam("video0")});
    V4L2CameraProvider provider(fake);
    auto camera = provider.devices(CaptureMediaType::video).at(0);
    std::atomic<int> frames{0};
    auto sink = [&](SampleBufferRef) { frames.fetch_add(1); };
    ASSERT_TRUE(camera->startStreaming(sink));

    fake->disconnect("video0");
    // The loss is noticed asynchronously, so the test waits up to 10 s for streaming to end.
    for (int i = 0; i < 1000 && camera->isStreaming(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(camera->isStreaming());
    EXPECT_FALSE(camera->isConnected());
    EXPECT_TRUE(provider.devices(CaptureMediaType::video).empty());

    // Only the node name differs, video7 instead of video0, so the provider has to recognise the
    // camera by something other than its node.
    fake->plugIn(testing::fakeWebcam("video7"));
    auto again = provider.devices(CaptureMediaType::video);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], camera);
    EXPECT_TRUE(camera->isConnected());
    ASSERT_TRUE(camera->startStreaming(sink));
    // Matches the 160x120 YUYV format this webcam starts with, and is produced on the new node: a
    // device still tied to video0 would never count it.
    ASSERT_TRUE(fake->produceFrame("video7", testing::fakeYuyvFrame(160, 120, 100, 100), 1'000'000'000));
    for (int i = 0; i < 1000 && frames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(frames.load(), 1);
    camera->stopStreaming();
    // Neither the node lost with the unplugging nor the new one may stay open.
    EXPECT_EQ(fake->openFiles(), 0);
}

}  // namespace
}  // namespace vantory
