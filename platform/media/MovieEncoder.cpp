#include "platform/media/MovieEncoder.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/image/YuvConversion.h"
#include "platform/media/FFmpegSupport.h"

namespace vantory {

namespace {

const char* encoderName(MovieVideoCodec codec) { return codec == MovieVideoCodec::h264 ? "libx264" : "prores_aw"; }

AVPixelFormat encoderPixelFormat(MovieVideoCodec codec) {
    return codec == MovieVideoCodec::h264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P10LE;
}

}  // namespace

bool MovieEncoder::isAvailable(MovieVideoCodec codec) { return avcodec_find_encoder_by_name(encoderName(codec)) != nullptr; }

MovieEncoder::MovieEncoder(int fd) : sink_(fd) {}

MovieEncoder::~MovieEncoder() { syncer_.reset(); }

Status MovieEncoder::open(const std::optional<MovieVideoSettings>& video, const std::optional<MovieAudioSettings>& audio) {
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mov", nullptr) < 0 || !made) return Error("Cannot make a QuickTime movie.");
    fmt_.reset(made);
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    avio_.reset(avio_alloc_context(buffer, bufferSize, 1, &sink_, nullptr, &FileSink::write, &FileSink::seek));
    fmt_->pb = avio_.get();
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (video) {
        if (Status s = openVideo(*video); !s) return s;
    }
    if (audio) {
        if (Status s = openAudio(*audio); !s) return s;
    }
    syncer_ = std::make_unique<DiskSyncer>(sink_.fd());
    opened_ = true;
    return Status::success();
}

Status MovieEncoder::openVideoEncoder() {
    const MovieVideoSettings& s = videoSettings_;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(s.codec));
    if (!codec) return Error("The video encoder is not available.");
    venc_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* venc = venc_.get();
    strips_ = s.codec == MovieVideoCodec::proRes422 ? ProResStrips::layoutFor(s.width, s.height)
                                                    : ProResStrips::Layout{1, s.height};
    venc->width = s.width;
    venc->height = strips_.count > 1 ? strips_.rows : s.height;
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
    if (s.codec == MovieVideoCodec::h264) {
        // x264 asks for huge pages for its frames and tables: each is a fresh 2 MB the kernel
        // must zero (on a virtual machine the host backs it anew), and one only partly used
        // stays resident whole, about 35 MB and near a second of CPU for a 1440p take. Where
        // the kernel compacts memory to find them (defrag "madvise", the usual setting) each
        // of a take's first frames also stalls for tens of milliseconds, and a live take
        // queues a second of canvases behind them. With small pages the encoder runs as fast.
        // The setting holds for the whole process.
        prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
    int rc = avcodec_open2(venc, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0) return Error("The video encoder cannot be opened: " + ffmpeg::errorText(rc));
    framesInEncoder_ = false;
    return Status::success();
}

Status MovieEncoder::openVideo(const MovieVideoSettings& s) {
    videoSettings_ = s;
    if (Status opened = openVideoEncoder(); !opened) return opened;
    AVCodecContext* venc = venc_.get();
    vst_ = avformat_new_stream(fmt_.get(), nullptr);
    avcodec_parameters_from_context(vst_->codecpar, venc);
    vst_->codecpar->height = s.height;  // the encoder's may be a strip's
    if (s.codec == MovieVideoCodec::proRes422) vst_->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'n');
    vst_->time_base = venc->time_base;

    // Rows padded to 64 bytes, as FFmpeg's own frames, for the encoders' vector code.
    if (av_image_fill_linesizes(frameLinesizes_, venc->pix_fmt, FFALIGN(s.width, 64)) < 0) return Error("The video frames cannot be laid out.");
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = frameLinesizes_[i];
    size_t planeSizes[4] = {};
    frameRows_ = std::max(s.height, strips_.count * strips_.rows);
    if (av_image_fill_plane_sizes(planeSizes, venc->pix_fmt, frameRows_, linesizes) < 0) return Error("The video frames cannot be laid out.");
    size_t total = 64;
    for (size_t size : planeSizes) total += size;
    framePool_.reset(av_buffer_pool_init(total, nullptr));
    return Status::success();
}

