/*
 * Turns the user's pick in the screen picker into a running capture stream, and passes its
 * complete video frames to one callback on a serial queue. A pick either retunes the stream it was
 * made for or replaces the current one, and both ways take size and options from the same
 * configuration builder. The current stream and the last picked style sit behind a lock, because
 * picks, completions and stop requests may come from different threads. Start, update and failure
 * results hop to the main queue before they reach the status and error callbacks, holding the
 * controller only weakly.
 */
#include "engine/ScreenCaptureController.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/MainQueue.h"

namespace vantory {

// MARK: geometry and configuration

int ScreenStreamGeometry::evenDimension(double value) {
    // Rounds first and then drops an odd last pixel: 1079.6 becomes 1080, and 1081 becomes 1080
    // too. Anything that rounds below 3, zero and negatives included, gives 2, so a dimension is
    // never zero.
    const double rounded = std::round(value);  // halves away from zero
    if (rounded < 3) return 2;
    const auto n = static_cast<int64_t>(rounded);
    return static_cast<int>(n - (n % 2));
}

ScreenStreamDimensions ScreenStreamGeometry::outputDimensions(const ScreenRect& contentRect, double pointPixelScale,
                                                              double maximumDimension) {
    // A scale of 1 or less counts as 1, and each side is at least 2 points, so an empty rectangle
    // can't cause a division by zero below.
    const double scale = pointPixelScale > 1 ? pointPixelScale : 1;
    const double pixelWidth = scale * (contentRect.width > 2 ? contentRect.width : 2);
    const double pixelHeight = scale * (contentRect.height > 2 ? contentRect.height : 2);
    // One factor for both sides keeps the proportions, and the cap of 1 means small content is
    // never enlarged. With a limit of 3840, 2560 × 1440 points at scale 2 is 5120 × 2880 pixels;
    // the factor 0.75 makes it 3840 × 2160.
    const double factor = std::min(maximumDimension / std::max(pixelWidth, pixelHeight), 1.0);
    return {evenDimension(pixelWidth * factor), evenDimension(pixelHeight * factor)};
}

namespace {
// Atomic because configurations may be built on a stream's completion thread while another thread
// sets the flag. It is read when a configuration is made, so a change reaches a running stream
// only with its next update.
std::atomic<bool> gPrompterPanelCapturable{false};
}

void ScreenStreamConfigurationFactory::setPrompterPanelCapturable(bool capturable) { gPrompterPanelCapturable = capturable; }
bool ScreenStreamConfigurationFactory::prompterPanelCapturable() { return gPrompterPanelCapturable; }

ScreenStreamConfiguration ScreenStreamConfigurationFactory::make(const ScreenContentFilter& filter) {
    ScreenStreamConfiguration c;
    const auto size = ScreenStreamGeometry::outputDimensions(filter.contentRect, filter.pointPixelScale, 3840);
    c.width = size.width;
    c.height = size.height;
    c.destinationRect = {0, 0, double(size.width), double(size.height)};
    // One thirtieth of a second between frames at the least, so at most 30 frames per second.
    c.minimumFrameIntervalValue = 1;
    c.minimumFrameIntervalTimescale = 30;
    c.pixelFormat = 0x42475241;  // 'BGRA'
    c.queueDepth = 5;
    c.showsCursor = true;
    c.showMouseClicks = true;
    c.scalesToFit = true;
    c.preservesAspectRatio = true;
    // Shadows have a separate switch for each kind of capture: a picked window sets this one, a
    // picked application the next, and a display neither.
    c.ignoreShadowsSingleWindow = filter.style == ScreenContentStyle::window;
    c.ignoreShadowsDisplay = filter.style == ScreenContentStyle::application;
    c.captureResolutionBest = true;
    c.shouldBeOpaque = false;
    c.capturesAudio = false;
    c.streamName = "Vantory Screen";
    c.excludesPrompterPanel = !gPrompterPanelCapturable;
    return c;
}

// MARK: controller

std::string ScreenCaptureController::selectedContentText(const ScreenRect& r) {
    // Fractions are cut off, not rounded: 1512.5 shows as 1512. Going through an integer also
    // keeps std::to_string from printing decimals.
    auto whole = [](double v) { return std::to_string(static_cast<int64_t>(std::trunc(v))); };
    return "Selected content \u00B7 " + whole(r.width) + " \u00D7 " + whole(r.height) + " pt";
}

ScreenCaptureController::ScreenCaptureController(ScreenContentPicker& picker)
    : outputQueue_(std::make_shared<SerialQueue>("vantory.screen-capture")), picker_(picker) {}

std::shared_ptr<ScreenCaptureController> ScreenCaptureController::create(ScreenContentPicker& picker) {
    // The constructor is private, so std::make_shared can't reach it. The shared owner must exist
    // before the picker is given the observer, and weak_from_this() depends on it as well.
    std::shared_ptr<ScreenCaptureController> c(new ScreenCaptureController(picker));
    picker.addObserver(c);
    picker.setActive(true);
    picker.setMaximumStreamCount(1);
    ScreenPickerConfiguration config;
    config.allowedPickerModes = {ScreenPickerMode::singleWindow, ScreenPickerMode::singleApplication, ScreenPickerMode::singleDisplay};
    config.allowsChangingSelectedContent = true;
    // Without an application object or a name there is nothing to exclude by, and the list keeps
    // its default.
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty()) {
        config.excludedBundleIDs = {QCoreApplication::applicationName().toStdString()};
    }
    picker.setConfiguration(config);
    return c;
}

