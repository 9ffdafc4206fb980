#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/Recorder.h"
#include "platform/capture/PulseMicrophoneDevice.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/media/MovieReader.h"
#include "tests/ChildProcess.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// A recorder on synthetic devices paced by hand, with the test clock and a hand-pumped main
// queue. Every frame is followed by a barrier on the capture queue, so nothing is coalesced.
struct Rig {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0);
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<SyntheticCamera> camera = SyntheticCamera::create();
    std::shared_ptr<SyntheticMicrophone> mic = SyntheticMicrophone::create();
    test::TempFolder folder;
    std::shared_ptr<Recorder> recorder;

    std::vector<SampleBufferRef> previews;
    std::vector<float> levels;
    std::vector<CameraCaptureState> states;
    std::vector<CanvasPreset> recordedCanvases;
    std::vector<std::optional<CameraFormatCandidate>> formats;
    std::vector<Error> segmentationFailures;

    explicit Rig(bool native = true) {
        HostClock::installForTesting(clock);
        MainQueue::install(main);
        camera->setManualPacing(true);
        mic->setManualPacing(true);
        mic->setTone(1000, 0.5);
        recorder = Recorder::create(native);
        recorder->onScreenPreviewFrame = [this](const SampleBufferRef& f) { previews.push_back(f); };
        recorder->onAudioLevel = [this](float l) { levels.push_back(l); };
        recorder->onCaptureStateChange = [this](const CameraCaptureState& s) { states.push_back(s); };
        recorder->onRecordingCanvasChange = [this](const CanvasPreset& c) { recordedCanvases.push_back(c); };
        recorder->onCameraFormatChange = [this](std::optional<CameraFormatCandidate> c) { formats.push_back(c); };
        recorder->onPersonSegmentationFailure = [this](const Error& e) { segmentationFailures.push_back(e); };
    }
    ~Rig() {
        settle();
        recorder.reset();
        HostClock::installForTesting(nullptr);
        MainQueue::install(nullptr);
    }

    void settle() {
        if (recorder) recorder->isRecording();
        main->runUntilIdle();
    }
    void start(bool withMicrophone = true) {
        ASSERT_TRUE(recorder->configure(camera, withMicrophone ? mic : nullptr).ok());
        std::optional<bool> running;
        recorder->startSession([&](bool r) { running = r; });
        ASSERT_TRUE(main->runUntil([&] { return running.has_value(); }, 10));
        ASSERT_TRUE(*running);
    }
    // The writer drops frames that find its encoder busy, as it must in real time; a hand-fed
    // take waits for room instead, so that every frame it feeds is written however slow the
    // machine is.
    void waitForWriter() {
        while (recorder->isWriterBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void frame(double dt = 1.0 / 30) {
        waitForWriter();
        clock->advance(dt);
        camera->deliverFrame();
        settle();
    }
    void sound() {
        mic->deliverBuffer();
        settle();
    }
    // Camera frames at 30 fps with the microphone's buffers in step, for `seconds`.
    void run(double seconds, bool withSound = true) {
        const int frames = static_cast<int>(std::lround(seconds * 30));
        double soundDue = clock->now();
        for (int i = 0; i < frames; ++i) {
            frame();
            while (withSound && soundDue <= clock->now()) {
                mic->deliverBuffer();
                soundDue += SyntheticMicrophone::kFramesPerBuffer / 48000.0;
            }
        }
        settle();
    }
    Status startTake(const std::string& name) {
        std::optional<Status> result;
        recorder->startRecording(folder / name, [&](Status s) { result = s; });
        EXPECT_TRUE(main->runUntil([&] { return result.has_value(); }, 10));
        return result.value_or(Status(Error("no completion")));
    }
    Result<RecordingOutcome> stopTake() {
        std::optional<Result<RecordingOutcome>> result;
        recorder->stopRecording([&](Result<RecordingOutcome> r) { result = std::move(r); });
        EXPECT_TRUE(main->runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(Result<RecordingOutcome>(Error("no completion")));
    }
    void setMode(CaptureMode mode, bool screenActive = false) {
        recorder->editComposition([&](RecorderComposition& c) {
            c.captureMode = mode;
            c.screenSourceActive = screenActive;
        });
    }
    // A take in screen mode with a live screen, once the camera has sent a frame; no previews
    // are kept (keeping every one would drain the pool).
    Status startScreenTake(const std::string& name) {
        recorder->onScreenPreviewFrame = nullptr;
        start();
        frame();
        setMode(CaptureMode::screenAndCamera, true);
        return startTake(name);
    }
};

std::unique_ptr<MovieReader> openMovie(const std::string& path) {
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().message);
    return reader.ok() ? std::move(*reader) : nullptr;
}

SampleBufferRef screenFrame(double seconds) {
    auto pixels = PixelBuffer::create(640, 360);
    pixels->fill(200, 40, 40, 255);
    return SampleBuffer::makeVideo(pixels, MediaTime::fromSeconds(seconds), MediaTime(1, 30));
}

// Pixels of a frame that are not black.
int litPixels(const SampleBufferRef& frame) {
    const PixelBuffer& p = *frame->pixelBuffer();
    int lit = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) lit += p.pixel(x, y)[0] + p.pixel(x, y)[1] + p.pixel(x, y)[2] > 30;
    return lit;
}

TEST(Recorder, StartsWithTheDocumentedDefaults) {
    Rig rig;
    EXPECT_EQ(rig.recorder->canvas(), CanvasOptions::preset(0, 1));
    EXPECT_EQ(rig.recorder->canvas().width, 1920);
    EXPECT_EQ(rig.recorder->canvas().height, 1080);
    const RecorderComposition c = rig.recorder->composition();
    EXPECT_EQ(c.softwareZoom, 1);
    EXPECT_EQ(c.captureMode, CaptureMode::cameraOnly);
    EXPECT_EQ(c.pictureInPicturePosition, PictureInPicturePosition::bottomRight);
    EXPECT_EQ(c.screenLayoutMode, ScreenLayoutMode::blur);
    EXPECT_EQ(c.screenVerticalAlignment, ScreenVerticalAlignment::center);
    EXPECT_EQ(c.canvasBackdrop, Color::black());
    EXPECT_FALSE(c.cameraOrigin.has_value());
    EXPECT_EQ(rig.recorder->cameraFrameStyle(), CameraFrameStyle::rectangle);
    EXPECT_FALSE(rig.recorder->cameraMirrored());
    EXPECT_EQ(rig.recorder->recordingFormat(), VideoRecordingFormat::h264);
    EXPECT_FALSE(rig.recorder->hasVideoInput());
    EXPECT_FALSE(rig.recorder->hasAudioInput());
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.recorder->isPaused());
    EXPECT_FALSE(rig.recorder->currentCutoutAnchor().has_value());
}

// A camera that goes away between opening and joining the session.
class VanishingCamera final : public CaptureDevice {
public:
    std::string uniqueID() const override { return "vanishing"; }
    std::string localizedName() const override { return "Vanishing"; }
    CaptureMediaType mediaType() const override { return type; }
    CaptureDeviceType deviceType() const override { return CaptureDeviceType::externalCamera; }
    bool isConnected() const override { return connected; }
    Status checkAccess() override {
        connected = false;
        return Status::success();
    }
    Status startStreaming(SampleSink) override { return Status::success(); }
    void stopStreaming() override {}
    bool isStreaming() const override { return false; }
    CaptureMediaType type = CaptureMediaType::video;
    bool connected = true;
};