Status MovieEncoder::openAudio(const MovieAudioSettings& s) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return Error("The audio encoder is not available.");
    aenc_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* aenc = aenc_.get();
    aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    aenc->sample_rate = s.sampleRate;
    av_channel_layout_default(&aenc->ch_layout, s.channels);
    aenc->bit_rate = s.bitRate;
    aenc->time_base = AVRational{1, s.sampleRate};
    aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(aenc, codec, nullptr);
    if (rc < 0) return Error("The audio encoder cannot be opened: " + ffmpeg::errorText(rc));
    timeline_ = std::make_unique<MovieAudioTimeline>(s.sampleRate, s.channels, aenc->frame_size, aenc->initial_padding);
    return Status::success();
}

void MovieEncoder::encodeError(Error e) {
    if (onEncodeError) onEncodeError(e);
}

// Hands every packet the encoder has ready to the movie.
void MovieEncoder::drain(AVCodecContext* enc) {
    const bool isVideo = enc == venc_.get();
    while (true) {
        ffmpeg::Packet pkt = ffmpeg::makePacket();
        int rc = avcodec_receive_packet(enc, pkt.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) {
            if (isVideo) {
                missingVideo_.fetch_add(1);
            } else {
                soundMissing_.store(true);
            }
            encodeError(Error("The encoder failed: " + ffmpeg::errorText(rc)));
            return;
        }
        if (isVideo) {
            pkt = wholeFrame(std::move(pkt));
            if (!pkt) continue;
            auto it = durations_.find(pkt->pts);
            if (it != durations_.end()) {
                pkt->duration = it->second;
                durations_.erase(durations_.begin(), std::next(it));
            }
        }
        mux(isVideo, std::move(pkt));
    }
}

void MovieEncoder::mux(bool video, ffmpeg::Packet packet) {
    if (writeFailed_.load()) return;
    AVCodecContext* enc = video ? venc_.get() : aenc_.get();
    // The measured track: the picture, or the sound of a movie without one.
    if (video || !venc_) {
        muxedEnd_ = av_rescale_q(packet->pts + std::max<int64_t>(packet->duration, 0), enc->time_base, AVRational{1, kVideoTimescale});
    }
    if (video) writtenVideo_.fetch_add(1);
    pendingBytes_ += packet->size;
    if (!headerWritten_) {
        pending_.emplace_back(video, std::move(packet));
    } else if (!video && !ast_) {
        lateAudio_.push_back(std::move(packet));
        return;
    } else if (!write(video, packet.get())) {
        return;
    }
    maybeCut();
}

// Straight to the muxer: each track has its own part of every fragment, so no interleaving is
// needed, and a track with no packets (a silent microphone) must not hold the other back.
bool MovieEncoder::write(bool video, AVPacket* packet) {
    AVCodecContext* enc = video ? venc_.get() : aenc_.get();
    AVStream* st = video ? vst_ : ast_;
    packet->stream_index = st->index;
    av_packet_rescale_ts(packet, enc->time_base, st->time_base);
    const int rc = av_write_frame(fmt_.get(), packet);
    if (rc < 0) {
        noteWriteFailure(rc);
        return false;
    }
    return true;
}

void MovieEncoder::maybeCut() {
    if (captured_.load() - keptEnd_ < kCutLagTicks && pendingBytes_ < kCutBytes) return;
    // A picture track starts with its first frame, so that its times stay its own.
    if (!headerWritten_ && venc_ && std::none_of(pending_.begin(), pending_.end(), [](const auto& p) { return p.first; })) return;
    cut();
}

