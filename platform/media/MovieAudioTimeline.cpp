/*
 * Places audio buffers on a continuous sample timeline and cuts it into encoder frames. Each
 * payload is brought to planar float, aligned with its position by adding silence or dropping
 * samples, and queued in a FIFO from which full frames go to the sink. next_ is the position after
 * the last queued sample and fifoStart_ that of the first sample still queued. A flush at the end
 * sends the remainder.
 */
#include "platform/media/MovieAudioTimeline.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vantory {

MovieAudioTimeline::MovieAudioTimeline(int sampleRate, int channels, int frameSize, int64_t priming)
    : sampleRate_(sampleRate),
      channels_(channels),
      frameSize_(frameSize),
      priming_(priming),
      fifo_(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4 * frameSize)),
      frame_(ffmpeg::makeFrame()) {}

bool MovieAudioTimeline::append(const AudioPayload& payload, int64_t position, const FrameSink& sink) {
    const AudioFormat target = AudioFormat::float32(sampleRate_, channels_, false);
    std::optional<AudioPayload> converted;
    const AudioPayload* planar = &payload;
    if (!(payload.format == target)) {
        // The converter is kept while the source format stays the same, to preserve its resampling
        // history; a new format starts a fresh one.
        if (!converter_ || !(converter_->sourceFormat() == payload.format)) converter_ = AudioConverter::create(payload.format, target);
        if (!converter_) return false;
        converted = converter_->convert(payload);
        if (!converted) return false;
        planar = &*converted;
    }
    const int64_t count = planar->frameCount;
    if (count <= 0) return true;
    int64_t skip = 0;
    // 10 ms, or 480 samples at 48000 Hz. Smaller deviations are ignored and the samples simply
    // follow on; next_ counts samples written, so a slow drift is corrected once it adds up beyond
    // this.
    const int64_t tolerance = sampleRate_ / 100;
    if (!started_) {
        // The timeline starts at 0, so samples before it are dropped: position -200 skips the
        // first 200.
        if (position < 0) skip = -position;
        next_ = 0;
        fifoStart_ = 0;
        started_ = true;
        if (position > 0) {
            writeSilence(position, sink);
            next_ = position;
        }
    } else {
        const int64_t diff = position - next_;
        if (diff > tolerance) {
            writeSilence(diff, sink);
            next_ += diff;
        } else if (diff < -tolerance) {
            // The buffer overlaps what is already queued. With next_ 5000 and position 4000, 1000
            // samples are dropped and a buffer of 1024 adds only its last 24.
            skip = -diff;
        }
    }
    if (skip >= count) return true;
    std::vector<void*> ptrs;
    // skip counts samples while the plane pointers count bytes. The cast only satisfies the FIFO's
    // signature; writing reads from these planes.
    for (const auto& plane : planar->planes) ptrs.push_back(const_cast<uint8_t*>(plane.data()) + skip * sizeof(float));
    av_audio_fifo_write(fifo_.get(), ptrs.data(), static_cast<int>(count - skip));
    next_ += count - skip;
    emitFrames(false, sink);
    return true;
}

void MovieAudioTimeline::flush(const FrameSink& sink) {
    if (started_) emitFrames(true, sink);
}

void MovieAudioTimeline::writeSilence(int64_t count, const FrameSink& sink) {
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels_), std::vector<float>(1024, 0.0f));
    std::vector<void*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    while (count > 0) {
        const int n = static_cast<int>(std::min<int64_t>(count, 1024));
        av_audio_fifo_write(fifo_.get(), ptrs.data(), n);
        count -= n;
        // Draining after each block keeps the FIFO small however long the gap is.
        emitFrames(false, sink);
    }
}

void MovieAudioTimeline::emitFrames(bool final, const FrameSink& sink) {
    AVAudioFifo* fifo = fifo_.get();
    // Normally a partial frame waits for more samples; the final call sends it with its shorter
    // length.
    while (av_audio_fifo_size(fifo) >= frameSize_ || (final && av_audio_fifo_size(fifo) > 0)) {
        const int n = std::min(frameSize_, av_audio_fifo_size(fifo));
        AVFrame* f = frame_.get();
        // The one frame is reused, so its previous buffer reference is dropped first. A sink that
        // keeps the data needs its own reference.
        av_frame_unref(f);
        f->nb_samples = n;
        f->format = AV_SAMPLE_FMT_FLTP;
        f->sample_rate = sampleRate_;
        av_channel_layout_default(&f->ch_layout, channels_);
        if (av_frame_get_buffer(f, 0) < 0) return;
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n);
        // Timestamps count samples, shifted by the priming: with priming 1024 the first frame gets
        // 1024.
        f->pts = fifoStart_ + priming_;
        fifoStart_ += n;
        sink(f);
    }
}

}  // namespace vantory
