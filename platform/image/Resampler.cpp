#include "platform/image/Resampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace vantory {
namespace {

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
constexpr int kMidBits = 7;  // fraction bits kept between the two passes

struct Weights {
    int taps = 0;
    std::vector<int> start;
    std::vector<int16_t> w;  // taps per output, zero padded
};

double sinc(double x) {
    if (std::abs(x) < 1e-9) return 1;
    double p = M_PI * x;
    return std::sin(p) / p;
}

template <typename Centre>
Weights buildWeights(int count, Centre centre, double scale, bool lanczos, int lo, int hi) {
    bool reduce = scale <= 1.000001;
    double fs = reduce ? 1 / scale : 1;
    double support = reduce ? 0.5 * fs + 0.5 : (lanczos ? 3 : 1);
    // Source taps folded onto [lo, hi): taps past an edge count for the edge pixel.
    const int room = static_cast<int>(std::min(std::ceil(2 * support) + 3, double(hi - lo) + 1));
    std::vector<double> w(size_t(count) * size_t(room), 0.0);
    std::vector<int> first(static_cast<size_t>(count)), last(static_cast<size_t>(count));
    int taps = 1;
    for (int i = 0; i < count; ++i) {
        double f = centre(i);
        int jmin = static_cast<int>(std::floor(f - support)), jmax = static_cast<int>(std::ceil(f + support));
        int base = std::clamp(jmin, lo, hi - 1);
        double* row = &w[size_t(i) * size_t(room)];
        double total = 0;
        for (int j = jmin; j <= jmax; ++j) {
            double v;
            if (reduce) {
                v = std::max(0.0, std::min(j + 0.5, f + 0.5 * fs) - std::max(j - 0.5, f - 0.5 * fs));
            } else if (lanczos) {
                double t = j - f;
                v = std::abs(t) < 3 ? sinc(t) * sinc(t / 3) : 0;
            } else {
                v = std::max(0.0, 1 - std::abs(j - f));
            }
            if (v == 0) continue;
            row[std::clamp(j, lo, hi - 1) - base] += v;
            total += v;
        }
        if (std::abs(total) < 1e-12) {
            std::fill(row, row + room, 0.0);
            row[std::clamp(static_cast<int>(std::lround(f)), lo, hi - 1) - base] = 1;
            total = 1;
        }
        int k0 = 0, k1 = room - 1;
        while (k0 < k1 && row[k0] == 0) ++k0;
        while (k1 > k0 && row[k1] == 0) --k1;
        for (int k = k0; k <= k1; ++k) row[k] /= total;
        first[size_t(i)] = base + k0;
        last[size_t(i)] = base + k1;
        taps = std::max(taps, k1 - k0 + 1);
    }
    // Every output reads `taps` pixels, so windows near the far edge start early enough to stay inside.
    Weights out;
    out.taps = taps;
    out.start.resize(size_t(count));
    out.w.assign(size_t(count) * size_t(taps), 0);
    for (int i = 0; i < count; ++i) {
        int start = std::max(lo, std::min(first[size_t(i)], hi - taps));
        int base = std::clamp(static_cast<int>(std::floor(centre(i) - support)), lo, hi - 1);
        const double* row = &w[size_t(i) * size_t(room)];
        int16_t* q = &out.w[size_t(i) * size_t(taps)];
        int sum = 0, big = 0;
        for (int j = first[size_t(i)]; j <= last[size_t(i)]; ++j) {
            int k = j - start;
            q[k] = static_cast<int16_t>(std::lround(row[j - base] * kOne));
            sum += q[k];
            if (std::abs(q[k]) > std::abs(q[big])) big = k;
        }
        q[big] = static_cast<int16_t>(q[big] + kOne - sum);
        out.start[size_t(i)] = start;
    }
    return out;
}


// Two taps per multiply-add: the pixels' channels are interleaved as 16-bit pairs
// (b0 b1 g0 g1 r0 r1 a0 a1) against the weight pair (w0 w1). SSE2 is in every x86-64.
void horizontalPass(const uint8_t* src, const Weights& wx, int count, int32_t* out) {
    const int taps = wx.taps;
    constexpr int shift = kWeightBits - kMidBits;
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = src + ptrdiff_t(wx.start[size_t(i)]) * 4;
        const int16_t* w = &wx.w[size_t(i) * taps];
        __m128i acc = zero;
        int k = 0;
        for (; k + 1 < taps; k += 2, p += 8) {
            __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            __m128i pairs = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
            __m128i wp = _mm_set1_epi32(int32_t(uint16_t(w[k])) | (int32_t(w[k + 1]) << 16));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, wp));
        }
        if (k < taps) {
            int32_t one;
            std::memcpy(&one, p, 4);
            __m128i px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero);
            __m128i pairs = _mm_unpacklo_epi16(px, zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(int32_t(uint16_t(w[k])))));
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, round), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), acc);
    }
}

