/*
 * Sets up a libswresample context for one pair of formats and pushes PCM payloads through it. The
 * factory checks both formats and configures the context before an object exists, so a constructed
 * converter holds an initialised one and frees it in its destructor. That context carries
 * resampling state between calls, so the buffers of one stream must arrive in order and different
 * streams need separate converters.
 */
#include "platform/media/AudioConverter.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/FFmpegSupport.h"

namespace vantory {

// The rate must be a whole number because create() casts it to int: 44100 passes, 44100.5 does
// not. NaN fails the range comparisons.
bool AudioConverter::isConvertible(const AudioFormat& f) {
    return f.sampleRate >= 1000 && f.sampleRate <= 384000 && std::floor(f.sampleRate) == f.sampleRate && f.channels >= 1 &&
           f.channels <= 8;
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& source, const AudioFormat& target) {
    if (!isConvertible(source) || !isConvertible(target)) return nullptr;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, source.channels);
    av_channel_layout_default(&outLayout, target.channels);
    SwrContext* swr = nullptr;
    // libswresample takes the output side first, then the input side. It copies the layouts, so
    // the local ones can be released before the result is checked.
    int rc = swr_alloc_set_opts2(&swr, &outLayout, ffmpeg::sampleFormat(target), static_cast<int>(target.sampleRate), &inLayout,
                                 ffmpeg::sampleFormat(source), static_cast<int>(source.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) return nullptr;
    // Mono goes to both sides at full level (the default mix lowers it by 3 dB).
    if (source.channels == 1 && target.channels == 2) {
        // One row per output channel and one column per input channel, hence a stride of 1. The
        // matrix must be set before swr_init, which builds the mixer from it.
        const double matrix[2] = {1.0, 1.0};
        if (swr_set_matrix(swr, matrix, 1) < 0) {
            swr_free(&swr);
            return nullptr;
        }
    }
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(source, target, swr));
}

AudioConverter::AudioConverter(const AudioFormat& source, const AudioFormat& target, SwrContext* swr)
    : source_(source), target_(target), swr_(swr) {}

AudioConverter::~AudioConverter() { swr_free(&swr_); }

std::optional<AudioPayload> AudioConverter::convert(const AudioPayload& input) {
    if (!(input.format == source_) || input.frameCount <= 0) return std::nullopt;
    if (static_cast<int>(input.planes.size()) != source_.planeCount()) return std::nullopt;
    // The size is checked for each plane, since libswresample reads frameCount frames from the
    // bare pointers without knowing where the vectors end.
    const size_t needBytes = static_cast<size_t>(input.frameCount) * static_cast<size_t>(source_.bytesPerFrame());
    std::vector<const uint8_t*> in;
    for (const auto& p : input.planes) {
        if (p.size() < needBytes) return std::nullopt;
        in.push_back(p.data());
    }
    // An upper bound that includes samples still buffered from earlier calls; the count really
    // produced is known only after swr_convert.
    const int64_t capacity = swr_get_out_samples(swr_, static_cast<int>(input.frameCount));
    if (capacity < 0) return std::nullopt;
    AudioPayload out;
    out.format = target_;
    out.planes.resize(static_cast<size_t>(target_.planeCount()));
    std::vector<uint8_t*> outPtrs;
    for (auto& p : out.planes) {
        p.resize(static_cast<size_t>(capacity + 1) * static_cast<size_t>(target_.bytesPerFrame()));
        outPtrs.push_back(p.data());
    }
    int got = swr_convert(swr_, outPtrs.data(), static_cast<int>(capacity + 1), in.data(), static_cast<int>(input.frameCount));
    if (got < 0) return std::nullopt;
    out.frameCount = got;
    // Cuts the planes from the upper bound to the frames written, so their sizes agree with
    // frameCount.
    for (auto& p : out.planes) p.resize(static_cast<size_t>(got) * static_cast<size_t>(target_.bytesPerFrame()));
    return out;
}

}  // namespace vantory
