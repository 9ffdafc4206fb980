/*
 * Defines the recording formats together with their stored values and display names.
 */
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

enum class VideoRecordingFormat { h264, proRes422 };

inline constexpr std::array<VideoRecordingFormat, 2> kAllVideoRecordingFormats = {VideoRecordingFormat::h264,
                                                                                  VideoRecordingFormat::proRes422};

// The value stored in "recording.videoFormat".
inline std::string_view rawValue(VideoRecordingFormat f) { return f == VideoRecordingFormat::h264 ? "h264" : "proRes422"; }
// The name the format control shows.
inline std::string_view title(VideoRecordingFormat f) { return f == VideoRecordingFormat::h264 ? "H.264" : "ProRes 422"; }
// The inverse of rawValue. The match is exact and case-sensitive, so "H264", the title "H.264" and
// an empty string all give nullopt, and the caller has to choose a fallback. A new format needs a
// branch here as well.
inline std::optional<VideoRecordingFormat> videoRecordingFormat(std::string_view raw) {
    if (raw == "h264") return VideoRecordingFormat::h264;
    if (raw == "proRes422") return VideoRecordingFormat::proRes422;
    return std::nullopt;
}

}  // namespace vantory
