#include "platform/media/MovieWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/media/AudioConverter.h"
#include "platform/media/FFmpegSupport.h"

namespace vantory {

namespace {

constexpr int kVideoTimescale = 90000;

const char* encoderName(MovieVideoCodec codec) { return codec == MovieVideoCodec::h264 ? "libx264" : "prores_aw"; }

AVPixelFormat encoderPixelFormat(MovieVideoCodec codec) {
    return codec == MovieVideoCodec::h264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P10LE;
}

std::string writeFailureSentence(int err) {
    if (err == ENOSPC) return "The disk is full: recording stopped, and the take was kept up to that point.";
    if (err == EFBIG) return "The movie reached the largest file size allowed: recording stopped, and the take was kept up to that point.";
    return std::string("Writing the movie failed (") + std::strerror(err) + "): recording stopped, and the take was kept up to that point.";
}

const char* kKeptFragmentedSentence =
    "The take was kept as it was written while recording, because it could not be finished as an ordinary movie.";

// Writes to a file descriptor and remembers the first failure's errno.
struct FileSink {
    int fd = -1;
    int failure = 0;
    int64_t written = 0;  // bytes

    static int write(void* opaque, uint8_t* buf, int size) {
        auto* sink = static_cast<FileSink*>(opaque);
        int done = 0;
        while (done < size) {
            ssize_t n = ::write(sink->fd, buf + done, static_cast<size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (!sink->failure) sink->failure = errno;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        sink->written += size;
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* sink = static_cast<FileSink*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return fstat(sink->fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        off_t r = lseek(sink->fd, offset, whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(errno) : r;
    }
};

// Forces what was written to the disk on a thread of its own, so that a power loss keeps the
// written fragments too while a slow disk holds back only this thread, never the encoder.
class DiskSyncer {
public:
    explicit DiskSyncer(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~DiskSyncer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    // The errno of the first forced write that failed, 0 while none has.
    int failure() const { return failure_.load(); }
    void request() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        cv_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return pending_ || stopping_; });
            if (stopping_) return;  // the file's closing syncs it a last time
            pending_ = false;
            lock.unlock();
            // A network share or a pulled disk may take the writes and fail only here, and the
            // kernel reports that once: keep it for the writer.
            if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
                int none = 0;
                failure_.compare_exchange_strong(none, errno);
            }
            lock.lock();
        }
    }