TEST(Recorder, ConfigureFailuresKeepWhatWasAddedAndReconfiguringKeepsRunning) {
    Rig rig;
    auto denied = SyntheticCamera::create();
    denied->setAccessError(Error("Camera access was denied.", 13));
    Status refused = rig.recorder->configure(denied, rig.mic);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 13) << "the device's own error, unchanged";
    EXPECT_FALSE(rig.recorder->hasVideoInput());
    EXPECT_FALSE(rig.recorder->session().isConfiguring());

    Status noCamera = rig.recorder->configure(std::make_shared<VanishingCamera>(), rig.mic);
    ASSERT_FALSE(noCamera.ok());
    EXPECT_EQ(noCamera.error().message, RecorderError::cannotAddVideoInput().description());
    EXPECT_TRUE(rig.recorder->session().inputs().empty());

    auto badMic = std::make_shared<VanishingCamera>();
    badMic->type = CaptureMediaType::audio;
    Status noMic = rig.recorder->configure(rig.camera, badMic);
    ASSERT_FALSE(noMic.ok());
    EXPECT_EQ(noMic.error().message, RecorderError::cannotAddAudioInput().description());
    EXPECT_TRUE(rig.recorder->hasVideoInput());
    EXPECT_FALSE(rig.recorder->hasAudioInput());
    EXPECT_FALSE(rig.recorder->session().isConfiguring());

    rig.start();
    rig.frame();
    EXPECT_TRUE(rig.recorder->previewLayer().hasFrame());
    rig.recorder->previewLayer().takeLatest();
    // Mirroring wanted in screen mode goes to the camera's connection.
    rig.setMode(CaptureMode::screenAndCamera);
    rig.recorder->setCameraMirrored(true);
    EXPECT_TRUE(rig.camera->isVideoMirrored());
    EXPECT_FALSE(rig.recorder->mirrorInCompositor());

    auto otherMic = SyntheticMicrophone::create();
    otherMic->setManualPacing(true);
    ASSERT_TRUE(rig.recorder->configure(rig.camera, otherMic).ok());
    EXPECT_TRUE(rig.recorder->session().isRunning());
    EXPECT_TRUE(rig.camera->isStreaming()) << "the preview keeps running";
    EXPECT_TRUE(otherMic->isStreaming());
    EXPECT_FALSE(rig.mic->isStreaming());
    EXPECT_TRUE(rig.camera->isVideoMirrored());
    rig.frame();
    EXPECT_TRUE(rig.recorder->previewLayer().hasFrame());
}

TEST(Recorder, ChoosesTheCameraFormatForTheCanvasOutsideTakes) {
    Rig rig;
    rig.start();
    ASSERT_FALSE(rig.formats.empty());
    EXPECT_EQ(rig.formats.back(), CameraFormatCandidate(1920, 1080, 30));
    EXPECT_EQ(rig.camera->activeFormat().width, 1920);
    rig.recorder->setCanvas(CanvasOptions::preset(1, 0));  // 4:3, 960 x 720
    rig.settle();
    EXPECT_EQ(rig.recorder->activeCameraFormat(), CameraFormatCandidate(1920, 1080, 30)) << "still the widest crop";
    EXPECT_EQ(rig.formats.size(), 1u) << "reported only when it changes";

    Rig legacy(false);
    legacy.start();
    EXPECT_TRUE(legacy.formats.empty());
    EXPECT_EQ(legacy.camera->activeFormat().width, 1280);
}

TEST(Recorder, ReportsLevelsAndCaptureStateAtMostAsOftenAsAllowed) {
    Rig rig(false);
    rig.start();
    rig.sound();
    rig.sound();
    rig.sound();
    ASSERT_EQ(rig.levels.size(), 1u);
    EXPECT_NEAR(rig.levels[0], 10 * std::log10(0.125), 0.1);  // sine of amplitude 0.5
    rig.clock->advance(0.034);
    rig.sound();
    EXPECT_EQ(rig.levels.size(), 2u);

    rig.frame(0.5);
    rig.frame(0.5);
    ASSERT_EQ(rig.states.size(), 1u) << "same size and flags: one report";
    EXPECT_EQ(rig.states[0], (CameraCaptureState{1280, 720}));
    ASSERT_TRUE(rig.camera->lockForConfiguration());
    rig.camera->setActiveFormat(rig.camera->formats()[0]);
    rig.camera->unlockForConfiguration();
    rig.frame(0.2);
    EXPECT_EQ(rig.states.size(), 1u) << "checked at most every 0.5 s";
    rig.frame(0.3);
    ASSERT_EQ(rig.states.size(), 2u);
    EXPECT_EQ(rig.states[1].width, 640);
}

TEST(Recorder, SoundServerMicrophoneToneReachesTheLevelReport) {
    // The test sound server's default source plays a 440 Hz sine of amplitude 0.5.
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::install(main);
    PulseMicrophoneProvider provider;
    auto mics = provider.devices(CaptureMediaType::audio);
    ASSERT_FALSE(mics.empty());
    {
        auto recorder = Recorder::create(false);
        std::vector<float> levels;
        recorder->onAudioLevel = [&](float l) { levels.push_back(l); };
        ASSERT_TRUE(recorder->configure(SyntheticCamera::create(), mics.front()).ok());
        std::optional<bool> running;
        recorder->startSession([&](bool r) { running = r; });
        ASSERT_TRUE(main->runUntil([&] { return running.has_value(); }, 10));
        ASSERT_TRUE(*running);
        EXPECT_TRUE(mics.front()->isStreaming());
        // The test server's sine source sends in bursts of up to a second: one report may be all.
        ASSERT_TRUE(main->runUntil([&] { return !levels.empty(); }, 10));
        EXPECT_NEAR(levels.back(), 10 * std::log10(0.125), 0.5);
        recorder->session().stopRunning();
        main->runUntilIdle();
    }
    main->runUntilIdle();
    MainQueue::install(nullptr);
}