bool MovieEncoder::writeHeader() {
    headerWritten_ = true;
    // A take without sound declares no audio track; sound that comes later joins the ordinary copy.
    if (aenc_ && std::any_of(pending_.begin(), pending_.end(), [](const auto& p) { return !p.first; })) {
        ast_ = avformat_new_stream(fmt_.get(), nullptr);
        avcodec_parameters_from_context(ast_->codecpar, aenc_.get());
        ast_->time_base = aenc_->time_base;
    }
    AVDictionary* opts = nullptr;
    // The movie's header goes out with the first fragment, when every track's start is known.
    av_dict_set(&opts, "movflags", "empty_moov+delay_moov+frag_custom+default_base_moof+write_colr", 0);
    int rc = avformat_write_header(fmt_.get(), &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        encodeError(Error("Cannot write the movie: " + ffmpeg::errorText(rc)));
        noteWriteFailure(rc);
        return false;
    }
    for (auto& [video, packet] : pending_) {
        if (!write(video, packet.get())) return false;
    }
    pending_.clear();
    // The header alone.
    rc = av_write_frame(fmt_.get(), nullptr);
    if (rc < 0) noteWriteFailure(rc);
    return rc >= 0;
}

void MovieEncoder::cut() {
    if (writeFailed_.load()) return;
    if (!headerWritten_ && !writeHeader()) {
        truncateToGood();
        return;
    }
    int rc = av_write_frame(fmt_.get(), nullptr);
    avio_flush(avio_.get());
    if (rc >= 0 && (sink_.failure() || avio_->error < 0)) rc = avio_->error < 0 ? avio_->error : AVERROR(sink_.failure());
    if (rc < 0) {
        // Part of a fragment is no fragment: the file ends with the last whole one.
        truncateToGood();
        noteWriteFailure(rc);
        return;
    }
    goodSize_ = sink_.position();
    keptEnd_ = muxedEnd_;
    pendingBytes_ = 0;
    // Fragments come several times a second; forcing each to the disk would cost a journal
    // commit each. Half a second apart keeps a power loss's toll near the kill's.
    if (keptEnd_ - syncedEnd_ >= kVideoTimescale / 2) {
        syncedEnd_ = keptEnd_;
        syncer_->request();
    }
    if (const int failure = syncer_->failure()) {
        sink_.noteFailure(failure);
        noteWriteFailure(AVERROR(failure));
    }
}

void MovieEncoder::truncateToGood() {
    if (sink_.fd() >= 0 && sink_.position() > goodSize_) sink_.truncate(goodSize_);
}

void MovieEncoder::noteWriteFailure(int rc) {
    if (writeFailed_.exchange(true)) return;
    const int err = sink_.failure() ? sink_.failure() : (rc == AVERROR(ENOSPC) ? ENOSPC : EIO);
    if (onWriteFailure) onWriteFailure(err);
}

void MovieEncoder::sendVideo(AVFrame* frame) {
    if (frame) framesInEncoder_ = true;
    if (!frame || strips_.count < 2) return sendToVideoEncoder(frame);
    // Each strip a frame of its own, over the same memory; its time tells the frame and the strip.
    for (int i = 0; i < strips_.count; ++i) {
        ffmpeg::Frame strip = ffmpeg::makeFrame();
        if (!strip || av_frame_copy_props(strip.get(), frame) < 0 || !(strip->buf[0] = av_buffer_ref(frame->buf[0]))) {
            missingVideo_.fetch_add(1);
            encodeError(Error("A frame could not be handed to the video encoder: out of memory"));
            stripPackets_.clear();
            return;
        }
        strip->format = frame->format;
        strip->width = frame->width;
        strip->height = strips_.rows;
        for (int p = 0; p < 3; ++p) {
            strip->linesize[p] = frame->linesize[p];
            strip->data[p] = frame->data[p] + ptrdiff_t(frame->linesize[p]) * strips_.rows * i;
        }
        strip->pts = frame->pts * strips_.count + i;
        sendToVideoEncoder(strip.get());
    }
}

void MovieEncoder::sendToVideoEncoder(AVFrame* frame) {
    int rc = avcodec_send_frame(venc_.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        if (frame) missingVideo_.fetch_add(1);
        encodeError(Error("The video encoder refused a frame: " + ffmpeg::errorText(rc)));
    }
    drain(venc_.get());
}

