// The writer's own BGRA to YUV conversion against FFmpeg's bilinear scaler set to BT.709 limited
// range, which the movies were converted with before: a movie must look as it did.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/image/YuvConversion.h"

namespace vantory {
namespace {

// A picture with what movies hold: smooth gradients, hard edges of saturated colours, fine
// text-like detail and noise.
PixelBufferRef busyPicture(int w, int h) {
    auto buf = PixelBuffer::create(w, h);
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = buf->pixel(x, y);
            int b = 255 * x / w, g = 255 * y / h, r = (x / 7 + y / 5) % 2 ? 230 : 20;
            if (x > w / 2) b = ((x ^ y) & 8) ? 255 : 0, g = (y % 3) * 100;
            if (y > h * 3 / 4) r = g = b = int(random() % 256);
            p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 255;
        }
    return buf;
}

struct Case {
    const char* name;
    AVPixelFormat format;
    int bytes, chromaRows;  // bytes per sample; 2 = chroma rows halved
    void (*convert)(const PixelBuffer&, const YuvPlanes&);
};

class YuvConversionVersusScaler : public ::testing::TestWithParam<Case> {};

TEST_P(YuvConversionVersusScaler, EveryPlaneWithinOneLevelAndAlikeOnAverage) {
    const Case& c = GetParam();
    const int w = 642, h = 362;  // not multiples of the vector width
    auto src = busyPicture(w, h);
    const int cw = (w + 1) / 2, ch = c.chromaRows == 2 ? (h + 1) / 2 : h;
    std::vector<uint8_t> ours[3], theirs[3];
    YuvPlanes o, t;
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? cw : w, ph = p ? ch : h;
        ours[p].assign(size_t(pw * c.bytes) * size_t(ph), 0);
        theirs[p].assign(size_t(pw * c.bytes) * size_t(ph), 0);
        o.data[p] = ours[p].data(), t.data[p] = theirs[p].data();
        o.stride[p] = t.stride[p] = pw * c.bytes;
    }
    c.convert(*src, o);

    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, c.format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_TRUE(sws);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* in[4] = {src->data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {int(src->bytesPerRow()), 0, 0, 0};
    int outStride[4] = {int(t.stride[0]), int(t.stride[1]), int(t.stride[2]), 0};
    uint8_t* out[4] = {t.data[0], t.data[1], t.data[2], nullptr};
    sws_scale(sws, in, inStride, 0, h, out, outStride);
    sws_freeContext(sws);

    for (int p = 0; p < 3; ++p) {
        int worst = 0;
        double total = 0;
        const size_t n = ours[p].size() / size_t(c.bytes);
        for (size_t i = 0; i < n; ++i) {
            auto at = [&](const std::vector<uint8_t>& v) { return c.bytes == 1 ? v[i] : v[2 * i] | v[2 * i + 1] << 8; };
            const int d = std::abs(at(ours[p]) - at(theirs[p]));
            worst = std::max(worst, d);
            total += d;
        }
        // A level of 10 bits is a quarter of one of 8.
        const int allowed = c.bytes == 1 ? 1 : 2;
        EXPECT_LE(worst, allowed) << c.name << " plane " << p;
        EXPECT_LT(total / double(n), 0.5 * allowed) << c.name << " plane " << p;
        RecordProperty(std::string("worst") + std::to_string(p), worst);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvConversionVersusScaler,
                         ::testing::Values(Case{"yuv420p", AV_PIX_FMT_YUV420P, 1, 2, YuvConversion::toYuv420},
                                           Case{"yuv422p10le", AV_PIX_FMT_YUV422P10LE, 2, 1, YuvConversion::toYuv422p10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantory
