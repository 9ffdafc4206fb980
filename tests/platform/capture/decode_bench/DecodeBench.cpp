// Camera decode benchmark: 1920x1080 YUYV and motion-JPEG frames to BGRA through the camera's
// decoder, plain and mirrored, side by side with FFmpeg doing the same conversion (swscale for
// YUYV; its MJPEG decoder then swscale for JPEG), in the same run. Figures are per frame and
// against the 33.3 ms budget of a 30 fps camera. Run pinned:
//   taskset -c 0-7 bench_v4l2_decode [frames]      (default 300)
#include <linux/videodev2.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/capture/V4L2FrameDecoder.h"
#include "platform/core/ResultLine.h"

using namespace vantory;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kBudgetMs = 1000.0 / 30.0;

// A camera-like picture: smooth gradients, a few hard edges and sensor noise, moving per frame.
std::vector<uint8_t> picture(int frame) {
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    // The state depends on the frame number alone, so each run encodes and decodes the same
    // pictures and its figures can be compared with those of another run.
    uint32_t state = 0x9e3779b9u + static_cast<uint32_t>(frame);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            // Four bits of the top byte give 0 to 15, shifted to -8 to 7. A top byte of 0xAB has
            // low bits 11, so the noise is 3.
            int noise = static_cast<int>((state >> 24) & 15) - 8;
            // A checkerboard of blocks 240 wide and 270 high, sliding left 7 pixels per frame. In
            // frame 0, x=240 y=0 gives 1+0, odd, so green is raised by 40; x=240 y=270 gives 1+1,
            // even, so it is not.
            int band = ((x + 7 * frame) / 240 + y / 270) % 2 ? 40 : 0;
            uint8_t* p = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
            // Without the clamp the noise would wrap at the edges: x=0 with noise -8 would be
            // stored as 248, a bright speck in a dark area.
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + band + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(90 * std::sin((x + y + frame) * 0.01)) + noise, 0, 255));
            p[3] = 255;
        }
    }
    return bgra;
}

// Packs each pair of pixels into four bytes: luma, blue difference, luma, red difference. The loop
// reads two pixels at a time, so the width must be even.
std::vector<uint8_t> yuyvOf(const std::vector<uint8_t>& bgra) {
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            const uint8_t* a = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
            const uint8_t* b = a + 4;
            // Limited-range luma: the weights add up to 220, so black gives 16 and white gives 16
            // + 220 * 255 / 256 = 235.
            auto luma = [](const uint8_t* p) { return static_cast<uint8_t>(16 + (66 * p[2] + 129 * p[1] + 25 * p[0]) / 256); };
            // The two pixels share one pair of chroma values, so these are taken from the mean
            // colour.
            int r = (a[2] + b[2]) / 2, g = (a[1] + b[1]) / 2, bl = (a[0] + b[0]) / 2;
            uint8_t* o = &out[(static_cast<size_t>(y) * kWidth + x) * 2];
            o[0] = luma(a);
            // The weights cancel out (-38 - 74 + 112 = 0), so any grey lands on 128. Pure blue
            // gives 128 + 112 * 255 / 256 = 239.
            o[1] = static_cast<uint8_t>(128 + (-38 * r - 74 * g + 112 * bl) / 256);
            o[2] = luma(b);
            o[3] = static_cast<uint8_t>(128 + (112 * r - 94 * g - 18 * bl) / 256);
        }
    }
    return out;
}

// Webcams send 4:2:2 motion JPEG.
std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& bgra) {
    tjhandle h = tjInitCompress();
    // A null pointer with size 0 makes TurboJPEG allocate the output itself. That buffer must go
    // back through tjFree, so the bytes are copied into a vector first.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (tjCompress2(h, bgra.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRA, &data, &size, TJSAMP_422, 85, 0) != 0) {
        std::fprintf(stderr, "JPEG encoding failed: %s\n", tjGetErrorStr2(h));
        std::exit(1);
    }
    std::vector<uint8_t> out(data, data + size);
    tjFree(data);
    tjDestroy(h);
    return out;
}

struct Timing {
    double medianMs = 0;
    double p95Ms = 0;
    double meanMs = 0;
};

// Runs `step` over the frames in turn, after a warm-up pass.
Timing timeFrames(int count, size_t distinct, const std::function<void(size_t)>& step) {
    // One untimed call per input, so buffers and contexts that a step creates on first use stay
    // out of the samples.
    for (size_t i = 0; i < distinct; ++i) step(i);
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        step(static_cast<size_t>(i) % distinct);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Timing t;
    for (double v : ms) t.meanMs += v;
    t.meanMs /= static_cast<double>(ms.size());
    std::sort(ms.begin(), ms.end());
    // Needs at least one sample, which main's minimum of 10 guarantees. With 300 sorted samples
    // the median is index 150 and the 95th percentile index 285; with 10 they are index 5 and
    // index 9, the slowest.
    t.medianMs = ms[ms.size() / 2];
    t.p95Ms = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    return t;
}

