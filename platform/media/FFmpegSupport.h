#pragma once
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "platform/core/AudioFormat.h"

namespace vantory::ffmpeg {

AVSampleFormat sampleFormat(const AudioFormat& format);
// FFmpeg's text for an error status.
std::string errorText(int status);
// Keeps FFmpeg's log to errors (its encoders report statistics at every close).
void quietLogging();

}  // namespace vantory::ffmpeg
