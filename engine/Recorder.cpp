/*
 * Composes camera and screen pictures into a canvas for the preview and, during a take, writes it
 * with the mixed sound to a movie. Take state lives on the capture queue: public calls post work
 * there, and answers return on the main thread. Shared settings are guarded by canvasLock_; the
 * latest camera buffer, person mask and box by maskLock_. Pictures reach the writer through
 * appendVideoFrame and sound through appendMixedAudio, both timed by one PauseClock. A take runs
 * from beginWriter through endTake to finishStop; writer_ stays set until then, which blocks a
 * second take.
 */
#include "engine/Recorder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "engine/RecordingsFolder.h"
#include "engine/TouchUp.h"
#include "engine/VideoEncoding.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/ThreadChecks.h"

namespace vantory {

namespace {
// Used to measure intervals between arrivals and reports; samples keep the times they came with.
double mediaNow() { return HostClock::shared().now(); }

}  // namespace

// --- construction and session ---------------------------------------------------------------

std::shared_ptr<Recorder> Recorder::create(bool usesNativeCameraFormat) {
    // Work items on the recorder's queues and the writer's thread hold it while they run, so the
    // last owner may let go there; a queue or writer cannot stop and join itself, so a recorder
    // released off the main thread is destroyed on a thread of its own.
    std::shared_ptr<Recorder> recorder(new Recorder(usesNativeCameraFormat), [](Recorder* r) {
        if (isMainThread()) delete r;
        else std::thread([r] { delete r; }).detach();
    });
    // weak_from_this works only once a shared_ptr owns the object, so the callbacks cannot be set
    // up in the constructor.
    recorder->finishConstruction();
    return recorder;
}

Recorder::Recorder(bool usesNativeCameraFormat) : usesNativeCameraFormat_(usesNativeCameraFormat) {
    settings_.canvas = CanvasOptions::preset(0, 1);
    personTracker_.easing = 0.08;
    personTracker_.deadband = 0.006;
}

void Recorder::finishConstruction() {
    std::weak_ptr<Recorder> weak = weak_from_this();
    // The mixer is a member of the recorder, so a callback holding the recorder strongly would
    // keep it alive for good.
    audioMixer_.onMixedBuffer = [weak](const SampleBufferRef& buffer) {
        if (auto self = weak.lock()) self->appendMixedAudio(buffer);
    };
    settings_.screenPool = makePixelBufferPool(settings_.canvas.width, settings_.canvas.height);
    session_.setInterruptionHandler([weak](CaptureMediaType type, const std::optional<Error>& error) {
        // Only sound interruptions are handled here. The state they change belongs to the capture
        // queue, hence the hop.
        if (type != CaptureMediaType::audio) return;
        if (auto self = weak.lock()) self->onCapture([error](Recorder& r) { r.microphoneInterrupted(error); });
    });
}

Recorder::~Recorder() {
    // The delegates go first, so that buffers the session still delivers while it stops have
    // nowhere to arrive.
    videoOutput_->setSampleBufferDelegate({}, nullptr);
    audioOutput_->setSampleBufferDelegate({}, nullptr);
    session_.stopRunning();
}

// Replaces the inputs and adds the outputs that are not in the session yet. An error part way is
// not rolled back: the old inputs are already gone, and a microphone that fails leaves the new
// camera connected. Mirroring is decided after a failure as well, while the face tracker is reset
// only on success.
Status Recorder::configure(const CaptureDeviceRef& videoDevice, const CaptureDeviceRef& audioDevice) {
    requireMain("Recorder::configure");
    // Swapping the inputs would leave a hole in the take's picture and sound.
    if (captureQueue_.syncResult([&] { return recording_; })) return RecorderError::configureDuringTake().error();
    // Read before the inputs are cleared below, since it later tells whether the microphone was
    // really exchanged.
    const auto previousAudio = inputs().second;
    const CaptureDeviceRef previousMicrophone = previousAudio ? previousAudio->device() : nullptr;
    Status configured = [&]() -> Status {
        session_.beginConfiguration();
        // Commits on every way out of the lambda, early error returns included, so that
        // beginConfiguration never stays open. It also makes the commit happen before
        // applyVideoMirroring is reached.
        struct Commit {
            CaptureSession& s;
            ~Commit() { s.commitConfiguration(); }
        } commit{session_};

        auto [oldVideo, oldAudio] = inputs();
        if (oldVideo) session_.removeInput(oldVideo);
        if (oldAudio) session_.removeInput(oldAudio);
        // The capture queue reads these too, for example handleCameraFrame through cameraDevice.
        // It sees no input until the new one has been added to the session.
        inputLock_.withLock([&] {
            videoInput_.reset();
            audioInput_.reset();
        });

        auto video = CaptureDeviceInput::make(videoDevice);
        if (!video) return video.error();
        if (!session_.canAddInput(*video)) return RecorderError::cannotAddVideoInput().error();
        session_.addInput(*video);
        inputLock_.withLock([&] { videoInput_ = *video; });

        if (audioDevice) {
            auto audio = CaptureDeviceInput::make(audioDevice);
            if (!audio) return audio.error();
            if (!session_.canAddInput(*audio)) return RecorderError::cannotAddAudioInput().error();
            session_.addInput(*audio);
            inputLock_.withLock([&] { audioInput_ = *audio; });
        }

        auto outputs = session_.outputs();
        auto has = [&](const CaptureOutputRef& o) { return std::find(outputs.begin(), outputs.end(), o) != outputs.end(); };
        // Outputs stay in the session across calls, so they are set up once. One that the session
        // refuses is left out without an error.
        if (!has(videoOutput_) && session_.canAddOutput(videoOutput_)) {
            videoOutput_->setVideoSettings({{"PixelFormatType", "BGRA"}});
            // Frames that come while an earlier one is still being handled are dropped rather than
            // queued, so slow composing costs frames instead of building up delay.
            videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
            videoOutput_->setSampleBufferDelegate(weak_from_this(), &captureQueue_);
            session_.addOutput(videoOutput_);
        }
        if (!has(audioOutput_) && session_.canAddOutput(audioOutput_)) {
            audioOutput_->setSampleBufferDelegate(weak_from_this(), &captureQueue_);
            session_.addOutput(audioOutput_);
        }
        return Status::success();
    }();
    // A new microphone streams afresh: an interruption of the one it replaces is over.
    if (audioDevice != previousMicrophone) {
        onCapture([](Recorder& self) {
            if (!self.microphoneInterrupted_) return;
            self.microphoneInterrupted_ = false;
            self.updateMixerMicrophone();
        });
    }
    // The connection has its camera only once the configuration is committed: mirroring is
    // decided then, for whatever the session kept, so it is done exactly once, by the camera or
    // by the compositor.
    applyVideoMirroring();
    // Face positions found in the previous camera's picture mean nothing for the new one.
    if (configured) touchUp_->faceTracker->reset();
    return configured;
}

void Recorder::startSession(std::function<void(bool)> completion) {
    onCapture([completion = std::move(completion)](Recorder& self) mutable {
        if (!self.session_.isRunning()) self.session_.startRunning();
        // Comes after the start because applyCameraFormat does nothing while the session is not
        // running.
        self.applyCameraFormat();
        const bool running = self.session_.isRunning();
        // The answer tells whether the session runs now, not whether this call started it. The
        // posted work does not refer to the recorder, so a release in between cannot swallow it.
        MainQueue::shared()->async([completion = std::move(completion), running] {
            if (completion) completion(running);
        });
    });
}

// Copies both references under the lock, so callers can use them without holding it.
std::pair<CaptureDeviceInputRef, CaptureDeviceInputRef> Recorder::inputs() const {
    std::lock_guard<Lock> g(inputLock_);
    return {videoInput_, audioInput_};
}

CaptureDeviceRef Recorder::cameraDevice() const {
    auto video = inputs().first;
    return video ? video->device() : nullptr;
}

bool Recorder::hasVideoInput() const { return inputs().first != nullptr; }
bool Recorder::hasAudioInput() const { return inputs().second != nullptr; }

// --- settings -----------------------------------------------------------------------------

void Recorder::setCanvas(const CanvasPreset& canvas) {
    // The pool is made outside the lock, then canvas and pool are exchanged together, so a
    // snapshot cannot pair one canvas's size with another's buffers. A running take keeps its size
    // because it draws its movie frames from pixelBufferPool_.
    auto pool = makePixelBufferPool(canvas.width, canvas.height);
    canvasLock_.withLock([&] {
        settings_.canvas = canvas;
        settings_.screenPool = pool;
    });
    onCapture([](Recorder& self) { self.applyCameraFormat(); });
}

void Recorder::setPreviewSize(int width, int height) {
    canvasLock_.withLock([&] {
        // A negative size becomes 0, which previewCanvasSize treats as no view and answers with
        // the full canvas.
        settings_.previewWidth = std::max(0, width);
        settings_.previewHeight = std::max(0, height);
    });
}

CanvasDimensions Recorder::previewCanvasSize(int canvasWidth, int canvasHeight, int viewWidth, int viewHeight) {
    const CanvasDimensions canvas{canvasWidth, canvasHeight};
    if (canvasWidth < 1 || canvasHeight < 1 || viewWidth < 1 || viewHeight < 1) return canvas;
    // The canvas is only ever reduced: 1920 x 1080 in a 960 x 700 view gives min(0.5, 0.648), so
    // 960 x 540. A view larger than the canvas gets the canvas's own size, and no side falls below
    // 2.
    const double s = std::min(double(viewWidth) / canvasWidth, double(viewHeight) / canvasHeight);
    if (!(s < 1)) return canvas;
    return {std::max(2, static_cast<int>(std::lround(canvasWidth * s))), std::max(2, static_cast<int>(std::lround(canvasHeight * s)))};
}

void Recorder::applyCameraFormat() {
    requireQueue(captureQueue_, "Recorder::applyCameraFormat");
    // During a take the camera's format is left alone, so its picture does not change size under
    // the movie.
    if (!usesNativeCameraFormat_ || recording_ || !session_.isRunning()) return;
    CaptureDeviceRef device = cameraDevice();
    if (!device) return;
    const CanvasPreset canvas = canvasLock_.withLock([&] { return settings_.canvas; });
    auto chosen = CameraFormatSelection::apply(canvas.width, canvas.height, *device);
    onMain([chosen](Recorder& self) {
        // Comparison and update both run on the main thread, so the callback comes only when the
        // chosen format differs from the last one.
        const bool changed = self.activeCameraFormat_ != chosen;
        self.activeCameraFormat_ = chosen;
        if (changed && self.onCameraFormatChange) self.onCameraFormatChange(chosen);
    });
}

void Recorder::applyVideoMirroring() {
    requireMain("Recorder::applyVideoMirroring");
    const bool wanted = canvasLock_.withLock(
        [&] { return settings_.cameraMirrored && settings_.composition.captureMode == CaptureMode::screenAndCamera; });
    CaptureConnection& connection = videoOutput_->connection();
    const bool canMirror = hasVideoInput() && connection.isVideoMirroringSupported();
    // Also cleared when the camera cannot mirror, so that no later camera inherits the flag.
    connection.setVideoMirrored(wanted && canMirror);
    // When mirroring is wanted, exactly one side does it: the connection if it can, otherwise
    // composedCameraLayer through this flag. If both did, the two flips would cancel each other.
    canvasLock_.withLock([&] { settings_.mirrorInCompositor = wanted && !canMirror; });
}

void Recorder::setCameraMirrored(bool mirrored) {
    canvasLock_.withLock([&] { settings_.cameraMirrored = mirrored; });
    applyVideoMirroring();
    // A box measured in the other orientation would ease slowly across the picture. Without one,
    // the tracker takes the next measurement at once.
    maskLock_.withLock([&] { personTracker_.box.reset(); });
    touchUp_->faceTracker->reset();
}

void Recorder::setCameraFrameStyle(CameraFrameStyle style) {
    canvasLock_.withLock([&] { settings_.cameraFrameStyle = style; });
    maskLock_.withLock([&] {
        // With the mask gone, a cut-out chosen again shows no camera until a fresh mask is ready,
        // instead of an outdated outline.
        latestPersonMask_.reset();
        personTracker_.box.reset();
    });
}

void Recorder::setRecordingFormat(VideoRecordingFormat format) {
    onCapture([format](Recorder& self) {
        if (self.recording_ || self.writer_) return;  // a take owns its format until it is finished
        self.recordingFormat_ = format;
    });
}

void Recorder::setSystemAudioEnabled(bool enabled) {
    onCapture([enabled](Recorder& self) {
        if (!enabled) self.systemAudioInterrupted_ = false;  // a capture started afresh later
        if (self.audioMixer_.systemAudioEnabled() == enabled) return;
        self.audioMixer_.setSystemAudioEnabled(enabled);
    });
}

void Recorder::setMicrophoneIntentionallyDisabled(bool disabled) {
    onCapture([disabled](Recorder& self) {
        self.microphoneDisabled_ = disabled;
        self.updateMixerMicrophone();
    });
    // Kept twice on purpose of threading: this copy is read by startRecording on the main thread,
    // microphoneDisabled_ by the capture queue.
    microphoneIntentionallyDisabled_ = disabled;
}

void Recorder::setSystemAudioInterrupted(bool interrupted) {
    onCapture([interrupted](Recorder& self) {
        self.systemAudioInterrupted_ = interrupted;
        // The mark stays on the take when the system sound returns, so that even a short loss
        // shows up in the take's sound coverage.
        if (interrupted && self.recording_ && self.audioMixer_.systemAudioEnabled()) self.takeSound_.systemLost = true;
    });
}

void Recorder::updateMixerMicrophone() {
    // Either reason alone silences the microphone, and it counts as present again only when
    // neither holds. Without a change nothing is flushed or switched.
    const bool present = !microphoneDisabled_ && !microphoneInterrupted_;
    if (present == audioMixer_.microphonePresent()) return;
    // Microphone sound still waiting for its system sound belongs before what comes next.
    if (!present) audioMixer_.flushPendingMicrophoneAudio();
    audioMixer_.setMicrophonePresent(present);
}

void Recorder::microphoneInterrupted(const std::optional<Error>& error) {
    requireQueue(captureQueue_, "Recorder::microphoneInterrupted");
    // A call without an error means that the interruption is over. As with system sound, the take
    // keeps its lost mark even then.
    microphoneInterrupted_ = error.has_value();
    if (error && recording_ && hasAudioInput()) takeSound_.microphoneLost = true;
    updateMixerMicrophone();
    onMain([error](Recorder& self) {
        // The meter falls silent with the microphone and moves again with its first buffer.
        if (error && self.onAudioLevel) self.onAudioLevel(-160.0f);
        if (self.onMicrophoneInterruption) self.onMicrophoneInterruption(error);
    });
}

void Recorder::setFrameDiagnostics(std::shared_ptr<CameraFrameDiagnostics> diagnostics) {
    onCapture([diagnostics = std::move(diagnostics)](Recorder& self) { self.frameDiagnostics_ = diagnostics; });
}

void Recorder::setMicrophoneSampleHandler(std::function<void(const SampleBufferRef&)> handler) {
    onCapture([handler = std::move(handler)](Recorder& self) { self.microphoneSampleHandler_ = handler; });
}

void Recorder::editComposition(const std::function<void(RecorderComposition&)>& edit) {
    // The edit runs under the lock, so a frame being composed sees all of its changes or none.
    canvasLock_.withLock([&] { edit(settings_.composition); });
}

void Recorder::setPersonSegmenter(std::shared_ptr<PersonSegmenter> segmenter) {
    std::weak_ptr<Recorder> weak = weak_from_this();
    segmentationQueue_.async([weak, segmenter = std::move(segmenter)] {
        auto self = weak.lock();
        if (!self) return;
        // Segmenter and load error are touched on the segmentation queue, so no lock guards them.
        // Clearing the error matters when null is passed: segmentPerson then tries to load its own
        // model again.
        self->segmenter_ = segmenter;
        self->segmenterLoadError_.reset();
    });
}

Recorder::Settings Recorder::settingsSnapshot() const {
    // Returns a copy, so that a whole frame is composed from one moment's settings without holding
    // the lock.
    return canvasLock_.withLock([&] { return settings_; });
}
RecorderComposition Recorder::composition() const { return settingsSnapshot().composition; }
CanvasPreset Recorder::canvas() const { return settingsSnapshot().canvas; }
CameraFrameStyle Recorder::cameraFrameStyle() const { return settingsSnapshot().cameraFrameStyle; }
bool Recorder::cameraMirrored() const { return settingsSnapshot().cameraMirrored; }
bool Recorder::mirrorInCompositor() const { return settingsSnapshot().mirrorInCompositor; }

bool Recorder::isRecording() {
    // Waits for its turn on the capture queue, so the caller may be held up while a frame is
    // composed.
    return captureQueue_.syncResult([&] { return recording_; });
}
bool Recorder::isPaused() {
    return captureQueue_.syncResult([&] { return pauseClock_.isPaused; });
}
MissingSound Recorder::missingSound() {
    return captureQueue_.syncResult([&] {
        // A microphone that is switched off on purpose, or not connected at all, does not count as
        // missing; nor does system sound that is not enabled.
        return MissingSound{microphoneInterrupted_ && !microphoneDisabled_ && hasAudioInput(),
                            systemAudioInterrupted_ && audioMixer_.systemAudioEnabled()};
    });
}
VideoRecordingFormat Recorder::recordingFormat() {
    return captureQueue_.syncResult([&] { return recordingFormat_; });
}
bool Recorder::isFinishingTake() {
    // True between endTake, which clears recording_, and finishStop, which lets the writer go.
    return captureQueue_.syncResult([&] { return !recording_ && writer_ != nullptr; });
}
int64_t Recorder::takeVideoFrames() {
    return captureQueue_.syncResult([&] { return takeVideoFrames_; });
}
bool Recorder::isWriterBusy() {
    return captureQueue_.syncResult([&] {
        // A writer that has failed is not busy. True only while a healthy writer has no room,
        // which is when appendVideoFrame drops frames.
        return recording_ && writer_ && writer_->status() == MovieWriterStatus::writing && !writer_->writeFailure() &&
               !writer_->isReadyForMoreVideo();
    });
}

// --- routing ------------------------------------------------------------------------------

void Recorder::captureOutput(CaptureOutput& output, const SampleBufferRef& sample, CaptureConnection& connection) {
    requireQueue(captureQueue_, "Recorder::captureOutput");
    // Camera and microphone share this delegate method and are told apart by the output's address.
    if (&output == videoOutput_.get()) {
        const int64_t start = frameTimingSink_ ? HostClock::nanoseconds() : 0;
        handleCameraFrame(sample);
        if (frameTimingSink_) frameTimingSink_((HostClock::nanoseconds() - start) * 1e-9);
    } else if (&output == audioOutput_.get()) {
        handleMicrophoneBuffer(sample, connection);
    }
}

void Recorder::setFrameTimingSink(std::function<void(double)> sink) {
    onCapture([sink = std::move(sink)](Recorder& self) { self.frameTimingSink_ = sink; });
}

// Stores the frame, reports changes of the camera's state, asks for face and person analysis, and
// then draws. Camera-only mode composes this frame itself; screen mode draws the camera over an
// empty backdrop when no source is active, or over the latest screen picture.
void Recorder::handleCameraFrame(const SampleBufferRef& sample) {
    PixelBufferRef image = sample ? sample->pixelBuffer() : nullptr;
    // A sample without a picture clears the buffer, so a canvas drawn afterwards has no camera
    // layer.
    maskLock_.withLock([&] { latestCameraBuffer_ = image; });
    const double now = mediaNow();
    if (image) lastCameraArrival_ = now;

    CaptureDeviceRef device = cameraDevice();
    // The device is asked at most twice a second, and the main thread hears only of a state that
    // differs from the last.
    if (image && device && now - lastCaptureStateTime_ >= 0.5) {
        lastCaptureStateTime_ = now;
        CameraCaptureState state{image->width(),
                                 image->height(),
                                 device->portraitEffectActive(),
                                 device->studioLightActive(),
                                 device->backgroundReplacementActive(),
                                 device->centerStageActive()};
        if (!lastCaptureState_ || *lastCaptureState_ != state) {
            lastCaptureState_ = state;
            onMain([state](Recorder& self) {
                if (self.onCaptureStateChange) self.onCaptureStateChange(state);
            });
        }
    }

    auto [mode, style, screenActive] = canvasLock_.withLock([&] {
        return std::tuple(settings_.composition.captureMode, settings_.cameraFrameStyle, settings_.composition.screenSourceActive);
    });

    if (image && !(mode == CaptureMode::screenAndCamera && style == CameraFrameStyle::hidden)) {
        // Faces are looked for only when smoothing would use them; a smoothing of 0.005 or less
        // counts as off, and a hidden camera needs none.
        const TouchUpSettings t = touchUp_->settings();
        if (t.enabled && t.smooth > 0.005 && TouchUp::Kernels::shared()) touchUp_->faceTracker->request(image);
    }

    if (mode == CaptureMode::cameraOnly) {
        SampleBufferRef preview;
        // The preview canvas is composed here only while touch-up is active. Without it the
        // callback below composes the movie's frame by itself.
        if (touchUpActive()) preview = composedCameraPreview(sample);
        if (recording_ && image) {
            // A callback is passed instead of a frame, so nothing is composed for the movie while
            // the take is paused or the writer has no room.
            appendVideoFrame(
                sample->presentationTime(),
                [&] {
                    // The preview serves the movie unless a canvas chosen during the take resized it.
                    const bool fits = preview && pixelBufferPool_ &&
                                      preview->pixelBuffer()->width() == pixelBufferPool_->width() &&
                                      preview->pixelBuffer()->height() == pixelBufferPool_->height();
                    return fits ? preview : makeCanvasBuffer(sample, pixelBufferPool_);
                },
                sample);
        }
        return;
    }

    // The mask is worked out on another queue, so the canvas drawn for this frame uses the last
    // finished one.
    if (style == CameraFrameStyle::cutout && image) requestPersonMask(image);
    if (!screenActive) {
        // A screen chosen later must not start from the last one's picture; but the new
        // stream's first frames may arrive before the shell marks it active, and a static
        // window sends no more, so only the end of a source forgets its picture.
        if (screenWasActive_) lastScreenSample_.reset();
        screenWasActive_ = false;
        renderEmptyCanvasPreview(sample);
        return;
    }
    screenWasActive_ = true;
    if (!image) return;
    // In a take the camera draws the canvas over the latest screen picture, so the presenter
    // moves at the camera's rate whatever the screen does. Outside a take the screen's frames
    // draw it, and a static screen, which sends nothing, is refreshed by the camera after a
    // short silence so that the overlay never freezes.
    if (lastScreenSample_ && (recording_ || now - lastScreenArrival_ >= kScreenSilenceSeconds)) {
        renderScreenCanvas(sample, lastScreenSample_->pixelBuffer());
    }
}

void Recorder::handleMicrophoneBuffer(const SampleBufferRef& sample, CaptureConnection& connection) {
    reportAudioLevel(connection);
    if (microphoneSampleHandler_) microphoneSampleHandler_(sample);
    audioMixer_.addMicrophone(sample);
}

void Recorder::reportAudioLevel(CaptureConnection& connection) {
    // The callback belongs to the main thread, which may change it at any time: only there is it read.
    const double now = mediaNow();
    // At most 30 reports a second, however small the sound buffers are.
    if (now - lastAudioLevelReport_ < 1.0 / 30.0) return;
    lastAudioLevelReport_ = now;
    auto channels = connection.audioChannels();
    if (channels.empty()) return;
    float level = channels.front().averagePowerLevel;
    // The loudest channel counts: levels of -20 and -12 are reported as -12.
    for (const auto& c : channels) level = std::max(level, c.averagePowerLevel);
    onMain([level](Recorder& self) {
        if (self.onAudioLevel) self.onAudioLevel(level);
    });
}

void Recorder::handleScreenSampleBuffer(const SampleBufferRef& sample) {
    onCapture([sample](Recorder& self) {
        const int64_t start = self.frameTimingSink_ ? HostClock::nanoseconds() : 0;
        self.processScreenSampleBuffer(sample);
        if (self.frameTimingSink_) self.frameTimingSink_((HostClock::nanoseconds() - start) * 1e-9);
    });
}

void Recorder::handleAppAudioSampleBuffer(const SampleBufferRef& sample) {
    onCapture([sample](Recorder& self) {
        // System sound is measured as it arrives and in capture times. The microphone's span is
        // measured in appendMixedAudio instead, from the buffers that reached the movie.
        if (self.takeIsTakingSound() && self.audioMixer_.systemAudioEnabled()) self.takeSound_.system.add(sample);
        self.audioMixer_.addSystemAudio(sample);
    });
}

// --- frame paths --------------------------------------------------------------------------

std::shared_ptr<PixelBufferPool> Recorder::makePixelBufferPool(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    // Room for the writer's queue, the frame waiting for the main thread, the one the shell
    // shows and the one being composed.
    return std::make_shared<PixelBufferPool>(width, height, MovieWriter::kVideoQueueCapacity + 4);
}

SampleBufferRef Recorder::makeSampleBuffer(const PixelBufferRef& pixels, const SampleBufferRef& source) {
    if (!pixels || !source) return nullptr;
    MediaTime duration = source->duration();
    // A source without a usable duration is taken to last 1/30 s.
    if (!duration.isValid() || duration.value <= 0) duration = MediaTime(1, 30);
    return SampleBuffer::makeVideo(pixels, source->presentationTime(), duration);
}

// The slot holds a single frame. While one notice is still waiting for the main thread, newer
// frames replace the waiting one without another notice, so a slow main thread skips frames
// instead of collecting them.
void Recorder::postPreview(const SampleBufferRef& frame) {
    if (!previewSlot_.put(frame)) return;  // the main thread has been told already
    onMain([](Recorder& self) {
        SampleBufferRef latest = self.previewSlot_.take();
        if (latest && self.onScreenPreviewFrame) self.onScreenPreviewFrame(latest);
    });
}

bool Recorder::touchUpActive() const { return touchUp_->settings().isActive() && TouchUp::Kernels::shared(); }

Image Recorder::touchedUp(const PixelBufferRef& camera) const { return Image::fromPixelBuffer(touchUp_->apply(camera)); }

void Recorder::processScreenSampleBuffer(const SampleBufferRef& screen) {
    requireQueue(captureQueue_, "Recorder::processScreenSampleBuffer");
    if (!screen || !screen->pixelBuffer()) return;
    // Kept in camera-only mode too: a static screen sends nothing more once the mode switches back.
    lastScreenSample_ = screen;
    lastScreenArrival_ = mediaNow();
    const bool screenMode =
        canvasLock_.withLock([&] { return settings_.composition.captureMode == CaptureMode::screenAndCamera; });
    if (!screenMode) return;
    // In a take the camera's frames draw the canvas; the screen's only while the camera is silent.
    if (recording_ && lastScreenArrival_ - lastCameraArrival_ < kScreenSilenceSeconds) return;
    renderScreenCanvas(screen, screen->pixelBuffer());
}

// Composes one canvas for the preview and, in a take, for the movie. The timing sample gives only
// the time stamps and may come from the camera or the screen; a null screen picture gives the
// empty backdrop.
void Recorder::renderScreenCanvas(const SampleBufferRef& timing, const PixelBufferRef& screen) {
    const Settings s = settingsSnapshot();
    if (s.composition.captureMode != CaptureMode::screenAndCamera || !s.screenPool) return;
    const int canvasWidth = s.screenPool->width(), canvasHeight = s.screenPool->height();
    // Outside a take only the preview shows the canvas: it is drawn at the preview's size.
    std::shared_ptr<PixelBufferPool> pool = s.screenPool;
    if (!recording_) {
        const CanvasDimensions shown = previewCanvasSize(canvasWidth, canvasHeight, s.previewWidth, s.previewHeight);
        if (shown.width != canvasWidth || shown.height != canvasHeight) {
            // The preview pool is kept as long as the reduced size stays the same, and rebuilt
            // when the view or the canvas changes it.
            if (!previewPool_ || previewPool_->width() != shown.width || previewPool_->height() != shown.height)
                previewPool_ = makePixelBufferPool(shown.width, shown.height);
            pool = previewPool_;
        }
    }
    if (!pool) return;
    PixelBufferRef buffer = pool->create();
    // Without a free buffer this frame is left out of both the preview and the movie.
    if (!buffer) return;
    auto layer = composedCameraLayer(s.cameraFrameStyle, s.mirrorInCompositor);
    // Takes the size as a parameter because a take may need the same scene a second time, at the
    // movie's own size.
    auto compose = [&](int w, int h) {
        Image base = screen ? FrameCompositor::screenCanvas(Image::fromPixelBuffer(screen), w, h,
                                                            s.composition.screenLayoutMode,
                                                            s.composition.screenVerticalAlignment,
                                                            s.composition.screenCropOffset, s.composition.canvasBackdrop)
                            : FrameCompositor::emptyBackdropCanvas(w, h, s.composition.canvasBackdrop);
        CameraPlacementSettings placement{s.cameraFrameStyle, s.composition.cameraOverlayScale,
                                          s.composition.pictureInPicturePosition, s.composition.cameraOrigin,
                                          s.composition.softwareZoom};
        return FrameCompositor::screenModeCanvas(base, layer, w, h, placement);
    };
    Image canvas = compose(canvasWidth, canvasHeight);
    // The scene is composed at full canvas size and then reduced, not composed small: margins,
    // borders and smallest overlay sizes are fixed pixel counts. An overlay 240 wide on a 1920
    // canvas has to become 120 in a 960 preview, where composing at 960 would leave it at 240.
    if (buffer->width() != canvasWidth || buffer->height() != canvasHeight)
        canvas = canvas.scaled(double(buffer->width()) / canvasWidth, double(buffer->height()) / canvasHeight);
    canvas.render(*buffer);
    SampleBufferRef frame = makeSampleBuffer(buffer, timing);
    if (!frame) return;
    // Asks the display to show the frame on arrival instead of waiting for its time stamp.
    frame = frame->withAttachment(kDisplayImmediately, true);
    postPreview(frame);
    if (!recording_) return;
    appendVideoFrame(frame->presentationTime(), [&]() -> SampleBufferRef {
        // A canvas chosen during the take leaves the movie at its own size: compose once more for it.
        if (!pixelBufferPool_) return nullptr;
        const int w = pixelBufferPool_->width(), h = pixelBufferPool_->height();
        if (w == buffer->width() && h == buffer->height()) return frame;
        PixelBufferRef own = pixelBufferPool_->create();
        if (!own) return nullptr;
        compose(w, h).render(*own);
        return makeSampleBuffer(own, timing);
    }, nullptr);
}

void Recorder::renderEmptyCanvasPreview(const SampleBufferRef& camera) {
    const bool hasCamera = maskLock_.withLock([&] { return latestCameraBuffer_ != nullptr; });
    if (!hasCamera || !camera) return;
    // The camera's frames set the pace here, since no screen delivers any. In a take this call
    // also writes the canvas to the movie.
    renderScreenCanvas(camera, nullptr);
}

// Returns the posted frame so that handleCameraFrame can use it for the movie instead of composing
// again.
SampleBufferRef Recorder::composedCameraPreview(const SampleBufferRef& camera) {
    auto pool = canvasLock_.withLock([&] { return settings_.screenPool; });
    SampleBufferRef frame = makeCanvasBuffer(camera, pool);
    if (!frame) return nullptr;
    frame = frame->withAttachment(kDisplayImmediately, true);
    postPreview(frame);
    return frame;
}

SampleBufferRef Recorder::makeCanvasBuffer(const SampleBufferRef& camera, const std::shared_ptr<PixelBufferPool>& pool) {
    if (!camera || !camera->pixelBuffer() || !pool) return nullptr;
    const double zoom = canvasLock_.withLock([&] { return settings_.composition.softwareZoom; });
    PixelBufferRef touched = touchUp_->apply(camera->pixelBuffer(), pool->width(), pool->height(), zoom);
    // A canvas that would be the camera's picture pixel for pixel is the camera's own buffer:
    // no copy, and no canvas held for every frame in the writer's queue.
    const PixelBuffer& source = *camera->pixelBuffer();
    // Comparing the pointers shows that touch-up neither changed nor reduced the picture. Size,
    // zoom and colour attachments must match as well, since rendering would otherwise alter the
    // frame.
    if (touched == camera->pixelBuffer() && source.width() == pool->width() && source.height() == pool->height() &&
        (std::isnan(zoom) || zoom <= 1) && source.attachments == ColorAttachments::bt709()) {
        return camera;
    }
    PixelBufferRef buffer = pool->create();
    if (!buffer) return nullptr;
    // The pool has the size being recorded: a canvas chosen during a take never reaches it.
    Image canvas = FrameCompositor::cameraOnlyCanvas(Image::fromPixelBuffer(touched), pool->width(), pool->height(), zoom);
    canvas.render(*buffer);
    // The camera's whole timing is copied, decode times included, so the composed frame takes the
    // camera sample's exact place on the timeline.
    std::vector<SampleTiming> timing = camera->timing();
    return SampleBuffer::makeVideo(buffer, camera->presentationTime())->withTiming(timing);
}

std::optional<CameraLayer> Recorder::composedCameraLayer(CameraFrameStyle style, bool mirror) {
    PixelBufferRef camera;
    std::optional<Mask> mask;
    std::optional<Rect> box;
    // The three are copied under one lock; mask and box are stored together, so they describe the
    // same segmentation, though the camera buffer may be newer. The slow work follows outside the
    // lock.
    maskLock_.withLock([&] {
        camera = latestCameraBuffer_;
        if (style == CameraFrameStyle::cutout) mask = latestPersonMask_;
        box = personTracker_.box;
    });
    if (!camera) return std::nullopt;
    Image image = touchedUp(camera);
    if (style == CameraFrameStyle::cutout) {
        if (!mask) return std::nullopt;  // no camera until the first mask
        image = FrameCompositor::personCutout(image, *mask);
    }
    CameraLayer layer{image, box};
    // Mask and box were measured on the buffer as it arrived, so the cut-out is made first and the
    // flip comes last.
    if (mirror) layer = FrameCompositor::mirroredCameraLayer(layer);
    return layer;
}

void Recorder::requestPersonMask(const PixelBufferRef& camera) {
    {
        std::lock_guard<Lock> g(maskLock_);
        // One segmentation runs at a time and frames arriving meanwhile are passed over. Work
        // cannot pile up, and the next request starts from a current picture.
        if (segmentationInFlight_) return;
        segmentationInFlight_ = true;
    }
    std::weak_ptr<Recorder> weak = weak_from_this();
    segmentationQueue_.async([weak, camera] {
        auto self = weak.lock();
        if (!self) return;
        Result<Mask> result = self->segmentPerson(*camera);
        bool report = false;
        {
            std::lock_guard<Lock> g(self->maskLock_);
            if (result.ok()) {
                // The box has to be measured before the next line moves the mask away. After a
                // failure the last mask and box stay in use, and only the first failure is
                // reported.
                self->personTracker_.update(FrameCompositor::personBox(*result));
                self->latestPersonMask_ = std::move(*result);
            } else if (!self->didReportSegmentationFailure_) {
                self->didReportSegmentationFailure_ = true;
                report = true;
            }
            self->segmentationInFlight_ = false;
        }
        if (report) {
            Error error = result.error();
            self->onMain([error](Recorder& r) {
                if (r.onPersonSegmentationFailure) r.onPersonSegmentationFailure(error);
            });
        }
    });
}

Result<Mask> Recorder::segmentPerson(const PixelBuffer& camera) {
    if (!segmenter_ && !segmenterLoadError_) {
        // Loaded once; a model that cannot be loaded fails every request without a second try.
        auto loaded = SelfieSegmenter::load();
        if (loaded) segmenter_ = std::move(*loaded);
        else segmenterLoadError_ = loaded.error();
    }
    // Without a segmenter the load has failed, now or earlier, so the stored error is present.
    if (!segmenter_) return *segmenterLoadError_;
    return segmenter_->segment(camera);
}

std::optional<CutoutAnchor> Recorder::currentCutoutAnchor() const {
    auto [box, camera] = maskLock_.withLock([&] { return std::pair(personTracker_.box, latestCameraBuffer_); });
    const bool mirror = mirrorInCompositor();
    if (!box || !camera) return std::nullopt;
    Rect extent{0, 0, static_cast<double>(camera->width()), static_cast<double>(camera->height())};
    // The tracked box belongs to the unflipped buffer. It is flipped here when the compositor
    // mirrors, so that it matches the picture on the canvas.
    return CutoutAnchor{extent, mirror ? FrameCompositor::mirroredPersonBox(*box) : *box};
}

// --- takes --------------------------------------------------------------------------------

void Recorder::startRecording(const std::string& url, std::function<void(Status)> completion) {
    requireMain("Recorder::startRecording");
    // Read before the hop, because this flag belongs to the main thread.
    const bool microphoneOptional = microphoneIntentionallyDisabled_;
    onCapture([url, microphoneOptional, completion = std::move(completion)](Recorder& self) mutable {
        // One take at a time: also while the last one is still being saved.
        Status started = self.recording_  ? Status(Error("A take is already being recorded."))
                         : self.writer_   ? Status(Error("The previous take is still being saved."))
                                          : self.beginWriter(url, microphoneOptional);
        // Set only after the writer is ready; until then appendMixedAudio and the frame paths
        // write nothing.
        if (started) self.recording_ = true;
        MainQueue::shared()->async([completion = std::move(completion), started] {
            if (completion) completion(started);
        });
    });
}

// Prepares everything a take needs but does not start the movie, which begins with the first
// sample in startWriterIfNeeded. Errors after the canvas may have been changed go through fail,
// which puts the chosen canvas back and removes the file.
Status Recorder::beginWriter(const std::string& url, bool microphoneOptional) {
    requireQueue(captureQueue_, "Recorder::beginWriter");
    Settings s = settingsSnapshot();
    const CanvasPreset chosen = s.canvas;
    CanvasPreset recorded = chosen;
    bool fitted = false;
    if (s.composition.captureMode == CaptureMode::cameraOnly) {
        // The size of a camera-only movie follows from the camera's picture, so a take cannot
        // start before a first frame has arrived.
        PixelBufferRef camera = maskLock_.withLock([&] { return latestCameraBuffer_; });
        if (!camera) return RecorderError::cameraFrameUnavailable().error();
        CanvasDimensions fit = fitCanvasToCamera(chosen.width, chosen.height, camera->width(), camera->height(),
                                                 s.composition.softwareZoom);
        recorded.width = fit.width;
        recorded.height = fit.height;
        auto pool = makePixelBufferPool(recorded.width, recorded.height);
        canvasLock_.withLock([&] {
            // The fitted size also becomes the current canvas. Preview and movie then have the
            // same size, and handleCameraFrame can use one composed frame for both.
            settings_.canvas = recorded;
            settings_.screenPool = pool;
        });
        fitted = true;
    }
    // A start that fails keeps neither the fitted canvas nor a stray file.
    bool created = false;
    auto fail = [&](Error e) -> Status {
        if (fitted) {
            auto pool = makePixelBufferPool(chosen.width, chosen.height);
            canvasLock_.withLock([&] {
                settings_.canvas = chosen;
                settings_.screenPool = pool;
            });
        }
        if (created) ::unlink(url.c_str());
        return e;
    };

    auto made = MovieWriter::create(url);
    if (!made) return fail(made.error());
    // Set only once the writer exists: if creating it fails, whatever stood at that path is left
    // alone.
    created = true;
    std::unique_ptr<MovieWriter> writer = std::move(*made);
    MovieVideoSettings video = VideoEncoding::writerSettings(recorded.width, recorded.height, recordingFormat_);
    if (!MovieWriter::canApply(video)) {
        // The writer is let go before fail removes its file.
        writer.reset();
        return fail(RecorderError::unsupportedRecordingFormat(std::string(title(recordingFormat_))).error());
    }
    if (!writer->addVideoInput(video)) {
        writer.reset();
        return fail(RecorderError::cannotAddWriterInput().error());
    }
    const bool hasMicrophone = hasAudioInput();
    // Without a microphone a take may start only when the microphone was switched off on purpose;
    // otherwise it fails as unavailable. The movie gets a sound track in both permitted cases.
    if (hasMicrophone || microphoneOptional) {
        if (!writer->addAudioInput(MovieAudioSettings{48000, 2, 192000})) {
            writer.reset();
            return fail(RecorderError::cannotAddAudioWriterInput().error());
        }
    } else {
        writer.reset();
        return fail(RecorderError::microphoneUnavailable().error());
    }

    // The take ends when its movie can no longer be written, not at a stop that may never come.
    const uint64_t take = ++takeNumber_;
    std::weak_ptr<Recorder> weak = weak_from_this();
    writer->onWriteFailure = [weak, take](const Error&) {
        if (auto self = weak.lock()) {
            self->onCapture([take](Recorder& r) {
                // The notice may run after its take has ended. The number keeps it from ending a
                // later one.
                if (take == r.takeNumber_ && r.recording_ && r.writer_) r.endTakeByItself();
            });
        }
    };
    // A take whose folder is deleted while it records is kept in the default folder.
    writer->rescueFolder = RecordingsFolder::defaultFolder();
    writer_ = std::move(writer);
    pixelBufferPool_ = makePixelBufferPool(recorded.width, recorded.height);
    didStartSession_ = false;
    writerSessionStartTime_ = MediaTime::invalid();
    didAppendAudioSample_ = false;
    takeVideoFrames_ = 0;
    lastWrittenVideoTime_ = MediaTime::invalid();
    lastWrittenVideoEnd_ = MediaTime::invalid();
    pauseClock_ = PauseClock{};
    // A source already gone when the take begins is missing from it too.
    takeSound_ = TakeSound{};
    takeSound_.microphoneLost = microphoneInterrupted_ && hasMicrophone;
    takeSound_.systemLost = systemAudioInterrupted_ && audioMixer_.systemAudioEnabled();
    onMain([recorded](Recorder& self) {
        if (self.onRecordingCanvasChange) self.onRecordingCanvasChange(recorded);
    });
    return Status::success();
}

bool Recorder::startWriterIfNeeded(MediaTime t) {
    requireQueue(captureQueue_, "Recorder::startWriterIfNeeded");
    if (!writer_) return false;
    // The first sample to get here, picture or sound, starts the writer and fixes where the movie
    // begins: sound at 5.00 s ahead of a frame at 5.03 s makes the start 5.00 s.
    if (writer_->status() == MovieWriterStatus::unknown) {
        if (!writer_->startWriting()) {
            // A movie that cannot even begin ends the take, with the writer's error; after the
            // sample at hand, since a stop may be under way.
            onCapture([take = takeNumber_](Recorder& r) {
                if (take == r.takeNumber_ && r.recording_ && r.writer_) r.endTakeByItself();
            });
            return false;
        }
        writer_->startSession(t);
        writerSessionStartTime_ = t;
        didStartSession_ = true;
    }
    // Also false once the writer has failed, so callers drop their sample.
    return writer_->status() == MovieWriterStatus::writing && didStartSession_;
}

// Checks the cheap conditions first and renders only when the frame can be written. The pause
// clock is asked before the writer because that call also closes the gap left by a pause, even if
// this frame is then dropped.
void Recorder::appendVideoFrame(MediaTime sourceTime, const std::function<SampleBufferRef()>& render,
                                const SampleBufferRef& cameraSample) {
    requireQueue(captureQueue_, "Recorder::appendVideoFrame");
    auto t = pauseClock_.writerTime(sourceTime);
    if (!t) return;
    if (!startWriterIfNeeded(*t)) return;
    if (!writer_->isReadyForMoreVideo()) return;
    SampleBufferRef frame = render();
    if (!frame) return;
    // The frame still carries its capture time. Subtracting the same total that produced t puts it
    // on the movie's timeline.
    if (pauseClock_.skipped > MediaTime::zero()) {
        frame = retimedSampleBuffer(frame, pauseClock_.skipped);
        if (!frame) return;
    }
    const MediaTime pts = frame->presentationTime();
    // Times must rise strictly. Camera and screen samples can take turns in timing the canvas, so
    // a frame may carry a time at or before the last written one; it is dropped.
    if (!pts.isValid() || (lastWrittenVideoTime_.isValid() && !(pts > lastWrittenVideoTime_))) return;
    if (!writer_->appendVideo(frame)) return;
    lastWrittenVideoTime_ = pts;
    ++takeVideoFrames_;
    const MediaTime duration = frame->duration();
    // The end of the last picture, from which takeSoundCoverage works out the take's length.
    lastWrittenVideoEnd_ = pts + (duration.isValid() && duration.value > 0 ? duration : MediaTime(1, 30));
    // Only camera-only frames pass their camera sample; canvases from renderScreenCanvas pass null
    // and are not inspected.
    if (cameraSample && frameDiagnostics_) {
        if (CaptureDeviceRef device = cameraDevice()) {
            frameDiagnostics_->inspect(cameraSample, frame, writerSessionStartTime_, device.get(), session_.sessionPreset(),
                                       videoOutput_->videoSettings());
        }
    }
}

void Recorder::appendMixedAudio(const SampleBufferRef& buffer) {
    requireQueue(captureQueue_, "Recorder::appendMixedAudio");
    if (!recording_ || !buffer) return;
    // Shares the clock with the pictures: the first sample after a resume, sound or picture, sets
    // the gap for both tracks and keeps them in step.
    auto t = pauseClock_.writerTime(buffer->presentationTime());
    if (!t) return;
    if (!startWriterIfNeeded(*t)) return;
    if (!writer_->hasAudioInput() || !writer_->isReadyForMoreAudio()) return;
    SampleBufferRef out = buffer;
    if (pauseClock_.skipped > MediaTime::zero()) {
        out = retimedSampleBuffer(buffer, pauseClock_.skipped);
        if (!out) return;
    }
    if (!writer_->appendAudio(out)) return;
    didAppendAudioSample_ = true;
    // While the microphone is there, the mixer's buffers are its buffers (with any system sound
    // mixed in): what of them reaches the movie is the take's microphone sound.
    if (audioMixer_.microphonePresent()) takeSound_.microphone.add(out);
}

void Recorder::pauseRecording() {
    onCapture([](Recorder& self) {
        if (!self.recording_ || self.pauseClock_.isPaused) return;
        // Only the flag changes here. The pause begins at the first sample seen afterwards, whose
        // time the clock keeps as its anchor.
        self.pauseClock_.isPaused = true;
        // No frame may come for a long while: what was recorded before the pause goes to the
        // file now, so that a crash during the pause keeps it.
        if (self.writer_ && self.writer_->status() == MovieWriterStatus::writing) self.writer_->writeHeldBack();
    });
}

void Recorder::resumeRecording() {
    onCapture([](Recorder& self) {
        // The paused span is added to the clock by the next sample, not by this call.
        if (self.recording_ && self.pauseClock_.isPaused) self.pauseClock_.isPaused = false;
    });
}

void Recorder::stopRecording(std::function<void(Result<RecordingOutcome>)> completion) {
    requireMain("Recorder::stopRecording");
    onCapture([completion = std::move(completion)](Recorder& self) mutable {
        if (!self.recording_ || !self.writer_) {
            // Nothing to stop, or the take is already ending by itself (its outcome goes to
            // `onRecordingEnded`): the caller still gets its answer, at once.
            MainQueue::shared()->async([completion = std::move(completion)] {
                if (completion) completion(RecorderError::noTakeToStop().error());
            });
            return;
        }
        self.endTake(std::move(completion), true);
    });
}

// Used when the writer fails. No caller is waiting, so the outcome goes to onRecordingEnded;
// passing false keeps a take without pictures from being reported as stopped too early.
void Recorder::endTakeByItself() {
    std::weak_ptr<Recorder> weak = weak_from_this();
    endTake([weak](Result<RecordingOutcome> outcome) {
        if (auto self = weak.lock(); self && self->onRecordingEnded) self->onRecordingEnded(outcome);
    }, false);
}

void Recorder::endTake(std::function<void(Result<RecordingOutcome>)> completion, bool asked) {
    requireQueue(captureQueue_, "Recorder::endTake");
    // What the microphone still holds belongs to this take.
    audioMixer_.flushPendingMicrophoneAudio();
    // Filled in after the flush above, which can still append sound and so change both values. The
    // flush in turn needs recording_ to be set, since appendMixedAudio ignores buffers without it.
    RecordingOutcome outcome;
    outcome.hasAudio = didAppendAudioSample_;
    outcome.soundCoverage = takeSoundCoverage();
    // From here on no more samples are written, while writer_ stays set so that startRecording
    // refuses a new take until this one is saved.
    recording_ = false;
    pauseClock_.isPaused = false;
    MovieWriter* writer = writer_.get();
    // Stopped before any frame reached the writer (a double press, a slow camera): there is no
    // picture to keep, even when some sound came first. A movie that failed says its own reason.
    const bool nothingRecorded = asked && takeVideoFrames_ == 0 && !writer->error() && !writer->writeFailure();
    writer->markVideoFinished();
    if (writer->hasAudioInput()) writer->markAudioFinished();
    outcome.url = writer->path();
    std::weak_ptr<Recorder> weak = weak_from_this();
    writer->finishWriting([weak, writer, outcome, nothingRecorded,
                           completion = std::move(completion)](MovieWriterFinish result) mutable {
        auto strong = weak.lock();
        if (!strong) return;
        // Goes back to the capture queue because finishStop changes take state and destroys the
        // writer, which must not happen on the writer's own thread.
        strong->onCapture([writer, outcome = std::move(outcome), nothingRecorded, result = std::move(result),
                           completion = std::move(completion)](Recorder& r) mutable {
            r.finishStop(writer, std::move(result), std::move(outcome), nothingRecorded, std::move(completion));
        });
    });
}

std::optional<RecordingOutcome::SoundCoverage> Recorder::takeSoundCoverage() const {
    // No value means that neither source was lost during the take, not that there was no sound.
    if (!takeSound_.microphoneLost && !takeSound_.systemLost) return std::nullopt;
    RecordingOutcome::SoundCoverage c;
    if (lastWrittenVideoEnd_.isValid() && writerSessionStartTime_.isValid()) {
        // Measured in movie time from the session's start to the end of the last picture, so
        // pauses are not counted. Without a written picture the length keeps its initial value.
        c.takeSeconds = std::max(0.0, (lastWrittenVideoEnd_ - writerSessionStartTime_).seconds());
    }
    // Sound may run on past the last picture, so it is limited to the take's length. A microphone
    // lost after 4 s of a 10 s take gives 4 out of 10.
    if (takeSound_.microphoneLost) c.microphoneSeconds = std::min(takeSound_.microphone.seconds, c.takeSeconds);
    if (takeSound_.systemLost) c.systemSeconds = std::min(takeSound_.system.seconds, c.takeSeconds);
    return c;
}

// Adds up the time that buffers cover, counting overlaps once and leaving gaps out. Buffers
// without frames, a sample rate or a valid time are ignored.
void Recorder::SoundSpan::add(const SampleBufferRef& sample) {
    const AudioPayload* a = sample ? sample->audio() : nullptr;
    if (!a || a->frameCount <= 0 || !(a->format.sampleRate > 0) || !sample->presentationTime().isValid()) return;
    const double start = sample->presentationTime().seconds();
    const double end = start + static_cast<double>(a->frameCount) / a->format.sampleRate;
    // After a buffer from 10 to 11 s, one from 10.5 to 11.5 s counts from 11 and adds 0.5 s. One
    // that ends before the point already reached adds nothing.
    const double from = std::max(start, reached);
    if (end > from) seconds += end - from;
    reached = std::max(reached, end);
}

// Turns the writer's result into the caller's answer: the outcome with a warning where needed, or
// an error. It then frees the recorder for the next take.
void Recorder::finishStop(MovieWriter* finished, MovieWriterFinish result, RecordingOutcome outcome,
                          bool nothingRecorded, std::function<void(Result<RecordingOutcome>)> completion) {
    requireQueue(captureQueue_, "Recorder::finishStop");
    if (nothingRecorded) {
        // A writer that never started has removed its empty file; a movie of sound alone goes too.
        if (result.status == MovieWriterStatus::completed) ::unlink(outcome.url.c_str());
        // Changing the status makes even a finished movie of sound alone end as an error below, so
        // the caller is not handed a file that has just been removed.
        result.status = MovieWriterStatus::failed;
        result.error = RecorderError::stoppedBeforeFirstFrame().error();
    }
    std::optional<std::string> warning = result.warning;
    // The pointer is followed only after it has matched writer_, which shows that the recorder
    // still owns that writer.
    if (writer_.get() == finished) {
        // An encoder that refused frames leaves a movie with holes: kept, but never a clean take.
        if (std::optional<Error> lost = finished->error(); lost && result.status == MovieWriterStatus::completed) {
            // The writer's own warning may already contain this message; it is not said twice.
            const bool said = warning && warning->find(lost->message) != std::string::npos;
            if (!said) warning = warning ? *warning + " " + lost->message : lost->message;
        }
    }
    // The movie is no longer where the take began: that comes first.
    const std::string kept = result.path.empty() ? outcome.url : result.path;
    if (result.place != MovieWriterPlace::asCreated) {
        const std::string folder = RecordingsFolder::displayPath(std::filesystem::path(kept).parent_path().string());
        const std::string where =
            result.place == MovieWriterPlace::moved
                ? "The take\u2019s folder was moved while recording: the take is in " + folder + "."
            : result.place == MovieWriterPlace::keptAgain
                ? "The take\u2019s file was deleted while recording, so the take was kept again in " + folder + "."
                : "The take\u2019s folder was deleted while recording, so the take was kept in " + folder + ".";
        warning = warning ? where + " " + *warning : where;
    }
    outcome.url = kept;
    outcome.warning = warning;
    Result<RecordingOutcome> finishedOutcome =
        result.status == MovieWriterStatus::completed
            ? Result<RecordingOutcome>(std::move(outcome))
            : Result<RecordingOutcome>(result.error ? *result.error : RecorderError::writerFailed().error());
    // Let go before the answer is posted, so that a completion which starts the next take at once
    // is not refused.
    if (writer_.get() == finished) {
        writer_.reset();
        pixelBufferPool_.reset();
    }
    MainQueue::shared()->async([completion = std::move(completion), finishedOutcome] {
        if (completion) completion(finishedOutcome);
    });
}

}  // namespace vantory