// The picker holds its observers weakly and forgets the expired ones itself: the last frame in
// flight may end the controller on the capture queue after the picker is gone. A stream still
// running would go on grabbing on a thread of its own with nobody to hand its frames to.
ScreenCaptureController::~ScreenCaptureController() {
    if (stream_) stream_->stopCapture(nullptr);
}

std::shared_ptr<ScreenStream> ScreenCaptureController::stream() const {
    // Returns a shared copy, so the stream stays alive for the caller even if it is replaced right
    // after the lock is released.
    return lock_.withLock([&] { return stream_; });
}

ScreenContentStyle ScreenCaptureController::lastPickedStyle() const {
    return lock_.withLock([&] { return lastPickedStyle_; });
}

void ScreenCaptureController::clearStream(const ScreenStream* which) {
    lock_.withLock([&] {
        if (stream_.get() == which) stream_.reset();
    });
}

void ScreenCaptureController::selectionChanged(bool active, const std::string& text) {
    if (onSelectionChanged) onSelectionChanged(active, text);
}

void ScreenCaptureController::reportError(const Error& error) {
    if (onError) onError(error);
}

void ScreenCaptureController::stop() {
    // Taking the stream out under the lock means two callers can't both stop the same one; the
    // stop itself runs outside the lock.
    std::shared_ptr<ScreenStream> old = lock_.withLock([&] { return std::exchange(stream_, nullptr); });
    if (old) old->stopCapture(nullptr);
    // A stopped stream hands nothing over any more, but a frame may be on its way through
    // onVideoSample right now, holding this controller: wait for it, so that the caller may let
    // go of what the callback reaches, and its own release of the controller is the last.
    if (!outputQueue_->isCurrent()) outputQueue_->sync([] {});
    // The wait above happens even when no stream was held, since an earlier one may still have a
    // frame in flight. Only the status message depends on there having been one.
    if (!old) return;
    MainQueue::shared()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->selectionChanged(false, kNoScreenSelected);
    });
}

void ScreenCaptureController::contentSharingPickerDidUpdate(const ScreenContentFilter& filter, ScreenStream* pickedFor) {
    std::shared_ptr<ScreenStream> running = lock_.withLock([&] {
        lastPickedStyle_ = filter.style;
        return stream_;
    });
    // Only a pick made for the stream that is still current changes it in place. A pick for no
    // stream, or for one replaced meanwhile, starts a new stream.
    if (pickedFor && running && pickedFor == running.get()) {
        update(running, filter);
    } else {
        startStream(filter);
    }
    // Posted once the start or update has been requested, not when it has succeeded; that outcome
    // arrives separately through the selection and error callbacks.
    MainQueue::shared()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->onPickerDidSelect) self->onPickerDidSelect();
    });
}

void ScreenCaptureController::startStream(const ScreenContentFilter& filter) {
    std::shared_ptr<ScreenStream> old = lock_.withLock([&] { return std::exchange(stream_, nullptr); });
    if (!old) {
        createAndStart(filter);
        return;
    }
    // The new stream is made only once the old one has stopped, on that completion's thread.
    old->stopCapture([weak = weak_from_this(), filter](std::optional<Error>) {
        if (auto self = weak.lock()) self->createAndStart(filter);
    });
}