// Both ratios use medians, so a few slow frames barely move them. With ours at 4 ms and FFmpeg at
// 12 ms, the budget share is 0.12 and the speedup 3.00; a speedup above 1 means ours is faster.
void report(const char* path, const Timing& ours, const Timing& baseline) {
    ResultLine("V4L2_DECODE_BENCH")
        .field("path", path)
        .fixed("median_ms", ours.medianMs, 3)
        .fixed("p95_ms", ours.p95Ms, 3)
        .fixed("budget_share", ours.medianMs / kBudgetMs, 4)
        .fixed("ffmpeg_median_ms", baseline.medianMs, 3)
        .fixed("speedup_vs_ffmpeg", baseline.medianMs / ours.medianMs, 2)
        .printOut();
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);  // swscale warns on every JPEG-range frame
    // atoi yields 0 for text that is not a number, so "abc" and "3" both end up as 10 frames.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    constexpr size_t kDistinct = 4;
    std::vector<std::vector<uint8_t>> yuyv, jpeg;
    // All inputs are made before any timing starts, so drawing and encoding them costs neither
    // side anything.
    for (size_t i = 0; i < kDistinct; ++i) {
        auto bgra = picture(static_cast<int>(i));
        yuyv.push_back(yuyvOf(bgra));
        jpeg.push_back(jpegOf(bgra));
    }
    size_t jpegBytes = 0;
    for (const auto& j : jpeg) jpegBytes += j.size();

    V4L2FrameDecoder decoder;
    auto ours = [&](uint32_t format, const std::vector<std::vector<uint8_t>>& input, bool mirrored) {
        return timeFrames(frames, kDistinct, [&, format, mirrored](size_t i) {
            auto frame = decoder.decode(format, kWidth, kHeight, kWidth * 2, input[i].data(), input[i].size(), mirrored);
            // An error and a successful result without a frame both end the run, so no timing can
            // come from a decode that produced nothing.
            if (!frame.ok() || !frame.value()) fail("Our decoder failed.");
        });
    };

    // FFmpeg: swscale from packed YUYV to BGRA at the same size.
    AVFrame* out = av_frame_alloc();
    // av_frame_get_buffer sizes its allocation from these three fields, so they must be set before
    // it. Both FFmpeg runs then write into this one buffer.
    out->format = AV_PIX_FMT_BGRA;
    out->width = kWidth;
    out->height = kHeight;
    if (av_frame_get_buffer(out, 64) < 0) fail("No FFmpeg frame.");
    SwsContext* yuyvToBgra = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                            SWS_POINT, nullptr, nullptr, nullptr);
    if (!yuyvToBgra) fail("No swscale context.");
    Timing ffmpegYuyv = timeFrames(frames, kDistinct, [&](size_t i) {
        const uint8_t* src[1] = {yuyv[i].data()};
        const int stride[1] = {kWidth * 2};
        sws_scale(yuyvToBgra, src, stride, 0, kHeight, out->data, out->linesize);
    });

    // FFmpeg: its MJPEG decoder, one thread as ours, then swscale to BGRA.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    // A missing codec leaves the context null too, so the single check below covers both cases.
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) fail("No FFmpeg MJPEG decoder.");
    // Must be set before avcodec_open2, which fixes the threading.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) fail("The FFmpeg MJPEG decoder did not open.");
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    SwsContext* jpegToBgra = nullptr;
    Timing ffmpegJpeg = timeFrames(frames, kDistinct, [&](size_t i) {
        // The packet only borrows the vector's bytes; it has no buffer of its own, so freeing it
        // later leaves them alone.
        packet->data = jpeg[i].data();
        packet->size = static_cast<int>(jpeg[i].size());
        if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, decoded) < 0) fail("FFmpeg decoding failed.");
        // The source format is known only once a picture is decoded. While size and format stay
        // the same, this call hands back the existing context, so it is built in the warm-up pass
        // and reused afterwards.
        jpegToBgra = sws_getCachedContext(jpegToBgra, decoded->width, decoded->height,
                                          static_cast<AVPixelFormat>(decoded->format), kWidth, kHeight, AV_PIX_FMT_BGRA,
                                          SWS_POINT, nullptr, nullptr, nullptr);
        sws_scale(jpegToBgra, decoded->data, decoded->linesize, 0, decoded->height, out->data, out->linesize);
    });

    report("yuyv", ours(V4L2_PIX_FMT_YUYV, yuyv, false), ffmpegYuyv);
    // The FFmpeg side never mirrors, so the mirrored runs are set against the same plain baseline
    // and the cost of mirroring counts against ours.
    report("yuyv_mirrored", ours(V4L2_PIX_FMT_YUYV, yuyv, true), ffmpegYuyv);
    report("mjpeg", ours(V4L2_PIX_FMT_MJPEG, jpeg, false), ffmpegJpeg);
    report("mjpeg_mirrored", ours(V4L2_PIX_FMT_MJPEG, jpeg, true), ffmpegJpeg);
    ResultLine("V4L2_DECODE_BENCH_DONE")
        .field("width", kWidth)
        .field("height", kHeight)
        .field("frames", frames)
        .field("jpeg_kb", static_cast<int64_t>(jpegBytes / kDistinct / 1024))
        .fixed("budget_ms", kBudgetMs, 1)
        .printOut();

    sws_freeContext(jpegToBgra);
    sws_freeContext(yuyvToBgra);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    av_frame_free(&out);
    return 0;
}