    const int fd_;
    std::atomic<int> failure_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Copies a fragmented movie into an ordinary one (one moov with every sample) at `target`.
// The fragmented movie starts its audio track with the encoder's priming at time zero (negative
// times would shift every track); here the priming moves before zero, where the ordinary
// movie's edit list hides it. `lastDurations`: microseconds of each track's last packet.
Status remuxToOrdinary(const std::string& source, const std::string& target, int audioIndex, int64_t primingSamples,
                       const std::vector<int64_t>& lastDurations) {
    AVFormatContext* in = nullptr;
    int rc = avformat_open_input(&in, source.c_str(), nullptr, nullptr);
    if (rc < 0) return Error("Cannot read the recorded movie: " + ffmpeg::errorText(rc));
    AVFormatContext* out = nullptr;
    rc = avformat_alloc_output_context2(&out, nullptr, "mov", target.c_str());
    if (rc < 0 || !out) {
        avformat_close_input(&in);
        return Error("Cannot make the movie: " + ffmpeg::errorText(rc));
    }
    auto cleanup = [&] {
        if (out && out->pb) avio_closep(&out->pb);
        avformat_free_context(out);
        avformat_close_input(&in);
    };
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
        st->time_base = in->streams[i]->time_base;
    }
    rc = avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (rc >= 0) {
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "movflags", "write_colr", 0);
        rc = avformat_write_header(out, &opts);
        av_dict_free(&opts);
    }
    // Each packet waits for the next one of its track: the gap between them is its duration. A
    // track's last packet keeps the duration the file gives it, else the one the writer gave it.
    std::vector<AVPacket*> held(in->nb_streams, nullptr);
    auto writeHeld = [&](unsigned idx, int64_t nextDts) {
        AVPacket* p = held[idx];
        if (!p) return;
        held[idx] = nullptr;
        if (nextDts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && nextDts > p->dts) {
            p->duration = nextDts - p->dts;
        } else if (p->duration <= 0 && idx < lastDurations.size() && lastDurations[idx] > 0) {
            p->duration = av_rescale_q(lastDurations[idx], AVRational{1, 1'000'000}, in->streams[idx]->time_base);
        }
        av_packet_rescale_ts(p, in->streams[idx]->time_base, out->streams[idx]->time_base);
        p->pos = -1;
        if (rc >= 0) rc = av_interleaved_write_frame(out, p);
        av_packet_free(&p);
    };
    while (rc >= 0) {
        AVPacket* pkt = av_packet_alloc();
        // An error ends the movie: a cut-off last fragment leaves what came before whole.
        if (av_read_frame(in, pkt) < 0) {
            av_packet_free(&pkt);
            break;
        }
        const unsigned idx = static_cast<unsigned>(pkt->stream_index);
        if (pkt->flags & AV_PKT_FLAG_CORRUPT) {
            // Cut off by the end of the file: the write that failed.
            av_packet_free(&pkt);
            continue;
        }
        if (static_cast<int>(idx) == audioIndex && primingSamples > 0) {
            const int64_t shift = av_rescale_q(primingSamples, AVRational{1, in->streams[idx]->codecpar->sample_rate},
                                               in->streams[idx]->time_base);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
        }
        writeHeld(idx, pkt->dts);
        held[idx] = pkt;
    }
    for (unsigned i = 0; i < held.size(); ++i) writeHeld(i, AV_NOPTS_VALUE);
    if (rc >= 0) rc = av_write_trailer(out);
    if (rc >= 0 && out->pb) {
        avio_flush(out->pb);
        rc = out->pb->error;
    }
    if (rc >= 0) {
        int fd = ::open(target.c_str(), O_RDONLY);
        if (fd >= 0) {
            if (fsync(fd) != 0) rc = AVERROR(errno);
            ::close(fd);
        }
    }
    cleanup();
    if (rc < 0) return Error("Cannot finish the movie: " + ffmpeg::errorText(rc));
    return Status::success();
}

}  // namespace

struct MovieWriter::Impl {
    std::string path;
    FileSink sink;
    std::optional<MovieVideoSettings> videoSettings;
    std::optional<MovieAudioSettings> audioSettings;
    std::function<void(const Error&)> onWriteFailure;

    AVFormatContext* fmt = nullptr;
    AVIOContext* avio = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    SwsContext* sws = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* pkt = nullptr;
    std::unique_ptr<DiskSyncer> syncer;  // while writing
    int64_t syncedBytes = 0;             // what the syncer was last asked to cover

    // Encoder thread state.
    AVFrame* heldFrame = nullptr;  // waits for the next frame to learn its duration
    int64_t heldDuration = 0;      // its own duration (ticks), 0 when unknown
    int64_t lastInterval = 0;
    int64_t lastVideoDuration = 0;  // of the last packet, in the encoder's time base
    int64_t lastAudioDuration = 0;
    std::map<int64_t, int64_t> durations;  // video pts -> duration, for the packets
    std::unique_ptr<AudioConverter> audioConverter;
    bool audioStarted = false;
    int64_t audioNext = 0;       // sample position of the next sample into the FIFO
    int64_t fifoStart = 0;       // sample position of the FIFO's first sample
    bool headerWritten = false;
    bool trailerWritten = false;

    struct Item {
        SampleBufferRef sample;
        bool video;
        int64_t position;  // video: pts in 1/90000; audio: first sample at the encoder's rate
        int64_t duration;  // video: ticks, 0 when unknown
    };

    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable finishedCv;
    std::deque<Item> queue;
    std::atomic<int> queuedVideo{0};
    std::atomic<int> queuedAudio{0};
    bool finishing = false;
    bool aborting = false;
    bool finishDone = false;
    std::function<void(MovieWriterFinish)> completion;
    MovieWriterFinish finishResult;

    std::atomic<MovieWriterStatus> status{MovieWriterStatus::unknown};
    std::atomic<bool> writeFailed{false};
    std::optional<Error> error;  // under mutex
    std::optional<std::string> warning;
    std::optional<Error> writeFailure;  // under mutex

