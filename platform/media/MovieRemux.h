#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Result.h"

struct AVCodecContext;
struct AVPacket;

namespace vantory {

// What the remux needs to know of the fragmented movie beyond what the file says.
struct RemuxTracks {
    int audioIndex = -1;         // the audio stream, -1 without one
    int64_t primingSamples = 0;  // the audio encoder's priming at the start of its track
    // Microseconds of each stream's last packet (0: unknown).
    std::vector<int64_t> lastDurations;
    // Sound that began after the fragmented movie's header (which has no audio track then), in
    // its encoder's time base, with the priming at zero like the fragmented track's.
    const AVCodecContext* lateAudioCodec = nullptr;
    std::vector<const AVPacket*> lateAudio;
};

// Copies a fragmented movie into an ordinary one (one moov with every sample) at `target`.
// The fragmented movie starts its audio track with the encoder's priming at time zero (negative
// times would shift every track); here the priming moves before zero, where the ordinary
// movie's edit list hides it.
Status remuxToOrdinary(const std::string& source, const std::string& target, const RemuxTracks& tracks);

// Rewrites the fragmented movie at `path` as an ordinary one beside it and replaces it in one
// step. False when that failed; the fragmented movie is then left as it was.
bool replaceWithOrdinary(const std::string& path, const RemuxTracks& tracks);

}  // namespace vantory
