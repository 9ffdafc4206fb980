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
    std::vector<std::vector<double>> all(count);
    std::vector<int> first(count);
    int taps = 1;
    for (int i = 0; i < count; ++i) {
        double f = centre(i);
        int jmin = static_cast<int>(std::floor(f - support)), jmax = static_cast<int>(std::ceil(f + support));
        int a = std::clamp(jmin, lo, hi - 1), b = std::clamp(jmax, lo, hi - 1);
        std::vector<double> w(size_t(b - a + 1), 0.0);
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
            w[size_t(std::clamp(j, lo, hi - 1) - a)] += v;
            total += v;
        }
        if (std::abs(total) < 1e-12) {
            std::fill(w.begin(), w.end(), 0.0);
            w[size_t(std::clamp(static_cast<int>(std::lround(f)), a, b) - a)] = 1;
            total = 1;
        }
        for (double& v : w) v /= total;
        first[size_t(i)] = a;
        taps = std::max(taps, b - a + 1);
        all[size_t(i)] = std::move(w);
    }
    Weights out;
    out.taps = taps;
    out.start = std::move(first);
    out.w.assign(size_t(count) * size_t(taps), 0);
    for (int i = 0; i < count; ++i) {
        const auto& w = all[size_t(i)];
        int sum = 0, big = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            int q = static_cast<int>(std::lround(w[k] * kOne));
            out.w[size_t(i) * taps + k] = static_cast<int16_t>(q);
            sum += q;
            if (std::abs(w[k]) > std::abs(w[size_t(big)])) big = static_cast<int>(k);
        }
        out.w[size_t(i) * taps + size_t(big)] = static_cast<int16_t>(out.w[size_t(i) * taps + size_t(big)] + kOne - sum);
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
        uint8_t* out = target.pixel(target.r.x0, y);
        constexpr int shift = kWeightBits + kMidBits;
        constexpr int32_t round = 1 << (shift - 1);
        for (int x = 0; x < dw; ++x) {
            int32_t al = std::clamp((acc[4 * x + 3] + round) >> shift, 0, 255);
            for (int ch = 0; ch < 3; ++ch)
                out[4 * x + ch] = static_cast<uint8_t>(std::clamp((acc[4 * x + ch] + round) >> shift, 0, al));
            out[4 * x + 3] = static_cast<uint8_t>(al);
        }
    }
}

}  // namespace vantory
