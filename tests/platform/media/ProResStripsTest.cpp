// ProRes frames coded as strips and joined: the joined frame decodes to exactly the strips'
// pictures one under the other, and a ProRes take written that way reads back as it was drawn.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/ProResStrips.h"

namespace vantory {
namespace {

// FFmpeg's free functions take the address of a pointer and set it to null. The by-value parameter
// gives them one to clear, and unique_ptr then forgets its own copy. FrameFree works the same way.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Returns null when this FFmpeg has no prores_aw encoder or when it will not open with these
// settings. The size is that of one strip, not of the whole picture.
Codec proResEncoder(int w, int h) {
    const AVCodec* codec = avcodec_find_encoder_by_name("prores_aw");
    if (!codec) return nullptr;
    Codec c(avcodec_alloc_context3(codec));
    c->width = w, c->height = h, c->pix_fmt = AV_PIX_FMT_YUV422P10LE, c->time_base = {1, 30};
    c->profile = FF_PROFILE_PRORES_STANDARD;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "vendor", "apl0", 0);
    const int rc = avcodec_open2(c.get(), codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening succeeded.
    av_dict_free(&opts);
    // The conditional's result is not the plain local variable, so the move has to be written out;
    // a unique_ptr cannot be copied.
    return rc < 0 ? nullptr : std::move(c);
}

// Encodes a single frame. The null frame that follows tells the encoder no more will come, which
// drains it but also leaves the context unable to take another frame, so each strip needs an
// encoder of its own.
std::vector<uint8_t> encode(AVCodecContext* c, const AVFrame* f) {
    std::vector<uint8_t> out;
    EXPECT_EQ(avcodec_send_frame(c, f), 0);
    EXPECT_EQ(avcodec_send_frame(c, nullptr), 0);
    AVPacket* p = av_packet_alloc();
    while (avcodec_receive_packet(c, p) == 0) {
        out.assign(p->data, p->data + p->size);
        av_packet_unref(p);
    }
    av_packet_free(&p);
    return out;
}

// The decoded picture's three planes, rows top to bottom.
std::vector<std::vector<uint16_t>> decode(const std::vector<uint8_t>& frame, int w, int h) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    Codec c(avcodec_alloc_context3(codec));
    // The size and the codec tag normally come from the container. There is none here, so they are
    // set by hand; the tag is the one that goes with the encoder's Standard profile.
    c->width = w, c->height = h;
    c->codec_tag = MKTAG('a', 'p', 'c', 'n');
    EXPECT_EQ(avcodec_open2(c.get(), codec, nullptr), 0);
    AVPacket* p = av_packet_alloc();
    // The bytes are copied into a packet from av_new_packet because FFmpeg's decoders may read a
    // little past the data, and this call adds the padding they need. A vector's memory has none.
    av_new_packet(p, int(frame.size()));
    std::memcpy(p->data, frame.data(), frame.size());
    EXPECT_EQ(avcodec_send_packet(c.get(), p), 0);
    av_packet_free(&p);
    Frame f(av_frame_alloc());
    std::vector<std::vector<uint16_t>> planes(3);
    // No picture gives an empty result, which the join test catches by checking for three planes.
    if (avcodec_receive_frame(c.get(), f.get()) != 0) return {};
    EXPECT_EQ(f->width, w);
    EXPECT_EQ(f->height, h);
    for (int i = 0; i < 3; ++i) {
        // In 4:2:2 the two chroma planes have half the width, rounded up, but all the rows: a 200
        // wide picture has chroma rows of 100.
        const int pw = i ? (w + 1) / 2 : w;
        for (int y = 0; y < h; ++y) {
            // linesize counts bytes, so it is applied before the cast to 16-bit samples. A row may
            // be padded, so only pw samples are copied.
            const auto* row = reinterpret_cast<const uint16_t*>(f->data[i] + f->linesize[i] * y);
            planes[size_t(i)].insert(planes[size_t(i)].end(), row, row + pw);
        }
    }
    return planes;
}

// Busy 10-bit planes: noise, ramps and edges, different in every band of rows.
Frame picture(int w, int h) {
    Frame f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV422P10LE, f->width = w, f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 64), 0);
    // The fixed seed makes the noise the same on each run.
    std::mt19937 random(11);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < h; ++y) {
            // Of every three bands of 16 rows, the first is noise and the other two are ramps with
            // a slope that depends on the plane. Values run from 64 to 64 + 895 = 959, inside the
            // 10-bit range.
            auto* row = reinterpret_cast<uint16_t*>(f->data[i] + f->linesize[i] * y);
            for (int x = 0; x < (i ? (w + 1) / 2 : w); ++x)
                row[x] = uint16_t(64 + ((y / 16) % 3 == 0 ? random() % 896 : (x * 5 + y * (i + 1)) % 896));
        }
    return f;
}

