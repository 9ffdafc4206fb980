/*
 * Converts capture buffers to the recogniser's format, by the cheapest way that fits: handing the
 * payload on, relabelling a copy, or resampling with libswresample. The resampler lives across
 * calls, so buffers of one stream should pass through the same object in order. `converter_` and
 * `converterInput_` belong together: a non-null converter always has its input format recorded.
 * Failures give a null result.
 */
#include "prompter/RecognitionAudioConverter.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace vantory {

const AudioFormat RecognitionAudioConverter::format = AudioFormat::float32(16000, 1, false);

namespace {

std::optional<AVSampleFormat> sampleFormatOf(const AudioFormat& f) {
    switch (f.sampleFormat) {
        case SampleFormat::float32: return f.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        case SampleFormat::int16: return f.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
        case SampleFormat::int32: return f.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    }
    return std::nullopt;
}

// The resampler takes integer rates, so 44100.5 is refused, as is NaN. The lower bound also keeps
// the capacity division in convert() from dividing by zero.
bool isWholeRate(double rate) { return rate >= 1 && rate <= 1'000'000 && std::floor(rate) == rate; }

// swr_convert gets bare pointers and a frame count, so a short plane would be read past its end.
// For 480 frames of 4 bytes, each plane needs 1920 bytes. The frame count is tested before the
// cast, where a negative one would become huge.
bool payloadIsComplete(const AudioPayload& a) {
    if (a.frameCount <= 0 || !a.format.isValid()) return false;
    if (static_cast<int>(a.planes.size()) < a.format.planeCount()) return false;
    const auto need = static_cast<size_t>(a.frameCount) * static_cast<size_t>(a.format.bytesPerFrame());
    for (int i = 0; i < a.format.planeCount(); ++i) {
        if (a.planes[static_cast<size_t>(i)].size() < need) return false;
    }
    return true;
}

}  // namespace

RecognitionAudioConverter::~RecognitionAudioConverter() { reset(); }

RecognitionAudioConverter::RecognitionAudioConverter(RecognitionAudioConverter&& other) noexcept
    : converter_(other.converter_), converterInput_(other.converterInput_) {
    // The source gives up the pointer, otherwise both destructors would free the same context.
    other.converter_ = nullptr;
    other.converterInput_.reset();
}

RecognitionAudioConverter& RecognitionAudioConverter::operator=(RecognitionAudioConverter&& other) noexcept {
    // On self-assignment, reset() would free the very context about to be kept.
    if (this != &other) {
        reset();
        converter_ = other.converter_;
        converterInput_ = other.converterInput_;
        other.converter_ = nullptr;
        other.converterInput_.reset();
    }
    return *this;
}

void RecognitionAudioConverter::reset() {
    if (converter_) swr_free(&converter_);
    converter_ = nullptr;
    converterInput_.reset();
}

// When the format already matches, the result is the buffer's own payload, shared and not copied.
std::shared_ptr<const AudioPayload> RecognitionAudioConverter::convert(const SampleBufferRef& buffer) {
    if (!buffer || !buffer->isAudio()) return nullptr;
    std::shared_ptr<const AudioPayload> input = buffer->sharedAudio();
    if (!input || !payloadIsComplete(*input)) return nullptr;
    const AudioFormat& in = input->format;
    if (in == format) return input;
    if (in.channels == 1 && in.sampleFormat == SampleFormat::float32 && in.sampleRate == format.sampleRate) {
        // Mono has one layout whatever the interleaving flag says: relabel without resampling.
        auto relabelled = std::make_shared<AudioPayload>(*input);
        relabelled->format = format;
        relabelled->planes.resize(1);
        return relabelled;
    }

    // The null test comes first because `converterInput_` may be empty then. After a refused
    // format the converter stays null, so the next buffer goes through the setup again.
    if (!converter_ || *converterInput_ != in) {
        reset();
        converterInput_ = in;
        auto sampleFormat = sampleFormatOf(in);
        if (!sampleFormat || !isWholeRate(in.sampleRate) || in.channels > 64) return nullptr;
        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, in.channels);
        av_channel_layout_default(&outLayout, 1);
        SwrContext* ctx = nullptr;
        int rc = swr_alloc_set_opts2(&ctx, &outLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(format.sampleRate), &inLayout,
                                     *sampleFormat, static_cast<int>(in.sampleRate), 0, nullptr);
        if (rc >= 0 && ctx && in.channels > 1) {
            // Every channel counts equally: a microphone may carry its signal on one side only.
            std::vector<double> matrix(static_cast<size_t>(in.channels), 1.0 / in.channels);
            // The weights must be set before swr_init. With stereo each is 0.5, so 0.8 on the left
            // and silence on the right give 0.4.
            rc = swr_set_matrix(ctx, matrix.data(), in.channels);
        }
        if (rc >= 0 && ctx) rc = swr_init(ctx);
        // Released before the error check, so both outcomes free the layouts.
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || !ctx) {
            if (ctx) swr_free(&ctx);
            return nullptr;
        }
        converter_ = ctx;
    }
    const int64_t inFrames = input->frameCount;
    // 480 frames at 48000 Hz give 160, plus 64 makes 224. The extra covers the rounded-down
    // division and samples the resampler held back earlier. The product is taken in 64 bits so
    // that long buffers do not overflow.
    const int capacity = static_cast<int>(static_cast<int64_t>(format.sampleRate) * inFrames / static_cast<int64_t>(in.sampleRate)) + 64;
    auto out = std::make_shared<AudioPayload>();
    out->format = format;
    out->planes.assign(1, std::vector<uint8_t>(static_cast<size_t>(capacity) * sizeof(float)));
    std::vector<const uint8_t*> inPlanes;
    for (int i = 0; i < in.planeCount(); ++i) inPlanes.push_back(input->planes[static_cast<size_t>(i)].data());
    uint8_t* outPlane = out->planes[0].data();
    const int produced = swr_convert(converter_, &outPlane, capacity, inPlanes.data(), static_cast<int>(inFrames));
    // Zero is not an error: the resampler may keep a short first buffer to fill its filter and
    // deliver those samples with a later call.
    if (produced <= 0) return nullptr;
    out->frameCount = produced;
    // The plane was sized for the capacity; it is cut so that its bytes match `frameCount`.
    out->planes[0].resize(static_cast<size_t>(produced) * sizeof(float));
    return out;
}

}  // namespace vantory
