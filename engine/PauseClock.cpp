/*
 * Maps capture times to movie times by subtracting the paused spans, and shifts a buffer's timing
 * to match.
 */
#include "engine/PauseClock.h"

namespace vantory {

std::optional<MediaTime> PauseClock::writerTime(MediaTime time) {
    if (!time.isValid()) return std::nullopt;
    if (isPaused) {
        if (!anchor) anchor = time;
        return std::nullopt;
    }
    if (anchor) {
        // With the anchor at 10 s and the next sample at 14 s, skipped grows by 4 s and that
        // sample is written at 10 s. A sample older than the anchor adds nothing.
        MediaTime gap = time - *anchor;
        if (gap > MediaTime::zero()) skipped = skipped + gap;
        anchor.reset();
    }
    return time - skipped;
}

SampleBufferRef retimedSampleBuffer(const SampleBufferRef& buffer, MediaTime offset) {
    if (!buffer || buffer->timing().empty() || !offset.isValid()) return nullptr;
    std::vector<SampleTiming> timing = buffer->timing();
    for (SampleTiming& t : timing) {
        if (t.presentationTime.isValid()) t.presentationTime = t.presentationTime - offset;
        if (t.decodeTime.isValid()) t.decodeTime = t.decodeTime - offset;
    }
    return buffer->withTiming(std::move(timing));
}

}  // namespace vantory
