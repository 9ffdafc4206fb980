#pragma once
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AudioFormat.h"
#include "platform/core/MediaTime.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

struct SampleTiming {
    MediaTime duration;
    MediaTime presentationTime;
    MediaTime decodeTime;
};

// Audio samples: `frameCount` frames in `format`, one byte vector per plane.
struct AudioPayload {
    AudioFormat format;
    int64_t frameCount = 0;
    std::vector<std::vector<uint8_t>> planes;

    const float* floatPlane(size_t i = 0) const { return reinterpret_cast<const float*>(planes.at(i).data()); }
};

class SampleBuffer;
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// An immutable media sample: a video frame or a run of audio frames with timing entries and
// attachments. Retiming makes a new buffer that shares the payload.
class SampleBuffer {
public:
    static SampleBufferRef makeVideo(PixelBufferRef pixels, MediaTime pts, MediaTime duration = MediaTime::invalid());
    static SampleBufferRef makeAudio(AudioPayload audio, MediaTime pts);
    // The same payload and attachments with new timing entries.
    SampleBufferRef withTiming(std::vector<SampleTiming> timing) const;
    SampleBufferRef withAttachment(const std::string& key, std::any value) const;

    bool isVideo() const { return pixels_ != nullptr; }
    bool isAudio() const { return audio_ != nullptr; }
    const PixelBufferRef& pixelBuffer() const { return pixels_; }
    const AudioPayload* audio() const { return audio_.get(); }
    std::shared_ptr<const AudioPayload> sharedAudio() const { return audio_; }

    const std::vector<SampleTiming>& timing() const { return timing_; }
    MediaTime presentationTime() const { return timing_.empty() ? MediaTime::invalid() : timing_.front().presentationTime; }
    // For audio: frameCount / sampleRate; for video: the first timing entry's duration.
    MediaTime duration() const;
    int64_t audioFrameCount() const { return audio_ ? audio_->frameCount : 0; }

    const std::any* attachment(const std::string& key) const;
    template <class T>
    const T* attachmentAs(const std::string& key) const {
        const std::any* a = attachment(key);
        return a ? std::any_cast<T>(a) : nullptr;
    }

private:
    SampleBuffer() = default;
    PixelBufferRef pixels_;
    std::shared_ptr<const AudioPayload> audio_;
    std::vector<SampleTiming> timing_;
    std::map<std::string, std::any> attachments_;
};

}  // namespace vantory
