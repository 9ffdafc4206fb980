/*
 * Keeps one lock-guarded copy of the settings and runs touch-up on camera pictures with it. Each
 * apply works from its own snapshot, so an update made meanwhile affects the next picture, not the
 * one in progress.
 */
#include "engine/TouchUpStage.h"

#include "engine/FrameCompositor.h"
#include "engine/TouchUp.h"

namespace vantory {

TouchUpStage::TouchUpStage(std::shared_ptr<FaceDetector> detector)
    : faceTracker(FaceRegionTracker::create(std::move(detector))) {}

void TouchUpStage::update(const TouchUpSettings& settings) {
    {
        std::lock_guard<Lock> g(lock_);
        settings_ = settings;
    }
    // Search afresh when smoothing comes back; the tracker's lock is never taken under ours.
    if (!(settings.enabled && settings.smooth > 0.005)) faceTracker->reset();
}

TouchUpSettings TouchUpStage::settings() const {
    std::lock_guard<Lock> g(lock_);
    return settings_;
}

PixelBufferRef TouchUpStage::apply(const PixelBufferRef& image) const {
    TouchUpSettings s = settings();
    if (!(s.enabled && s.isActive())) return image;
    std::optional<FaceRegion> face;
    // The tracker is asked only above 0.005, the same threshold at or below which update resets
    // it; otherwise face stays empty and the remaining adjustments run without a region.
    if (s.smooth > 0.005) face = faceTracker->region();
    return TouchUp::apply(image, s, face);
}

PixelBufferRef TouchUpStage::apply(const PixelBufferRef& image, int coverWidth, int coverHeight, double zoom) const {
    TouchUpSettings s = settings();
    if (!(s.enabled && s.isActive())) return image;  // the canvas reduces it in the same pass
    std::optional<FaceRegion> face;
    if (s.smooth > 0.005) face = faceTracker->region();
    return TouchUp::apply(FrameCompositor::cameraReducedToCover(image, coverWidth, coverHeight, zoom), s, face);
}

}  // namespace vantory
