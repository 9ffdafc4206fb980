#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/MediaTime.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/media/MovieFinish.h"
#include "platform/media/MovieSettings.h"

namespace vantory {

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

// Where a finished take's movie is, when not where it was created.
enum class MovieWriterPlace {
    asCreated,
    moved,          // its folder was moved or renamed while recording
    keptElsewhere,  // its folder was deleted (or replaced) while recording: it was kept in another
    keptAgain,      // its file alone was deleted while recording: it was kept again in its folder
};

// What finishing a movie gave. `completed`: a playable movie is kept at the path; `warning` then
// says why it was cut short (a full disk, a write error), what the encoders could not take
// (frames or sound missing) or that it was left fragmented. `failed`: `error`.
struct MovieWriterFinish {
    MovieWriterStatus status = MovieWriterStatus::failed;
    std::optional<Error> error;
    std::optional<std::string> warning;
    // Frames the colour conversion or the video encoder lost, and whether sound was lost.
    int64_t missingVideoFrames = 0;
    bool soundMissing = false;
    // Where the movie is (`completed`), and why that is not where it was created.
    std::string path;
    MovieWriterPlace place = MovieWriterPlace::asCreated;
};

// Writes one QuickTime movie on its own encoder thread: a video track (H.264 or ProRes 422,
// BT.709) and optionally an AAC audio track. While writing, the movie is fragmented, a fragment
// being cut whenever what was captured but is not yet in the file (the encoder's delay
// included) nears a second, so that a crash loses less than a second; finishing turns it into
// an ordinary movie in place, without moving its media, and keeps the fragmented one when that
// fails. An audio track is declared only once sound has arrived.
//
// Inputs expect real-time data: `isReadyForMore…` says whether the bounded queue to the encoder
// has room, and an append that finds it full is refused (the sample is dropped, never queued).
// Times are movie times after `startSession`; video times must strictly increase; audio is laid
// on a continuous sample timeline (gaps become silence, overlaps are trimmed).
// Appends and the ready checks come from one thread (the capture queue).
class MovieWriter {
public:
    // Creates the file exclusively: fails when anything exists at `path`.
    static Result<std::unique_ptr<MovieWriter>> create(const std::string& path);
    // A writer that was never finished stops its thread and keeps what it wrote (fragmented).
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const std::string& path() const;
    // Whether the encoder for these settings exists and accepts them.
    static bool canApply(const MovieVideoSettings& settings);

    // Inputs are added before `startWriting`.
    Status addVideoInput(const MovieVideoSettings& settings);
    Status addAudioInput(const MovieAudioSettings& settings);
    bool hasAudioInput() const;
    // Opens the encoders and writes the movie's header; false (with `error()`) on failure.
    bool startWriting();
    // Source time of the movie's time zero. Samples before it are cut off.
    void startSession(MediaTime sourceTime);

    MovieWriterStatus status() const;
    std::optional<Error> error() const;
    // Called once, on the writer's thread, when a write fails (a full disk, a size limit); from
    // then on every append is refused and finishing keeps what was written. Set before
    // `startWriting`.
    std::function<void(const Error&)> onWriteFailure;
    // Where the movie goes when its folder was deleted or replaced by a file while recording
    // and the path is not a folder again (made when missing): the default recordings folder.
    // Set before `finishWriting`.
    std::string rescueFolder;
    // Called on the writer's thread after each step of finishing in place (tests stop there).
    // Set before `finishWriting`.
    std::function<void(FinishStep)> onFinishStep;
    // The failed write that ended the movie early (status stays writing until it is finished).
    std::optional<Error> writeFailure() const;

    bool isReadyForMoreVideo() const;
    bool isReadyForMoreAudio() const;
    // A BGRA frame of the video size at its presentation time (its duration, when valid, is the
    // last frame's length). False when refused: not ready, wrong size, before the session, or a
    // time that does not increase.
    bool appendVideo(const SampleBufferRef& frame);
    // Linear PCM in any format. False when refused.
    bool appendAudio(const SampleBufferRef& audio);
    // Writes everything appended so far to the file as soon as the encoder thread reaches it,
    // what the encoders hold back included (a pause, when no frames follow for a while).
    void writeHeldBack();
    void markVideoFinished();
    void markAudioFinished();
    // Drains the queue, flushes the encoders and finishes the file off the caller's thread;
    // `completion` runs once, on the writer's thread. Later calls have no effect.
    void finishWriting(std::function<void(MovieWriterFinish)> completion);
    // `finishWriting`, waiting for its result (tests and command-line checks).
    MovieWriterFinish finishWritingAndWait();

    // Frames and buffers refused because the queue was full.
    int64_t notReadyVideoDrops() const;
    int64_t notReadyAudioDrops() const;
    // Encoded video frames handed to the movie (a fragment reaches the file when it is full).
    int64_t writtenVideoFrames() const;

    // Queue capacities (frames, buffers).
    static constexpr int kVideoQueueCapacity = 6;
    static constexpr int kAudioQueueCapacity = 128;
    // Longest span between two fragments of the movie while it is being written, and the most of
    // what was captured that a kill may lose.
    static constexpr double kFragmentSeconds = 1.0;

private:
    MovieWriter();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantory
