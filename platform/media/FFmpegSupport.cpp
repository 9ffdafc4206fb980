/*
 * Small helpers that map the project's audio formats to FFmpeg's, turn status codes into text and
 * lower the log level.
 */
#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace vantory::ffmpeg {

AVSampleFormat sampleFormat(const AudioFormat& f) {
    switch (f.sampleFormat) {
        case SampleFormat::int16: return f.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
        case SampleFormat::int32: return f.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
        // Float shares the return below the switch, so every path yields a format.
        case SampleFormat::float32: break;
    }
    return f.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
}

std::string errorText(int status) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, buf, sizeof buf);
    return buf;
}

void quietLogging() {
    // The static's initialiser runs once, even with concurrent callers; later calls leave the
    // level alone.
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

}  // namespace vantory::ffmpeg