ffmpeg::Packet MovieEncoder::wholeFrame(ffmpeg::Packet packet) {
    if (strips_.count < 2) return packet;
    const int64_t n = strips_.count;
    const int64_t frame = packet->pts >= 0 ? packet->pts / n : (packet->pts - n + 1) / n;
    const int64_t index = packet->pts - frame * n;
    if (index != int64_t(stripPackets_.size())) {
        // A strip out of its place: the frame cannot be put together.
        stripPackets_.clear();
        if (index != 0) {
            missingVideo_.fetch_add(1);
            encodeError(Error("The video encoder lost part of a frame."));
            return nullptr;
        }
    }
    stripPackets_.push_back(std::move(packet));
    if (index + 1 < n) return nullptr;
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    for (const ffmpeg::Packet& p : stripPackets_) parts.emplace_back(p->data, size_t(p->size));
    auto joined = ProResStrips::join(parts, videoSettings_.height, strips_.rows);
    ffmpeg::Packet whole = joined ? ffmpeg::makePacket() : nullptr;
    if (whole && av_new_packet(whole.get(), int(joined->size())) == 0) {
        std::memcpy(whole->data, joined->data(), joined->size());
        whole->pts = whole->dts = frame;
        whole->flags = AV_PKT_FLAG_KEY;
    } else {
        whole = nullptr;
        missingVideo_.fetch_add(1);
        encodeError(Error("The parts of a frame could not be joined."));
    }
    stripPackets_.clear();
    return whole;
}

ffmpeg::Frame MovieEncoder::pooledFrame() {
    ffmpeg::Frame dst = ffmpeg::makeFrame();
    AVBufferRef* buffer = dst ? av_buffer_pool_get(framePool_.get()) : nullptr;
    if (!buffer) return nullptr;
    AVCodecContext* venc = venc_.get();
    dst->format = venc->pix_fmt;
    dst->width = venc->width;
    dst->height = videoSettings_.height;
    dst->color_primaries = AVCOL_PRI_BT709;
    dst->color_trc = AVCOL_TRC_BT709;
    dst->colorspace = AVCOL_SPC_BT709;
    dst->color_range = AVCOL_RANGE_MPEG;
    dst->buf[0] = buffer;
    for (int i = 0; i < 4; ++i) dst->linesize[i] = frameLinesizes_[i];
    if (av_image_fill_pointers(dst->data, venc->pix_fmt, frameRows_, buffer->data, dst->linesize) < 0) return nullptr;
    return dst;
}

void MovieEncoder::releaseHeld(int64_t duration) {
    if (!held_) return;
    if (duration <= 0) duration = lastInterval_ > 0 ? lastInterval_ : kVideoTimescale / 30;
    durations_[held_->pts] = duration;
    sendVideo(held_.get());
    held_.reset();
}

void MovieEncoder::encodeVideo(const PixelBuffer& pixels, int64_t position, int64_t duration) {
    if (writeFailed_.load()) return;
    ffmpeg::Frame dst = pooledFrame();
    if (!dst || pixels.width() != dst->width || pixels.height() != dst->height) {
        missingVideo_.fetch_add(1);
        encodeError(Error(dst ? "A frame could not be converted for the encoder: its size is not the movie's"
                              : "A frame could not be converted for the encoder: out of memory"));
        return;
    }
    // BT.709 limited range, as the movie is tagged.
    YuvPlanes planes;
    for (int i = 0; i < 3; ++i) planes.data[i] = dst->data[i], planes.stride[i] = dst->linesize[i];
    if (videoSettings_.codec == MovieVideoCodec::h264) YuvConversion::toYuv420(pixels, planes);
    else YuvConversion::toYuv422p10(pixels, planes);
    // Rows past the picture (the last strip's) repeat its last row, as the encoder's own edge does.
    for (int i = 0; i < 3; ++i)
        for (int y = pixels.height(); y < frameRows_; ++y)
            std::memcpy(dst->data[i] + dst->linesize[i] * y, dst->data[i] + dst->linesize[i] * (pixels.height() - 1),
                        size_t(dst->linesize[i]));
    dst->pts = position;
    if (held_) {
        lastInterval_ = position - held_->pts;
        releaseHeld(lastInterval_);
    }
    held_ = std::move(dst);
    heldDuration_ = duration;
}

