#include "platform/image/YuvConversion.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/image/ParallelBands.h"

namespace vantory {
namespace {

// BT.709 luma weights; chroma rows are the differences B - Y and R - Y scaled to +-0.5.
constexpr double kR = 0.2126, kB = 0.0722, kG = 1 - kR - kB;

// Integer weights (B, G, R) of one output component, for sums of `count` pixels, with `shift`
// fraction bits; G absorbs the rounding so that a grey gives exactly the offset (chroma) or the
// right level (luma).
struct Weights {
    int16_t b, g, r;
    int32_t add;  // offset and rounding, in fixed point
    int shift;
};

Weights weights(double wb, double wg, double wr, double scale, int count, int shift, int offset) {
    const double unit = scale / count * double(1 << shift);
    const int total = int(std::lround((wb + wg + wr) * unit));
    const int b = int(std::lround(wb * unit)), r = int(std::lround(wr * unit));
    return {int16_t(b), int16_t(total - b - r), int16_t(r), (offset << shift) + (1 << (shift - 1)), shift};
}

struct Matrix {
    Weights y, u, v;
};

// 8 bits: Y 16...235 from single pixels, chroma 16...240 from sums of 16 (two pixels by the
// rows' weights 1 + 3 + 3 + 1). 10 bits: Y 64...940, chroma 64...960 from sums of two pixels.
Matrix matrix(bool tenBits) {
    const double ys = (tenBits ? 876.0 : 219.0) / 255, cs = (tenBits ? 896.0 : 224.0) / 255;
    const int cc = tenBits ? 2 : 16;
    const int yo = tenBits ? 64 : 16, co = tenBits ? 512 : 128;
    const double ub = 0.5, ug = -kG / (1 - kB) * 0.5, ur = -kR / (1 - kB) * 0.5;
    const double vr = 0.5, vg = -kG / (1 - kR) * 0.5, vb = -kB / (1 - kR) * 0.5;
    return {weights(kB, kG, kR, ys, 1, tenBits ? 13 : 15, yo), weights(ub, ug, ur, cs, cc, tenBits ? 15 : 19, co),
            weights(vb, vg, vr, cs, cc, tenBits ? 15 : 19, co)};
}

const Matrix& matrix8() {
    static const Matrix m = matrix(false);
    return m;
}
const Matrix& matrix10() {
    static const Matrix m = matrix(true);
    return m;
}

inline int apply(const Weights& w, int b, int g, int r) { return (w.b * b + w.g * g + w.r * r + w.add) >> w.shift; }

// --- plain code ------------------------------------------------------------------------------

template <typename T>
void lumaPlain(const uint8_t* src, T* out, int from, int to, const Weights& w) {
    for (int x = from; x < to; ++x) out[x] = T(apply(w, src[4 * x], src[4 * x + 1], src[4 * x + 2]));
}

// Sums of horizontal pairs (the last pixel of an odd row pairs with itself): B, G, R, A for
// every chroma column.
void pairsPlain(const uint8_t* src, int16_t* out, int width, int from, int to) {
    for (int c = from; c < to; ++c) {
        const int x0 = 2 * c, x1 = std::min(2 * c + 1, width - 1);
        for (int k = 0; k < 4; ++k) out[4 * c + k] = int16_t(src[4 * x0 + k] + src[4 * x1 + k]);
    }
}

template <typename T>
void chromaPlain(const int16_t* s, T* u, T* v, int from, int to, const Matrix& m) {
    for (int c = from; c < to; ++c) {
        const int b = s[4 * c], g = s[4 * c + 1], r = s[4 * c + 2];
        u[c] = T(apply(m.u, b, g, r));
        v[c] = T(apply(m.v, b, g, r));
    }
}

void weighRowsPlain(const int16_t* p0, const int16_t* p1, const int16_t* p2, const int16_t* p3, int16_t* out, int from,
                    int to) {
    for (int e = 4 * from; e < 4 * to; ++e) out[e] = int16_t(p0[e] + p3[e] + 3 * (p1[e] + p2[e]));
}

struct Kernels {
    void (*luma8)(const uint8_t*, uint8_t*, int, const Weights&);
    void (*luma10)(const uint8_t*, uint16_t*, int, const Weights&);
    void (*pairs)(const uint8_t*, int16_t*, int);
    void (*weigh)(const int16_t*, const int16_t*, const int16_t*, const int16_t*, int16_t*, int);
    void (*chroma8)(const int16_t*, uint8_t*, uint8_t*, int, const Matrix&);
    void (*chroma10)(const int16_t*, uint16_t*, uint16_t*, int, const Matrix&);
};

const Kernels plainKernels{
    [](const uint8_t* s, uint8_t* o, int w, const Weights& k) { lumaPlain(s, o, 0, w, k); },
    [](const uint8_t* s, uint16_t* o, int w, const Weights& k) { lumaPlain(s, o, 0, w, k); },
    [](const uint8_t* s, int16_t* o, int w) { pairsPlain(s, o, w, 0, (w + 1) / 2); },
    [](const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* d, int16_t* o, int n) {
        weighRowsPlain(a, b, c, d, o, 0, n);
    },
    [](const int16_t* s, uint8_t* u, uint8_t* v, int n, const Matrix& m) { chromaPlain(s, u, v, 0, n, m); },
    [](const int16_t* s, uint16_t* u, uint16_t* v, int n, const Matrix& m) { chromaPlain(s, u, v, 0, n, m); },
};

// --- AVX2 ------------------------------------------------------------------------------------
// Items (pixels or chroma samples) are four 16-bit channels B, G, R, A; a register holds four
// items, [0 1 | 2 3] by lane. One multiply-add and a horizontal add give each item's weighted
// sum; 16 items come out in the order [0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15] and are put
// back in order when packed.

__attribute__((target("avx2"))) inline __m256i weightsOf(const Weights& w) {
    return _mm256_setr_epi16(w.b, w.g, w.r, 0, w.b, w.g, w.r, 0, w.b, w.g, w.r, 0, w.b, w.g, w.r, 0);
}

// Weighted sums of 16 items in r[0..3], rounded and shifted, as 32-bit values in two registers.
__attribute__((target("avx2"))) inline void sums16(const __m256i r[4], __m256i k, __m256i add, int shift, __m256i& lo,
                                                   __m256i& hi) {
    const __m128i s = _mm_cvtsi32_si128(shift);
    lo = _mm256_sra_epi32(_mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(r[0], k), _mm256_madd_epi16(r[1], k)), add), s);
    hi = _mm256_sra_epi32(_mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(r[2], k), _mm256_madd_epi16(r[3], k)), add), s);
}