    // Appending thread state.
    bool sessionStarted = false;
    MediaTime sessionStart;
    int64_t lastVideoPosition = INT64_MIN;
    bool videoFinished = false;
    bool audioFinished = false;
    std::atomic<int64_t> notReadyVideo{0};
    std::atomic<int64_t> notReadyAudio{0};
    std::atomic<int64_t> writtenVideo{0};

    ~Impl() {
        syncer.reset();
        if (heldFrame) av_frame_free(&heldFrame);
        if (fifo) av_audio_fifo_free(fifo);
        if (sws) sws_freeContext(sws);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        av_packet_free(&pkt);
        if (fmt) avformat_free_context(fmt);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (sink.fd >= 0) ::close(sink.fd);
    }

    void setError(Error e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::move(e);
    }

    bool accepting() const { return status.load() == MovieWriterStatus::writing && !writeFailed.load(); }

    Status openVideo() {
        const MovieVideoSettings& s = *videoSettings;
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(s.codec));
        if (!codec) return Error("The video encoder is not available.");
        venc = avcodec_alloc_context3(codec);
        venc->width = s.width;
        venc->height = s.height;
        venc->pix_fmt = encoderPixelFormat(s.codec);
        venc->time_base = AVRational{1, kVideoTimescale};
        venc->framerate = AVRational{static_cast<int>(s.expectedFrameRate > 0 ? std::lround(s.expectedFrameRate) : 30), 1};
        venc->sample_aspect_ratio = AVRational{1, 1};
        venc->color_primaries = AVCOL_PRI_BT709;
        venc->color_trc = AVCOL_TRC_BT709;
        venc->colorspace = AVCOL_SPC_BT709;
        venc->color_range = AVCOL_RANGE_MPEG;
        // x264's own choice (1.5 per core, two macroblock rows each) capped at 8: every frame
        // thread holds a frame back, and with the lookahead 8 keep what a kill loses ahead of the
        // last fragment near 0.6 s while still encoding the largest canvas fast enough.
        venc->thread_count = 0;
        if (s.codec == MovieVideoCodec::h264) {
            const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            venc->thread_count = std::clamp(std::min(cores * 3 / 2, (s.height + 15) / 16 / 2), 1, 8);
        }
        venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        if (s.codec == MovieVideoCodec::h264) {
            venc->profile = FF_PROFILE_H264_HIGH;
            venc->bit_rate = s.averageBitRate;
            // The cap: 1.5 times the average over a two-second buffer.
            venc->rc_max_rate = s.averageBitRate + s.averageBitRate / 2;
            venc->rc_buffer_size = static_cast<int>(std::min<int64_t>(INT32_MAX, 2 * s.averageBitRate));
            // A keyframe every two seconds; no B-frames, so packets come out in capture order.
            venc->gop_size = 2 * venc->framerate.num;
            venc->max_b_frames = 0;
            av_dict_set(&opts, "preset", "veryfast", 0);
            av_dict_set(&opts, "profile", "high", 0);
        } else {
            venc->profile = FF_PROFILE_PRORES_STANDARD;
            av_dict_set(&opts, "vendor", "apl0", 0);
        }
        int rc = avcodec_open2(venc, codec, &opts);
        av_dict_free(&opts);
        if (rc < 0) return Error("The video encoder cannot be opened: " + ffmpeg::errorText(rc));
        vst = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(vst->codecpar, venc);
        if (s.codec == MovieVideoCodec::proRes422) vst->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'n');
        vst->time_base = venc->time_base;

        sws = sws_alloc_context();
        av_opt_set_int(sws, "srcw", s.width, 0);
        av_opt_set_int(sws, "srch", s.height, 0);
        av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(sws, "dstw", s.width, 0);
        av_opt_set_int(sws, "dsth", s.height, 0);
        av_opt_set_int(sws, "dst_format", venc->pix_fmt, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(sws, "threads", std::min(8u, std::max(1u, std::thread::hardware_concurrency())), 0);
        if (sws_init_context(sws, nullptr, nullptr) < 0) return Error("The colour converter cannot be made.");
        // The default is BT.601; the movie is tagged BT.709 limited range, so convert as such.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        return Status::success();
    }

    Status openAudio() {
        const MovieAudioSettings& s = *audioSettings;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return Error("The audio encoder is not available.");
        aenc = avcodec_alloc_context3(codec);
        aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aenc->sample_rate = s.sampleRate;
        av_channel_layout_default(&aenc->ch_layout, s.channels);
        aenc->bit_rate = s.bitRate;
        aenc->time_base = AVRational{1, s.sampleRate};
        aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(aenc, codec, nullptr);
        if (rc < 0) return Error("The audio encoder cannot be opened: " + ffmpeg::errorText(rc));
        ast = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(ast->codecpar, aenc);
        ast->time_base = aenc->time_base;
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.channels, 4 * aenc->frame_size);
        return Status::success();
    }

    // Sends every packet the encoder has ready to the muxer.
    void drain(AVCodecContext* enc, AVStream* st) {
        while (true) {
            int rc = avcodec_receive_packet(enc, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) {
                setError(Error("The encoder failed: " + ffmpeg::errorText(rc)));
                return;
            }
            if (enc == venc) {
                auto it = durations.find(pkt->pts);
                if (it != durations.end()) {
                    pkt->duration = it->second;
                    durations.erase(durations.begin(), std::next(it));
                }
            }
            const int64_t duration = pkt->duration;
            pkt->stream_index = st->index;
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            if (!writeFailed.load()) {
                // Straight to the muxer: each track has its own part of every fragment, so no
                // interleaving is needed, and a track with no packets (a silent or missing
                // microphone) must not hold the other back.
                rc = av_write_frame(fmt, pkt);
                if (rc < 0) {
                    noteWriteFailure(rc);
                } else {
                    // Only packets that reached the muxer count: after a write failure the
                    // movie ends with the last one written.
                    if (duration > 0) (enc == venc ? lastVideoDuration : lastAudioDuration) = duration;
                    if (enc == venc) writtenVideo.fetch_add(1);
                    // A fragment went to the file.
                    if (syncer && sink.written != syncedBytes) {
                        syncedBytes = sink.written;
                        syncer->request();
                    }
                    if (syncer && syncer->failure()) {
                        sink.failure = syncer->failure();
                        noteWriteFailure(AVERROR(sink.failure));
                    }
                }
            }
            av_packet_unref(pkt);
        }
    }

    void noteWriteFailure(int rc) {
        if (writeFailed.exchange(true)) return;
        int err = sink.failure ? sink.failure : (rc == AVERROR(ENOSPC) ? ENOSPC : EIO);
        Error e(writeFailureSentence(err), err);
        {
            std::lock_guard<std::mutex> lock(mutex);
            warning = e.message;
            writeFailure = e;
        }
        if (onWriteFailure) onWriteFailure(e);
    }

    void sendVideo(AVFrame* frame) {
        int rc = avcodec_send_frame(venc, frame);
        if (rc < 0 && rc != AVERROR_EOF) setError(Error("The video encoder refused a frame: " + ffmpeg::errorText(rc)));
        drain(venc, vst);
    }

    void releaseHeld(int64_t duration) {
        if (!heldFrame) return;
        if (duration <= 0) duration = lastInterval > 0 ? lastInterval : kVideoTimescale / 30;
        durations[heldFrame->pts] = duration;
        sendVideo(heldFrame);
        av_frame_free(&heldFrame);
    }

    void encodeVideo(const Item& item) {
        const PixelBufferRef& pixels = item.sample->pixelBuffer();
        AVFrame* src = av_frame_alloc();
        src->format = AV_PIX_FMT_BGRA;
        src->width = pixels->width();
        src->height = pixels->height();
        src->data[0] = pixels->data();
        src->linesize[0] = static_cast<int>(pixels->bytesPerRow());
        AVFrame* dst = av_frame_alloc();
        dst->format = venc->pix_fmt;
        dst->width = venc->width;
        dst->height = venc->height;
        dst->color_primaries = AVCOL_PRI_BT709;
        dst->color_trc = AVCOL_TRC_BT709;
        dst->colorspace = AVCOL_SPC_BT709;
        dst->color_range = AVCOL_RANGE_MPEG;
        int rc = av_frame_get_buffer(dst, 0);
        if (rc >= 0) rc = sws_scale_frame(sws, dst, src);
        av_frame_free(&src);
        if (rc < 0) {
            av_frame_free(&dst);
            return;
        }
        dst->pts = item.position;
        if (heldFrame) {
            lastInterval = item.position - heldFrame->pts;
            releaseHeld(lastInterval);
        }
        heldFrame = dst;
        heldDuration = item.duration;
    }

    void encodeAudioFrames(bool final) {
        const int frameSize = aenc->frame_size;
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            AVFrame* f = av_frame_alloc();
            f->nb_samples = n;
            f->format = AV_SAMPLE_FMT_FLTP;
            f->sample_rate = aenc->sample_rate;
            av_channel_layout_copy(&f->ch_layout, &aenc->ch_layout);
            av_frame_get_buffer(f, 0);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n);
            f->pts = fifoStart + aenc->initial_padding;
            fifoStart += n;
            int rc = avcodec_send_frame(aenc, f);
            av_frame_free(&f);
            if (rc < 0) setError(Error("The audio encoder refused samples: " + ffmpeg::errorText(rc)));
            drain(aenc, ast);
        }
    }

    void writeSilence(int64_t count) {
        const int channels = aenc->ch_layout.nb_channels;
        std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(1024, 0.0f));
        std::vector<void*> ptrs;
        for (auto& p : planes) ptrs.push_back(p.data());
        while (count > 0) {
            int n = static_cast<int>(std::min<int64_t>(count, 1024));
            av_audio_fifo_write(fifo, ptrs.data(), n);
            count -= n;
            encodeAudioFrames(false);
        }
    }

    void encodeAudio(const Item& item) {
        const AudioPayload* payload = item.sample->audio();
        AudioFormat target = AudioFormat::float32(aenc->sample_rate, aenc->ch_layout.nb_channels, false);
        std::optional<AudioPayload> converted;
        const AudioPayload* planar = payload;
        if (!(payload->format == target)) {
            if (!audioConverter || !(audioConverter->sourceFormat() == payload->format)) {
                audioConverter = AudioConverter::create(payload->format, target);
            }
            if (!audioConverter) return;
            converted = audioConverter->convert(*payload);
            if (!converted) return;
            planar = &*converted;
        }
        int64_t count = planar->frameCount;
        if (count <= 0) return;
        int64_t skip = 0;
        int64_t position = item.position;
        // Up to 10 ms of jitter is laid end to end; more becomes silence or is trimmed.
        const int64_t tolerance = aenc->sample_rate / 100;
        if (!audioStarted) {
            if (position < 0) skip = -position;
            // Sound that begins after the picture is preceded by silence, so that every track
            // starts at zero: the muxer would otherwise shift all tracks to the first packet it
            // gets and crush the picture before it.
            audioNext = 0;
            fifoStart = 0;
            audioStarted = true;
            if (position > 0) {
                writeSilence(position);
                audioNext = position;
            }
        } else {
            const int64_t diff = position - audioNext;
            if (diff > tolerance) {
                writeSilence(diff);
                audioNext += diff;
            } else if (diff < -tolerance) {
                skip = -diff;
            }
        }
        if (skip >= count) return;
        std::vector<void*> ptrs;
        for (const auto& plane : planar->planes) ptrs.push_back(const_cast<uint8_t*>(plane.data()) + skip * sizeof(float));
        av_audio_fifo_write(fifo, ptrs.data(), static_cast<int>(count - skip));
        audioNext += count - skip;
        encodeAudioFrames(false);
    }

    void flushEncoders() {
        if (venc) {
            releaseHeld(heldDuration);
            sendVideo(nullptr);
        }
        if (aenc && audioStarted) {
            encodeAudioFrames(true);
            avcodec_send_frame(aenc, nullptr);
            drain(aenc, ast);
        }
    }

    void closeMovie() {
        if (headerWritten && !trailerWritten) {
            trailerWritten = true;
            if (!writeFailed.load()) {
                int rc = av_write_trailer(fmt);
                if (rc < 0) noteWriteFailure(rc);
            }
            avio_flush(avio);
        }
        const int syncFailure = syncer ? syncer->failure() : 0;
        syncer.reset();
        if (sink.fd >= 0) {
            int err = syncFailure;
            if (fsync(sink.fd) != 0 && errno != EINVAL && errno != EROFS && !err) err = errno;
            if (err && headerWritten) {
                sink.failure = err;
                noteWriteFailure(AVERROR(err));
            }
            ::close(sink.fd);
            sink.fd = -1;
        }
    }

    void run() {
        while (true) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return !queue.empty() || finishing || aborting; });
                if (aborting) break;
                if (queue.empty()) break;  // finishing with nothing left
                item = std::move(queue.front());
                queue.pop_front();
            }
            if (!writeFailed.load()) {
                if (item.video) {
                    encodeVideo(item);
                } else {
                    encodeAudio(item);
                }
            }
            item.sample.reset();
            (item.video ? queuedVideo : queuedAudio).fetch_sub(1);
        }
        bool finish;
        {
            std::lock_guard<std::mutex> lock(mutex);
            finish = finishing && !aborting;
        }
        if (!writeFailed.load()) flushEncoders();
        closeMovie();
        if (finish) finishFile();
    }

    void finishFile() {
        MovieWriterFinish result;
        std::optional<std::string> note;
        {
            std::lock_guard<std::mutex> lock(mutex);
            note = warning;
        }
        // Rewrite the fragmented movie beside itself, then replace it in one step.
        std::string dir = ".", name = path;
        if (auto slash = path.rfind('/'); slash != std::string::npos) {
            dir = path.substr(0, slash);
            name = path.substr(slash + 1);
        }
        std::string tmpl = dir + "/." + name + ".finishing-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int tfd = mkstemp(buf.data());
        bool ordinary = false;
        if (tfd >= 0) {
            ::close(tfd);
            std::string tmp(buf.data());
            std::vector<int64_t> last(fmt->nb_streams, 0);
            if (vst) last[static_cast<size_t>(vst->index)] = av_rescale_q(lastVideoDuration, venc->time_base, AVRational{1, 1'000'000});
            if (ast) last[static_cast<size_t>(ast->index)] = av_rescale_q(lastAudioDuration, aenc->time_base, AVRational{1, 1'000'000});
            Status s = remuxToOrdinary(path, tmp, ast ? ast->index : -1, aenc ? aenc->initial_padding : 0, last);
            if (s.ok() && ::rename(tmp.c_str(), path.c_str()) == 0) {
                ordinary = true;
            } else {
                ::unlink(tmp.c_str());
            }
        }
        if (!ordinary) note = note ? *note + " " + kKeptFragmentedSentence : std::string(kKeptFragmentedSentence);
        result.status = MovieWriterStatus::completed;
        result.warning = note;
        status.store(MovieWriterStatus::completed);
        std::function<void(MovieWriterFinish)> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            finishResult = result;
            finishDone = true;
            done = std::move(completion);
        }
        finishedCv.notify_all();
        if (done) done(result);
    }
};