void MovieEncoder::sendAudio(AVFrame* frame) {
    int rc = avcodec_send_frame(aenc_.get(), frame);
    if (rc < 0) {
        soundMissing_.store(true);
        encodeError(Error("The audio encoder refused samples: " + ffmpeg::errorText(rc)));
    }
    drain(aenc_.get());
}

void MovieEncoder::encodeAudio(const AudioPayload& payload, int64_t position) {
    if (writeFailed_.load()) return;
    if (!timeline_->append(payload, position, [this](AVFrame* f) { sendAudio(f); })) {
        soundMissing_.store(true);
        encodeError(Error("Sound could not be converted for the encoder."));
    }
}

void MovieEncoder::flush() {
    if (writeFailed_.load()) return;
    if (venc_) {
        releaseHeld(heldDuration_);
        sendVideo(nullptr);
    }
    if (aenc_ && timeline_->started()) {
        timeline_->flush([this](AVFrame* f) { sendAudio(f); });
        avcodec_send_frame(aenc_.get(), nullptr);
        drain(aenc_.get());
    }
}

void MovieEncoder::writeHeldBack() {
    if (writeFailed_.load() || !opened_ || closed_) return;
    if (venc_ && (held_ || framesInEncoder_)) {
        releaseHeld(heldDuration_);
        sendVideo(nullptr);
        // Told that the picture ended, the encoder takes no more: a fresh one with the same
        // settings, and so the same stream header, takes the frames after the pause.
        const std::vector<uint8_t> header(venc_->extradata, venc_->extradata + venc_->extradata_size);
        if (Status reopened = openVideoEncoder(); !reopened) {
            encodeError(reopened.error());
        } else if (header != std::vector<uint8_t>(venc_->extradata, venc_->extradata + venc_->extradata_size)) {
            encodeError(Error("The video encoder started again with another stream header."));
        }
    }
    // A movie's start waits for its first picture.
    if (headerWritten_ || !venc_ || std::any_of(pending_.begin(), pending_.end(), [](const auto& p) { return p.first; })) cut();
}

void MovieEncoder::close(bool forceToDisk) {
    if (closed_ || !opened_) return;
    closed_ = true;
    if (!writeFailed_.load()) {
        // The last fragment (or a take shorter than one), then the fragment index.
        cut();
        if (!writeFailed_.load()) {
            trailerWritten_ = true;
            int rc = av_write_trailer(fmt_.get());
            avio_flush(avio_.get());
            if (rc >= 0 && (sink_.failure() || avio_->error < 0)) rc = AVERROR(sink_.failure() ? sink_.failure() : EIO);
            if (rc < 0) {
                truncateToGood();
                noteWriteFailure(rc);
            }
        }
    }
    const int syncFailure = syncer_ ? syncer_->failure() : 0;
    syncer_.reset();
    if (sink_.fd() >= 0) {
        const int forceFailure = forceToDisk ? sink_.sync() : 0;
        const int err = syncFailure ? syncFailure : forceFailure;
        if (err && headerWritten_) {
            sink_.noteFailure(err);
            noteWriteFailure(AVERROR(err));
        }
    }
}

void MovieEncoder::closeFile() { sink_.close(); }

FinishTracks MovieEncoder::finishTracks() const {
    FinishTracks t;
    t.primingSamples = aenc_ ? aenc_->initial_padding : 0;
    for (const ffmpeg::Packet& p : lateAudio_) t.lateAudio.push_back(p.get());
    t.lateAudioCodec = lateAudioCodec();
    return t;
}

}  // namespace vantory