__attribute__((target("avx2"))) inline void store16Bytes(uint8_t* out, __m256i lo, __m256i hi) {
    const __m256i q = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
}

__attribute__((target("avx2"))) inline void store16Words(uint16_t* out, __m256i lo, __m256i hi) {
    const __m256i q = _mm256_packus_epi32(lo, hi);
    const __m128i a = _mm256_castsi256_si128(q), b = _mm256_extracti128_si256(q, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi32(a, b));
}

__attribute__((target("avx2"))) inline void loadPixels16(const uint8_t* src, __m256i r[4]) {
    for (int q = 0; q < 4; ++q) r[q] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * q)));
}

// 16 results as bytes (8 bits) or 16-bit words (10 bits), in order.
template <typename T>
__attribute__((target("avx2"))) inline void store16(T* out, __m256i lo, __m256i hi) {
    if constexpr (sizeof(T) == 1) store16Bytes(out, lo, hi); else store16Words(out, lo, hi);
}

template <typename T>
__attribute__((target("avx2"))) void lumaAvx2(const uint8_t* src, T* out, int width, const Weights& w) {
    const __m256i k = weightsOf(w), add = _mm256_set1_epi32(w.add);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i r[4], lo, hi;
        loadPixels16(src + 4 * x, r);
        sums16(r, k, add, w.shift, lo, hi);
        store16(out + x, lo, hi);
    }
    lumaPlain(src, out, x, width, w);
}

__attribute__((target("avx2"))) void pairsAvx2(const uint8_t* src, int16_t* out, int width) {
    // Within each lane: B0 B1 G0 G1 R0 R1 A0 A1 of the first pair, then of the second.
    const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8,
                                           12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const int columns = (width + 1) / 2;
    int c = 0;
    for (; 2 * c + 8 <= width; c += 4) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * c), _mm256_maddubs_epi16(_mm256_shuffle_epi8(px, order), ones));
    }
    pairsPlain(src, out, width, c, columns);
}

__attribute__((target("avx2"))) void weighAvx2(const int16_t* p0, const int16_t* p1, const int16_t* p2, const int16_t* p3,
                                               int16_t* out, int columns) {
    int e = 0;
    for (; e + 16 <= 4 * columns; e += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + e));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + e));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + e));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p3 + e));
        const __m256i mid = _mm256_add_epi16(b, c);
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(a, d), _mm256_add_epi16(mid, _mm256_add_epi16(mid, mid)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e), sum);
    }
    weighRowsPlain(p0, p1, p2, p3, out, e / 4, columns);
}

