#pragma once
#include <optional>

#include "platform/core/MediaTime.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

// Removes paused spans from a take's timeline. Audio and video share one clock, so both close
// the same gap. Confined to the capture queue.
struct PauseClock {
    bool isPaused = false;
    // Total time removed from the movie's timeline so far.
    MediaTime skipped = MediaTime::zero();
    // Presentation time of the first sample seen while paused.
    std::optional<MediaTime> anchor;

    // The movie time for a capture time, or nothing when the sample is not written.
    std::optional<MediaTime> writerTime(MediaTime time);
};

// A copy of `buffer` with its valid presentation and decode times moved back by `offset` (the
// payload is shared); nullptr when the buffer has no timing.
SampleBufferRef retimedSampleBuffer(const SampleBufferRef& buffer, MediaTime offset);

}  // namespace vantory
