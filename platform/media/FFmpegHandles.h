/*
 * Ties each FFmpeg object to a unique_ptr whose deleter calls the matching release function, so
 * early returns and failed set-ups release it too. unique_ptr skips the deleter for null, which is
 * why the deleters below may dereference their argument.
 */
#pragma once
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Owning handles for FFmpeg's objects, each freed by FFmpeg's own function.
namespace vantory::ffmpeg {

struct CodecContextFree {
    // FFmpeg's free functions of this kind take the pointer's address and null it; here that only
    // clears the deleter's own copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// An output context; closes the file it opened itself (not a custom one).
struct OutputFormatFree {
    void operator()(AVFormatContext* f) const {
        // Must come before the context is freed, because avformat_free_context leaves pb open.
        // With custom I/O, pb stays with its owner.
        if (!(f->flags & AVFMT_FLAG_CUSTOM_IO) && f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct InputFormatFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// A custom I/O context and the buffer it was given.
struct IOContextFree {
    void operator()(AVIOContext* io) const {
        // avio_context_free does not release the buffer. It is reached through io->buffer because
        // FFmpeg may have replaced the one originally passed in.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct BufferPoolFree {
    // Buffers still in use stay valid; the pool's memory goes when the last of them is returned.
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

using BufferPool = std::unique_ptr<AVBufferPool, BufferPoolFree>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, SwsFree>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatFree>;
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatFree>;
using IOContext = std::unique_ptr<AVIOContext, IOContextFree>;

// The handle is empty when the allocation fails.
inline Frame makeFrame() { return Frame(av_frame_alloc()); }
inline Packet makePacket() { return Packet(av_packet_alloc()); }

}  // namespace vantory::ffmpeg
