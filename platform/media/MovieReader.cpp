/*
 * Opens a movie through FFmpeg, describes its first video and first audio stream, and decodes the
 * video to BGRA frames. Opening reads the packets once through a temporary second context to
 * measure the tracks, while the context kept in Impl stays in place for decoding. Frames come from
 * a pull loop: next() asks the decoder for a frame, feeds it packets until one is ready, and
 * convert() turns it into pixels. The poster frame rewinds that same context and decoder, so it
 * also moves the place from which nextVideoFrame() goes on.
 */
#include "platform/media/MovieReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FFmpegSupport.h"

namespace vantory {

namespace {

// Picks the field to translate by `which`: 0 the primaries, 1 the transfer curve, anything else
// the matrix. One enum serves for the three, and values outside the lists, such as unspecified,
// become unknown.
ColorPrimaries tagOf(int primaries, int trc, int matrix, int which) {
    switch (which) {
        case 0: return primaries == AVCOL_PRI_BT709 ? ColorPrimaries::bt709
                       : (primaries == AVCOL_PRI_BT470BG || primaries == AVCOL_PRI_SMPTE170M) ? ColorPrimaries::bt601
                                                                                              : ColorPrimaries::unknown;
        case 1: return trc == AVCOL_TRC_BT709 ? ColorPrimaries::bt709
                       : (trc == AVCOL_TRC_SMPTE170M || trc == AVCOL_TRC_GAMMA22) ? ColorPrimaries::bt601
                                                                                 : ColorPrimaries::unknown;
        default: return matrix == AVCOL_SPC_BT709 ? ColorPrimaries::bt709
                        : (matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M) ? ColorPrimaries::bt601
                                                                                         : ColorPrimaries::unknown;
    }
}

// The first character sits in the lowest byte: 0x31637661 gives 0x61, 0x76, 0x63, 0x31, which is
// "avc1". Zero bytes are skipped, so a tag of 0 gives an empty string.
std::string fourcc(uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xff);
        if (c) s.push_back(c);
    }
    return s;
}

// A time base of 1/n keeps its ticks exactly. Others go to 1/90000 with rounding: tick 2 at
// 1001/30000 becomes 6006.
MediaTime timeOf(int64_t ticks, AVRational tb) {
    if (ticks == AV_NOPTS_VALUE) return MediaTime::invalid();
    if (tb.num == 1) return MediaTime(ticks, tb.den);
    return MediaTime(av_rescale_q(ticks, tb, AVRational{1, 90000}), 90000);
}

}  // namespace

struct MovieReader::Impl {
    std::string path;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    int swsFormat = -1, swsWidth = 0, swsHeight = 0;
    int videoIndex = -1;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    bool draining = false;
    std::optional<MovieVideoTrackInfo> video;
    std::optional<MovieAudioTrackInfo> audio;

    // These calls accept members that are still null, so a reader that open() gives up on halfway
    // is released here too.
    ~Impl() {
        if (sws) sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    // Track lengths and frame counts from the packets themselves: fragmented movies written while
    // recording carry no totals.
    void scan(int audioIndex) {
        // A second context does the reading, so the packet position of `fmt` does not move. If it
        // cannot be opened, counts and lengths keep their zero defaults.
        AVFormatContext* f = nullptr;
        if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return;
        int64_t vStart = INT64_MAX, vEnd = INT64_MIN, aStart = INT64_MAX, aEnd = INT64_MIN, frames = 0;
        AVPacket* p = av_packet_alloc();
        while (av_read_frame(f, p) >= 0) {
            if (p->pts != AV_NOPTS_VALUE) {
                if (p->stream_index == videoIndex) {
                    ++frames;
                    // Packets come in decoding order, so the last one read need not end last:
                    // times 0, 2, 1 with duration 1 end at 3, not 2. Hence the minimum and
                    // maximum.
                    vStart = std::min(vStart, p->pts);
                    vEnd = std::max(vEnd, p->pts + p->duration);
                } else if (p->stream_index == audioIndex) {
                    aStart = std::min(aStart, p->pts);
                    aEnd = std::max(aEnd, p->pts + p->duration);
                }
            }
            av_packet_unref(p);
        }
        av_packet_free(&p);
        // Without a counted frame, vStart and vEnd still hold their extreme starting values, and
        // subtracting them would overflow.
        if (video && frames > 0) {
            video->frameCount = frames;
            video->durationSeconds = (vEnd - vStart) * av_q2d(f->streams[videoIndex]->time_base);
        }
        // Untouched starting values fail this test. With a start of -1024 and an end of 48000 at
        // 1/48000, the start counts as 0 and the length is 1 second.
        if (audio && aEnd > aStart) {
            // Encoder priming before time zero is not part of the track's length.
            audio->durationSeconds = (aEnd - std::max<int64_t>(aStart, 0)) * av_q2d(f->streams[audioIndex]->time_base);
        }
        avformat_close_input(&f);
    }

    std::optional<DecodedFrame> convert() {
        const int w = frame->width, h = frame->height;
        // The scaler is kept between frames and rebuilt when the format or size changes, which can
        // happen within one stream.
        if (!sws || swsFormat != frame->format || swsWidth != w || swsHeight != h) {
            if (sws) sws_freeContext(sws);
            sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
            // `sws` is null here, so the next call tries again whatever the remembered format
            // says.
            if (!sws) return std::nullopt;
            // Movies are BT.709 limited range; the default would be BT.601.
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            const bool full = frame->color_range == AVCOL_RANGE_JPEG;
            // The source range follows the frame, with an unmarked one taken as limited; the BGRA
            // side is full range. The last three values are neutral: brightness 0, contrast and
            // saturation 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(sws, bt709, full ? 1 : 0, bt709, 1, 0, 1 << 16, 1 << 16);
            swsFormat = frame->format;
            swsWidth = w;
            swsHeight = h;
        }
        PixelBufferRef out = PixelBuffer::create(w, h);
        uint8_t* dst[4] = {out->data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(out->bytesPerRow()), 0, 0, 0};
        // The scaler returns the number of rows it wrote; fewer than h would leave part of the new
        // buffer unfilled.
        if (sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride) != h) return std::nullopt;
        out->attachments = ColorAttachments::bt709();
        AVRational tb = fmt->streams[videoIndex]->time_base;
        // The best-effort timestamp lets the decoder supply a time where the packet had none. Both
        // times must be read before the unref below clears the frame.
        DecodedFrame d{out, timeOf(frame->best_effort_timestamp, tb), timeOf(frame->pkt_duration, tb)};
        av_frame_unref(frame);
        return d;
    }

