/*
 * Picks a camera's capture format for a canvas, sets the device to it at about 30 fps, and turns
 * the camera's effect flags into display text. apply turns the device's formats into candidates,
 * lets bestIndex rank them by usableArea, then changes the device between lock and unlock and
 * returns what it runs afterwards. The position bestIndex returns refers to the candidate list,
 * which apply builds in the same order as the formats, so one index serves both.
 */
#include "engine/CameraFormatSelection.h"

#include <algorithm>

namespace vantory {

CameraFormatCandidate::CameraFormatCandidate(const CaptureDeviceFormat& format)
    : width(format.width), height(format.height) {
    for (const auto& r : format.frameRateRanges) maximumFrameRate = std::max(maximumFrameRate, r.maxFrameRate);
}

namespace CameraFormatSelection {

// The crop keeps one full side. A 1920 x 1080 camera on a 1080 x 1920 canvas has r = 0.5625, below
// 1.78, so it keeps 1080 rows of 607.5 pixels, 656,100 in all. A 1440 x 1080 camera on a 1920 x
// 1080 canvas keeps its full width and 810 rows. A size that is not positive gives 0.
double usableArea(int width, int height, int canvasWidth, int canvasHeight) {
    if (width <= 0 || height <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return 0;
    const double w = width, h = height;
    const double r = static_cast<double>(canvasWidth) / static_cast<double>(canvasHeight);
    if (r < w / h) return r * h * h;  // camera wider than the canvas: full height kept
    return w * (w / r);
}

std::optional<size_t> bestIndex(const std::vector<CameraFormatCandidate>& among, int canvasWidth, int canvasHeight,
                                double minimumFrameRate) {
    if (among.empty()) return std::nullopt;
    std::vector<size_t> eligible;
    for (size_t i = 0; i < among.size(); ++i) {
        if (among[i].maximumFrameRate >= minimumFrameRate) eligible.push_back(i);
    }
    if (eligible.empty()) {
        for (size_t i = 0; i < among.size(); ++i) eligible.push_back(i);
    }
    auto pixels = [&](size_t i) { return static_cast<double>(among[i].width) * static_cast<double>(among[i].height); };
    auto area = [&](size_t i) { return usableArea(among[i].width, among[i].height, canvasWidth, canvasHeight); };
    size_t best = eligible.front();
    for (size_t k = 1; k < eligible.size(); ++k) {
        size_t i = eligible[k];
        double a = area(i), b = area(best);
        // On a 1920 x 1080 canvas, 1920 x 1080 and 1920 x 1440 both keep 2,073,600 pixels, so the
        // smaller format wins and no rows are captured just to be cropped.
        if (a > b || (a == b && pixels(i) < pixels(best))) best = i;
    }
    return best;
}

namespace {
bool canRunThirty(const CaptureDeviceFormat& format) {
    return std::any_of(format.frameRateRanges.begin(), format.frameRateRanges.end(), [](const FrameRateRange& r) {
        return r.minFrameRate <= 30.0 && r.maxFrameRate >= kThirtyFrameRateTolerance;
    });
}
}  // namespace

std::optional<CameraFormatCandidate> apply(int canvasWidth, int canvasHeight, CaptureDevice& device) {
    const std::vector<CaptureDeviceFormat> formats = device.formats();
    std::vector<CameraFormatCandidate> candidates;
    candidates.reserve(formats.size());
    for (const auto& f : formats) {
        CameraFormatCandidate c(f);
        // A 29.97 fps camera competes as a 30 fps one.
        if (c.maximumFrameRate >= kThirtyFrameRateTolerance && c.maximumFrameRate < 30.0) c.maximumFrameRate = 30.0;
        candidates.push_back(c);
    }
    auto index = bestIndex(candidates, canvasWidth, canvasHeight, 30.0);
    if (!index) return std::nullopt;
    const CaptureDeviceFormat& format = formats[*index];
    // Built afresh from the format, so the result reports the real maximum rate, such as 29.97,
    // and not the 30 used for ranking.
    const CameraFormatCandidate result(format);
    const MediaTime thirty(1, 30);
    const bool thirtyPossible = canRunThirty(format);
    // A camera whose fastest rate is just under 30 (29.97) runs at that rate: 1/30 s would lie
    // outside every range it has.
    MediaTime wanted = thirty;
    if (thirtyPossible) {
        const auto& ranges = format.frameRateRanges;
        bool exact = std::any_of(ranges.begin(), ranges.end(),
                                 [](const FrameRateRange& r) { return r.minFrameRate <= 30.0 && r.maxFrameRate >= 30.0; });
        if (!exact) {
            for (const auto& r : ranges) {
                if (r.minFrameRate <= 30.0 && r.maxFrameRate >= kThirtyFrameRateTolerance) wanted = r.minFrameDuration;
            }
        }
    }
    const bool sameFormat = device.activeFormat() == format;
    // Nothing to change means no lock is taken. When the format cannot reach 30, its frame
    // duration is neither compared nor set.
    if (sameFormat && (!thirtyPossible || device.activeVideoMinFrameDuration() == wanted)) return result;
    if (!device.lockForConfiguration()) return std::nullopt;
    // The format goes first because the wanted duration was chosen from this format's ranges, not
    // those of the one running before.
    if (!sameFormat) device.setActiveFormat(format);
    if (thirtyPossible) device.setActiveVideoMinFrameDuration(wanted);
    device.unlockForConfiguration();
    // A driver may refuse the format and keep its own: report what it runs, not what was asked.
    const CaptureDeviceFormat running = device.activeFormat();
    if (running == format) return result;
    if (running.width <= 0 || running.height <= 0) return std::nullopt;
    return CameraFormatCandidate(running);
}

}  // namespace CameraFormatSelection

std::vector<std::string> CameraCaptureState::effects() const {
    std::vector<std::string> names;
    if (portrait) names.emplace_back("Portrait");
    if (studioLight) names.emplace_back("Light");
    if (backgroundReplacement) names.emplace_back("Background");
    if (centerStage) names.emplace_back("Center Stage");
    return names;
}

std::string CameraCaptureState::effectsTitle() const {
    const auto names = effects();
    if (names.empty()) return "Effects: Off";
    std::string title = "Effects: ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) title += " \u00b7 ";
        title += names[i];
    }
    return title;
}

}  // namespace vantory