TEST(Recorder, RoutesFramesToThePreviewByMode) {
    Rig rig(false);
    rig.start();
    rig.run(0.2);
    EXPECT_TRUE(rig.previews.empty()) << "camera-only without touch-up: the capture preview only";
    rig.recorder->touchUp().update(TouchUpSettings{true, 0.5, 0, 0});
    rig.run(0.1);
    EXPECT_EQ(rig.previews.size(), 3u) << "active touch-up composes the camera-only preview";
    rig.recorder->touchUp().update(TouchUpSettings{});
    rig.previews.clear();

    rig.setMode(CaptureMode::screenAndCamera, false);
    rig.run(0.1);
    ASSERT_EQ(rig.previews.size(), 3u) << "no screen: every camera frame composes the backdrop";
    EXPECT_EQ(rig.previews.back()->pixelBuffer()->width(), 1920);
    EXPECT_TRUE(rig.previews.back()->attachmentAs<bool>(Recorder::kDisplayImmediately));

    rig.previews.clear();
    rig.setMode(CaptureMode::screenAndCamera, true);
    rig.recorder->handleScreenSampleBuffer(screenFrame(rig.clock->now()));
    rig.settle();
    ASSERT_EQ(rig.previews.size(), 1u);
    EXPECT_EQ(rig.previews[0]->presentationTime(), MediaTime::fromSeconds(rig.clock->now()));
    rig.frame(0.03);
    rig.frame(0.03);
    EXPECT_EQ(rig.previews.size(), 1u) << "a live screen drives the canvas";
    // The screen went quiet: camera frames refresh the canvas over the last screen picture.
    rig.frame(0.05);
    ASSERT_EQ(rig.previews.size(), 2u);
    EXPECT_EQ(rig.previews.back()->presentationTime(), MediaTime::fromSeconds(rig.clock->now()));
    const uint8_t* px = rig.previews.back()->pixelBuffer()->pixel(960, 100);
    EXPECT_GT(px[0], 100) << "the screen picture is still there";
    rig.frame(0.05);
    ASSERT_EQ(rig.previews.size(), 3u);
    // The synthetic camera's moving square: the overlay in the bottom right quarter moves on.
    const PixelBuffer& before = *rig.previews[1]->pixelBuffer();
    const PixelBuffer& after = *rig.previews[2]->pixelBuffer();
    int changed = 0;
    for (int y = 540; y < 1080; y += 2)
        for (int x = 960; x < 1920; x += 2) changed += std::memcmp(before.pixel(x, y), after.pixel(x, y), 3) != 0;
    EXPECT_GT(changed, 20) << "the camera overlay does not freeze";

    // A busy main thread gets the newest preview frame only.
    rig.previews.clear();
    for (int i = 0; i < 3; ++i) {
        rig.clock->advance(0.05);
        rig.camera->deliverFrame();
        rig.recorder->isRecording();
    }
    rig.settle();
    ASSERT_EQ(rig.previews.size(), 1u);
    EXPECT_EQ(rig.previews[0]->presentationTime(), MediaTime::fromSeconds(rig.clock->now()));

    rig.previews.clear();
    rig.setMode(CaptureMode::cameraOnly);
    rig.recorder->handleScreenSampleBuffer(screenFrame(rig.clock->now()));
    rig.settle();
    EXPECT_TRUE(rig.previews.empty()) << "screen frames are ignored in camera-only mode";
    // ... but kept: back in screen mode a static screen shows its latest picture, not an older one.
    auto red = PixelBuffer::create(640, 360);
    red->fill(20, 20, 220, 255);
    rig.recorder->handleScreenSampleBuffer(SampleBuffer::makeVideo(red, rig.clock->nowTime(), MediaTime(1, 30)));
    rig.settle();
    rig.setMode(CaptureMode::screenAndCamera, true);
    rig.frame(0.2);
    ASSERT_FALSE(rig.previews.empty());
    const uint8_t* shown = rig.previews.back()->pixelBuffer()->pixel(960, 100);
    EXPECT_GT(shown[2], 150) << "the latest screen picture (red), not the blue one from before";
    EXPECT_LT(shown[0], 100);
}

TEST(Recorder, CameraOnlyTakeAtZoomTwoRecordsTheFittedCanvas) {
    Rig rig(false);
    rig.start();
    EXPECT_EQ(rig.startTake("early.mov").error().message, RecorderError::cameraFrameUnavailable().description());
    rig.recorder->editComposition([](RecorderComposition& c) { c.softwareZoom = 2; });
    rig.frame();

    // 1920 x 1080 over a 1280 x 720 camera at zoom 2: 640 x 360.
    ASSERT_TRUE(rig.startTake("take.mov").ok());
    ASSERT_EQ(rig.recordedCanvases.size(), 1u);
    EXPECT_EQ(rig.recordedCanvases[0].width, 640);
    EXPECT_EQ(rig.recordedCanvases[0].height, 360);
    EXPECT_EQ(rig.recorder->canvas().name, "16:9 Landscape");
    EXPECT_FALSE(rig.startTake("second.mov").ok()) << "a second start is refused";
    EXPECT_FALSE(fs::exists(rig.folder / "second.mov"));
    rig.recorder->setRecordingFormat(VideoRecordingFormat::proRes422);
    rig.run(1.0);
    std::optional<Result<RecordingOutcome>> stopped;
    rig.recorder->stopRecording([&](Result<RecordingOutcome> r) { stopped = std::move(r); });
    EXPECT_FALSE(rig.startTake("third.mov").ok()) << "no start while the last take is still saving";
    EXPECT_FALSE(fs::exists(rig.folder / "third.mov"));
    ASSERT_TRUE(rig.main->runUntil([&] { return stopped.has_value(); }, 30));
    Result<RecordingOutcome> outcome = std::move(*stopped);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->url, rig.folder / "take.mov");
    EXPECT_TRUE(outcome->hasAudio);
    EXPECT_EQ(rig.recorder->recordingFormat(), VideoRecordingFormat::h264) << "refused during the take";
    auto movie = openMovie(outcome->url);
    ASSERT_TRUE(movie && movie->videoTrack());
    EXPECT_EQ(movie->videoTrack()->width, 640);
    EXPECT_EQ(movie->videoTrack()->height, 360);
    EXPECT_EQ(movie->videoTrack()->frameCount, 30) << "every frame fed during the take";
    EXPECT_TRUE(movie->audioTrack().has_value());
    rig.recorder->setRecordingFormat(VideoRecordingFormat::proRes422);
    EXPECT_EQ(rig.recorder->recordingFormat(), VideoRecordingFormat::proRes422);
}

TEST(Recorder, ScreenModeWritesScreenFramesOrTheBackdropAtTheTakesOwnSize) {
    Rig rig(false);
    ASSERT_TRUE(rig.startScreenTake("screen.mov").ok());
    ASSERT_EQ(rig.recordedCanvases.size(), 1u);
    EXPECT_EQ(rig.recordedCanvases[0], CanvasOptions::preset(0, 1)) << "no camera fit in screen mode";
    for (int i = 0; i < 20; ++i) {  // a live screen: the camera's frames are written, over its latest picture
        rig.waitForWriter();
        rig.recorder->handleScreenSampleBuffer(screenFrame(rig.clock->now()));
        rig.frame();
    }
    rig.setMode(CaptureMode::screenAndCamera, false);
    rig.run(10.0 / 30);  // no screen: camera frames write the backdrop
    rig.recorder->setCanvas(CanvasOptions::preset(0, 0));
    rig.run(20.0 / 30);  // another canvas during the take: the movie keeps its own size
    auto outcome = rig.stopTake();
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;

    auto movie = openMovie(outcome->url);
    ASSERT_TRUE(movie && movie->videoTrack());
    EXPECT_EQ(movie->videoTrack()->width, 1920);
    EXPECT_EQ(movie->videoTrack()->height, 1080);
    int screens = 0, backdrops = 0;
    while (auto f = movie->nextVideoFrame()) {
        const uint8_t* px = f->pixels->pixel(960, 100);
        (px[0] > 100 ? screens : backdrops)++;
    }
    // Every camera frame is written once: a screen frame written beside the camera's would push
    // the first count over 20, and frames lost at the canvas change would leave the second at 10.
    EXPECT_EQ(screens, 20);
    EXPECT_EQ(backdrops, 30);
}