// The vertical sum is built for AVX2 and for the x86-64 baseline, which lacks a 32-bit multiply.
// The choice is made on first use rather than by an ifunc, whose resolver runs before the
// sanitizer runtimes are ready.
using AccumulateRow = void (*)(int32_t*, const int32_t*, int32_t, size_t);

__attribute__((target("avx2")))
void accumulateRowAvx2(int32_t* __restrict acc, const int32_t* __restrict row, int32_t weight, size_t n) {
    for (size_t e = 0; e < n; ++e) acc[e] += weight * row[e];
}

void accumulateRowBaseline(int32_t* __restrict acc, const int32_t* __restrict row, int32_t weight, size_t n) {
    for (size_t e = 0; e < n; ++e) acc[e] += weight * row[e];
}

AccumulateRow accumulateRowForThisCpu() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? accumulateRowAvx2 : accumulateRowBaseline;
}

// Rounds the accumulated row to bytes, keeping every colour at or below its alpha (Lanczos
// overshoot must not make invalid premultiplied pixels). Four pixels at a time.
void storeRow(const int32_t* acc, uint8_t* out, int count) {
    constexpr int shift = kWeightBits + kMidBits;
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    auto toBytes = [&](const int32_t* a, int pixels, uint8_t* o) {
        __m128i v[4];
        for (int q = 0; q < 4; ++q)
            v[q] = q < pixels ? _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * q)),
                                                            round),
                                              shift)
                              : _mm_setzero_si128();
        // Saturating packs clamp to 0...255.
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        __m128i alpha = _mm_srli_epi32(bytes, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        bytes = _mm_min_epu8(bytes, alpha);
        if (pixels == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
        } else {
            alignas(16) uint8_t tmp[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(tmp), bytes);
            std::memcpy(o, tmp, size_t(pixels) * 4);
        }
    };
    int x = 0;
    for (; x + 4 <= count; x += 4) toBytes(acc + 4 * x, 4, out + 4 * x);
    if (x < count) toBytes(acc + 4 * x, count - x, out + 4 * x);
}

// A reduction sums source rows first, then filters each summed row across. The sums keep
// kMidBits fraction bits in 16 bits: every weight of a reduction is positive and they add up to
// one, so a sum is at most 255 << kMidBits. Built for AVX2 and for the x86-64 baseline, chosen
// on first use like the vertical sum above.
struct Reduction {
    // mid[e] = sum over k of w[k] * rows[k][e], for e in [0, bytes).
    void (*sumRows)(const uint8_t* const* rows, const int16_t* w, int taps, size_t bytes, int16_t* mid);
    // out[4 i + c] = sum over k of wx.w[i][k] * mid[4 (wx.start[i] - first + k) + c].
    void (*filterAcross)(const int16_t* mid, const Weights& wx, int first, int count, int32_t* out);
    // The same for at most four or eight taps, with the weights packed by packWeights; may be absent.
    using Packed = void (*)(const int16_t* mid, const Weights& wx, const int32_t* packed, int first, int count,
                            int32_t* out);
    Packed filterAcross4 = nullptr, filterAcross8 = nullptr;
};

