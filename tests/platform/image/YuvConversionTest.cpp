/*
 * Checks the conversion of pictures to 4:2:0 8-bit and 4:2:2 10-bit planes against a reference
 * worked out in doubles. Each test builds a source with picture(), hands the converter the view of
 * a Planes object and reads the samples back with at(). bt709() supplies unrounded expected
 * values, so comparisons with it allow kRounded. The last test also runs the plain variant on the
 * same source and needs equal bytes.
 */
#include "platform/image/YuvConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace vantory;

namespace {

using Rgb = std::array<int, 3>;  // R, G, B

// The channels f returns must lie from 0 to 255, because the casts keep only the low byte; they
// are stored blue first.
PixelBufferRef picture(int w, int h, const std::function<Rgb(int, int)>& f) {
    auto buf = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = f(x, y);
            uint8_t* p = buf->pixel(x, y);
            p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]), p[3] = 255;
        }
    return buf;
}

// Planes of either depth, read back as integers.
struct Planes {
    int w, h, cw, ch, bytes;
    std::vector<uint8_t> plane[3];
    // Points into the vectors above, so a copied Planes would still have its view on the first
    // object's buffers.
    YuvPlanes view;
    // Odd sizes round up, so the last column or row still gets chroma: 37x11 at half height has
    // 19x6 chroma samples.
    Planes(int w, int h, bool tenBits, bool halfHeight)
        : w(w), h(h), cw((w + 1) / 2), ch(halfHeight ? (h + 1) / 2 : h), bytes(tenBits ? 2 : 1) {
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? cw : w, ph = p ? ch : h;
            // Strides with room to spare: nothing may be written past a row's end.
            plane[p].assign(size_t(pw * bytes + 8) * size_t(ph), 0xEE);
            view.data[p] = plane[p].data();
            view.stride[p] = pw * bytes + 8;
        }
    }
    // x counts samples, not bytes. Ten-bit samples are stored low byte first: bytes 0x00 and 0x02
    // read as 512.
    int at(int p, int x, int y) const {
        const uint8_t* q = plane[p].data() + view.stride[p] * y + bytes * x;
        return bytes == 1 ? q[0] : q[0] | q[1] << 8;
    }
    int padding(int p, int y) const { return plane[p][size_t(view.stride[p] * y + (p ? cw : w) * bytes)]; }
};

// The rounded value, give or take what fixed-point weights can move it (a few hundredths).
constexpr double kRounded = 0.56;

// BT.709 limited range in doubles.
struct Reference {
    double y, u, v;
};
// Takes channels from 0 to 255. Pure blue in 8 bits gives luma 16 + 219 * 0.0722 = 31.81, and its
// u of 0.5 gives 128 + 224 * 0.5 = 240.
Reference bt709(double r, double g, double b, bool tenBits) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = kr * r + kg * g + kb * b;
    const double u = (b - y) / (2 * (1 - kb)), v = (r - y) / (2 * (1 - kr));
    const double ys = tenBits ? 876 : 219, cs = tenBits ? 896 : 224, yo = tenBits ? 64 : 16, co = tenBits ? 512 : 128;
    return {yo + ys * y / 255, co + cs * u / 255, co + cs * v / 255};
}

struct Format {
    const char* name;
    bool tenBits;
    void (*convert)(const PixelBuffer&, const YuvPlanes&);
    void (*plain)(const PixelBuffer&, const YuvPlanes&);
};
// tenBits also implies full-height chroma, which is why the tests pass !f.tenBits as halfHeight.
const Format kFormats[] = {{"4:2:0 8-bit", false, YuvConversion::toYuv420, YuvConversion::toYuv420Plain},
                           {"4:2:2 10-bit", true, YuvConversion::toYuv422p10, YuvConversion::toYuv422p10Plain}};

}  // namespace

TEST(YuvConversion, FlatColoursAreTheRoundedBt709LimitedRangeValues) {
    const Rgb colours[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},  {0, 0, 255},
                           {128, 128, 128}, {200, 120, 40}, {17, 230, 99}, {250, 5, 180}, {1, 2, 254}};
    for (const Format& f : kFormats) {
        for (const Rgb& c : colours) {
            // Averaging a single colour gives that colour back whatever the weights, so chroma can
            // be checked even at the odd right and bottom edges.
            auto src = picture(37, 11, [&](int, int) { return c; });
            Planes out(37, 11, f.tenBits, !f.tenBits);
            f.convert(*src, out.view);
            const Reference want = bt709(c[0], c[1], c[2], f.tenBits);
            SCOPED_TRACE(std::string(f.name) + " colour " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                         std::to_string(c[2]));
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x) ASSERT_NEAR(out.at(0, x, y), want.y, kRounded) << x << "," << y;
            for (int y = 0; y < out.ch; ++y)
                for (int x = 0; x < out.cw; ++x) {
                    ASSERT_NEAR(out.at(1, x, y), want.u, kRounded) << x << "," << y;
                    ASSERT_NEAR(out.at(2, x, y), want.v, kRounded) << x << "," << y;
                }
        }
        // Greys are exactly neutral.
        auto grey = picture(8, 4, [](int x, int y) { return Rgb{x * 30 + y, x * 30 + y, x * 30 + y}; });
        // The grey differs between pixels, up to 7 * 30 + 3 = 213, so chroma must stay neutral
        // when unequal pixels are averaged.
        Planes g(8, 4, f.tenBits, !f.tenBits);
        f.convert(*grey, g.view);
        for (int y = 0; y < g.ch; ++y)
            for (int x = 0; x < g.cw; ++x) {
                EXPECT_EQ(g.at(1, x, y), f.tenBits ? 512 : 128) << f.name;
                EXPECT_EQ(g.at(2, x, y), f.tenBits ? 512 : 128) << f.name;
            }
    }
}