TEST(Recorder, AScreenTakeMovesAtTheCameraRateWhateverTheScreenDoes) {
    for (double screenRate : {10.0, 20.0}) {
        SCOPED_TRACE(screenRate);
        Rig rig(false);
        ASSERT_TRUE(rig.startScreenTake("screen.mov").ok());
        // Each screen frame a new shade of blue, so every written frame tells which one it shows.
        int shade = 0;
        double screenDue = rig.clock->now();
        auto screen = [&] {
            auto pixels = PixelBuffer::create(640, 360);
            pixels->fill(static_cast<uint8_t>(10 + 5 * ++shade), 40, 40, 255);
            rig.recorder->handleScreenSampleBuffer(SampleBuffer::makeVideo(pixels, rig.clock->nowTime(), MediaTime(1, 30)));
        };
        for (int i = 0; i < 60; ++i) {
            while (screenDue <= rig.clock->now() + 1e-9) {
                rig.waitForWriter();
                screen();
                screenDue += 1 / screenRate;
            }
            rig.frame();
        }
        // The camera falls silent: the screen's frames go on drawing the take.
        for (int i = 0; i < 6; ++i) {
            rig.waitForWriter();
            rig.clock->advance(1 / screenRate);
            screen();
            rig.settle();
        }
        auto outcome = rig.stopTake();
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;

        auto movie = openMovie(outcome->url);
        ASSERT_TRUE(movie && movie->videoTrack());
        std::vector<DecodedFrame> frames;
        while (auto f = movie->nextVideoFrame()) frames.push_back(std::move(*f));
        ASSERT_GE(frames.size(), 60u + 4u);
        // The camera's 60 frames, 1/30 s apart, each showing the screen's latest shade and the
        // synthetic camera's square a step further on in the overlay (bottom right).
        for (size_t i = 1; i < 60; ++i) {
            const double gap = (frames[i].presentationTime - frames[i - 1].presentationTime).seconds();
            EXPECT_NEAR(gap, 1.0 / 30, 0.002) << "frame " << i;
            const PixelBuffer& a = *frames[i - 1].pixels;
            const PixelBuffer& b = *frames[i].pixels;
            int changed = 0;
            for (int y = 741; y < 1043; y += 2)
                for (int x = 1346; x < 1883; x += 2) changed += std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0;
            EXPECT_GT(changed, 20) << "the overlay moves in frame " << i;
        }
        // Camera frame i comes 1/30 s after the screen frames due by i / 30 s.
        const int latest = static_cast<int>(std::floor(59 / 30.0 * screenRate + 1e-9)) + 1;
        EXPECT_NEAR(frames[59].pixels->pixel(960, 100)[0], 10 + 5 * latest, 2) << "the latest screen picture";
        // Then the screen's own frames, once the camera has been silent for a moment.
        const int last = static_cast<int>(frames.size()) - 1;
        EXPECT_NEAR(frames[size_t(last)].pixels->pixel(960, 100)[0], 10 + 5 * shade, 2);
        EXPECT_LE((frames[size_t(last)].presentationTime - frames[59].presentationTime).seconds(), 6 / screenRate + 1e-3);
    }
}

TEST(Recorder, OutsideATakeTheScreenCanvasIsDrawnAtThePreviewsSize) {
    struct Case {
        int viewWidth, viewHeight, width, height;
    };
    // The 1920 x 1080 canvas fitted into the view, never larger than the canvas.
    for (Case c : {Case{960, 600, 960, 540}, Case{1000, 540, 960, 540}, Case{667, 375, 667, 375}, Case{3000, 2000, 1920, 1080},
                   Case{0, 0, 1920, 1080}}) {
        const CanvasDimensions d = Recorder::previewCanvasSize(1920, 1080, c.viewWidth, c.viewHeight);
        EXPECT_EQ(d, (CanvasDimensions{c.width, c.height})) << c.viewWidth << "x" << c.viewHeight;
    }

    Rig rig(false);
    rig.start();
    rig.frame();
    rig.setMode(CaptureMode::screenAndCamera, true);
    rig.recorder->handleScreenSampleBuffer(screenFrame(rig.clock->now()));
    rig.frame();
    ASSERT_FALSE(rig.previews.empty());
    const SampleBufferRef full = rig.previews.back();
    ASSERT_EQ(full->pixelBuffer()->width(), 1920);
    rig.recorder->setPreviewSize(960, 600);
    rig.recorder->handleScreenSampleBuffer(screenFrame(rig.clock->now()));
    rig.settle();
    const SampleBufferRef small = rig.previews.back();
    ASSERT_EQ(small->pixelBuffer()->width(), 960);
    ASSERT_EQ(small->pixelBuffer()->height(), 540);
    // The same picture, half the size: screen and camera overlay where the full canvas has them.
    int far = 0;
    for (int y = 4; y < 540; y += 9)
        for (int x = 4; x < 960; x += 9) {
            const uint8_t* a = small->pixelBuffer()->pixel(x, y);
            const uint8_t* b = full->pixelBuffer()->pixel(2 * x, 2 * y);
            far += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
        }
    EXPECT_LT(far, 60) << "of 6000 points, only some on sharp edges differ";

    // A take's preview is the frame the movie gets, at the canvas's size.
    rig.recorder->onScreenPreviewFrame = [&](const SampleBufferRef& f) { rig.previews.assign(1, f); };
    ASSERT_TRUE(rig.startTake("take.mov").ok());
    rig.run(0.2);
    EXPECT_EQ(rig.previews.back()->pixelBuffer()->width(), 1920);
    ASSERT_TRUE(rig.stopTake().ok());
}

TEST(Recorder, AFailedStartRestoresTheChosenCanvasAndLeavesNoFile) {
    Rig rig(false);
    rig.start(false);
    rig.frame();
    Status refused = rig.startTake("take.mov");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, RecorderError::microphoneUnavailable().description());
    EXPECT_EQ(rig.recorder->canvas(), CanvasOptions::preset(0, 1));
    EXPECT_TRUE(rig.recordedCanvases.empty());
    EXPECT_FALSE(fs::exists(rig.folder / "take.mov"));
    EXPECT_FALSE(rig.recorder->isRecording());

    std::ofstream(rig.folder / "taken.mov") << "someone else's";
    EXPECT_FALSE(rig.startTake("taken.mov").ok());
    EXPECT_EQ(test::readText(rig.folder / "taken.mov"), "someone else's");
}