MovieWriter::MovieWriter() : impl_(std::make_shared<Impl>()) {}

MovieWriter::~MovieWriter() {
    if (!impl_->thread.joinable()) {
        // Nothing was ever written: the empty file made at creation goes.
        if (!impl_->headerWritten && !impl_->finishing && impl_->sink.fd >= 0) ::unlink(impl_->path.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->finishing) impl_->aborting = true;
    }
    impl_->cv.notify_all();
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        impl_->thread.detach();  // destroyed from its own completion; the thread holds the state
    } else {
        impl_->thread.join();
    }
}

Result<std::unique_ptr<MovieWriter>> MovieWriter::create(const std::string& path) {
    ffmpeg::quietLogging();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST) return Error("A file already exists at " + path + ".", err);
        return Error("Cannot create the movie " + path + ": " + std::strerror(err) + ".", err);
    }
    std::unique_ptr<MovieWriter> w(new MovieWriter());
    w->impl_->path = path;
    w->impl_->sink.fd = fd;
    return w;
}

const std::string& MovieWriter::path() const { return impl_->path; }

bool MovieWriter::canApply(const MovieVideoSettings& s) {
    if (s.width < 2 || s.height < 2 || s.width > 8192 || s.height > 8192) return false;
    if (s.width % 2 != 0 || s.height % 2 != 0) return false;
    if (s.codec == MovieVideoCodec::h264 && s.averageBitRate <= 0) return false;
    return avcodec_find_encoder_by_name(encoderName(s.codec)) != nullptr;
}

