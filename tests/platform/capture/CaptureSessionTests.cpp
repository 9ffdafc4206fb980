/*
 * Drives a capture session with a synthetic camera and microphone that give out samples only when
 * a test asks, so each test knows exactly what went in. A sample passes from the device through
 * the session to its output, then over a serial queue to a collector, and the tests wait for that
 * queue before reading what arrived. The later tests leave the session aside: they run the
 * synthetic devices directly and check the order in which device discovery lists cameras.
 * Discovery depends on process-wide state, a provider list and an environment variable, so its
 * test sets both up and clears them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/core/MainQueue.h"

namespace vantory {
namespace {

// Collects what an output hands over, on the delegate queue.
class Collector final : public CaptureOutputDelegate {
public:
    // Called on the delegate queue while the test thread may be reading, so both sides take the
    // mutex.
    void captureOutput(CaptureOutput&, const SampleBufferRef& sample, CaptureConnection&) override {
        std::lock_guard<std::mutex> g(mutex);
        samples.push_back(sample);
    }
    // Returns a copy of the list, so a test can look through it without the lock even if more
    // samples arrive.
    std::vector<SampleBufferRef> taken() {
        std::lock_guard<std::mutex> g(mutex);
        return samples;
    }
    std::mutex mutex;
    std::vector<SampleBufferRef> samples;
};

// Members are destroyed in reverse order, so the rig lets go of the session and the outputs before
// the sinks and the queue. The outputs hold the queue by plain address, so keep the queue declared
// above them.
struct Rig {
    std::shared_ptr<SyntheticCamera> camera = SyntheticCamera::create();
    std::shared_ptr<SyntheticMicrophone> mic = SyntheticMicrophone::create();
    SerialQueue queue{"test.capture"};
    std::shared_ptr<Collector> videoSink = std::make_shared<Collector>();
    std::shared_ptr<Collector> audioSink = std::make_shared<Collector>();
    std::shared_ptr<CaptureVideoDataOutput> video = std::make_shared<CaptureVideoDataOutput>();
    std::shared_ptr<CaptureAudioDataOutput> audio = std::make_shared<CaptureAudioDataOutput>();
    CaptureSession session;

    // Pacing is made manual before anything can start, so no sample arrives unasked. The camera
    // goes in before the microphone, and a test below relies on that by taking inputs()[1] as the
    // microphone.
    Rig() {
        camera->setManualPacing(true);
        mic->setManualPacing(true);
        video->setSampleBufferDelegate(videoSink, &queue);
        audio->setSampleBufferDelegate(audioSink, &queue);
        session.beginConfiguration();
        session.addInput(CaptureDeviceInput::make(camera).value());
        session.addInput(CaptureDeviceInput::make(mic).value());
        session.addOutput(video);
        session.addOutput(audio);
        session.commitConfiguration();
    }
    // The queue is serial, so an empty synchronous job returns only after the jobs queued before
    // it. Call this before reading a collector, or samples already delivered may still be on their
    // way.
    void flush() { queue.sync([] {}); }
};

TEST(CaptureSession, RoutesCameraAndMicrophoneToTheirOutputsAndThePreview) {
    Rig rig;
    EXPECT_FALSE(rig.camera->isStreaming());
    rig.session.startRunning();
    ASSERT_TRUE(rig.session.isRunning());
    ASSERT_TRUE(rig.camera->isStreaming());
    ASSERT_TRUE(rig.mic->isStreaming());

    ASSERT_TRUE(rig.camera->deliverFrame());
    ASSERT_TRUE(rig.mic->deliverBuffer());
    rig.flush();
    auto frames = rig.videoSink->taken();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0]->isVideo());
    EXPECT_EQ(frames[0]->pixelBuffer()->width(), 1280);
    EXPECT_EQ(frames[0]->pixelBuffer()->height(), 720);
    EXPECT_TRUE(frames[0]->presentationTime().isValid());
    auto buffers = rig.audioSink->taken();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_TRUE(buffers[0]->isAudio());
    EXPECT_EQ(buffers[0]->audioFrameCount(), SyntheticMicrophone::kFramesPerBuffer);

    // The preview keeps the newest frame only.
    rig.camera->deliverFrame();
    auto preview = rig.session.preview().takeLatest();
    ASSERT_TRUE(preview);
    // Nobody took the first frame, so the second one displaced it; the take above then left the
    // preview empty.
    EXPECT_GT(rig.session.preview().replacedCount(), 0u);
    EXPECT_FALSE(rig.session.preview().hasFrame());

    rig.session.stopRunning();
    EXPECT_FALSE(rig.camera->isStreaming());
    // Delivery reports false once the stream has stopped, even when asked for by hand.
    EXPECT_FALSE(rig.camera->deliverFrame());
}

TEST(CaptureSession, ConfigurationTakesEffectAtCommitAndKeepsRunningDevices) {
    Rig rig;
    rig.session.startRunning();
    auto other = SyntheticMicrophone::create();
    other->setManualPacing(true);
    // Index 1 is the microphone, because the rig adds the camera first.
    auto oldInput = rig.session.inputs()[1];

    rig.session.beginConfiguration();
    rig.session.removeInput(oldInput);
    rig.session.addInput(CaptureDeviceInput::make(other).value());
    EXPECT_TRUE(rig.mic->isStreaming()) << "nothing changes before the commit";
    EXPECT_FALSE(other->isStreaming());
    rig.session.commitConfiguration();

    EXPECT_FALSE(rig.mic->isStreaming());
    EXPECT_TRUE(other->isStreaming());
    EXPECT_TRUE(rig.camera->isStreaming()) << "the camera kept running across the change";
    EXPECT_TRUE(rig.session.isRunning());
}

TEST(CaptureSession, LateVideoFramesAreReplacedWhileTheDelegateIsBusy) {
    Rig rig;
    rig.session.startRunning();
    std::promise<void> release;
    auto gate = release.get_future().share();
    // Blocks the delegate queue so that everything delivered below piles up behind it. The future
    // is shared because the lambda captures it by value, and a plain future cannot be copied.
    rig.queue.async([gate] { gate.wait(); });
    for (int i = 0; i < 5; ++i) rig.camera->deliverFrame();
    for (int i = 0; i < 3; ++i) rig.mic->deliverBuffer();
    // Taken before the queue is let go: this is the fifth frame, the one the video output should
    // have kept.
    auto newest = rig.session.preview().takeLatest();
    // The gate must open before the flush, which would otherwise wait forever behind the blocked
    // job.
    release.set_value();
    rig.flush();

    auto frames = rig.videoSink->taken();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->pixelBuffer(), newest->pixelBuffer());
    // Five frames went in and one came out, so four were discarded.
    EXPECT_EQ(rig.video->discardedCount(), 4u);
    EXPECT_EQ(rig.audioSink->taken().size(), 3u) << "audio is never dropped";
}

TEST(CaptureSession, MirroringGoesThroughTheConnectionToTheCamera) {
    Rig rig;
    rig.session.startRunning();
    ASSERT_TRUE(rig.video->connection().isVideoMirroringSupported());
    rig.camera->deliverFrame();
    // Set after the first frame was delivered but before the flush, so that frame is still
    // expected unmirrored and serves as the reference.
    rig.video->connection().setVideoMirrored(true);
    EXPECT_TRUE(rig.camera->isVideoMirrored());
    rig.flush();
    auto plain = rig.videoSink->taken().back()->pixelBuffer()->copy();
    rig.camera->deliverFrame();
    rig.flush();
    auto mirrored = rig.videoSink->taken().back()->pixelBuffer();
    // The photograph rows (above the moving square) read right to left.
    const int y = 100, w = plain->width();
    // Pixel x must turn up at w - 1 - x. With a width of 1280, 0 pairs with 1279, 17 with 1262 and
    // 640 with 639, which covers both edges and the middle. Four bytes are one whole pixel.
    for (int x : {0, 17, 640, w - 1}) {
        EXPECT_EQ(0, std::memcmp(plain->pixel(x, y), mirrored->pixel(w - 1 - x, y), 4)) << x;
    }
}

TEST(CaptureSession, ConnectionReportsMicrophoneLevelPerChannel) {
    Rig rig;
    rig.mic->setTone(1000, 0.5);
    rig.session.startRunning();
    rig.mic->deliverBuffer();
    rig.flush();
    auto channels = rig.audio->connection().audioChannels();
    ASSERT_EQ(channels.size(), 1u);
    // A sine of amplitude 0.5 has a mean square of 0.125: -9.03 dBFS.
    EXPECT_NEAR(channels[0].averagePowerLevel, 10 * std::log10(0.125), 0.1);
    // The peak is an amplitude, not a power, hence the factor 20: 20 * log10(0.5) is about -6.02
    // dB, some 3 dB above the average of the same sine.
    EXPECT_NEAR(channels[0].peakHoldLevel, 20 * std::log10(0.5), 0.1);
}

TEST(CaptureSession, RefusesGoneOrForbiddenDevicesAndASecondCamera) {
    auto gone = SyntheticCamera::create();
    gone->setConnected(false);
    EXPECT_FALSE(CaptureDeviceInput::make(gone).ok());
    auto denied = SyntheticCamera::create();
    denied->setAccessError(Error("Camera access was denied.", 13));
    auto refused = CaptureDeviceInput::make(denied);
    ASSERT_FALSE(refused.ok());
    // The device's own error comes through with its code unchanged.
    EXPECT_EQ(refused.error().code, 13);

    Rig rig;
    // Making the input succeeds, as the device itself is fine; the refusal has to come from the
    // session, which already holds a camera.
    auto second = CaptureDeviceInput::make(SyntheticCamera::create()).value();
    EXPECT_FALSE(rig.session.canAddInput(second));
    EXPECT_FALSE(rig.session.canAddOutput(std::make_shared<CaptureVideoDataOutput>()));

    // A camera that fails to start leaves the session stopped with the reason.
    rig.camera->setConnected(false);
    // The camera was connected when its input was made, so the failure can only show here. The
    // microphone must not be left streaming when the camera fails.
    rig.session.startRunning();
    EXPECT_FALSE(rig.session.isRunning());
    ASSERT_TRUE(rig.session.lastError().has_value());
    EXPECT_FALSE(rig.mic->isStreaming());
}

TEST(SyntheticCamera, ShowsThePhotographAtTheFormatItRuns) {
    Rig rig;
    ASSERT_TRUE(rig.camera->showsPhotograph()) << SyntheticCamera::imagePath();
    auto formats = rig.camera->formats();
    ASSERT_GE(formats.size(), 3u);
    // Without the configuration lock nothing changes.
    rig.camera->setActiveFormat(formats[0]);
    // formats[1] is the format the camera begins with, so asking for formats[0] without the lock
    // leaves it in place.
    EXPECT_EQ(rig.camera->activeFormat(), formats[1]);
    ASSERT_TRUE(rig.camera->lockForConfiguration());
    rig.camera->setActiveFormat(formats[2]);
    rig.camera->setActiveVideoMinFrameDuration(MediaTime(1, 15));
    rig.camera->unlockForConfiguration();
    EXPECT_EQ(rig.camera->activeVideoMinFrameDuration(), MediaTime(1, 15));

    rig.session.startRunning();
    rig.camera->deliverFrame();
    rig.flush();
    auto frame = rig.videoSink->taken().back();
    const auto& pixels = *frame->pixelBuffer();
    EXPECT_EQ(pixels.width(), formats[2].width);
    EXPECT_EQ(pixels.height(), formats[2].height);
    EXPECT_EQ(frame->duration(), MediaTime(1, 15));
    // A photograph, not a flat fill: the picture's rows differ from one another.
    int distinct = 0;
    // Compares the first 16 pixels (64 bytes) of rows 50 apart in the upper half. Passing takes at
    // least six differing pairs; the sixth compares rows 250 and 300, so the picture needs at
    // least 602 rows.
    for (int y = 0; y + 50 < pixels.height() / 2; y += 50) distinct += std::memcmp(pixels.row(y), pixels.row(y + 50), 64) != 0;
    EXPECT_GT(distinct, 5);
    EXPECT_EQ(pixels.pixel(0, 0)[3], 255);
}

TEST(SyntheticCamera, RunsOnItsOwnThreadWithRisingStamps) {
    auto camera = SyntheticCamera::create();
    std::mutex m;
    std::vector<MediaTime> stamps;
    // No manual pacing here: the camera calls the sink by itself, so the stamps are shared between
    // threads and guarded by m.
    ASSERT_TRUE(camera->startStreaming([&](SampleBufferRef s) {
        std::lock_guard<std::mutex> g(m);
        stamps.push_back(s->presentationTime());
    }));
    ManualMainQueue waiter;
    ASSERT_TRUE(waiter.runUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return stamps.size() >= 4;
    }, 10.0));
    // Stop before taking the lock. With the lock held, a sink call in progress would wait for it,
    // and a stop that waits for that call would never return.
    camera->stopStreaming();
    std::lock_guard<std::mutex> g(m);
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

TEST(SyntheticMicrophone, PlaysASpeechFileAndRefusesOtherFiles) {
    const std::string dir = ::testing::TempDir();
    const std::string wav = dir + "/speech.wav";
    {
        std::vector<int16_t> pcm = {0, 16384, -16384, 32767};
        // The enclosing block closes the stream at its end, so the whole file is written before
        // the microphone opens it.
        std::ofstream out(wav, std::ios::binary);
        // Writes the number's bytes as they lie in memory, which matches WAV's little-endian order
        // only on a little-endian machine.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk and 8 for
        // the data header make 36, plus 8 bytes of samples.
        out.write("RIFF", 4); u32(36 + 8); out.write("WAVE", 4);
        // Plain PCM, one channel, 22050 Hz at 16 bits: 2 bytes per frame and 22050 * 2 = 44100
        // bytes per second. These fields must agree with one another and with the samples above.
        out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(22050); u32(44100); u16(2); u16(16);
        out.write("data", 4); u32(8);
        out.write(reinterpret_cast<const char*>(pcm.data()), 8);
    }
    auto mic = SyntheticMicrophone::create();
    ASSERT_TRUE(mic->setSpeechFile(wav));
    EXPECT_EQ(mic->format(), AudioFormat::float32(22050, 1));
    mic->setManualPacing(true);
    SampleBufferRef got;
    ASSERT_TRUE(mic->startStreaming([&](SampleBufferRef s) { got = s; }));
    mic->deliverBuffer();
    mic->stopStreaming();
    ASSERT_TRUE(got);
    const float* f = got->audio()->floatPlane();
    // 16-bit samples are scaled by 32768, so 16384 becomes 0.5.
    EXPECT_FLOAT_EQ(f[1], 0.5f);
    EXPECT_FLOAT_EQ(f[2], -0.5f);
    // The file has four samples, so index 5 wraps round to index 1, which is 0.5 again.
    EXPECT_FLOAT_EQ(f[5], 0.5f) << "the file loops";

    const std::string junk = dir + "/junk.wav";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(junk) << "not audio";
    auto refused = mic->setSpeechFile(junk);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("junk.wav"), std::string::npos);
    EXPECT_FALSE(mic->setSpeechFile(dir + "/missing.wav").ok());
}

// A provider with a hand-written device list. It filters by media type but keeps the list's order,
// which lets the test tell discovery's sorting from the provider's own order.
class FakeFamily final : public CaptureDeviceProvider {
public:
    std::vector<CaptureDeviceRef> list;
    std::vector<CaptureDeviceRef> devices(CaptureMediaType type) override {
        std::vector<CaptureDeviceRef> out;
        for (auto& d : list) if (d->mediaType() == type) out.push_back(d);
        return out;
    }
};

// Any device with a fixed type and name.
class NamedCamera final : public CaptureDevice {
public:
    NamedCamera(std::string id, CaptureDeviceType type) : id_(std::move(id)), type_(type) {}
    std::string uniqueID() const override { return id_; }
    std::string localizedName() const override { return id_; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    CaptureDeviceType deviceType() const override { return type_; }
    Status checkAccess() override { return Status::success(); }
    Status startStreaming(SampleSink) override { return Status::success(); }
    void stopStreaming() override {}
    bool isStreaming() const override { return false; }
private:
    std::string id_;
    CaptureDeviceType type_;
};

TEST(CaptureDeviceDiscovery, ListsSyntheticDevicesFirstOnlyWhenAskedTo) {
    auto family = std::make_shared<FakeFamily>();
    // Deliberately out of type order, with two external cameras, to show both the sorting by type
    // and the kept order within a type.
    family->list = {std::make_shared<NamedCamera>("phone", CaptureDeviceType::continuityCamera),
                    std::make_shared<NamedCamera>("usb", CaptureDeviceType::externalCamera),
                    std::make_shared<NamedCamera>("laptop", CaptureDeviceType::builtInWideAngleCamera),
                    std::make_shared<NamedCamera>("usb2", CaptureDeviceType::externalCamera)};
    // The provider list is shared by the whole process, so anything registered earlier is dropped
    // first.
    CaptureDeviceDiscovery::removeAllProvidersForTesting();
    CaptureDeviceDiscovery::addProvider(family);
    // Asks discovery afresh on each call, so the same lambda shows the effect of changing the
    // environment variable.
    auto ids = [] {
        std::vector<std::string> out;
        for (auto& d : CaptureDeviceDiscovery::devices(CaptureMediaType::video)) out.push_back(d->uniqueID());
        return out;
    };

    unsetenv("VANTORY_SYNTHETIC_DEVICES");
    // By type (built-in, external, Continuity), each type in the family's own order.
    EXPECT_EQ(ids(), (std::vector<std::string>{"laptop", "usb", "usb2", "phone"})) << "no test device unless asked for";
    // The family holds cameras only, so there is no microphone to fall back on.
    EXPECT_EQ(CaptureDeviceDiscovery::defaultDevice(CaptureMediaType::audio), nullptr);
    EXPECT_EQ(CaptureDeviceDiscovery::builtInCamera()->uniqueID(), "laptop");

    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{SyntheticCamera::kUniqueID, "laptop", "usb", "usb2", "phone"}));
    EXPECT_EQ(CaptureDeviceDiscovery::builtInCamera(), SyntheticCamera::shared());
    EXPECT_EQ(CaptureDeviceDiscovery::defaultDevice(CaptureMediaType::audio), SyntheticMicrophone::shared());
    // Real devices can still be found by ID while the synthetic ones are listed; list[1] is "usb".
    EXPECT_EQ(CaptureDeviceDiscovery::deviceWithUniqueID("usb"), family->list[1]);

    // Undoes both process-wide settings so that later tests do not inherit them. With no provider
    // and no synthetic devices, no built-in camera remains.
    unsetenv("VANTORY_SYNTHETIC_DEVICES");
    CaptureDeviceDiscovery::removeAllProvidersForTesting();
    EXPECT_EQ(CaptureDeviceDiscovery::builtInCamera(), nullptr) << "an external synthetic camera is no built-in one";
}

}  // namespace
}  // namespace vantory
