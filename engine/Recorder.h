#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/AudioMixer.h"
#include "engine/CameraFormatSelection.h"
#include "engine/CameraFrameDiagnostics.h"
#include "engine/CanvasPreset.h"
#include "engine/FrameCompositor.h"
#include "engine/LayoutTypes.h"
#include "engine/PauseClock.h"
#include "engine/RecorderError.h"
#include "engine/RecordingOutcome.h"
#include "engine/TouchUpStage.h"
#include "engine/VideoEncoding.h"
#include "engine/VideoRecordingFormat.h"
#include "platform/capture/CaptureSession.h"
#include "platform/core/Lock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"
#include "platform/core/SerialQueue.h"
#include "platform/image/Mask.h"
#include "platform/media/MovieWriter.h"
#include "platform/vision/PersonSegmenter.h"

namespace vantory {

// The composition settings the shell writes directly, under the canvas lock.
struct RecorderComposition {
    double softwareZoom = 1;
    CaptureMode captureMode = CaptureMode::cameraOnly;
    PictureInPicturePosition pictureInPicturePosition = PictureInPicturePosition::bottomRight;
    ScreenLayoutMode screenLayoutMode = ScreenLayoutMode::blur;
    ScreenVerticalAlignment screenVerticalAlignment = ScreenVerticalAlignment::center;
    std::optional<Point> cameraOrigin;
    double cameraOverlayScale = 1;
    Point screenCropOffset;
    bool screenSourceActive = false;
    Color canvasBackdrop = Color::black();
};

// The camera extent and tracked person box the shell's cut-out drag works from.
struct CutoutAnchor {
    Rect cameraExtent;
    Rect personBox;
};

// The one object through which the shell drives capture and recording: the capture session with
// its camera and microphone, every sample routed on the capture queue, the frame paths that
// compose the canvas, and the takes written to a movie.
class Recorder final : public CaptureOutputDelegate, public std::enable_shared_from_this<Recorder> {
public:
    // On the main thread. Nothing is started.
    static std::shared_ptr<Recorder> create(bool usesNativeCameraFormat);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The session's live camera picture for the shell's preview.
    CapturePreviewSink& previewLayer() { return session_.preview(); }
    CaptureSession& session() { return session_; }
    // Touch-up settings and the face tracker; the shell calls update() on it.
    TouchUpStage& touchUp() { return *touchUp_; }
    bool usesNativeCameraFormat() const { return usesNativeCameraFormat_; }

    // Main thread. Throws (returns) the device-input error unchanged or cannotAdd…Input; the
    // configuration is always committed. Refused (configureDuringTake) while a take runs.
    Status configure(const CaptureDeviceRef& videoDevice, const CaptureDeviceRef& audioDevice);
    void startSession(std::function<void(bool running)> completion);

    // Settings, main thread.
    void setCanvas(const CanvasPreset& canvas);
    void applyVideoMirroring();
    void setCameraMirrored(bool mirrored);
    void setCameraFrameStyle(CameraFrameStyle style);
    void setRecordingFormat(VideoRecordingFormat format);
    void setSystemAudioEnabled(bool enabled);
    void setMicrophoneIntentionallyDisabled(bool disabled);
    // The system-sound capture was taken away (true) or delivers again (false); the shell passes
    // on what the tap reports, so that a take can say how much of it has system sound.
    void setSystemAudioInterrupted(bool interrupted);
    void setFrameDiagnostics(std::shared_ptr<CameraFrameDiagnostics> diagnostics);
    void setMicrophoneSampleHandler(std::function<void(const SampleBufferRef&)> handler);
    void editComposition(const std::function<void(RecorderComposition&)>& edit);
    // Replaces the person segmenter (tests); by default the selfie model is loaded on first use.
    void setPersonSegmenter(std::shared_ptr<PersonSegmenter> segmenter);
    // The size in pixels of the shell's picture of the canvas (zero: unknown). Outside a take
    // the screen-mode canvas is drawn for the preview at that size directly (at the canvas's
    // ratio, never larger than the canvas), so the preview scales nothing a second time.
    void setPreviewSize(int width, int height);
    // The preview canvas for a view of that size: the canvas fitted into it, or the canvas itself.
    static CanvasDimensions previewCanvasSize(int canvasWidth, int canvasHeight, int viewWidth, int viewHeight);
    // Receives the capture queue's seconds spent on each camera and screen frame (benchmarks).
    void setFrameTimingSink(std::function<void(double)> sink);

    // Reads.
    RecorderComposition composition() const;
    CanvasPreset canvas() const;
    CameraFrameStyle cameraFrameStyle() const;
    bool cameraMirrored() const;
    bool mirrorInCompositor() const;
    const std::optional<CameraFormatCandidate>& activeCameraFormat() const { return activeCameraFormat_; }
    bool microphoneIntentionallyDisabled() const { return microphoneIntentionallyDisabled_; }
    bool hasVideoInput() const;
    bool hasAudioInput() const;
    // Synchronous reads on the capture queue; never call them from it.
    bool isRecording();
    bool isPaused();
    // The chosen microphone, or the system sound while it is on, stopped and not back yet.
    MissingSound missingSound();
    // A take has ended (stopped, or by itself) and its movie is still being finished: no new
    // take can start until it is done.
    bool isFinishingTake();
    VideoRecordingFormat recordingFormat();
    // Whether a running take's writer has no room for another video frame (tests that feed
    // frames by hand wait on it, as a real-time camera never does).
    bool isWriterBusy();
    // Frames of the running (or last) take handed to its writer.
    int64_t takeVideoFrames();
    // Main thread: the person box for the drag, absent without a camera frame or a box.
    std::optional<CutoutAnchor> currentCutoutAnchor() const;

    // Sample entry points from other queues.
    void handleScreenSampleBuffer(const SampleBufferRef& sample);
    void handleAppAudioSampleBuffer(const SampleBufferRef& sample);

    // Takes, main thread; completions on the main thread.
    void startRecording(const std::string& url, std::function<void(Status)> completion);
    void pauseRecording();
    void resumeRecording();
    // Ends the running take; `completion` gets its outcome once the movie is finished. With no
    // take running, or one already ending by itself, it completes at once with noTakeToStop; a
    // take stopped before its first frame reached the writer leaves no file and completes with
    // stoppedBeforeFirstFrame.
    void stopRecording(std::function<void(Result<RecordingOutcome>)> completion);

    // Installed once, on the main thread, before the session starts. All run on the main thread.
    std::function<void(std::optional<CameraFormatCandidate>)> onCameraFormatChange;
    std::function<void(const SampleBufferRef&)> onScreenPreviewFrame;
    std::function<void(const Error&)> onPersonSegmentationFailure;
    std::function<void(float)> onAudioLevel;
    // The microphone's stream was taken away (the sound server went away), with the reason, or is
    // back, with nothing. A take goes on meanwhile; the gap becomes silence in its movie.
    std::function<void(const std::optional<Error>&)> onMicrophoneInterruption;
    std::function<void(const CameraCaptureState&)> onCaptureStateChange;
    std::function<void(const CanvasPreset&)> onRecordingCanvasChange;
    // A take whose movie can no longer be written (a full disk, a write error) ends by itself:
    // it is finished as a stop would finish it, and `onRecordingEnded` gets the outcome, whose
    // warning says why (or the error, when not even the movie's start could be written). A stop
    // asked for after that completes at once with noTakeToStop.
    std::function<void(Result<RecordingOutcome>)> onRecordingEnded;

    // Canvas-sized BGRA pool.
    static std::shared_ptr<PixelBufferPool> makePixelBufferPool(int width, int height);
    // A frame timed like `source` (its duration when valid, else 1/30 s; no decode time).
    static SampleBufferRef makeSampleBuffer(const PixelBufferRef& pixels, const SampleBufferRef& source);
    // A camera-only canvas shrinks so that the zoomed camera picture is never enlarged.
    static constexpr double kScreenSilenceSeconds = 0.1;
    static constexpr const char* kDisplayImmediately = "DisplayImmediately";

