/*
 * Runs face detection in the background and keeps a smoothed face region that other threads can
 * read. request admits a frame if no run is pending and enough time has passed, then queues
 * detect, which shrinks the frame and picks one face for the smoother. The lock guards the
 * smoother, the pacing fields and the generation number, while the detector and the buffer pool
 * are used only on the queue.
 */
#include "engine/FaceRegionTracker.h"

#include <libyuv/scale_argb.h>

#include <cmath>

#include "platform/core/HostClock.h"

namespace vantory {

namespace {
constexpr double kMinimumInterval = 1.0 / 15.0;
constexpr double kMinimumConfidence = 0.5;
}  // namespace

// request needs weak_from_this, which works only when a shared_ptr owns the tracker, so the
// private constructor is reached through here.
std::shared_ptr<FaceRegionTracker> FaceRegionTracker::create(std::shared_ptr<FaceDetector> detector) {
    return std::shared_ptr<FaceRegionTracker>(new FaceRegionTracker(std::move(detector)));
}

// The default model is read from disk on the first detection, on the tracker's queue: creating
// a tracker (at launch, on the main thread) never waits for it.
FaceRegionTracker::FaceRegionTracker(std::shared_ptr<FaceDetector> detector)
    : detector_(std::move(detector)), defaultDetectorPending_(detector_ == nullptr), detectorLoaded_(detector_ != nullptr) {}

bool FaceRegionTracker::detectorLoaded() const { return detectorLoaded_.load(); }

FaceRegionTracker::~FaceRegionTracker() = default;

void FaceRegionTracker::request(const PixelBufferRef& cameraFrame) {
    if (!cameraFrame) return;
    double now = HostClock::shared().now();
    int generation = 0;
    {
        std::lock_guard<Lock> g(lock_);
        // At 25 fps, frames come 40 ms apart: the one after an accepted frame is dropped, and the
        // next, at 80 ms, passes the 66.7 ms limit.
        if (inFlight_ || now - lastRequest_ < kMinimumInterval) return;
        inFlight_ = true;
        lastRequest_ = now;
        generation = generation_;
    }
    // A waiting job does not keep the tracker alive, and does nothing if the tracker has gone.
    std::weak_ptr<FaceRegionTracker> weak = weak_from_this();
    queue_.async([weak, cameraFrame, generation] {
        auto self = weak.lock();
        if (!self) return;
        // Runs without the lock, so request and region do not wait for a detection.
        auto detection = self->detect(*cameraFrame);
        std::lock_guard<Lock> g(self->lock_);
        // A failed run counts neither as a hit nor as a miss.
        if (detection && self->generation_ == generation) self->smoother_.update(*detection);
        self->inFlight_ = false;
    });
}

void FaceRegionTracker::reset() {
    std::lock_guard<Lock> g(lock_);
    smoother_.box.reset();
    smoother_.presence = 0;
    smoother_.misses = 0;
    // Makes a running detection's number stale. inFlight_ is left alone, so a new run still waits
    // for the old one to end.
    ++generation_;
}

std::optional<FaceRegion> FaceRegionTracker::region() const {
    std::lock_guard<Lock> g(lock_);
    if (!smoother_.box || !(smoother_.presence > 0)) return std::nullopt;
    return FaceRegion{*smoother_.box, smoother_.presence};
}

std::optional<Rect> FaceRegionTracker::detectSynchronously(const PixelBufferRef& cameraFrame) {
    if (!cameraFrame) return std::nullopt;
    std::optional<Rect> box;
    queue_.sync([&] {
        auto detection = detect(*cameraFrame);
        // A failed run and a picture without a face both return nothing here.
        if (detection) box = *detection;
    });
    return box;
}

// A 1920 x 1080 frame gives s = 1/3 and 640 x 360. Both sizes must be positive, which downscaled
// checks first, and a very thin side still gets 2 pixels.
std::pair<int, int> FaceRegionTracker::downscaledSize(int width, int height) {
    double s = std::min(640.0 / std::max(width, height), 1.0);
    auto side = [s](int v) {
        long t = std::lround(s * v);
        return t < 3 ? 2 : int(t);
    };
    return {side(width), side(height)};
}

PixelBufferRef FaceRegionTracker::downscaled(const PixelBuffer& frame) {
    int w = frame.width(), h = frame.height();
    if (w < 1 || h < 1) return nullptr;
    auto [tw, th] = downscaledSize(w, h);
    if (!pool_ || pool_->width() != tw || pool_->height() != th) {
        pool_ = std::make_unique<PixelBufferPool>(tw, th, 2);
    }
    PixelBufferRef small = pool_->create();
    if (!small) return nullptr;
    int rc = libyuv::ARGBScale(frame.data(), int(frame.bytesPerRow()), w, h, small->data(), int(small->bytesPerRow()),
                               tw, th, libyuv::kFilterBox);
    if (rc != 0) return nullptr;
    small->attachments = frame.attachments;
    return small;
}

std::optional<std::optional<Rect>> FaceRegionTracker::detect(const PixelBuffer& frame) {
    if (defaultDetectorPending_) {
        defaultDetectorPending_ = false;  // one try: a missing model fails every run after it
        detector_ = FaceDetector::makeDefault();
    }
    detectorLoaded_.store(detector_ != nullptr);
    if (!detector_) return std::nullopt;
    PixelBufferRef small = downscaled(frame);
    if (!small) return std::nullopt;
    auto faces = detector_->detect(*small);
    if (!faces) return std::nullopt;
    // The largest confident face; on equal areas the earlier one stays.
    std::optional<Rect> best;
    // Starts below zero so that even a box with no area beats having no face.
    double bestArea = -1;
    for (const FaceObservation& face : *faces) {
        // Written as a negation so that a NaN confidence is rejected too.
        if (!(face.confidence >= kMinimumConfidence)) continue;
        double area = face.box.width * face.box.height;
        if (area > bestArea) {
            best = face.box;
            bestArea = area;
        }
    }
    // The outer value is set even when best is empty, so request passes "no face" to the smoother
    // as a miss.
    return std::optional<std::optional<Rect>>(best);
}

}  // namespace vantory
