#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/media/FFmpegHandles.h"
#include "platform/media/MovieAudioTimeline.h"
#include "platform/media/MovieFileSink.h"
#include "platform/media/MovieFinish.h"
#include "platform/media/MovieSettings.h"
#include "platform/media/ProResStrips.h"

namespace vantory {

// What runs on the movie writer's own thread: the colour conversion, the encoders and the
// fragmented movie on disk. Made and opened on the caller's thread, then used by one thread.
class MovieEncoder {
public:
    static constexpr int kVideoTimescale = 90000;
    // A fragment is cut once this much of what was captured is not yet in the file: the encoder's
    // own delay (look-ahead, frame threads) and the queue count too, so that a kill loses less
    // than a second.
    static constexpr int64_t kCutLagTicks = kVideoTimescale * 3 / 4;
    // A fragment is also cut once it holds this much: the muxer keeps a fragment's data in
    // memory until it is cut, and a larger one lands in freshly mapped memory that is handed
    // back afterwards, so that every byte of the movie would cost a page fault (ProRes).
    static constexpr int64_t kCutBytes = 4 << 20;

    // Whether FFmpeg has the encoder for `codec`.
    static bool isAvailable(MovieVideoCodec codec);

    // Takes the movie's file descriptor.
    explicit MovieEncoder(int fd);
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder&) = delete;
    MovieEncoder& operator=(const MovieEncoder&) = delete;

    // Called once, on the encoding thread, with the errno of the first write that failed.
    std::function<void(int err)> onWriteFailure;
    // Called for each error of an encoder or of the colour conversion.
    std::function<void(const Error&)> onEncodeError;

    // Opens the encoders and writes the movie's header.
    Status open(const std::optional<MovieVideoSettings>& video, const std::optional<MovieAudioSettings>& audio);

    // The end (1/90000 s) of the newest picture handed to the writer, or of the newest sound in a
    // movie without picture. Any thread.
    void noteCaptured(int64_t end) { captured_.store(end); }
    // A BGRA frame at `position` (1/90000 s); `duration` in the same ticks, 0 when unknown.
    void encodeVideo(const PixelBuffer& pixels, int64_t position, int64_t duration);
    // PCM whose first sample lies at `position` (samples at the audio encoder's rate).
    void encodeAudio(const AudioPayload& payload, int64_t position);
    // Lets the encoders go of what they hold.
    void flush();
    // Writes what the video encoder holds back and what the muxer holds as a fragment, for a
    // pause: what was recorded before it is in the file at once. Sound the audio encoder holds
    // (a few hundredths of a second) waits.
    void writeHeldBack();
    // Ends the fragmented movie, and forces it to the disk unless finishing will; the file stays
    // open for finishing.
    void close(bool forceToDisk);
    // The movie's file, open for reading and writing until `closeFile`.
    int fd() const { return sink_.fd(); }
    void closeFile();

    bool writeFailed() const { return writeFailed_.load(); }
    // Whether the file holds a movie: its header and at least one whole fragment.
    bool hasMovie() const { return goodSize_ > 0; }
    // Frames the colour conversion or the video encoder lost; whether sound was lost.
    int64_t missingVideoFrames() const { return missingVideo_.load(); }
    bool soundMissing() const { return soundMissing_.load(); }
    int64_t writtenVideoFrames() const { return writtenVideo_.load(); }
    // What finishing needs beyond the file.
    FinishTracks finishTracks() const;
    // The codec of the sound that began after the header, nullptr when there was none.
    const AVCodecContext* lateAudioCodec() const { return lateAudio_.empty() ? nullptr : aenc_.get(); }

private:
    Status openVideo(const MovieVideoSettings& s);
    Status openVideoEncoder();
    Status openAudio(const MovieAudioSettings& s);
    void drain(AVCodecContext* enc);
    void mux(bool video, ffmpeg::Packet packet);
    bool write(bool video, AVPacket* packet);
    void maybeCut();
    bool writeHeader();
    void cut();
    void truncateToGood();
    void sendVideo(AVFrame* frame);
    void sendToVideoEncoder(AVFrame* frame);
    // A packet of the video encoder, a strip or a whole frame; the frame's, once it is whole.
    ffmpeg::Packet wholeFrame(ffmpeg::Packet packet);
    ffmpeg::Frame pooledFrame();
    void releaseHeld(int64_t duration);
    void sendAudio(AVFrame* frame);
    void noteWriteFailure(int rc);
    void encodeError(Error e);

    FileSink sink_;
    ffmpeg::OutputFormat fmt_;
    ffmpeg::IOContext avio_;
    MovieVideoSettings videoSettings_;
    ffmpeg::CodecContext venc_;
    bool framesInEncoder_ = false;  // frames sent since the video encoder was opened
    ffmpeg::CodecContext aenc_;
    AVStream* vst_ = nullptr;
    AVStream* ast_ = nullptr;
    // The converted frames' memory, reused once the encoder has let go of a frame: a fresh
    // allocation per frame costs the kernel a page fault for every page.
    ffmpeg::BufferPool framePool_;
    int frameLinesizes_[4] = {};
    // ProRes frames are coded as strips and joined (see ProResStrips); the frames' memory holds
    // the rows the last strip reaches past the picture.
    ProResStrips::Layout strips_;
    int frameRows_ = 0;
    std::vector<ffmpeg::Packet> stripPackets_;  // of the frame being joined, top first
    std::unique_ptr<MovieAudioTimeline> timeline_;
    std::unique_ptr<DiskSyncer> syncer_;  // while writing
    bool opened_ = false;
    bool headerWritten_ = false;
    bool trailerWritten_ = false;
    bool closed_ = false;

    // The header waits for the first fragment, so that a track declared has data: packets until
    // then, in their encoder's time base, video or not.
    std::vector<std::pair<bool, ffmpeg::Packet>> pending_;
    // Sound that began after a header without an audio track, for the ordinary movie.
    std::vector<ffmpeg::Packet> lateAudio_;
    std::atomic<int64_t> captured_{0};
    int64_t muxedEnd_ = 0;  // end of the newest packet of the measured track (1/90000 s)
    int64_t keptEnd_ = 0;   // the same when the last fragment was cut
    int64_t syncedEnd_ = 0; // the same when the disk was last asked to hold it
    int64_t goodSize_ = 0;  // the file's size after the last complete fragment
    int64_t pendingBytes_ = 0;  // packet bytes in the fragment not yet cut

    ffmpeg::Frame held_;         // waits for the next frame to learn its duration
    int64_t heldDuration_ = 0;   // its own duration (ticks), 0 when unknown
    int64_t lastInterval_ = 0;
    std::map<int64_t, int64_t> durations_;  // video pts -> duration, for the packets

    std::atomic<bool> writeFailed_{false};
    std::atomic<int64_t> writtenVideo_{0};
    std::atomic<int64_t> missingVideo_{0};
    std::atomic<bool> soundMissing_{false};
};

}  // namespace vantory