    // CaptureOutputDelegate: both data outputs, on the capture queue.
    void captureOutput(CaptureOutput& output, const SampleBufferRef& sample, CaptureConnection& connection) override;

private:
    explicit Recorder(bool usesNativeCameraFormat);
    void finishConstruction();

    struct Settings {  // everything under the canvas lock
        CanvasPreset canvas;
        RecorderComposition composition;
        CameraFrameStyle cameraFrameStyle = CameraFrameStyle::rectangle;
        bool cameraMirrored = false;
        bool mirrorInCompositor = false;
        std::shared_ptr<PixelBufferPool> screenPool;
        int previewWidth = 0, previewHeight = 0;
    };
    Settings settingsSnapshot() const;
    std::pair<CaptureDeviceInputRef, CaptureDeviceInputRef> inputs() const;
    CaptureDeviceRef cameraDevice() const;

    // Capture queue.
    void applyCameraFormat();
    void handleCameraFrame(const SampleBufferRef& sample);
    void handleMicrophoneBuffer(const SampleBufferRef& sample, CaptureConnection& connection);
    void microphoneInterrupted(const std::optional<Error>& error);
    // The mixer passes system sound on by itself while no microphone sound comes.
    void updateMixerMicrophone();
    // Whether a captured buffer lands in the running take's movie now.
    bool takeIsTakingSound() const { return recording_ && !pauseClock_.isPaused && didStartSession_; }
    std::optional<RecordingOutcome::SoundCoverage> takeSoundCoverage() const;
    void reportAudioLevel(CaptureConnection& connection);
    void processScreenSampleBuffer(const SampleBufferRef& screen);
    void renderScreenCanvas(const SampleBufferRef& timing, const PixelBufferRef& screen);
    void renderEmptyCanvasPreview(const SampleBufferRef& camera);
    SampleBufferRef composedCameraPreview(const SampleBufferRef& camera);
    SampleBufferRef makeCanvasBuffer(const SampleBufferRef& camera, const std::shared_ptr<PixelBufferPool>& pool);
    std::optional<CameraLayer> composedCameraLayer(CameraFrameStyle style, bool mirror);
    void requestPersonMask(const PixelBufferRef& camera);
    Result<Mask> segmentPerson(const PixelBuffer& camera);  // segmentation queue
    void postPreview(const SampleBufferRef& frame);
    Image touchedUp(const PixelBufferRef& camera) const;
    bool touchUpActive() const;

    Status beginWriter(const std::string& url, bool microphoneOptional);
    bool startWriterIfNeeded(MediaTime t);
    // One composed frame for the movie; `render` makes it once the writer wants one.
    void appendVideoFrame(MediaTime sourceTime, const std::function<SampleBufferRef()>& render,
                          const SampleBufferRef& cameraSample);
    void appendMixedAudio(const SampleBufferRef& buffer);
    // Stop steps shared by a stop and a take that ends by itself; `completion` on the main thread.
    // `asked`: a stop was asked for, rather than the movie failing.
    void endTake(std::function<void(Result<RecordingOutcome>)> completion, bool asked);
    // `endTake` for a movie that cannot be written (further); `onRecordingEnded` gets the outcome.
    void endTakeByItself();
    void finishStop(MovieWriter* finished, MovieWriterFinish result, RecordingOutcome outcome, bool nothingRecorded,
                    std::function<void(Result<RecordingOutcome>)> completion);

    template <class F>
    void onMain(F f) {
        std::weak_ptr<Recorder> weak = weak_from_this();
        MainQueue::shared()->async([weak, f = std::move(f)]() mutable {
            if (auto self = weak.lock()) f(*self);
        });
    }
    template <class F>
    void onCapture(F f) {
        std::weak_ptr<Recorder> weak = weak_from_this();
        captureQueue_.async([weak, f = std::move(f)]() mutable {
            if (auto self = weak.lock()) f(*self);
        });
    }

    const bool usesNativeCameraFormat_;
    CaptureSession session_;
    std::shared_ptr<CaptureVideoDataOutput> videoOutput_ = std::make_shared<CaptureVideoDataOutput>();
    std::shared_ptr<CaptureAudioDataOutput> audioOutput_ = std::make_shared<CaptureAudioDataOutput>();

    std::unique_ptr<TouchUpStage> touchUp_ = std::make_unique<TouchUpStage>();

    mutable Lock canvasLock_{"recorder-canvas"};
    Settings settings_;

    mutable Lock inputLock_{"recorder-inputs"};
    CaptureDeviceInputRef videoInput_;
    CaptureDeviceInputRef audioInput_;

    mutable Lock maskLock_{"recorder-mask"};
    std::optional<Mask> latestPersonMask_;
    PersonBoxTracker personTracker_;
    bool segmentationInFlight_ = false;
    bool didReportSegmentationFailure_ = false;
    PixelBufferRef latestCameraBuffer_;  // written on the capture queue, read anywhere under the lock

    // Segmentation queue only.
    std::shared_ptr<PersonSegmenter> segmenter_;
    std::optional<Error> segmenterLoadError_;

    // Main thread.
    std::optional<CameraFormatCandidate> activeCameraFormat_;
    bool microphoneIntentionallyDisabled_ = false;

    // Capture queue only.
    std::unique_ptr<MovieWriter> writer_;
    uint64_t takeNumber_ = 0;  // tells a late write-failure report from the take it belongs to
    VideoRecordingFormat recordingFormat_ = VideoRecordingFormat::h264;
    std::shared_ptr<PixelBufferPool> pixelBufferPool_;
    bool recording_ = false;
    AudioMixer audioMixer_;
    PauseClock pauseClock_;
    MediaTime lastWrittenVideoTime_ = MediaTime::invalid();
    MediaTime lastWrittenVideoEnd_ = MediaTime::invalid();
    bool microphoneDisabled_ = false;      // as the mixer knows it
    bool microphoneInterrupted_ = false;
    bool systemAudioInterrupted_ = false;
    // What of the running take's sound was lost: which source stopped during it, and how many
    // of the take's seconds each source's buffers spanned: the microphone's as they were written,
    // the system sound's as it came (a source that sends more samples than time passes, or
    // buffers that overlap, count once, as the movie keeps them).
    struct SoundSpan {
        double seconds = 0;
        double reached = -1e300;  // host-clock seconds where the last buffer ended
        void add(const SampleBufferRef& sample);
    };
    struct TakeSound {
        bool microphoneLost = false, systemLost = false;
        SoundSpan microphone, system;
    } takeSound_;
    bool didStartSession_ = false;
    MediaTime writerSessionStartTime_ = MediaTime::invalid();
    bool didAppendAudioSample_ = false;
    int64_t takeVideoFrames_ = 0;
    double lastAudioLevelReport_ = 0;
    std::function<void(const SampleBufferRef&)> microphoneSampleHandler_;
    std::shared_ptr<CameraFrameDiagnostics> frameDiagnostics_;
    std::function<void(double)> frameTimingSink_;
    // Composed preview frames wait here for the main thread; a newer one replaces a waiting one.
    LatestValueSlot<SampleBufferRef> previewSlot_;
    std::optional<CameraCaptureState> lastCaptureState_;
    double lastCaptureStateTime_ = 0;
    std::shared_ptr<PixelBufferPool> previewPool_;  // preview-sized screen canvases outside takes
    SampleBufferRef lastScreenSample_;
    double lastScreenArrival_ = 0;
    double lastCameraArrival_ = -1e9;  // of the last camera frame with a picture
    bool screenWasActive_ = false;  // as the last camera frame saw it

    // Last: they stop first, so no work item outlives the fields above.
    SerialQueue segmentationQueue_{"vantory.segmentation"};
    SerialQueue captureQueue_{"vantory.capture"};
};

}  // namespace vantory