Status MovieWriter::addVideoInput(const MovieVideoSettings& settings) {
    if (impl_->status.load() != MovieWriterStatus::unknown) return Error("Inputs are added before writing starts.");
    if (impl_->videoSettings) return Error("The movie already has a video input.");
    if (!canApply(settings)) return Error("These video settings cannot be applied.");
    impl_->videoSettings = settings;
    return Status::success();
}

Status MovieWriter::addAudioInput(const MovieAudioSettings& settings) {
    if (impl_->status.load() != MovieWriterStatus::unknown) return Error("Inputs are added before writing starts.");
    if (impl_->audioSettings) return Error("The movie already has an audio input.");
    if (settings.sampleRate < 8000 || settings.sampleRate > 96000 || settings.channels < 1 || settings.channels > 8 ||
        settings.bitRate <= 0) {
        return Error("These audio settings cannot be applied.");
    }
    impl_->audioSettings = settings;
    return Status::success();
}

bool MovieWriter::hasAudioInput() const { return impl_->audioSettings.has_value(); }

bool MovieWriter::startWriting() {
    Impl& d = *impl_;
    if (d.status.load() != MovieWriterStatus::unknown) return false;
    auto fail = [&](Error e) {
        d.setError(std::move(e));
        d.status.store(MovieWriterStatus::failed);
        return false;
    };
    if (!d.videoSettings && !d.audioSettings) return fail(Error("The movie has no inputs."));
    if (avformat_alloc_output_context2(&d.fmt, nullptr, "mov", nullptr) < 0 || !d.fmt) return fail(Error("Cannot make a QuickTime movie."));
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    d.avio = avio_alloc_context(buffer, bufferSize, 1, &d.sink, nullptr, &FileSink::write, &FileSink::seek);
    d.fmt->pb = d.avio;
    d.fmt->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    d.fmt->flush_packets = 1;
    d.pkt = av_packet_alloc();
    if (d.videoSettings) {
        if (Status s = d.openVideo(); !s) return fail(s.error());
    }
    if (d.audioSettings) {
        if (Status s = d.openAudio(); !s) return fail(s.error());
    }
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "empty_moov+default_base_moof+write_colr", 0);
    av_dict_set_int(&opts, "frag_duration", static_cast<int64_t>(kFragmentSeconds * 1e6), 0);
    int rc = avformat_write_header(d.fmt, &opts);
    av_dict_free(&opts);
    if (rc < 0) return fail(Error(d.sink.failure ? writeFailureSentence(d.sink.failure) : "Cannot write the movie: " + ffmpeg::errorText(rc)));
    avio_flush(d.avio);
    // The header may only reach the file at the flush, which reports no error of its own.
    if (d.sink.failure || d.avio->error < 0) return fail(Error(writeFailureSentence(d.sink.failure ? d.sink.failure : EIO)));
    d.headerWritten = true;
    d.onWriteFailure = onWriteFailure;
    d.status.store(MovieWriterStatus::writing);
    d.syncedBytes = d.sink.written;
    d.syncer = std::make_unique<DiskSyncer>(d.sink.fd);
    std::shared_ptr<Impl> keep = impl_;
    d.thread = std::thread([keep] { keep->run(); });
    return true;
}