template <typename T>
__attribute__((target("avx2"))) void chromaAvx2(const int16_t* s, T* u, T* v, int columns, const Matrix& m) {
    const __m256i ku = weightsOf(m.u), kv = weightsOf(m.v);
    const __m256i au = _mm256_set1_epi32(m.u.add), av = _mm256_set1_epi32(m.v.add);
    int c = 0;
    for (; c + 16 <= columns; c += 16) {
        __m256i r[4], lo, hi;
        for (int q = 0; q < 4; ++q) r[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * c + 16 * q));
        sums16(r, ku, au, m.u.shift, lo, hi);
        store16(u + c, lo, hi);
        sums16(r, kv, av, m.v.shift, lo, hi);
        store16(v + c, lo, hi);
    }
    chromaPlain(s, u, v, c, columns, m);
}

const Kernels avx2Kernels{lumaAvx2<uint8_t>, lumaAvx2<uint16_t>, pairsAvx2, weighAvx2, chromaAvx2<uint8_t>, chromaAvx2<uint16_t>};

// Chosen on first use rather than by an ifunc, whose resolver runs before the sanitizer
// runtimes are ready.
const Kernels& kernelsForThisCpu() {
    static const Kernels& chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? std::cref(avx2Kernels) : std::cref(plainKernels);
    }().get();
    return chosen;
}

// --- the conversions -------------------------------------------------------------------------

void yuv420(const PixelBuffer& source, const YuvPlanes& out, const Kernels& k) {
    const int w = source.width(), h = source.height();
    if (w < 1 || h < 1) return;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const Matrix& m = matrix8();
    ParallelBands::run(ch, [&](int begin, int end) {
        // The pair sums of the last four source rows, by row modulo 4, and their weighted sum.
        std::vector<int16_t> pairs(size_t(cw) * 4 * 5);
        std::array<int, 4> held = {-1, -1, -1, -1};
        int16_t* weighed = pairs.data() + size_t(cw) * 4 * 4;
        auto pairRow = [&](int y) -> const int16_t* {
            y = std::clamp(y, 0, h - 1);
            int16_t* slot = pairs.data() + size_t(cw) * 4 * size_t(y & 3);
            if (held[size_t(y & 3)] != y) {
                k.pairs(source.row(y), slot, w);
                held[size_t(y & 3)] = y;
            }
            return slot;
        };
        for (int j = begin; j < end; ++j) {
            for (int y = 2 * j; y < std::min(2 * j + 2, h); ++y) k.luma8(source.row(y), out.data[0] + out.stride[0] * y, w, m.y);
            k.weigh(pairRow(2 * j - 1), pairRow(2 * j), pairRow(2 * j + 1), pairRow(2 * j + 2), weighed, cw);
            k.chroma8(weighed, out.data[1] + out.stride[1] * j, out.data[2] + out.stride[2] * j, cw, m);
        }
    }, 8);
}

void yuv422p10(const PixelBuffer& source, const YuvPlanes& out, const Kernels& k) {
    const int w = source.width(), h = source.height();
    if (w < 1 || h < 1) return;
    const int cw = (w + 1) / 2;
    const Matrix& m = matrix10();
    auto row16 = [&](int plane, int y) { return reinterpret_cast<uint16_t*>(out.data[plane] + out.stride[plane] * y); };
    ParallelBands::run(h, [&](int begin, int end) {
        std::vector<int16_t> pairs(size_t(cw) * 4);
        for (int y = begin; y < end; ++y) {
            k.luma10(source.row(y), row16(0, y), w, m.y);
            k.pairs(source.row(y), pairs.data(), w);
            k.chroma10(pairs.data(), row16(1, y), row16(2, y), cw, m);
        }
    });
}

}  // namespace

namespace YuvConversion {

void toYuv420(const PixelBuffer& source, const YuvPlanes& out) { yuv420(source, out, kernelsForThisCpu()); }
void toYuv422p10(const PixelBuffer& source, const YuvPlanes& out) { yuv422p10(source, out, kernelsForThisCpu()); }
void toYuv420Plain(const PixelBuffer& source, const YuvPlanes& out) { yuv420(source, out, plainKernels); }
void toYuv422p10Plain(const PixelBuffer& source, const YuvPlanes& out) { yuv422p10(source, out, plainKernels); }

}  // namespace YuvConversion
}  // namespace vantory