TEST(Recorder, PauseLeavesNoGapAndStopWhilePausedFinishes) {
    Rig rig(false);
    rig.start();
    rig.frame();
    ASSERT_TRUE(rig.startTake("paused.mov").ok());
    rig.run(1.0);
    rig.recorder->pauseRecording();
    EXPECT_TRUE(rig.recorder->isPaused());
    rig.run(5.0);
    rig.recorder->resumeRecording();
    EXPECT_FALSE(rig.recorder->isPaused());
    rig.run(1.0);
    rig.recorder->pauseRecording();
    rig.run(0.5);
    auto outcome = rig.stopTake();
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.recorder->isPaused());
    auto movie = openMovie(outcome->url);
    ASSERT_TRUE(movie && movie->videoTrack());
    EXPECT_NEAR(movie->videoTrack()->durationSeconds, 2.0, 0.1) << "5 s of pause cut out";
    // Frames follow each other by about one interval across the resume.
    MediaTime last = MediaTime::invalid();
    double widest = 0;
    while (auto f = movie->nextVideoFrame()) {
        if (last.isValid()) widest = std::max(widest, (f->presentationTime - last).seconds());
        last = f->presentationTime;
    }
    EXPECT_LT(widest, 1.5 / 30) << "no pause-length hole";
}

// The take's folder deleted, or moved, while it records: the movie is finished and the outcome
// names where it really is, saying why it is there first.
TEST(Recorder, ATakeWhoseFolderGoesAwayIsKeptAndTheOutcomeSaysWhere) {
    struct Case {
        const char* name;
        std::function<void(const std::string& takes)> happen;
        std::string keptAt;  // relative to the rig's folder
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string& takes) { std::filesystem::remove_all(takes); }, "home/Videos/Vantory/take.mov",
         "The take\u2019s folder was deleted while recording, so the take was kept in ~/Videos/Vantory."},
        {"fileDeleted", [](const std::string& takes) { std::filesystem::remove(takes + "/take.mov"); }, "takes/take.mov",
         "The take\u2019s file was deleted while recording, so the take was kept again in "},
        {"moved", [](const std::string& takes) { std::filesystem::rename(takes, takes + " moved"); }, "takes moved/take.mov",
         "The take\u2019s folder was moved while recording: the take is in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        const std::string root = rig.folder.path;
        test::ScopedEnv home{"HOME", (root + "/home").c_str()};
        test::ScopedEnv config{"XDG_CONFIG_HOME", (root + "/home/.config").c_str()};
        const std::string takes = root + "/takes";
        ASSERT_TRUE(std::filesystem::create_directories(takes));
        rig.start();
        rig.frame();
        ASSERT_TRUE(rig.startTake("takes/take.mov").ok());
        rig.run(1.0);
        c.happen(takes);
        rig.run(1.0);
        auto outcome = rig.stopTake();
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(outcome->url, root + "/" + c.keptAt);
        ASSERT_TRUE(outcome->warning);
        EXPECT_EQ(outcome->warning->rfind(c.warning, 0), 0u) << *outcome->warning;
        auto movie = openMovie(outcome->url);
        ASSERT_TRUE(movie && movie->videoTrack());
        EXPECT_NEAR(movie->videoTrack()->durationSeconds, 2.0, 0.1);
    }
}

TEST(Recorder, HasAudioTellsWhetherSoundWasWritten) {
    Rig rig(false);
    rig.start(false);
    rig.recorder->setMicrophoneIntentionallyDisabled(true);
    rig.frame();
    ASSERT_TRUE(rig.startTake("silent.mov").ok());
    rig.run(0.5, false);
    auto silent = rig.stopTake();
    ASSERT_TRUE(silent.ok()) << silent.error().message;
    EXPECT_FALSE(silent->hasAudio);

    // System sound fills the take's audio track when the microphone is off.
    rig.recorder->setSystemAudioEnabled(true);
    ASSERT_TRUE(rig.startTake("system.mov").ok());
    for (int i = 0; i < 15; ++i) {
        rig.frame();
        AudioPayload payload{AudioFormat::float32(48000, 2), 1600, {std::vector<uint8_t>(1600 * 8, 0)}};
        rig.recorder->handleAppAudioSampleBuffer(SampleBuffer::makeAudio(payload, rig.clock->nowTime()));
    }
    rig.settle();
    auto system = rig.stopTake();
    ASSERT_TRUE(system.ok()) << system.error().message;
    EXPECT_TRUE(system->hasAudio);
}

// A take under a file size limit, in a child process: it ends by itself at the limit, its
// outcome going to the end-of-take report, and a stop asked for afterwards completes at once.
// A microphone the test takes away and gives back, as the sound server does when it goes away
// and comes back; its sound is the rig's synthetic microphone, paced by hand.
class InterruptibleMicrophone final : public CaptureDevice {
public:
    explicit InterruptibleMicrophone(std::shared_ptr<SyntheticMicrophone> sound) : sound_(std::move(sound)) {}
    std::string uniqueID() const override { return "interruptible"; }
    std::string localizedName() const override { return "Interruptible"; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::audio; }
    CaptureDeviceType deviceType() const override { return CaptureDeviceType::microphone; }
    Status checkAccess() override { return Status::success(); }
    Status startStreaming(SampleSink sink) override { return sound_->startStreaming(std::move(sink)); }
    void stopStreaming() override { sound_->stopStreaming(); }
    bool isStreaming() const override { return sound_->isStreaming(); }
    void setInterruptionHandler(InterruptionHandler handler) override {
        std::lock_guard<std::mutex> g(mutex_);
        handler_ = std::move(handler);
    }
    void tell(const std::optional<Error>& error) {
        InterruptionHandler handler;
        {
            std::lock_guard<std::mutex> g(mutex_);
            handler = handler_;
        }
        if (handler) handler(error);
    }

private:
    std::shared_ptr<SyntheticMicrophone> sound_;
    std::mutex mutex_;
    InterruptionHandler handler_;
};

// The movie's sound as mono 48 kHz samples, as a player decodes it (edit list applied).
std::vector<float> decodedSound(const std::string& path) {
    const std::string cmd = "ffmpeg -v error -i '" + path + "' -map 0:a:0 -ac 1 -ar 48000 -f f32le - 2>/dev/null";
    std::vector<float> samples;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        float buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof(float), 4096, p)) > 0) samples.insert(samples.end(), buf, buf + n);
        pclose(p);
    }
    return samples;
}

double rmsBetween(const std::vector<float>& samples, double from, double to) {
    const size_t a = static_cast<size_t>(from * 48000), b = std::min(samples.size(), static_cast<size_t>(to * 48000));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
    return b > a ? std::sqrt(sum / double(b - a)) : -1;
}