void MovieWriter::startSession(MediaTime sourceTime) {
    if (impl_->sessionStarted || !sourceTime.isValid()) return;
    impl_->sessionStart = sourceTime;
    impl_->sessionStarted = true;
}

MovieWriterStatus MovieWriter::status() const { return impl_->status.load(); }

std::optional<Error> MovieWriter::error() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->error;
}

bool MovieWriter::isReadyForMoreVideo() const {
    return impl_->videoSettings && !impl_->videoFinished && impl_->accepting() && impl_->queuedVideo.load() < kVideoQueueCapacity;
}

bool MovieWriter::isReadyForMoreAudio() const {
    return impl_->audioSettings && !impl_->audioFinished && impl_->accepting() && impl_->queuedAudio.load() < kAudioQueueCapacity;
}

bool MovieWriter::appendVideo(const SampleBufferRef& frame) {
    Impl& d = *impl_;
    if (!frame || !frame->isVideo() || !d.videoSettings || d.videoFinished || !d.accepting() || !d.sessionStarted) return false;
    const PixelBufferRef& px = frame->pixelBuffer();
    if (px->width() != d.videoSettings->width || px->height() != d.videoSettings->height) return false;
    MediaTime pts = frame->presentationTime();
    if (!pts.isValid() || pts < d.sessionStart) return false;
    const int64_t position = (pts - d.sessionStart).convertScale(kVideoTimescale).value;
    if (position <= d.lastVideoPosition) return false;
    if (d.queuedVideo.load() >= kVideoQueueCapacity) {
        d.notReadyVideo.fetch_add(1);
        return false;
    }
    MediaTime dur = frame->timing().front().duration;
    const int64_t duration = dur.isValid() && dur > MediaTime::zero() ? dur.convertScale(kVideoTimescale).value : 0;
    d.lastVideoPosition = position;
    d.queuedVideo.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.queue.push_back(Impl::Item{frame, true, position, duration});
    }
    d.cv.notify_one();
    return true;
}