constexpr int kSumShift = kWeightBits - kMidBits;

inline int32_t weightPair(const int16_t* w) {
    int32_t pair;
    std::memcpy(&pair, w, 4);  // (w[0], w[1]) as the low and high halves, as madd pairs them
    return pair;
}

void sumRowsBaseline(const uint8_t* const* rows, const int16_t* w, int taps, size_t bytes, int16_t* mid) {
    for (size_t e = 0; e < bytes; ++e) {
        int32_t sum = 1 << (kSumShift - 1);
        for (int k = 0; k < taps; ++k) sum += w[k] * int32_t(rows[k][e]);
        mid[e] = static_cast<int16_t>(sum >> kSumShift);
    }
}

// One output pixel: taps pairs of 16-bit pixels against pairs of weights.
inline __m128i filterOne(const int16_t* p, const int16_t* w, int taps) {
    __m128i acc = _mm_setzero_si128();
    int k = 0;
    for (; k + 1 < taps; k += 2, p += 8) {
        __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i pairs = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(weightPair(w + k))));
    }
    if (k < taps) {
        __m128i px = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        __m128i pairs = _mm_unpacklo_epi16(px, _mm_setzero_si128());
        acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(int32_t(uint16_t(w[k])))));
    }
    return acc;
}

void filterAcrossBaseline(const int16_t* mid, const Weights& wx, int first, int count, int32_t* out) {
    const int taps = wx.taps;
    for (int i = 0; i < count; ++i) {
        __m128i acc = filterOne(mid + ptrdiff_t(wx.start[size_t(i)] - first) * 4, &wx.w[size_t(i) * taps], taps);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), acc);
    }
}

// Sixteen bytes of every row at a time, two rows per multiply-add.
__attribute__((target("avx2")))
void sumRowsAvx2(const uint8_t* const* rows, const int16_t* w, int taps, size_t bytes, int16_t* mid) {
    const __m256i round = _mm256_set1_epi32(1 << (kSumShift - 1));
    const __m256i zero = _mm256_setzero_si256();
    size_t e = 0;
    for (; e + 16 <= bytes; e += 16) {
        __m256i lo = round, hi = round;
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + e)));
            const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + e)));
            const __m256i wp = _mm256_set1_epi32(weightPair(w + k));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wp));
        }
        if (k < taps) {
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + e)));
            const __m256i wp = _mm256_set1_epi32(int32_t(uint16_t(w[k])));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), wp));
        }
        // Unpacking and packing both work within 128-bit lanes, so the order comes out right.
        lo = _mm256_srai_epi32(lo, kSumShift);
        hi = _mm256_srai_epi32(hi, kSumShift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + e), _mm256_packs_epi32(lo, hi));
    }
    if (e < bytes) {
        const uint8_t* tail[64];
        const int n = std::min(taps, 64);
        for (int k = 0; k < n; ++k) tail[k] = rows[k] + e;
        sumRowsBaseline(tail, w, n, bytes - e, mid + e);
    }
}

