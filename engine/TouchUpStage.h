#pragma once
#include <memory>

#include "engine/FaceRegionTracker.h"
#include "engine/TouchUpSettings.h"
#include "platform/core/Lock.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

// The recorder's holder of the current touch-up settings and of the face tracker. The main
// thread writes settings; the capture queue applies them to every camera picture.
class TouchUpStage {
public:
    // Starts with all settings zero and off.
    explicit TouchUpStage(std::shared_ptr<FaceDetector> detector = nullptr);

    const std::shared_ptr<FaceRegionTracker> faceTracker;

    void update(const TouchUpSettings& settings);
    TouchUpSettings settings() const;
    // The touched-up picture, or the very same buffer when touch-up is off or inactive.
    PixelBufferRef apply(const PixelBufferRef& image) const;
    // For a camera-only canvas of `coverWidth` x `coverHeight` at `zoom`: a larger picture is
    // first reduced to the size the canvas shows, so touch-up works on no more pixels than that.
    PixelBufferRef apply(const PixelBufferRef& image, int coverWidth, int coverHeight, double zoom) const;

private:
    mutable Lock lock_{"TouchUpStage"};
    TouchUpSettings settings_;
};

}  // namespace vantory