// Chroma as FFmpeg's bilinear scaler made it: pairs of columns averaged, and for 4:2:0 the rows
// around each chroma row weighted 1, 3, 3, 1 (edges repeated).
TEST(YuvConversion, ChromaAveragesColumnPairsAndWeighsRowsOneThreeThreeOne) {
    const int w = 12, h = 12;
    // A blue cross on black: column bx and row by. The inner lambda copies both numbers because it
    // outlives this call.
    auto blueAt = [](int bx, int by) {
        return [=](int x, int y) { return (x == bx || y == by) ? Rgb{0, 0, 255} : Rgb{0, 0, 0}; };
    };
    for (const Format& f : kFormats) {
        for (auto [bx, by] : {std::pair{5, 6}, std::pair{0, 0}, std::pair{11, 11}}) {
            auto src = picture(w, h, blueAt(bx, by));
            Planes out(w, h, f.tenBits, !f.tenBits);
            f.convert(*src, out.view);
            for (int cy = 0; cy < out.ch; ++cy)
                for (int cx = 0; cx < out.cw; ++cx) {
                    // The share of blue in what this chroma sample averages.
                    double share = 0, total = 0;
                    // Chroma row 3 draws on rows 5 to 8, with row 6 weighing 3 of 8. Chroma row 0
                    // asks for row -1, which the clamp turns into row 0, so that row weighs 4 of
                    // 8.
                    const int rows[4] = {2 * cy - 1, 2 * cy, 2 * cy + 1, 2 * cy + 2};
                    const double weights[4] = {1, 3, 3, 1};
                    for (int i = 0; i < (f.tenBits ? 1 : 4); ++i) {
                        const int y = f.tenBits ? cy : std::clamp(rows[i], 0, h - 1);
                        const double k = f.tenBits ? 1 : weights[i];
                        for (int x : {2 * cx, 2 * cx + 1}) {
                            share += k * ((x == bx || y == by) ? 1 : 0);
                            total += k;
                        }
                    }
                    // The conversion is linear, so converting the averaged blue equals averaging
                    // the converted chroma. With the cross at 0,0, chroma sample 1,0 has a share
                    // of 8 in 16, a blue of 127.5.
                    const Reference want = bt709(0, 0, 255 * share / total, f.tenBits);
                    ASSERT_NEAR(out.at(1, cx, cy), want.u, kRounded) << f.name << " " << cx << "," << cy;
                    ASSERT_NEAR(out.at(2, cx, cy), want.v, kRounded) << f.name << " " << cx << "," << cy;
                }
        }
    }
}

TEST(YuvConversion, VectorCodeMatchesPlainCodeAndStaysInsideItsRows) {
    std::mt19937 random(7);
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {3, 5}, {15, 3}, {16, 2}, {17, 9}, {33, 31}, {64, 17}, {1283, 721}};
    for (const Format& f : kFormats) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            std::vector<uint8_t> noise(size_t(w) * size_t(h) * 3);
            for (auto& n : noise) n = uint8_t(random());
            auto src = picture(w, h, [&](int x, int y) {
                const uint8_t* n = &noise[3 * (size_t(y) * size_t(w) + size_t(x))];
                return Rgb{n[0], n[1], n[2]};
            });
            Planes fast(w, h, f.tenBits, !f.tenBits), plain(w, h, f.tenBits, !f.tenBits);
            f.convert(*src, fast.view);
            f.plain(*src, plain.view);
            for (int p = 0; p < 3; ++p) {
                // Compares whole buffers, padding included. Both converters could have overwritten
                // the padding alike, so the next loop checks it against the fill value.
                ASSERT_EQ(fast.plane[p], plain.plane[p]) << "plane " << p;
                for (int y = 0; y < (p ? fast.ch : h); ++y) ASSERT_EQ(fast.padding(p, y), 0xEE) << "plane " << p << " row " << y;
            }
            // Every value is within range and the luma is the rounded value of its pixel.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* n = &noise[3 * (size_t(y) * size_t(w) + size_t(x))];
                    // Luma depends on its own pixel alone, so noise can be checked pixel by pixel;
                    // chroma here rests on agreement with the plain code.
                    ASSERT_NEAR(fast.at(0, x, y), bt709(n[0], n[1], n[2], f.tenBits).y, kRounded) << x << "," << y;
                }
        }
    }
}