bool MovieWriter::appendAudio(const SampleBufferRef& audio) {
    Impl& d = *impl_;
    if (!audio || !audio->isAudio() || !d.audioSettings || d.audioFinished || !d.accepting() || !d.sessionStarted) return false;
    const AudioPayload* payload = audio->audio();
    if (payload->frameCount <= 0 || !AudioConverter::isConvertible(payload->format)) return false;
    if (static_cast<int>(payload->planes.size()) != payload->format.planeCount()) return false;
    const size_t planeBytes = static_cast<size_t>(payload->frameCount) * static_cast<size_t>(payload->format.bytesPerFrame());
    for (const auto& plane : payload->planes) {
        if (plane.size() < planeBytes) return false;
    }
    MediaTime pts = audio->presentationTime();
    if (!pts.isValid()) return false;
    if (d.queuedAudio.load() >= kAudioQueueCapacity) {
        d.notReadyAudio.fetch_add(1);
        return false;
    }
    const int64_t position = (pts - d.sessionStart).convertScale(d.audioSettings->sampleRate).value;
    d.queuedAudio.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.queue.push_back(Impl::Item{audio, false, position, 0});
    }
    d.cv.notify_one();
    return true;
}

void MovieWriter::markVideoFinished() { impl_->videoFinished = true; }
void MovieWriter::markAudioFinished() { impl_->audioFinished = true; }

