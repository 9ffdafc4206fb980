/*
 * Turns stored or missing settings into the values and texts the controls start with, falling back
 * to a fixed default when a value is absent or not recognised.
 */
#include "app/logic/InitialControls.h"

#include <cmath>
#include <cstdio>

namespace vantory {

namespace InitialControls {

VideoRecordingFormat recordingFormat(const std::optional<std::string>& stored) {
    return stored && *stored == "proRes422" ? VideoRecordingFormat::proRes422 : VideoRecordingFormat::h264;
}

std::string recordingFormatDetail(VideoRecordingFormat format) {
    return format == VideoRecordingFormat::proRes422 ? "High quality \u00B7 much larger files" : "Smaller files \u00B7 easy to share";
}

std::string versionText(const std::optional<std::string>& version) {
    if (!version || version->empty()) return "dev";
    return "v" + *version;
}

std::string zoomText(double zoom) {
    // One decimal, locale-free.
    long tenths = std::lround(zoom * 10);
    // For 1.25 tenths is 13, as lround rounds halves away from zero, and the text is "1.3×".
    return std::to_string(tenths / 10) + "." + std::to_string(std::labs(tenths % 10)) + "\u00D7";
}

}  // namespace InitialControls

int stageBackdropIndex(std::optional<long long> stored) {
    // The range is checked as long long before the cast, so a huge stored number cannot wrap into
    // a valid index.
    if (!stored || *stored < 0 || *stored >= static_cast<long long>(kStageBackdropPresets.size())) return 0;
    return static_cast<int>(*stored);
}

}  // namespace vantory
