#pragma once
#include <memory>
#include <optional>

#include "platform/core/AudioFormat.h"
#include "platform/core/SampleBuffer.h"

struct SwrContext;

namespace vantory {

// Brings capture audio of any linear PCM layout to the recogniser's 16 kHz mono float. One
// resampler is kept (with its filter history) until the input format changes; audio that already
// has the recogniser's format is passed through as it is.
class RecognitionAudioConverter {
public:
    static const AudioFormat format;  // 32-bit float, 16000 Hz, 1 channel, non-interleaved

    RecognitionAudioConverter() = default;
    ~RecognitionAudioConverter();
    RecognitionAudioConverter(RecognitionAudioConverter&& other) noexcept;
    RecognitionAudioConverter& operator=(RecognitionAudioConverter&& other) noexcept;
    RecognitionAudioConverter(const RecognitionAudioConverter&) = delete;
    RecognitionAudioConverter& operator=(const RecognitionAudioConverter&) = delete;

    // The buffer's audio in `format`; none for a buffer without audio, with no frames, with
    // planes shorter than its frame count says, or that the resampler cannot take.
    std::shared_ptr<const AudioPayload> convert(const SampleBufferRef& buffer);

private:
    void reset();
    SwrContext* converter_ = nullptr;
    std::optional<AudioFormat> converterInput_;
};

}  // namespace vantory