    std::optional<DecodedFrame> next() {
        if (!dec) return std::nullopt;
        while (true) {
            // Receiving comes before sending: the decoder may hold several frames from earlier
            // packets, and it can refuse new input until they are taken.
            int rc = avcodec_receive_frame(dec, frame);
            if (rc == 0) return convert();
            if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN))) return std::nullopt;
            // The decoder wants more input, but the end has already been signalled; going on would
            // read past the end again.
            if (draining) return std::nullopt;
            rc = av_read_frame(fmt, pkt);
            if (rc < 0) {
                // Any read failure counts as the end. The null packet makes the decoder give out
                // the frames it still holds for reordering, which the loop then collects one per
                // call.
                draining = true;
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            if (pkt->stream_index == videoIndex) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    }
};

MovieReader::MovieReader() : impl_(std::make_unique<Impl>()) {}
MovieReader::~MovieReader() = default;

Result<std::unique_ptr<MovieReader>> MovieReader::open(const std::string& path) {
    ffmpeg::quietLogging();
    // Owned from the start, so the error returns below also free whatever has been opened. The
    // constructor is private, which rules out make_unique.
    std::unique_ptr<MovieReader> r(new MovieReader());
    Impl& d = *r->impl_;
    d.path = path;
    int rc = avformat_open_input(&d.fmt, path.c_str(), nullptr, nullptr);
    if (rc < 0) return Error("Cannot open the movie " + path + ": " + ffmpeg::errorText(rc) + ".");
    rc = avformat_find_stream_info(d.fmt, nullptr);
    if (rc < 0) return Error("Cannot read the tracks of " + path + ": " + ffmpeg::errorText(rc) + ".");
    int audioIndex = -1;
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i) {
        const AVCodecParameters* par = d.fmt->streams[i]->codecpar;
        // The first stream of a kind wins; later ones are ignored, and their packets are dropped
        // in next().
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && d.videoIndex < 0) {
            d.videoIndex = static_cast<int>(i);
            MovieVideoTrackInfo v;
            v.codecName = avcodec_get_name(par->codec_id);
            v.codecTag = fourcc(par->codec_tag);
            v.width = par->width;
            v.height = par->height;
            v.color = {tagOf(par->color_primaries, par->color_trc, par->color_space, 0),
                       tagOf(par->color_primaries, par->color_trc, par->color_space, 1),
                       tagOf(par->color_primaries, par->color_trc, par->color_space, 2)};
            d.video = v;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex < 0) {
            audioIndex = static_cast<int>(i);
            MovieAudioTrackInfo a;
            a.codecName = avcodec_get_name(par->codec_id);
            a.sampleRate = par->sample_rate;
            a.channels = par->ch_layout.nb_channels;
            d.audio = a;
        }
    }
    // Has to follow the loop: the scan matches packets by the stream indexes found there and fills
    // in the track records made there.
    d.scan(audioIndex);
    d.pkt = av_packet_alloc();
    d.frame = av_frame_alloc();
    // A movie without video still opens. `dec` then stays null, and both frame methods return
    // nothing.
    if (d.videoIndex >= 0) {
        const AVCodecParameters* par = d.fmt->streams[d.videoIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return Error("No decoder for the video of " + path + ".");
        d.dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(d.dec, par);
        // Zero lets FFmpeg choose the number of threads; it takes effect only if set before
        // avcodec_open2.
        d.dec->thread_count = 0;
        rc = avcodec_open2(d.dec, codec, nullptr);
        if (rc < 0) return Error("Cannot decode the video of " + path + ": " + ffmpeg::errorText(rc) + ".");
    }
    return r;
}

const std::optional<MovieVideoTrackInfo>& MovieReader::videoTrack() const { return impl_->video; }
const std::optional<MovieAudioTrackInfo>& MovieReader::audioTrack() const { return impl_->audio; }

std::optional<DecodedFrame> MovieReader::nextVideoFrame() { return impl_->next(); }

std::optional<DecodedFrame> MovieReader::posterFrame() {
    Impl& d = *impl_;
    if (!d.dec) return std::nullopt;
    // Asks for the earliest key frame, which may lie before time zero. If that is refused, the
    // second call accepts any position up to zero.
    if (av_seek_frame(d.fmt, d.videoIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0) {
        avformat_seek_file(d.fmt, d.videoIndex, INT64_MIN, 0, 0, 0);
    }
    // Frames and references from the old position must go before packets from the new one arrive.
    // The flush also ends the decoder's draining state, so `draining` is cleared with it; left
    // true, next() would stop at the first request for input.
    avcodec_flush_buffers(d.dec);
    d.draining = false;
    return d.next();
}

}  // namespace vantory