// The microphone is taken away during a take (or is gone when it starts) and comes back, or not:
// the take goes on, the gap is silence and what comes after it stays at its own time, and the
// outcome says how much of the take has microphone sound.
TEST(Recorder, AMicrophoneLostDuringATakeLeavesSilenceInItsPlaceAndTheOutcomeSaysHowMuchHasSound) {
    const Error lost("Sound capture stopped: Connection terminated.", 7);
    struct Case {
        const char* name;
        bool goneAtTheStart;
        double before, gap, after;  // seconds with sound, without, and with again (after the return)
        bool comesBack;
        double pace = 1;  // buffers per buffer's length of time after the return
    };
    const Case cases[] = {
        {"backDuringTheTake", false, 1.0, 1.0, 1.0, true},
        {"neverBack", false, 1.0, 2.0, 0.0, false},
        {"goneAtTheStart", true, 0.0, 1.0, 1.0, true},
        // A source that sends more than time passes (as a sound server's sine source does):
        // its overlapping buffers count once.
        {"backTooFast", false, 1.0, 1.0, 1.0, true, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        // Frames at 30 fps and, unless `pace` is 0, sound buffers stamped as their samples follow
        // one another (`pace` buffers in each buffer's length of time).
        double nextFrame = 0, nextSound = 0;
        auto play = [&](double seconds, double pace) {
            const double bufferSeconds = SyntheticMicrophone::kFramesPerBuffer / 48000.0;
            const double end = rig.clock->now() + seconds - 1e-6;
            nextSound = std::max(nextSound, rig.clock->now());
            for (;;) {
                const bool sound = pace > 0 && nextSound < nextFrame;
                const double t = sound ? nextSound : nextFrame;
                if (t > end) break;
                rig.waitForWriter();
                rig.clock->advance(t - rig.clock->now());
                if (sound) {
                    rig.mic->deliverBuffer();
                    nextSound += bufferSeconds / pace;
                } else {
                    rig.camera->deliverFrame();
                    nextFrame += 1.0 / 30;
                }
                rig.settle();
            }
        };
        auto mic = std::make_shared<InterruptibleMicrophone>(rig.mic);
        std::vector<std::optional<Error>> told;
        rig.recorder->onMicrophoneInterruption = [&](const std::optional<Error>& e) { told.push_back(e); };
        ASSERT_TRUE(rig.recorder->configure(rig.camera, mic).ok());
        std::optional<bool> running;
        rig.recorder->startSession([&](bool r) { running = r; });
        ASSERT_TRUE(rig.main->runUntil([&] { return running.has_value(); }, 10));
        rig.frame();
        if (c.goneAtTheStart) mic->tell(lost);
        const std::string name = std::string(c.name) + ".mov";
        ASSERT_TRUE(rig.startTake(name).ok());
        nextFrame = rig.clock->now() + 1.0 / 30;
        play(c.before, 1);
        if (!c.goneAtTheStart) mic->tell(lost);
        play(c.gap, 0);
        EXPECT_EQ(rig.recorder->missingSound(), (MissingSound{true, false}));
        EXPECT_EQ(rig.levels.back(), -160.0f);  // the meter falls silent
        if (c.comesBack) {
            mic->tell(std::nullopt);
            play(c.after, c.pace);
            EXPECT_EQ(rig.recorder->missingSound(), MissingSound{});
        }
        auto outcome = rig.stopTake();
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        rig.settle();
        ASSERT_EQ(told.size(), c.comesBack ? 2u : 1u);
        ASSERT_TRUE(told[0].has_value());
        EXPECT_EQ(told[0]->message, lost.message);
        if (c.comesBack) {
            EXPECT_FALSE(told[1].has_value());
        }

        const double length = c.before + c.gap + c.after, withSound = c.before + c.after;
        ASSERT_TRUE(outcome->soundCoverage.has_value());
        EXPECT_NEAR(outcome->soundCoverage->takeSeconds, length, 0.1);
        ASSERT_TRUE(outcome->soundCoverage->microphoneSeconds.has_value());
        EXPECT_NEAR(*outcome->soundCoverage->microphoneSeconds, withSound, 0.1);
        EXPECT_FALSE(outcome->soundCoverage->systemSeconds.has_value());

        auto movie = openMovie(rig.folder / name);
        ASSERT_TRUE(movie && movie->videoTrack() && movie->audioTrack());
        EXPECT_NEAR(movie->videoTrack()->durationSeconds, length, 0.1);
        // The sound ends with the last that came: up to the end of the take when it came back.
        EXPECT_NEAR(movie->audioTrack()->durationSeconds, c.comesBack ? length : c.before, 0.1);
        const std::vector<float> sound = decodedSound(rig.folder / name);
        ASSERT_FALSE(sound.empty());
        // Every 20 ms of a part with sound carries the tone, and the gap is silent.
        auto everyWindow = [&](double from, double to, auto check) {
            for (double t = from; t + 0.02 <= to; t += 0.02) check(rmsBetween(sound, t, t + 0.02), t);
        };
        auto toneThere = [](double level, double t) { EXPECT_GT(level, 0.2) << "at " << t << " s"; };
        everyWindow(0.05, c.before - 0.05, toneThere);
        everyWindow(c.before + 0.05, c.before + c.gap - 0.05, [](double level, double t) { EXPECT_LT(level, 0.01) << "at " << t << " s"; });
        if (c.comesBack) everyWindow(c.before + c.gap + 0.05, length - 0.05, toneThere);
    }
}

// The system sound stops during a take (the shell passes on what the tap reports) and comes back:
// the outcome says how much of the take it reached; switching it off forgets the loss.
TEST(Recorder, SystemSoundLostDuringATakeIsCountedLikeTheMicrophone) {
    Rig rig(false);
    rig.start(false);
    rig.recorder->setMicrophoneIntentionallyDisabled(true);
    rig.recorder->setSystemAudioEnabled(true);
    rig.frame();
    ASSERT_TRUE(rig.startTake("system.mov").ok());
    auto play = [&](double seconds, bool sound) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 30)); ++i) {
            rig.frame();
            if (!sound) continue;
            AudioPayload payload{AudioFormat::float32(48000, 2), 1600, {std::vector<uint8_t>(1600 * 8, 0)}};
            rig.recorder->handleAppAudioSampleBuffer(SampleBuffer::makeAudio(payload, rig.clock->nowTime() - MediaTime(1, 30)));
        }
        rig.settle();
    };
    play(1, true);
    rig.recorder->setSystemAudioInterrupted(true);
    play(1, false);
    EXPECT_EQ(rig.recorder->missingSound(), (MissingSound{false, true}));
    rig.recorder->setSystemAudioInterrupted(false);
    play(1, true);
    EXPECT_EQ(rig.recorder->missingSound(), MissingSound{});
    auto outcome = rig.stopTake();
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    ASSERT_TRUE(outcome->soundCoverage && outcome->soundCoverage->systemSeconds);
    EXPECT_FALSE(outcome->soundCoverage->microphoneSeconds.has_value());  // switched off by choice
    EXPECT_NEAR(outcome->soundCoverage->takeSeconds, 3.0, 0.1);
    EXPECT_NEAR(*outcome->soundCoverage->systemSeconds, 2.0, 0.1);

    rig.recorder->setSystemAudioInterrupted(true);
    rig.recorder->setSystemAudioEnabled(false);
    EXPECT_EQ(rig.recorder->missingSound(), MissingSound{});
}

// A take with nothing lost says nothing about its sound.
TEST(Recorder, ATakeWhoseSoundNeverStoppedHasNoCoverageToReport) {
    Rig rig(false);
    rig.start();
    rig.frame();
    ASSERT_TRUE(rig.startTake("whole.mov").ok());
    rig.run(0.5);
    auto outcome = rig.stopTake();
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->hasAudio);
    EXPECT_FALSE(outcome->soundCoverage.has_value());
}