void MovieWriter::finishWriting(std::function<void(MovieWriterFinish)> completion) {
    Impl& d = *impl_;
    if (d.status.load() != MovieWriterStatus::writing) {
        // Never started (or failed to start): nothing to finish; the empty file goes.
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (d.finishing) return;
            d.finishing = true;
        }
        MovieWriterFinish result;
        result.status = MovieWriterStatus::failed;
        result.error = d.error ? d.error : std::optional<Error>(Error("The movie writer was never started."));
        if (d.status.load() == MovieWriterStatus::unknown) d.status.store(MovieWriterStatus::failed);
        if (!d.headerWritten) ::unlink(d.path.c_str());
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            d.finishResult = result;
            d.finishDone = true;
        }
        d.finishedCv.notify_all();
        if (completion) completion(result);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.finishing) return;
        d.finishing = true;
        d.completion = std::move(completion);
    }
    d.videoFinished = true;
    d.audioFinished = true;
    d.cv.notify_all();
}

MovieWriterFinish MovieWriter::finishWritingAndWait() {
    finishWriting(nullptr);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->finishedCv.wait(lock, [&] { return impl_->finishDone; });
    return impl_->finishResult;
}

std::optional<Error> MovieWriter::writeFailure() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->writeFailure;
}

int64_t MovieWriter::notReadyVideoDrops() const { return impl_->notReadyVideo.load(); }
int64_t MovieWriter::notReadyAudioDrops() const { return impl_->notReadyAudio.load(); }
int64_t MovieWriter::writtenVideoFrames() const { return impl_->writtenVideo.load(); }

}  // namespace vantory
