#pragma once
#include <atomic>
#include <memory>
#include <optional>

#include "engine/FaceBoxSmoother.h"
#include "engine/FaceRegion.h"
#include "platform/core/Lock.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/SerialQueue.h"
#include "platform/vision/FaceDetector.h"

namespace vantory {

// Finds the presenter's face on small copies of camera frames, at most 15 times a second and one
// at a time, on "vantory.face", and steadies the result with a FaceBoxSmoother.
class FaceRegionTracker : public std::enable_shared_from_this<FaceRegionTracker> {
public:
    // Without a detector, the default one (BlazeFace, else the cascade), loaded on the first
    // detection off the caller's thread; with none at all every run fails and the smoother keeps
    // its state.
    static std::shared_ptr<FaceRegionTracker> create(std::shared_ptr<FaceDetector> detector = nullptr);
    ~FaceRegionTracker();

    // From the capture queue, for each camera frame while smoothing is on; returns at once.
    void request(const PixelBufferRef& cameraFrame);
    // Forgets the face; a detection still running is discarded when it ends.
    void reset();
    // The smoothed box with its presence, when there is a box and presence is above 0.
    std::optional<FaceRegion> region() const;
    // One detection on the tracker's queue, waited for; the smoother is not touched.
    std::optional<Rect> detectSynchronously(const PixelBufferRef& cameraFrame);

    // Whether a detector is in hand: the given one, or the default once a detection loaded it.
    bool detectorLoaded() const;

    // The size detection examines a frame at: the longer side at most 640, never enlarged.
    static std::pair<int, int> downscaledSize(int width, int height);

private:
    explicit FaceRegionTracker(std::shared_ptr<FaceDetector> detector);
    // Outer absent: the run failed. Inner absent: no face.
    std::optional<std::optional<Rect>> detect(const PixelBuffer& frame);
    PixelBufferRef downscaled(const PixelBuffer& frame);

    mutable Lock lock_{"FaceRegionTracker"};
    FaceBoxSmoother smoother_;
    bool inFlight_ = false;
    double lastRequest_ = 0;
    int generation_ = 0;
    // Used only on queue_.
    std::unique_ptr<PixelBufferPool> pool_;
    std::shared_ptr<FaceDetector> detector_;
    bool defaultDetectorPending_;
    std::atomic<bool> detectorLoaded_{false};
    SerialQueue queue_{"vantory.face"};  // last: it stops before the state its work uses goes
};

}  // namespace vantory
