#include "platform/image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    const int room = static_cast<int>(std::ceil(2 * support)) + 3;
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

typedef int32_t Lanes __attribute__((vector_size(16)));

// Both passes are compiled twice, for AVX2 and for the plain x86-64 baseline, and the loader
// picks one; the baseline lacks a 32-bit multiply and runs them at a fraction of the speed.
__attribute__((target_clones("avx2", "default")))
void horizontalPass(const uint8_t* src, const Weights& wx, int count, int32_t* out) {
    const int taps = wx.taps;
    constexpr int shift = kWeightBits - kMidBits;
    const Lanes round = {1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1)};
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = src + ptrdiff_t(wx.start[size_t(i)]) * 4;
        const int16_t* w = &wx.w[size_t(i) * taps];
        Lanes acc = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k, p += 4) {
            Lanes px = {p[0], p[1], p[2], p[3]};
            acc += int32_t(w[k]) * px;
        }
        acc = (acc + round) >> shift;
        std::memcpy(out + 4 * i, &acc, sizeof acc);
    }
}

__attribute__((target_clones("avx2", "default")))
void accumulateRow(int32_t* __restrict acc, const int32_t* __restrict row, int32_t weight, size_t n) {
    for (size_t e = 0; e < n; ++e) acc[e] += weight * row[e];
}

// Rounds the accumulated row to bytes, keeping every colour at or below its alpha (Lanczos
// overshoot must not make invalid premultiplied pixels).
__attribute__((target_clones("avx2", "default")))
void storeRow(const int32_t* acc, uint8_t* out, int count) {
    constexpr int shift = kWeightBits + kMidBits;
    const Lanes round = {1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1)};
    const Lanes zero = {0, 0, 0, 0}, full = {255, 255, 255, 255};
    for (int x = 0; x < count; ++x) {
        Lanes v;
        std::memcpy(&v, acc + 4 * x, sizeof v);
        v = (v + round) >> shift;
        v = v < zero ? zero : v;
        v = v > full ? full : v;
        Lanes a = {v[3], v[3], v[3], v[3]};
        v = v > a ? a : v;
        out[4 * x] = static_cast<uint8_t>(v[0]);
        out[4 * x + 1] = static_cast<uint8_t>(v[1]);
        out[4 * x + 2] = static_cast<uint8_t>(v[2]);
        out[4 * x + 3] = static_cast<uint8_t>(v[3]);
    }
}

}  // namespace

void resample(const ResampleJob& job, const View& target) {
    const PixelBuffer& src = *job.source;
    const int dw = target.r.width(), dh = target.r.height();
    if (dw <= 0 || dh <= 0) return;
    Weights wx = buildWeights(
        dw, [&](int i) { return (target.r.x0 + i + 0.5 - job.tx) / job.sx - 0.5; }, std::abs(job.sx), job.lanczos,
        job.columns.lo, job.columns.hi);
    Weights wy = buildWeights(
        dh, [&](int i) { return (target.r.y0 + i + 0.5 - job.ty) / job.sy - 0.5; }, std::abs(job.sy), job.lanczos,
        job.rows.lo, job.rows.hi);

    const int ringSize = wy.taps;
    const size_t rowLen = size_t(dw) * 4;
    std::vector<int32_t> ring(size_t(ringSize) * rowLen);
    std::vector<int> ringRow(size_t(ringSize), -1 << 30);
    std::vector<int32_t> acc(rowLen);
    const int srcHeight = src.height();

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