// Two output pixels at a time, one in each 128-bit lane.
__attribute__((target("avx2")))
void filterAcrossAvx2(const int16_t* mid, const Weights& wx, int first, int count, int32_t* out) {
    const int taps = wx.taps;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const int16_t* p0 = mid + ptrdiff_t(wx.start[size_t(i)] - first) * 4;
        const int16_t* p1 = mid + ptrdiff_t(wx.start[size_t(i) + 1] - first) * 4;
        const int16_t* w0 = &wx.w[size_t(i) * taps];
        const int16_t* w1 = w0 + taps;
        __m256i acc = _mm256_setzero_si256();
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            const __m256i px = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 4 * k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 4 * k)), 1);
            const __m256i pairs = _mm256_unpacklo_epi16(px, _mm256_srli_si256(px, 8));
            const __m256i wp = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(weightPair(w0 + k))),
                                                       _mm_set1_epi32(weightPair(w1 + k)), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, wp));
        }
        if (k < taps) {
            const __m256i px = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + 4 * k))),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + 4 * k)), 1);
            const __m256i pairs = _mm256_unpacklo_epi16(px, _mm256_setzero_si256());
            const __m256i wp = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(int32_t(uint16_t(w0[k])))),
                                                       _mm_set1_epi32(int32_t(uint16_t(w1[k]))), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, wp));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), acc);
    }
    if (i < count) {
        __m128i acc = filterOne(mid + ptrdiff_t(wx.start[size_t(i)] - first) * 4, &wx.w[size_t(i) * taps], taps);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), acc);
    }
}

// Most reductions have at most eight taps (a fitted screen four, a camera overlay about six):
// each output reads its pixels four at a time with one load, against weights packed per output,
// four taps in 8 int32 ((w0 w1) for the low lane, (w2 w3) for the high one). `mid` must have
// eight pixels to spare past its span.
template <int Quads>
__attribute__((target("avx2")))
void filterAcrossPackedAvx2(const int16_t* mid, const Weights& wx, const int32_t* packed, int first, int count,
                            int32_t* out) {
    for (int i = 0; i < count; ++i) {
        const int16_t* p = mid + ptrdiff_t(wx.start[size_t(i)] - first) * 4;
        const int32_t* w = packed + 8 * Quads * size_t(i);
        __m256i sum = _mm256_setzero_si256();
        for (int q = 0; q < Quads; ++q) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * q));
            const __m256i pairs = _mm256_unpacklo_epi16(px, _mm256_srli_si256(px, 8));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * q))));
        }
        const __m128i acc = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), acc);
    }
}

// The weights of each output as `quads` groups of four taps (zeros past the last).
std::vector<int32_t> packWeights(const Weights& wx, int quads) {
    std::vector<int32_t> packed(wx.start.size() * 8 * size_t(quads));
    for (size_t i = 0; i < wx.start.size(); ++i) {
        int16_t w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < wx.taps; ++k) w[k] = wx.w[i * size_t(wx.taps) + size_t(k)];
        int32_t* o = &packed[i * 8 * size_t(quads)];
        for (int q = 0; q < quads; ++q)
            for (int c = 0; c < 4; ++c) o[8 * q + c] = weightPair(w + 4 * q), o[8 * q + 4 + c] = weightPair(w + 4 * q + 2);
    }
    return packed;
}

Reduction reductionForThisCpu() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {sumRowsAvx2, filterAcrossAvx2, filterAcrossPackedAvx2<1>, filterAcrossPackedAvx2<2>};
    return {sumRowsBaseline, filterAcrossBaseline, nullptr, nullptr};
}

}  // namespace

