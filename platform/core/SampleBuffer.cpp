/*
 * Builds media samples that stay unchanged once handed out: the factories fill a fresh object and
 * return it as a pointer to const, and the with... methods copy an existing sample and alter just
 * the copy. The copy shares pixels and audio through their pointers, so retiming moves no media
 * data.
 */
#include "platform/core/SampleBuffer.h"

#include <cmath>

namespace vantory {

std::string AudioFormat::description() const {
    const char* f = sampleFormat == SampleFormat::float32 ? "float32" : sampleFormat == SampleFormat::int16 ? "int16" : "int32";
    return std::to_string(static_cast<int>(std::lround(sampleRate))) + " Hz " + std::to_string(channels) + " ch " + f +
           (interleaved ? " interleaved" : " planar");
}

SampleBufferRef SampleBuffer::makeVideo(PixelBufferRef pixels, MediaTime pts, MediaTime duration) {
    auto* s = new SampleBuffer();
    s->pixels_ = std::move(pixels);
    s->timing_.push_back(SampleTiming{duration, pts, MediaTime::invalid()});
    return SampleBufferRef(s);
}

SampleBufferRef SampleBuffer::makeAudio(AudioPayload audio, MediaTime pts) {
    auto* s = new SampleBuffer();
    // Taken before `audio` is moved from. 1024 frames at 48000 Hz give 1024/48000, about 21 ms.
    MediaTime duration(audio.frameCount, static_cast<int32_t>(std::lround(audio.format.sampleRate)));
    s->audio_ = std::make_shared<const AudioPayload>(std::move(audio));
    s->timing_.push_back(SampleTiming{duration, pts, MediaTime::invalid()});
    return SampleBufferRef(s);
}

SampleBufferRef SampleBuffer::withTiming(std::vector<SampleTiming> timing) const {
    auto* s = new SampleBuffer(*this);
    s->timing_ = std::move(timing);
    return SampleBufferRef(s);
}

SampleBufferRef SampleBuffer::withAttachment(const std::string& key, std::any value) const {
    auto* s = new SampleBuffer(*this);
    s->attachments_[key] = std::move(value);
    return SampleBufferRef(s);
}

MediaTime SampleBuffer::duration() const {
    // Audio length comes from the payload, so entries passed to withTiming do not change it.
    if (audio_) return MediaTime(audio_->frameCount, static_cast<int32_t>(std::lround(audio_->format.sampleRate)));
    return timing_.empty() ? MediaTime::invalid() : timing_.front().duration;
}

const std::any* SampleBuffer::attachment(const std::string& key) const {
    // The result points into this sample's own map, so it is valid only while the sample lives.
    auto it = attachments_.find(key);
    return it == attachments_.end() ? nullptr : &it->second;
}

}  // namespace vantory
