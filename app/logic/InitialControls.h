#pragma once
#include <array>
#include <optional>
#include <string>

#include "engine/VideoRecordingFormat.h"

namespace vantory {

// The values the main window's controls start with, before any window exists.
namespace InitialControls {

inline constexpr const char* kStatusText = "Starting\u2026";
inline constexpr const char* kOutputSizeText = "1920 \u00D7 1080";
inline constexpr const char* kZoomText = "1.0\u00D7";
inline constexpr int kRatioIndex = 0;
inline constexpr int kResolutionIndex = 1;

// "recording.videoFormat": exactly "proRes422" is ProRes 422; anything else, or nothing, H.264.
VideoRecordingFormat recordingFormat(const std::optional<std::string>& stored);
std::string recordingFormatDetail(VideoRecordingFormat format);
// "v" + the version, or "dev" without one.
std::string versionText(const std::optional<std::string>& version);
// "%.1f×"
std::string zoomText(double zoom);

}  // namespace InitialControls

// The stage's surround colours (application only, never recorded).
struct StageBackdropPreset {
    const char* name;
    double red, green, blue;
};
inline constexpr std::array<StageBackdropPreset, 4> kStageBackdropPresets = {{
    {"Ink", 0.055, 0.055, 0.055},
    {"Graphite", 0.2, 0.2, 0.2},
    {"Slate", 0.12, 0.15, 0.21},
    {"Bone", 0.88, 0.88, 0.88},
}};
// A stored index outside the table gives 0.
int stageBackdropIndex(std::optional<long long> stored);

}  // namespace vantory