TEST(Recorder, ATakeTheDiskCannotHoldEndsByItselfAndKeepsWhatWasWritten) {
    constexpr const char* kSentence = "The movie reached the largest file size allowed: the take was kept up to that point.";
    struct Case {
        const char* name;
        rlim_t room;
        std::string outcome;  // after the movie's path
        bool kept;
    };
    const std::vector<Case> cases = {
        {"mid-take", 300 << 10, std::string("warning: ") + kSentence, true},
        {"no room for the movie's start", 256,
         "error: The largest file size allowed is too small for the movie: nothing was recorded.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder out;
        const std::string path = out / "full.mov";
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            std::string line;
            {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit rl{c.room, c.room};
                if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
                Rig rig(false);
                std::optional<Result<RecordingOutcome>> ended;
                rig.recorder->onRecordingEnded = [&](Result<RecordingOutcome> r) { ended = std::move(r); };
                rig.start();
                rig.frame();
                std::optional<Status> started;
                rig.recorder->startRecording(path, [&](Status s) { started = s; });
                if (!rig.main->runUntil([&] { return started.has_value(); }, 10) || !*started) _exit(3);
                int frames = 0;
                while (rig.recorder->isRecording() && frames < 3000) {
                    rig.run(1.0 / 30);
                    ++frames;
                }
                if (rig.recorder->isRecording()) _exit(6);  // the take went on as if it were written
                if (!rig.main->runUntil([&] { return ended.has_value(); }, 30)) _exit(4);
                const bool finishing = rig.recorder->isFinishingTake();
                std::string stop = "stop never completed";
                rig.recorder->stopRecording([&](Result<RecordingOutcome> r) {
                    stop = r.ok() ? "stop gave a take" : r.error().message;
                });
                rig.settle();
                line = std::to_string(frames) + "|" + (finishing ? "still finishing|" : "") + stop + "|" +
                       (ended->ok() ? (*ended)->url + "|warning: " + (*ended)->warning.value_or("-")
                                    : path + "|error: " + ended->error().message);
            }
            _exit(write(report[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 5);
        }
        close(report[1]);
        const std::string line = vantory::testing::readToEnd(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << line;

        SCOPED_TRACE(line);
        const size_t frameEnd = line.find('|');
        ASSERT_NE(frameEnd, std::string::npos);
        EXPECT_LT(std::stoi(line.substr(0, frameEnd)), 3000) << "the take ended by itself";
        EXPECT_EQ(line.substr(frameEnd + 1), RecorderError::noTakeToStop().description() + "|" + path + "|" + c.outcome);
        EXPECT_EQ(fs::exists(path), c.kept);
        if (!c.kept) continue;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_LE(static_cast<rlim_t>(st.st_size), c.room);
        auto movie = openMovie(path);
        ASSERT_TRUE(movie && movie->videoTrack());
        EXPECT_GT(movie->videoTrack()->frameCount, 5);
        EXPECT_TRUE(movie->audioTrack().has_value());
        EXPECT_TRUE(movie->posterFrame());
    }
}

TEST(Recorder, StopWithoutATakeCompletesAtOnceAndConfigureWaitsForTheTakesEnd) {
    Rig rig(false);
    rig.start();
    auto idle = rig.stopTake();
    ASSERT_FALSE(idle.ok()) << "nothing records: the completion still runs";
    EXPECT_TRUE(RecorderError::noTakeToStop().matches(idle.error())) << idle.error().message;
    EXPECT_FALSE(rig.recorder->isFinishingTake());

    rig.frame();
    ASSERT_TRUE(rig.startTake("take.mov").ok());
    rig.run(0.3);
    auto otherMic = SyntheticMicrophone::create();
    Status refused = rig.recorder->configure(rig.camera, otherMic);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(RecorderError::configureDuringTake().matches(refused.error())) << refused.error().message;
    EXPECT_TRUE(rig.mic->isStreaming()) << "the take keeps its inputs";
    EXPECT_FALSE(otherMic->isStreaming());
    rig.run(0.3);

    std::optional<Result<RecordingOutcome>> stopped, second;
    rig.recorder->stopRecording([&](Result<RecordingOutcome> r) { stopped = std::move(r); });
    rig.recorder->stopRecording([&](Result<RecordingOutcome> r) { second = std::move(r); });
    // Read after the stop's own step: the movie is still being finished off the capture queue.
    EXPECT_TRUE(rig.recorder->isFinishingTake());
    EXPECT_FALSE(rig.recorder->isRecording());
    ASSERT_TRUE(rig.main->runUntil([&] { return stopped.has_value() && second.has_value(); }, 30));
    ASSERT_TRUE(stopped->ok()) << stopped->error().message;
    ASSERT_FALSE(second->ok()) << "only the first stop gets the take";
    EXPECT_TRUE(RecorderError::noTakeToStop().matches(second->error()));
    EXPECT_FALSE(rig.recorder->isFinishingTake());
    auto movie = openMovie((*stopped)->url);
    ASSERT_TRUE(movie && movie->videoTrack());
    EXPECT_EQ(movie->videoTrack()->frameCount, 18) << "no frame lost to a device swap";
    EXPECT_TRUE(rig.recorder->configure(rig.camera, otherMic).ok()) << "allowed again after the take";
}

// A stop that comes before the take's first frame reached the writer (a double press, a slow
// camera) leaves nothing and says so; one frame already handed over is a take of one frame.
TEST(Recorder, AStopBeforeTheFirstFrameLeavesNothingAndANewTakeStartsAtOnce) {
    struct Case {
        const char* name;
        int sounds;
        int frames;
    };
    for (const Case& c : {Case{"nothing fed", 0, 0}, Case{"sound only", 3, 0}, Case{"one frame", 0, 1}}) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        rig.start();
        rig.frame();  // the camera runs before the take, as Record needs
        ASSERT_TRUE(rig.startTake("early.mov").ok());
        for (int i = 0; i < c.sounds; ++i) rig.sound();
        for (int i = 0; i < c.frames; ++i) rig.frame();
        auto outcome = rig.stopTake();
        EXPECT_FALSE(rig.recorder->isFinishingTake());
        if (c.frames == 0) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_TRUE(RecorderError::stoppedBeforeFirstFrame().matches(outcome.error())) << outcome.error().message;
            EXPECT_EQ(outcome.error().message, "Nothing was recorded: the take was stopped before its first frame.");
            EXPECT_FALSE(fs::exists(rig.folder / "early.mov"));
        } else {
            ASSERT_TRUE(outcome.ok()) << outcome.error().message;
            auto movie = openMovie(outcome->url);
            ASSERT_TRUE(movie && movie->videoTrack());
            EXPECT_EQ(movie->videoTrack()->frameCount, 1);
        }
        ASSERT_TRUE(rig.startTake("next.mov").ok()) << "Record works again at once";
        rig.run(0.2);
        auto next = rig.stopTake();
        ASSERT_TRUE(next.ok()) << next.error().message;
        EXPECT_TRUE(fs::exists(rig.folder / "next.mov"));
    }
}

// The thread rules are checked where a call comes in, not left to comments.
TEST(RecorderDeathTest, MainThreadCallsFromAnotherThreadStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Rig rig(false);
            std::thread([&] { (void)rig.recorder->configure(rig.camera, rig.mic); }).join();
        },
        "Recorder::configure must run on the main thread");
    EXPECT_DEATH(
        {
            Rig rig(false);
            std::thread([&] { rig.recorder->stopRecording(nullptr); }).join();
        },
        "Recorder::stopRecording must run on the main thread");
}