void resample(const ResampleJob& job, const View& target) {
    static const AccumulateRow accumulateRow = accumulateRowForThisCpu();
    static const Reduction reduction = reductionForThisCpu();
    const PixelBuffer& src = *job.source;
    const int dw = target.r.width(), dh = target.r.height();
    if (dw <= 0 || dh <= 0) return;
    // The bands of one render share their columns: each thread keeps the last weights across.
    struct AcrossKey {
        int x0, x1, lo, hi;
        double sx, tx;
        bool lanczos;
        bool operator==(const AcrossKey&) const = default;
    };
    thread_local std::optional<AcrossKey> lastKey;
    thread_local Weights lastWx;
    thread_local std::vector<int32_t> lastPacked;
    const AcrossKey key{target.r.x0, target.r.x1, job.columns.lo, job.columns.hi, job.sx, job.tx, job.lanczos};
    if (!lastKey || !(*lastKey == key)) {
        lastWx = buildWeights(
            dw, [&](int i) { return (target.r.x0 + i + 0.5 - job.tx) / job.sx - 0.5; }, std::abs(job.sx), job.lanczos,
            job.columns.lo, job.columns.hi);
        lastPacked.clear();
        lastKey = key;
    }
    const Weights& wx = lastWx;
    Weights wy = buildWeights(
        dh, [&](int i) { return (target.r.y0 + i + 0.5 - job.ty) / job.sy - 0.5; }, std::abs(job.sy), job.lanczos,
        job.rows.lo, job.rows.hi);

    const int srcHeight = src.height();
    if (std::abs(job.sy) < 1 - 1e-6) {
        // A vertical reduction reads each source row for one or two output rows only: summing
        // the rows first touches every source pixel once, in long contiguous runs, and leaves
        // a single row per output to filter across.
        int first = wx.start[0], last = wx.start[0];
        for (int v : wx.start) first = std::min(first, v), last = std::max(last, v);
        const size_t span = size_t(last + wx.taps - first) * 4;
        std::vector<int32_t> across(size_t(dw) * 4);
        std::vector<int16_t> mid(span + 32);  // packed filters read four pixels at a time
        const Reduction::Packed packedFilter = wx.taps <= 4 ? reduction.filterAcross4
                                               : wx.taps <= 8 ? reduction.filterAcross8
                                                              : nullptr;
        if (packedFilter && lastPacked.empty()) lastPacked = packWeights(wx, wx.taps <= 4 ? 1 : 2);
        const std::vector<int32_t>& packed = lastPacked;
        std::vector<const uint8_t*> rows(size_t(wy.taps));
        for (int y = target.r.y1 - 1; y >= target.r.y0; --y) {
            const int i = y - target.r.y0;
            // Only the rows with a weight: windows are padded to the widest one.
            const int16_t* w = &wy.w[size_t(i) * wy.taps];
            int k0 = 0, k1 = wy.taps - 1;
            while (k0 < k1 && w[k0] == 0) ++k0;
            while (k1 > k0 && w[k1] == 0) --k1;
            for (int k = k0; k <= k1; ++k)
                rows[size_t(k - k0)] = src.row(srcHeight - 1 - (wy.start[size_t(i)] + k)) + ptrdiff_t(first) * 4;
            reduction.sumRows(rows.data(), w + k0, k1 - k0 + 1, span, mid.data());
            if (packedFilter) packedFilter(mid.data(), wx, packed.data(), first, dw, across.data());
            else reduction.filterAcross(mid.data(), wx, first, dw, across.data());
            storeRow(across.data(), target.pixel(target.r.x0, y), dw);
        }
        return;
    }

    const int ringSize = wy.taps;
    const size_t rowLen = size_t(dw) * 4;
    std::vector<int32_t> ring(size_t(ringSize) * rowLen);
    std::vector<int> ringRow(size_t(ringSize), -1 << 30);
    std::vector<int32_t> acc(rowLen);

    for (int y = target.r.y1 - 1; y >= target.r.y0; --y) {
        int i = y - target.r.y0;
        int j0 = wy.start[size_t(i)];
        const int16_t* w = &wy.w[size_t(i) * wy.taps];
        std::fill(acc.begin(), acc.end(), 0);
        for (int k = 0; k < wy.taps; ++k) {
            int32_t c = w[k];
            if (c == 0) continue;
            int j = j0 + k;
            int slot = ((j % ringSize) + ringSize) % ringSize;
            int32_t* row = &ring[size_t(slot) * rowLen];
            if (ringRow[size_t(slot)] != j) {
                horizontalPass(src.row(srcHeight - 1 - j), wx, dw, row);
                ringRow[size_t(slot)] = j;
            }
            accumulateRow(acc.data(), row, c, rowLen);
        }
        storeRow(acc.data(), target.pixel(target.r.x0, y), dw);
    }
}

}  // namespace vantory
