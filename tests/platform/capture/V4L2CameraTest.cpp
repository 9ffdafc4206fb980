/*
 * Runs V4L2Camera against a fake kernel and checks both what it delivers and which device calls it
 * makes, in which order. A Rig builds the fake, discovers its nodes, makes one camera for each and
 * empties the call log, so a log read later starts with the test's own first action. Frames go in
 * through Rig::produce, are dequeued by the camera's stream and come out in a Sink. Delivery
 * happens on another thread, so tests wait on the Sink before they look at it. Those waits give up
 * after 10 seconds, which turns a lost frame into a failure instead of a hang.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "V4L2Fake.h"
#include "platform/capture/V4L2Camera.h"
#include "platform/core/HostClock.h"

namespace vantory {
namespace {

using testing::V4L2Fake;
using testing::V4L2FakeNode;
using Log = std::vector<std::string>;

constexpr uint32_t YUYV = V4L2_PIX_FMT_YUYV;
constexpr uint32_t MJPG = V4L2_PIX_FMT_MJPEG;

// Collects delivered frames; while held, the handler blocks like a slow consumer.
class Sink {
public:
    V4L2Camera::FrameHandler frames() {
        return [this](SampleBufferRef s) {
            // The frame is stored and announced before the handler blocks, so waitForFrames(n) can
            // return while the call for frame n is still held. The wait gives up mutex_ meanwhile,
            // which lets the test thread read samples and call hold(false).
            std::unique_lock<std::mutex> lock(mutex_);
            samples_.push_back(std::move(s));
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
        };
    }
    V4L2Camera::InterruptionHandler interruptions() {
        return [this](const Error& e) {
            std::lock_guard<std::mutex> g(mutex_);
            interruptions_.push_back(e);
            changed_.notify_all();
        };
    }
    void hold(bool held) {
        std::lock_guard<std::mutex> g(mutex_);
        held_ = held;
        // A held handler looks at held_ again when changed_ is signalled; clearing the flag
        // without this could leave it blocked.
        changed_.notify_all();
    }
    // Counts the frames since the Sink was made, including those already there. The list never
    // shrinks, so a test waiting for a second frame must ask for 2, not for 1 again.
    bool waitForFrames(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return samples_.size() >= n; });
    }
    bool waitForInterruption() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !interruptions_.empty(); });
    }
    std::vector<SampleBufferRef> samples() {
        std::lock_guard<std::mutex> g(mutex_);
        return samples_;
    }
    std::vector<Error> interruptionList() {
        std::lock_guard<std::mutex> g(mutex_);
        return interruptions_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SampleBufferRef> samples_;
    std::vector<Error> interruptions_;
    bool held_ = false;
};

// Installs a clock for one scope. A failed ASSERT returns from the test at once, so the removal
// sits in the destructor, where it runs on that path too and keeps the test clock out of later
// tests.
struct ClockGuard {
    explicit ClockGuard(std::shared_ptr<Clock> clock) { HostClock::installForTesting(std::move(clock)); }
    ~ClockGuard() { HostClock::installForTesting(nullptr); }
};

struct Rig {
    explicit Rig(std::vector<V4L2FakeNode> nodes) : fake(std::make_shared<V4L2Fake>(std::move(nodes))) {
        auto infos = V4L2Camera::discover(*fake);
        for (auto& info : infos) cameras.push_back(std::make_unique<V4L2Camera>(fake, info));
        // Discovery opens and closes nodes, and the fake logs that. Without this line the exact
        // log comparisons would begin with those entries.
        fake->clearLog();
    }
    V4L2Format format(size_t camera, uint32_t pixelFormat, int width, int height) {
        for (const auto& f : cameras[camera]->formats())
            if (f.pixelFormat == pixelFormat && f.width == width && f.height == height) return f;
        // ASSERT macros need a function returning void, so a missing format is recorded as a
        // failure here and the caller carries on with an empty one.
        ADD_FAILURE() << "no such format";
        return {};
    }
    // The fake camera's next frame, taken by the stream before the call returns.
    void produce(const std::string& node, const std::vector<uint8_t>& bytes, int64_t stamp) {
        // A failed ASSERT leaves produce, not the calling test. Passing both means that the buffer
        // was dequeued, not that the handler has run, so tests follow up with Sink::waitForFrames.
        ASSERT_TRUE(fake->produceFrame(node, bytes, stamp));
        ASSERT_TRUE(fake->waitUntilTaken(node));
    }
    std::shared_ptr<V4L2Fake> fake;
    std::vector<std::unique_ptr<V4L2Camera>> cameras;
};

TEST(V4L2Camera, AFormatAppliedBeforeStreamingIsSetWhenTheStreamStarts) {
    Rig rig({testing::fakeWebcam()});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    // With no stream running the choice is just remembered: activeFormat reports it at once, while
    // open, S_FMT and S_PARM wait for start().
    ASSERT_TRUE(camera.apply(rig.format(0, MJPG, 320, 240), MediaTime(1, 30)));
    EXPECT_EQ(rig.fake->log(), Log{}) << "an idle camera is not touched";
    EXPECT_EQ(camera.activeFormat(), rig.format(0, MJPG, 320, 240));

    ASSERT_TRUE(camera.start(sink.frames(), sink.interruptions()));
    EXPECT_TRUE(camera.isStreaming());
    EXPECT_EQ(rig.fake->log(), (Log{"open video0", "S_FMT MJPG 320x240", "S_PARM 1/30", "REQBUFS 4", "STREAMON"}));
    EXPECT_FALSE(camera.start(sink.frames()).ok()) << "a second start is refused";

    rig.fake->clearLog();
    camera.stop();
    EXPECT_FALSE(camera.isStreaming());
    // The fake refuses REQBUFS with EBUSY while the device streams or a buffer is mapped, so the
    // stream must go off and the mappings must go away before the buffers can be freed.
    EXPECT_EQ(rig.fake->log(), (Log{"STREAMOFF", "REQBUFS 0", "close video0"}));
    EXPECT_EQ(rig.fake->openFiles(), 0);
    EXPECT_EQ(rig.fake->mappedBuffers(), 0);
}

TEST(V4L2Camera, ApplyingWhileStreamingRestartsTheStreamOnlyForAChange) {
    Rig rig({testing::fakeWebcam()});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    ASSERT_TRUE(camera.start(sink.frames()));
    EXPECT_EQ(rig.fake->log(), (Log{"open video0", "S_FMT YUYV 160x120", "S_PARM 1/30", "REQBUFS 4", "STREAMON"}))
        << "the format and rate found at discovery";

    struct Step {
        uint32_t pixelFormat;
        int width, height;
        MediaTime duration;
        Log calls;
    };
    // Each step starts from the state the last one left. A new rate keeps the buffers and needs
    // just STREAMOFF, S_PARM and STREAMON; a new format must free them first, since S_FMT fails
    // with EBUSY while buffers exist. Wanting 1/16 means 16 fps, which is 1 away from 15 and 14
    // away from 30, so it resolves to the running 1/15 and makes no call. An invalid duration asks
    // for no rate, so G_PARM reads the driver's.
    const Step steps[] = {
        {YUYV, 160, 120, MediaTime(1, 15), {"STREAMOFF", "S_PARM 1/15", "STREAMON"}},
        {YUYV, 160, 120, MediaTime(1, 15), {}},
        {YUYV, 160, 120, MediaTime(1, 16), {}},  // still nearest to 1/15
        {MJPG, 640, 480, MediaTime(1, 30),
         {"STREAMOFF", "REQBUFS 0", "S_FMT MJPG 640x480", "S_PARM 1/30", "REQBUFS 4", "STREAMON"}},
        {MJPG, 640, 480, MediaTime(1, 30), {}},
        {MJPG, 320, 240, MediaTime::invalid(), {"STREAMOFF", "REQBUFS 0", "S_FMT MJPG 320x240", "G_PARM", "REQBUFS 4", "STREAMON"}},
    };
    for (const auto& step : steps) {
        rig.fake->clearLog();
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) + " " + step.duration.description());
        ASSERT_TRUE(camera.apply(rig.format(0, step.pixelFormat, step.width, step.height), step.duration));
        EXPECT_EQ(rig.fake->log(), step.calls);
        EXPECT_TRUE(camera.isStreaming());
    }
    // The fake's S_FMT goes back to the first interval listed for the format and size, here 1/30,
    // and that is what G_PARM returned.
    EXPECT_EQ(camera.activeFrameDuration(), MediaTime(1, 30)) << "the driver's default rate for the new format";

    // Frames keep flowing in the new format.
    rig.produce("video0", testing::fakeJpegFrame(320, 240), 1'000'000'000);
    ASSERT_TRUE(sink.waitForFrames(1));
    auto frame = sink.samples()[0];
    EXPECT_EQ(frame->pixelBuffer()->width(), 320);
    EXPECT_EQ(frame->pixelBuffer()->height(), 240);
    EXPECT_EQ(frame->duration(), MediaTime(1, 30));

    EXPECT_FALSE(camera.apply(V4L2Format{YUYV, 1920, 1080, {}}, MediaTime(1, 30)).ok()) << "not one of its formats";
}

TEST(V4L2Camera, ThirtyFramesASecondOnA2997CameraRunsAt1001Over30000) {
    Rig rig({testing::fakeNtscCamera("video0")});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    ASSERT_TRUE(camera.start(sink.frames()));
    // The node stood at its slower rate when it was discovered, and start() keeps that rate. S_FMT
    // alone would leave the first listed interval, 1001/30000, so the S_PARM after it matters.
    EXPECT_EQ(camera.activeFrameDuration(), MediaTime(1001, 15000));
    rig.fake->clearLog();
    // The wanted 30 fps is compared with 30000/1001 = 29.97 and 15000/1001 = 14.99, and the first
    // is nearer. Asking for 1/30 again resolves to the same interval, so the second apply leaves
    // the stream alone.
    ASSERT_TRUE(camera.apply(rig.format(0, YUYV, 320, 240), MediaTime(1, 30)));
    EXPECT_EQ(rig.fake->log(), (Log{"STREAMOFF", "S_PARM 1001/30000", "STREAMON"}));
    EXPECT_EQ(camera.activeFrameDuration(), MediaTime(1001, 30000));
    rig.fake->clearLog();
    ASSERT_TRUE(camera.apply(rig.format(0, YUYV, 320, 240), MediaTime(1, 30)));
    EXPECT_EQ(rig.fake->log(), Log{});
}

TEST(V4L2Camera, ARefusedFormatLeavesThePreviousOneStreaming) {
    Rig rig({testing::fakeWebcam()});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    ASSERT_TRUE(camera.start(sink.frames()));
    rig.fake->clearLog();
    // Just one S_FMT is refused, so the attempt to return to the earlier format goes through.
    rig.fake->refuseNextFormat(EIO);
    Status s = camera.apply(rig.format(0, MJPG, 640, 480), MediaTime(1, 30));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, EIO);
    // The buffers are already freed when MJPG is refused, so the way back is a full setup with
    // format, rate, buffers and STREAMON. The caller still gets the error of the refused format,
    // although frames flow again.
    EXPECT_EQ(rig.fake->log(), (Log{"STREAMOFF", "REQBUFS 0", "S_FMT MJPG 640x480", "STREAMOFF", "S_FMT YUYV 160x120",
                                    "S_PARM 1/30", "REQBUFS 4", "STREAMON"}));
    EXPECT_EQ(camera.activeFormat(), rig.format(0, YUYV, 160, 120));
    EXPECT_TRUE(camera.isStreaming());
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 100, 100), 1'000'000'000);
    ASSERT_TRUE(sink.waitForFrames(1));
    EXPECT_EQ(sink.samples()[0]->pixelBuffer()->width(), 160);
}

TEST(V4L2Camera, FramesAreDecodedMirroredOnRequestAndStampedOnTheHostClock) {
    auto clock = std::make_shared<TestClock>(1000.0);
    ClockGuard guard(clock);
    V4L2FakeNode copied = testing::fakeWebcam("video1");
    // Both webcams carry the same by-id name by default, and the fake resolves such a link to the
    // first device that has it. Clearing one keeps the two apart.
    copied.byID.clear();
    copied.timestampFlags = V4L2_BUF_FLAG_TIMESTAMP_COPY;
    Rig rig({testing::fakeWebcam("video0"), copied});
    // The fake's monotonic clock stands at 5 s while the host clock stands at 1000 s. Stamps of
    // 4.990 s and 4.995 s are then 10 ms and 5 ms old, which gives 999.990 and 999.995.
    rig.fake->setMonotonicNanoseconds(5'000'000'000);

    Sink sink;
    V4L2Camera& camera = *rig.cameras[0];
    ASSERT_TRUE(camera.start(sink.frames()));
    // A monotonic stamp 10 ms old is 10 ms before the host clock's now.
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 235, 16), 4'990'000'000);
    ASSERT_TRUE(sink.waitForFrames(1));
    // Frame 1 has already reached the sink, so the switch can affect just the frames after it.
    camera.setMirrored(true);
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 235, 16), 4'995'000'000);
    ASSERT_TRUE(sink.waitForFrames(2));
    camera.stop();

    auto samples = sink.samples();
    EXPECT_EQ(samples[0]->presentationTime(), MediaTime::fromSeconds(999.990));
    EXPECT_EQ(samples[1]->presentationTime(), MediaTime::fromSeconds(999.995));
    EXPECT_EQ(samples[0]->duration(), MediaTime(1, 30));
    for (int i = 0; i < 2; ++i) {
        const PixelBuffer& p = *samples[i]->pixelBuffer();
        ASSERT_EQ(p.width(), 160);
        ASSERT_EQ(p.height(), 120);
        bool mirrored = i == 1;
        // Luma 235 on the left and 16 on the right, with neutral chroma, are white and black in
        // video range and decode to about 255 and 0. Columns 2 and 157 are mirror images, since
        // 159 - 2 = 157, and both lie far from the edge in the middle.
        EXPECT_NEAR(p.pixel(2, 60)[1], mirrored ? 0 : 255, 4);
        EXPECT_NEAR(p.pixel(157, 60)[1], mirrored ? 255 : 0, 4);
        EXPECT_EQ(p.pixel(2, 60)[3], 255);
    }

    // A stamp on another clock says nothing about the host clock: the arrival time counts.
    Sink other;
    ASSERT_TRUE(rig.cameras[1]->start(other.frames()));
    // Set before the frame is produced, so that its arrival falls at 1234.5; the frame's own stamp
    // of 42 s must not show in the result.
    clock->set(1234.5);
    rig.produce("video1", testing::fakeYuyvFrame(160, 120, 100, 100), 42'000'000'000);
    ASSERT_TRUE(other.waitForFrames(1));
    EXPECT_EQ(other.samples()[0]->presentationTime(), MediaTime::fromSeconds(1234.5));
}

TEST(V4L2Camera, MonotonicStampsPassUnchangedOnTheRealHostClock) {
    Rig rig({testing::fakeWebcam()});
    Sink sink;
    ASSERT_TRUE(rig.cameras[0]->start(sink.frames()));
    // Microsecond stamps, as the kernel gives them.
    int64_t stamp = (HostClock::nanoseconds() - 10'000'000) / 1000 * 1000;
    // The fake passes a stamp through a timeval, which drops what is below a microsecond. The
    // rounding above removes those digits beforehand, as 123'456'789 becomes 123'456'000, so the
    // comparison can be exact.
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 100, 100), stamp);
    ASSERT_TRUE(sink.waitForFrames(1));
    EXPECT_EQ(sink.samples()[0]->presentationTime(), MediaTime(stamp, 1'000'000'000));
}

TEST(V4L2Camera, ASlowConsumerGetsTheNewestFrameAndNoBacklog) {
    Rig rig({testing::fakeWebcam()});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    ASSERT_TRUE(camera.start(sink.frames()));
    sink.hold(true);
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 100, 100), 1'000'000'000);
    // Shows that the handler has taken frame 1 and is held. Otherwise later frames could overtake
    // it and the counts below would vary.
    ASSERT_TRUE(sink.waitForFrames(1));
    // While the handler is busy the camera keeps filling buffers; older ones are given back.
    for (int i = 2; i <= 9; ++i) rig.produce("video0", testing::fakeYuyvFrame(160, 120, 100, 100), i * 1'000'000'000LL);
    sink.hold(false);
    ASSERT_TRUE(sink.waitForFrames(2));
    camera.stop();
    auto samples = sink.samples();
    ASSERT_EQ(samples.size(), 2u);
    // Stamps are whole seconds, so 9/1 marks the ninth frame. Frame 1 was in the handler and frame
    // 9 was the newest when it came free; frames 2 to 8 are the 7 dropped.
    EXPECT_EQ(samples[1]->presentationTime(), MediaTime(9, 1));
    EXPECT_EQ(camera.framesDelivered(), 2u);
    EXPECT_EQ(camera.framesDropped(), 7u);
}

TEST(V4L2Camera, ACameraUnpluggedWhileStreamingReportsItOnceAndStops) {
    Rig rig({testing::fakeWebcam()});
    V4L2Camera& camera = *rig.cameras[0];
    Sink sink;
    ASSERT_TRUE(camera.start(sink.frames(), sink.interruptions()));
    rig.produce("video0", testing::fakeYuyvFrame(160, 120, 100, 100), 1'000'000'000);
    ASSERT_TRUE(sink.waitForFrames(1));
    rig.fake->disconnect("video0");
    ASSERT_TRUE(sink.waitForInterruption());
    auto interruptions = sink.interruptionList();
    ASSERT_EQ(interruptions.size(), 1u);
    // Once the device is gone the fake answers ioctls with ENODEV, and that errno becomes the
    // interruption's code.
    EXPECT_EQ(interruptions[0].code, ENODEV);
    EXPECT_EQ(interruptions[0].message, "The camera \u201cHD Webcam C270\u201d is no longer connected.");
    EXPECT_FALSE(camera.isConnected());
    EXPECT_FALSE(camera.isStreaming());

    // The stream has already ended by itself, and after stop() no file may be open and no buffer
    // mapped. The fake still lets a vanished device be unmapped and closed, though its ioctls
    // fail.
    camera.stop();
    EXPECT_EQ(rig.fake->openFiles(), 0);
    EXPECT_EQ(rig.fake->mappedBuffers(), 0);
    Status again = camera.start(sink.frames());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "The camera \u201cHD Webcam C270\u201d is no longer connected.");
    EXPECT_EQ(sink.samples().size(), 1u);
    EXPECT_TRUE(V4L2Camera::discover(*rig.fake).empty());
}

TEST(V4L2Camera, ARefusedOpenMeansCameraAccessIsDenied) {
    for (int error : {EACCES, EPERM}) {
        SCOPED_TRACE(error);
        V4L2FakeNode node = testing::fakeWebcam();
        node.openErrno = error;
        Rig rig({node});
        // A node that refuses to open is still listed as a camera, flagged accessDenied. The errno
        // of the open comes back unchanged from both checkAccess and start.
        ASSERT_EQ(rig.cameras.size(), 1u);
        V4L2Camera& camera = *rig.cameras[0];
        EXPECT_TRUE(camera.info().accessDenied);
        EXPECT_EQ(camera.info().name, "HD Webcam C270") << "the name comes from sysfs";
        Status access = camera.checkAccess();
        ASSERT_FALSE(access.ok());
        EXPECT_EQ(access.error().code, error);
        Sink sink;
        Status start = camera.start(sink.frames());
        ASSERT_FALSE(start.ok());
        EXPECT_EQ(start.error().code, error);
        EXPECT_EQ(rig.fake->openFiles(), 0);
        EXPECT_FALSE(camera.isStreaming());
    }
}

}  // namespace
}  // namespace vantory