// Checks the strip count and height for common sizes. 1080 rows become two strips of 544, which is
// 34 macroblock rows of 16; together they cover 1088 rows, eight more than the picture.
TEST(ProResStrips, LayoutCutsLargePicturesIntoStripsOfWholeMacroblockRows) {
    struct Case {
        int w, h, count, rows;
    } cases[] = {{1280, 720, 1, 720}, {1920, 1080, 2, 544}, {2560, 1440, 4, 368}, {3840, 2160, 8, 272}, {64, 16, 1, 16}};
    for (const Case& c : cases) {
        const auto l = ProResStrips::layoutFor(c.w, c.h);
        EXPECT_EQ(l.count, c.count) << c.w << "x" << c.h;
        EXPECT_EQ(l.rows, c.rows) << c.w << "x" << c.h;
        if (l.count > 1) {
            EXPECT_EQ(l.rows % 16, 0);
            EXPECT_GE(l.count * l.rows, c.h);
            // One strip fewer would not cover the picture, so no strip lies wholly below it.
            EXPECT_LT((l.count - 1) * l.rows, c.h);
        }
    }
}

TEST(ProResStrips, AJoinedFrameDecodesToItsStripsOneUnderTheOther) {
    ASSERT_TRUE(proResEncoder(64, 16)) << "no prores_aw";
    // Heights that fill the last strip, leave part of its last macroblock row, and leave a
    // whole macroblock row of it past the picture.
    struct Case {
        // With 32-row strips, 96 rows fill three exactly. 90 rows in two strips of 48 end inside
        // the last macroblock row, and 70 rows in three strips of 32 need five macroblock rows of
        // the six coded.
        int w, h, stripRows, strips;
    } cases[] = {{384, 96, 32, 3}, {256, 90, 48, 2}, {200, 70, 32, 3}, {320, 100, 48, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const int padded = c.strips * c.stripRows;
        Frame whole = picture(c.w, padded);
        Codec enc = proResEncoder(c.w, c.stripRows);
        ASSERT_TRUE(enc);
        std::vector<std::vector<uint8_t>> strips;
        std::vector<std::vector<std::vector<uint16_t>>> decodedStrips;
        for (int i = 0; i < c.strips; ++i) {
            Frame strip(av_frame_alloc());
            // The strip shares the whole picture's memory. Moving each plane's pointer down by i
            // strips selects its rows without a copy, and one row offset serves all three planes
            // because 4:2:2 keeps every chroma row.
            ASSERT_EQ(av_frame_ref(strip.get(), whole.get()), 0);
            strip->height = c.stripRows;
            for (int p = 0; p < 3; ++p) strip->data[p] += ptrdiff_t(strip->linesize[p]) * c.stripRows * i;
            Codec e = proResEncoder(c.w, c.stripRows);
            strips.push_back(encode(e.get(), strip.get()));
            // ProRes is lossy, so the joined frame is compared with each strip decoded alone and
            // not with the drawn picture. That allows an exact match.
            decodedStrips.push_back(decode(strips.back(), c.w, c.stripRows));
        }
        std::vector<std::pair<const uint8_t*, size_t>> parts;
        // The parts point into the strips' own storage, so they are collected after the last strip
        // has been added.
        for (const auto& s : strips) parts.emplace_back(s.data(), s.size());
        auto joined = ProResStrips::join(parts, c.h, c.stripRows);
        ASSERT_TRUE(joined);
        const auto got = decode(*joined, c.w, c.h);
        ASSERT_EQ(got.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? (c.w + 1) / 2 : c.w;
            for (int y = 0; y < c.h; ++y) {
                // With strips of 48 rows, row 50 of the joined picture must equal row 2 of strip
                // 1. Rows past the picture's height are not compared.
                const auto& from = decodedStrips[size_t(y / c.stripRows)][size_t(p)];
                const uint16_t* want = from.data() + size_t(y % c.stripRows) * size_t(pw);
                const uint16_t* have = got[size_t(p)].data() + size_t(y) * size_t(pw);
                ASSERT_EQ(std::vector<uint16_t>(have, have + pw), std::vector<uint16_t>(want, want + pw))
                    << "plane " << p << " row " << y;
            }
        }
        // What is not a strip of that shape is refused.
        EXPECT_FALSE(ProResStrips::join(parts, c.h + c.stripRows, c.stripRows));
        // A strip one byte short must be refused too. The bytes are copied first, so the strip
        // itself stays whole.
        std::vector<uint8_t> cut(strips[1].begin(), strips[1].end() - 1);
        parts[1] = {cut.data(), cut.size()};
        EXPECT_FALSE(ProResStrips::join(parts, c.h, c.stripRows));
    }
}

// A take at sizes coded as strips, paused half-way: each band of the picture comes back where it
// was drawn, in every frame.
TEST(ProResStrips, ATakeCodedAsStripsReadsBackAsItWasDrawn) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{2560, 1440}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_GT(ProResStrips::layoutFor(w, h).count, 1);
        // Bands of 40 rows in turn of four colours, so a strip out of place shows.
        const uint8_t colours[4][3] = {{200, 50, 50}, {50, 180, 70}, {40, 80, 200}, {230, 230, 230}};
        PixelBufferRef frame = PixelBuffer::create(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The colour moves on by one every 40 rows and every 320 columns: pixel (700, 50)
                // takes colour 1 + 2 = 3. The strip heights, 544 and 368, are not multiples of the
                // 160-row cycle, so exchanged strips would not match by chance.
                const uint8_t* c = colours[(y / 40 + x / 320) % 4];
                uint8_t* p = frame->pixel(x, y);
                p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
            }
        testing::TempFolder dir;
        const std::string path = dir.file("strips.mov");
        auto made = MovieWriter::create(path);
        ASSERT_TRUE(made.ok());
        auto writer = std::move(made.value());
        MovieVideoSettings s;
        s.codec = MovieVideoCodec::proRes422, s.width = w, s.height = h;
        // The same 0.15 bits per pixel at 30 frames a second as whole-number arithmetic, in 64
        // bits from the first product on.
        s.averageBitRate = int64_t(w) * h * 30 * 15 / 100;
        ASSERT_TRUE(writer->addVideoInput(s).ok());
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        for (int i = 0; i < 4; ++i) {
            // A pause half-way: the encoder is flushed and opened again.
            if (i == 2) writer->writeHeldBack();
            while (!writer->isReadyForMoreVideo()) usleep(1000);
            ASSERT_TRUE(writer->appendVideo(SampleBuffer::makeVideo(frame, MediaTime(i, 30))));
        }
        const auto finished = writer->finishWritingAndWait();
        ASSERT_EQ(finished.status, MovieWriterStatus::completed);
        EXPECT_EQ(testing::probeStream(path, "v:0")["height"], std::to_string(h));
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader.ok()) << reader.error().message;
        int frames = 0;
        while (auto got = (*reader)->nextVideoFrame()) {
            ++frames;
            ASSERT_EQ(got->pixels->height(), h);
            // Samples the middle of each 40 by 320 block, starting at (160, 20), so blur at the
            // edges does not count.
            for (int y = 20; y < h; y += 40)
                for (int x = 160; x < w; x += 320) {
                    const uint8_t* want = colours[(y / 40 + x / 320) % 4];
                    const uint8_t* have = got->pixels->pixel(x, y);
                    for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(have[2 - ch], want[ch], 4) << x << "," << y;
                }
        }
        // The loop above would also pass if it read nothing, so the count shows that the frames
        // from before and after the pause all came back.
        EXPECT_EQ(frames, 4);
    }
}

}  // namespace
}  // namespace vantory