TEST(Recorder, MirroringIsDecidedOncePerCommittedConfiguration) {
    Rig rig(false);
    rig.setMode(CaptureMode::screenAndCamera);
    rig.recorder->setCameraMirrored(true);
    EXPECT_TRUE(rig.recorder->mirrorInCompositor()) << "no camera yet: only the compositor could mirror";
    // The first camera mirrors itself: not once more in the compositor.
    ASSERT_TRUE(rig.recorder->configure(rig.camera, rig.mic).ok());
    EXPECT_TRUE(rig.camera->isVideoMirrored());
    EXPECT_FALSE(rig.recorder->mirrorInCompositor());

    // A camera that refuses to open leaves no camera: the compositor mirrors, the connection
    // keeps no stale flag for the next one.
    auto denied = SyntheticCamera::create();
    denied->setAccessError(Error("Camera access was denied.", 13));
    ASSERT_FALSE(rig.recorder->configure(denied, rig.mic).ok());
    EXPECT_TRUE(rig.recorder->mirrorInCompositor());
    auto next = SyntheticCamera::create();
    next->setManualPacing(true);
    ASSERT_TRUE(rig.recorder->configure(next, rig.mic).ok());
    EXPECT_TRUE(next->isVideoMirrored());
    EXPECT_FALSE(rig.recorder->mirrorInCompositor()) << "mirrored twice is not mirrored";

    rig.setMode(CaptureMode::cameraOnly);
    rig.recorder->applyVideoMirroring();
    EXPECT_FALSE(next->isVideoMirrored());
    EXPECT_FALSE(rig.recorder->mirrorInCompositor());
}

// A segmenter the test steers: while `gate` is held every call waits; each answers a person at
// the left of the picture, or a failure while `fail` is set.
class SteeredSegmenter : public PersonSegmenter {
public:
    Result<Mask> segment(const PixelBuffer&) override {
        ++calls;
        std::lock_guard<std::mutex> wait(gate);
        if (fail) return Error("model failed");
        Mask mask(64, 36, 0);
        for (int y = 10; y < 30; ++y)
            for (int x = 6; x < 19; ++x) mask.row(y)[x] = 255;
        return mask;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> fail{true};
    std::mutex gate;
};

TEST(Recorder, SegmentsOneAtATimeAndReportsTheFirstFailureOnce) {
    Rig rig(false);
    auto segmenter = std::make_shared<SteeredSegmenter>();
    rig.recorder->setPersonSegmenter(segmenter);
    rig.start();
    rig.setMode(CaptureMode::screenAndCamera);
    rig.recorder->setCameraFrameStyle(CameraFrameStyle::cutout);
    // Frames until the segmenter has been called `n` times: call n - 1 has then fully finished.
    // A request runs on the segmentation queue: each frame gives it a moment to begin, so that
    // a busy machine neither runs out of frames nor starts one call too many.
    auto framesUntilCall = [&](int n) {
        for (int i = 0; i < 100 && segmenter->calls < n; ++i) {
            rig.frame();
            for (int wait = 0; wait < 50 && segmenter->calls < n; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(segmenter->calls, n);
    };

    segmenter->gate.lock();
    framesUntilCall(1);
    for (int i = 0; i < 5; ++i) rig.frame();
    EXPECT_EQ(segmenter->calls, 1) << "frames during a segmentation start none";
    EXPECT_FALSE(rig.recorder->currentCutoutAnchor());
    EXPECT_EQ(litPixels(rig.previews.back()), 0) << "no camera on the black backdrop before a mask";
    segmenter->gate.unlock();

    framesUntilCall(2);  // fails again
    segmenter->fail = false;
    framesUntilCall(4);  // a mask
    rig.settle();
    auto anchor = rig.recorder->currentCutoutAnchor();
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->cameraExtent.width, 1280);
    EXPECT_EQ(anchor->cameraExtent.height, 720);
    EXPECT_NEAR(anchor->personBox.x, 0.1, 0.06);
    EXPECT_NEAR(anchor->personBox.width, 0.2, 0.06);
    EXPECT_GT(litPixels(rig.previews.back()), 1000) << "the cut-out person appears once a mask has arrived";

    segmenter->fail = true;
    framesUntilCall(6);
    rig.settle();
    ASSERT_EQ(rig.segmentationFailures.size(), 1u) << "only the first failure, also after successes";
    EXPECT_EQ(rig.segmentationFailures[0].message, "model failed");
    EXPECT_TRUE(rig.recorder->currentCutoutAnchor()) << "a failure keeps the tracked box";

    rig.recorder->setCameraFrameStyle(CameraFrameStyle::rectangle);
    EXPECT_FALSE(rig.recorder->currentCutoutAnchor()) << "a new style starts from nothing";
}

// Tells whether the recorder that owns it was destroyed on the thread that segments.
struct DestructionWitness final : SteeredSegmenter {
    Result<Mask> segment(const PixelBuffer& picture) override {
        segmentingThread = std::this_thread::get_id();
        return SteeredSegmenter::segment(picture);
    }
    ~DestructionWitness() override {
        std::lock_guard<std::mutex> g(*seenMutex);
        *onSegmentingThread = std::this_thread::get_id() == segmentingThread;
        *seen = true;
    }
    std::thread::id segmentingThread;
    std::shared_ptr<std::mutex> seenMutex = std::make_shared<std::mutex>();
    std::shared_ptr<bool> onSegmentingThread = std::make_shared<bool>(false);
    std::shared_ptr<bool> seen = std::make_shared<bool>(false);
};

TEST(Recorder, MayBeReleasedByAWorkItemOfItsOwn) {
    Rig rig(false);
    auto witness = std::make_shared<DestructionWitness>();
    auto seenMutex = witness->seenMutex;
    auto onSegmentingThread = witness->onSegmentingThread;
    auto seen = witness->seen;
    SteeredSegmenter& segmenter = *witness;
    rig.recorder->setPersonSegmenter(std::move(witness));
    rig.start();
    rig.setMode(CaptureMode::screenAndCamera);
    rig.recorder->setCameraFrameStyle(CameraFrameStyle::cutout);
    segmenter.gate.lock();
    rig.frame();
    ASSERT_TRUE(rig.main->runUntil([&] { return segmenter.calls == 1; }, 10));
    // The segmentation under way now holds the last reference; its queue cannot join itself.
    rig.recorder.reset();
    segmenter.gate.unlock();
    auto destroyed = [&] {
        std::lock_guard<std::mutex> g(*seenMutex);
        return *seen;
    };
    ASSERT_TRUE(rig.main->runUntil(destroyed, 10));
    std::lock_guard<std::mutex> g(*seenMutex);
    EXPECT_FALSE(*onSegmentingThread);
}

}  // namespace
}  // namespace vantory