void ScreenCaptureController::createAndStart(const ScreenContentFilter& filter) {
    auto weak = weak_from_this();
    auto s = ScreenStream::create(filter, ScreenStreamConfigurationFactory::make(filter), weak);
    Status added = s->addStreamOutput(weak, ScreenOutputType::screen, outputQueue_);
    // The audio output is tried only if the screen output was accepted, so `added` holds the first
    // failure.
    if (added) added = s->addStreamOutput(weak, ScreenOutputType::audio, outputQueue_);
    if (!added) {
        MainQueue::shared()->async([weak, error = added.error()] {
            auto self = weak.lock();
            if (!self) return;
            self->lock_.withLock([&] { self->stream_.reset(); });
            self->selectionChanged(false, kUnableToStart);
            self->reportError(error);
        });
        return;
    }
    // Stored before the start is requested, so that stop() can find a stream that is still
    // starting and a failed start can clear it.
    lock_.withLock([&] { stream_ = s; });
    const ScreenRect rect = filter.contentRect;
    // Kept only as an identity to compare in clearStream(), never dereferenced; the completion
    // therefore doesn't keep the stream alive.
    ScreenStream* raw = s.get();
    s->startCapture([weak, rect, raw](std::optional<Error> error) {
        MainQueue::shared()->async([weak, rect, raw, error] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->clearStream(raw);
                self->selectionChanged(false, kUnableToStart);
                self->reportError(*error);
            } else {
                self->selectionChanged(true, selectedContentText(rect));
            }
        });
    });
}

void ScreenCaptureController::update(const std::shared_ptr<ScreenStream>& s, const ScreenContentFilter& filter) {
    auto weak = weak_from_this();
    // The new content may have another size, so the configuration is rebuilt along with the
    // filter. Success here stays silent: the filter's completion below announces the new
    // selection.
    s->updateConfiguration(ScreenStreamConfigurationFactory::make(filter), [weak](std::optional<Error> error) {
        if (!error) return;
        MainQueue::shared()->async([weak, error] {
            if (auto self = weak.lock()) self->reportError(*error);
        });
    });
    const ScreenRect rect = filter.contentRect;
    s->updateContentFilter(filter, [weak, rect](std::optional<Error> error) {
        MainQueue::shared()->async([weak, rect, error] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->reportError(*error);
            } else {
                self->selectionChanged(true, selectedContentText(rect));
            }
        });
    });
}

void ScreenCaptureController::contentSharingPickerDidCancel(ScreenStream*) {
    // Cancelling the picker while a stream is held leaves the capture and its status text as they
    // are.
    if (stream()) return;
    selectionChanged(false, kSelectionCancelled);
}

void ScreenCaptureController::contentSharingPickerStartDidFail(const Error& error) { reportError(error); }

void ScreenCaptureController::streamDidStopWithError(ScreenStream& s, const Error& error) {
    // The block runs later, when the stream may be gone, so it carries just the address for the
    // comparison.
    ScreenStream* raw = &s;
    MainQueue::shared()->async([weak = weak_from_this(), raw, error] {
        auto self = weak.lock();
        if (!self) return;
        self->clearStream(raw);
        self->selectionChanged(false, kCaptureStopped);
        self->reportError(error);
    });
}

void ScreenCaptureController::streamDidOutputSampleBuffer(ScreenStream&, SampleBufferRef sample, ScreenOutputType type) {
    if (type != ScreenOutputType::screen) return;
    // The null check is needed here because isCompleteFrame() answers true for a null buffer.
    if (!sample || !isCompleteFrame(sample) || !sample->pixelBuffer()) return;
    if (onVideoSample) onVideoSample(std::move(sample));
}

// Rejects a frame only when its status is present and says something other than complete. Missing,
// empty or differently typed information counts as complete, so buffers without frame details
// still pass.
bool ScreenCaptureController::isCompleteFrame(const SampleBufferRef& buffer) {
    if (!buffer) return true;
    const std::any* attachments = buffer->attachment(kScreenFrameInfoAttachment);
    if (!attachments) return true;
    const auto* list = std::any_cast<std::vector<ScreenFrameInfo>>(attachments);
    if (!list || list->empty()) return true;
    auto it = list->front().find(kScreenFrameStatusKey);
    if (it == list->front().end()) return true;
    // The pointer form of std::any_cast gives null on a type mismatch instead of throwing.
    const int* status = std::any_cast<int>(&it->second);
    if (!status) return true;
    return *status == int(ScreenFrameStatus::complete);
}

}  // namespace vantory
