#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace vantory {

// A camera format as the format choice and the interface see it.
struct CameraFormatCandidate {
    int width = 0;
    int height = 0;
    double maximumFrameRate = 0;  // highest maximum among the format's ranges; 0 without ranges

    CameraFormatCandidate() = default;
    CameraFormatCandidate(int w, int h, double maxRate) : width(w), height(h), maximumFrameRate(maxRate) {}
    explicit CameraFormatCandidate(const CaptureDeviceFormat& format);
    bool operator==(const CameraFormatCandidate&) const = default;
};

namespace CameraFormatSelection {

// Cameras sold as 30 fps often run at 29.97; anything from here up counts as 30.
inline constexpr double kThirtyFrameRateTolerance = 29.9;

// Camera pixels left after cropping a w x h picture to the canvas's aspect ratio.
double usableArea(int width, int height, int canvasWidth, int canvasHeight);

// The candidate that keeps the most pixels after the crop among those reaching the minimum
// rate (all of them when none does); ties go to fewer pixels, then to the earlier one.
std::optional<size_t> bestIndex(const std::vector<CameraFormatCandidate>& among, int canvasWidth, int canvasHeight,
                                double minimumFrameRate);

// Runs the best format for the canvas at 30 fps on the device; the candidate it now runs, or
// nothing when the device has no formats or refused the configuration lock.
std::optional<CameraFormatCandidate> apply(int canvasWidth, int canvasHeight, CaptureDevice& device);

}  // namespace CameraFormatSelection

// What the camera delivers now: frame size and the system video effects that are on.
struct CameraCaptureState {
    int width = 0;
    int height = 0;
    bool portrait = false;
    bool studioLight = false;
    bool backgroundReplacement = false;
    bool centerStage = false;

    bool operator==(const CameraCaptureState&) const = default;
    std::vector<std::string> effects() const;
    std::string effectsTitle() const;
};

}  // namespace vantory
