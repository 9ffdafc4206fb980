#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/AudioFormat.h"
#include "platform/core/SampleBuffer.h"

struct SwrContext;

namespace vantory {

// Converts linear PCM from one source format to one target format with libswresample. The
// resampler keeps its history from one call to the next, so a stream converted buffer by buffer
// has no seams; nothing is flushed at the end.
class AudioConverter {
public:
    // nullptr when either format cannot be handled.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& source, const AudioFormat& target);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& sourceFormat() const { return source_; }
    const AudioFormat& targetFormat() const { return target_; }

    // The converted frames, one byte vector per target plane, or nothing when the payload does
    // not match the source format or the conversion fails. A conversion may give zero frames
    // while the resampler fills its history.
    std::optional<AudioPayload> convert(const AudioPayload& input);

    // True when the format has a layout this converter can read or write.
    static bool isConvertible(const AudioFormat& format);

private:
    AudioConverter(const AudioFormat& source, const AudioFormat& target, SwrContext* swr);
    AudioFormat source_;
    AudioFormat target_;
    SwrContext* swr_;
};

}  // namespace vantory
