#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

struct AVCodecContext;
struct AVPacket;

namespace vantory {

// What finishing needs to know of the fragmented movie beyond what the file says.
struct FinishTracks {
    // The audio encoder's priming at the start of each sound track: the fragmented movie starts
    // the track with it at time zero (negative times would shift every track), and the ordinary
    // movie's edit list hides it.
    int64_t primingSamples = 0;
    // Sound that began after the fragmented movie's header (which has no audio track then), in
    // its encoder's time base, with the priming at zero like a fragmented track's.
    const AVCodecContext* lateAudioCodec = nullptr;
    std::vector<const AVPacket*> lateAudio;
};

// The steps of finishing in place, in their order. After each one, a kill or a power loss
// leaves a movie that plays the whole take.
enum class FinishStep {
    indexWritten,  // the ordinary index (and any late sound) follows the fragments, as free space
    indexSynced,
    indexNamed,    // the index is a movie box too, after the fragmented one that readers take first
    indexNamedSynced,
    dataNamed,     // the fragmented header and the fragments are one media data box: an ordinary movie
    tailDropped,   // the copy of the fragments' random-access index after the index is cut off
};

// Turns the fragmented QuickTime movie open in `fd` (read and write) into an ordinary one
// without moving its media, as hybrid writers do: an ordinary index (one moov listing every
// sample where it lies) is written after the fragments, then the fragmented header and
// everything up to the index become one media data box, each step made durable before the one
// that relies on it. A cut-off last fragment is dropped
// first. A movie that is not fragmented is left as it is. On failure the file is the
// fragmented movie again. `afterStep` runs after each step (tests stop there).
Status finishInPlace(int fd, const FinishTracks& tracks, const std::function<void(FinishStep)>& afterStep = {});

// Whether the file at `path` is a fragmented movie: a take kept as it was written, never finished.
bool isFragmentedMovie(const std::string& path);

}  // namespace vantory
