#include "engine/TouchUp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/image/ParallelBands.h"

namespace vantory {
namespace TouchUp {

namespace {

// The pixel loops are built twice, for AVX2 and for the baseline; the loader picks one for this
// CPU. Sanitizer builds keep the baseline: the picking runs before their runtimes are ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VANTORY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VANTORY_VECTOR_CLONES
#endif

inline float toDisplay(float c) {
    float a = std::fabs(c);
    float e = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.f / 2.4f) - 0.055f;
    return std::copysign(e, c);
}

inline float toLinear(float c) {
    float a = std::fabs(c);
    float d = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(d, c);
}

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

inline uint8_t toByte(float v) { return uint8_t(clamp01(v) * 255.f + 0.5f); }

// One encoded channel through warmth and light.
inline float toneChannel(float encoded, float gain, float lift) {
    float p = toDisplay(toLinear(encoded) * gain);
    if (lift > 0) {
        float q = clamp01(p);
        p = p + lift * q * (1 - q) * (1 - q);
    }
    return p;
}

// Byte order B, G, R, A; gains and tables are red, green, blue.
VANTORY_VECTOR_CLONES void toneKernel(const uint8_t* in, uint8_t* out, int count, const ToneParameters& p) {
    const uint8_t* tb = p.table[2];
    const uint8_t* tg = p.table[1];
    const uint8_t* tr = p.table[0];
    for (int i = 0; i < count; ++i, in += 4, out += 4) {
        uint8_t a = in[3];
        if (a == 255) {
            out[0] = tb[in[0]];
            out[1] = tg[in[1]];
            out[2] = tr[in[2]];
            out[3] = 255;
        } else if (a == 0) {
            std::memmove(out, in, 4);
        } else {
            float alpha = a / 255.f;
            uint8_t b = in[0], g = in[1], r = in[2];
            out[0] = toByte(toneChannel(b / 255.f / alpha, p.gains[2], p.lift) * alpha);
            out[1] = toByte(toneChannel(g / 255.f / alpha, p.gains[1], p.lift) * alpha);
            out[2] = toByte(toneChannel(r / 255.f / alpha, p.gains[0], p.lift) * alpha);
            out[3] = a;
        }
    }
}

// Red, green, blue of the unpremultiplied display-encoded picture.
VANTORY_VECTOR_CLONES void encodeKernel(const uint8_t* in, int count, float* rgb) {
    for (int i = 0; i < count; ++i, in += 4, rgb += 3) {
        float a = in[3];
        float scale = a > 0 ? 1.f / a : 0.f;
        rgb[0] = in[2] * scale;
        rgb[1] = in[1] * scale;
        rgb[2] = in[0] * scale;
    }
}

// The mean over a cell of (p - m)², with m the local mean there: Σp² - 2mΣp + n m², over n.
void deviationKernel(const float sum[3], const float sumOfSquares[3], const float mean[3], float count,
                     float out[3]) {
    for (int c = 0; c < 3; ++c) {
        float d = (sumOfSquares[c] - 2 * mean[c] * sum[c] + count * mean[c] * mean[c]) / count;
        out[c] = d > 0 ? d : 0;
    }
}

// Skin likelihood of a local mean, so that a red blemish still counts as the skin it sits on: a
// soft ellipse around the skin cluster in CbCr, gated off in deep shadow.
inline float skinLikelihood(const float m[3]) {
    float y = 0.299f * m[0] + 0.587f * m[1] + 0.114f * m[2];
    float cb = -0.168736f * m[0] - 0.331264f * m[1] + 0.5f * m[2];
    float cr = 0.5f * m[0] - 0.418688f * m[1] - 0.081312f * m[2];
    float u = (cb + 0.09f) / 0.085f, w = (cr - 0.10f) / 0.07f;
    float chroma = std::sqrt(u * u + w * w);
    return (1 - smoothstep(0.9f, 1.5f, chroma)) * smoothstep(0.05f, 0.15f, y);
}

// The guided filter with the picture as its own guide moves p to base = m + a (p - m), so
// result = p + weight (base - p) = p + strength x face x skin x (1 - a) x (m - p). The largest
// channel variance keeps a chroma-only edge (a lip line) as well as a brightness edge.
inline float guideGain(const float m[3], const float v[3], float epsilon) {
    float variance = std::max(v[0], std::max(v[1], v[2]));
    float a = variance / (variance + epsilon);
    return skinLikelihood(m) * (1 - a);
}

VANTORY_VECTOR_CLONES void smoothingKernel(const uint8_t* frameRow, uint8_t* outRow, int row, int x0, int x1, const LocalStatistics& s,
                     const SmoothingParameters& p) {
    double dy = (p.pictureHeight - 1 - row + 0.5 - p.centreY) * p.inverseAxisY;
    double reach = 1 - dy * dy;  // the ellipse spans |dx| < sqrt(reach) on this row
    int inside0 = x1, inside1 = x1;
    if (reach > 0) {
        double half = std::sqrt(reach) / p.inverseAxisX;
        inside0 = std::clamp(int(std::floor(p.centreX - half - 0.5)), x0, x1);
        inside1 = std::clamp(int(std::ceil(p.centreX + half - 0.5)) + 1, inside0, x1);
    }
    std::memcpy(outRow + 4 * size_t(x0), frameRow + 4 * size_t(x0), size_t(inside0 - x0) * 4);
    std::memcpy(outRow + 4 * size_t(inside1), frameRow + 4 * size_t(inside1), size_t(x1 - inside1) * 4);
    if (inside0 >= inside1) return;

    // The guide of this row, interpolated between its two cell rows.
    float sy = std::clamp((float(row - p.originRow) + 0.5f) / s.cell - 0.5f, 0.f, float(s.rows - 1));
    int r0 = int(sy), r1 = std::min(r0 + 1, s.rows - 1);
    const float fy = sy - r0;
    const int n = inside1 - inside0, plane = s.width;
    const float* g0 = s.planes + size_t(r0) * plane * 4 + (inside0 - s.x0);
    const float* g1 = s.planes + size_t(r1) * plane * 4 + (inside0 - s.x0);
    const float dy2 = float(dy * dy), ix = float(p.inverseAxisX), cx = float(p.centreX), strength = p.strength;
    const uint8_t* f = frameRow + 4 * size_t(inside0);
    uint8_t* o = outRow + 4 * size_t(inside0);
    for (int i = 0; i < n; ++i) {
        float dx = (float(inside0 + i) + 0.5f - cx) * ix;
        float r = std::sqrt(dx * dx + dy2);
        float t = std::min(std::max((r - 0.6f) * 2.5f, 0.f), 1.f);
        float face = 1 - t * t * (3 - 2 * t);
        float mr = g0[i] + fy * (g1[i] - g0[i]);
        float mg = g0[plane + i] + fy * (g1[plane + i] - g0[plane + i]);
        float mb = g0[2 * plane + i] + fy * (g1[2 * plane + i] - g0[2 * plane + i]);
        float gain = g0[3 * plane + i] + fy * (g1[3 * plane + i] - g0[3 * plane + i]);
        float weight = strength * face * gain;
        weight = std::max(weight, 0.f);
        float alpha = f[4 * i + 3];
        float unpremultiply = 1.f / std::max(alpha, 1.f);  // bytes are premultiplied; p = byte / alpha
        float b = f[4 * i] * unpremultiply, g = f[4 * i + 1] * unpremultiply, red = f[4 * i + 2] * unpremultiply;
        float ob = std::min(std::max(b + weight * (mb - b), 0.f), 1.f) * alpha + 0.5f;
        float og = std::min(std::max(g + weight * (mg - g), 0.f), 1.f) * alpha + 0.5f;
        float orr = std::min(std::max(red + weight * (mr - red), 0.f), 1.f) * alpha + 0.5f;
        // A zero weight keeps the sample as it was, even bytes that are not validly premultiplied.
        bool keep = weight <= 0;
        o[4 * i] = keep ? f[4 * i] : uint8_t(int(ob));
        o[4 * i + 1] = keep ? f[4 * i + 1] : uint8_t(int(og));
        o[4 * i + 2] = keep ? f[4 * i + 2] : uint8_t(int(orr));
        o[4 * i + 3] = f[4 * i + 3];
    }
}

void forRows(int rows, const std::function<void(int, int)>& body) {
    if (rows > 0) ParallelBands::run(rows, body, 8);
}

// Output buffers come from pools so a frame does not fault in fresh pages every time.
PixelBufferRef outputBuffer(int width, int height) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::shared_ptr<PixelBufferPool>> pools;
    std::shared_ptr<PixelBufferPool> pool;
    {
        std::lock_guard<std::mutex> g(mutex);
        auto& slot = pools[{width, height}];
        if (!slot) {
            if (pools.size() > 4) {  // sizes change rarely; keep only the current few
                pools.clear();
                return PixelBuffer::create(width, height);
            }
            slot = std::make_shared<PixelBufferPool>(width, height, 6);
        }
        pool = slot;
    }
    if (auto b = pool->create()) return b;
    return PixelBuffer::create(width, height);
}

struct PixelRect {
    int x0 = 0, row0 = 0, x1 = 0, row1 = 0;  // memory coordinates, half-open
    int width() const { return x1 - x0; }
    int height() const { return row1 - row0; }
};

struct SmoothingPlan {
    PixelRect region;   // where the smoothing kernel runs
    PixelRect working;  // the region grown by three blur radii
    SmoothingParameters parameters;
    double rho = 0;
    float epsilon = 0;
};

std::optional<SmoothingPlan> planSmoothing(int width, int height, double amount, const FaceRegion& face) {
    double fw = face.box.width * width, fh = face.box.height * height;
    double ax = 0.62 * fw, ay = 0.78 * fh;
    if (!(ax >= 8) || !(ay >= 8)) return std::nullopt;
    double cx = face.box.midX() * width;
    double cy = face.box.midY() * height + 0.12 * fh;  // raised towards the forehead
    // Bounding box of the ellipse in bottom-left pixels, rounded outwards, within the picture.
    double left = std::floor(cx - ax), right = std::ceil(cx + ax);
    double bottom = std::floor(cy - ay), top = std::ceil(cy + ay);
    left = std::max(left, 0.0);
    bottom = std::max(bottom, 0.0);
    right = std::min(right, double(width));
    top = std::min(top, double(height));
    if (!(right - left >= 4) || !(top - bottom >= 4)) return std::nullopt;
    SmoothingPlan plan;
    plan.region = {int(left), height - int(top), int(right), height - int(bottom)};
    plan.rho = std::min(std::max(fw * 0.025, 2.0), 16.0);
    int grow = int(std::ceil(3 * plan.rho));
    plan.working = {std::max(plan.region.x0 - grow, 0), std::max(plan.region.row0 - grow, 0),
                    std::min(plan.region.x1 + grow, width), std::min(plan.region.row1 + grow, height)};
    SmoothingParameters& p = plan.parameters;
    p.centreX = cx;
    p.centreY = cy;
    p.inverseAxisX = 1 / ax;
    p.inverseAxisY = 1 / ay;
    p.strength = float(std::sqrt(amount) * 0.7 * face.presence);
    plan.epsilon = float((amount * 0.04 + 0.03) * (amount * 0.04 + 0.03));
    p.pictureHeight = height;
    p.originX = plan.working.x0;
    p.originRow = plan.working.row0;
    return plan;
}

// Adds one row of encoded values and their squares into running column sums.
VANTORY_VECTOR_CLONES void accumulateColumns(const float* values, int count, float* sums, float* squares) {
    for (int i = 0; i < count; ++i) {
        sums[i] += values[i];
        squares[i] += values[i] * values[i];
    }
}

VANTORY_VECTOR_CLONES bool opaque(const uint8_t* px, int count) {
    uint8_t all = 255;
    for (int i = 0; i < count; ++i) all &= px[4 * i + 3];
    return all == 255;
}

// Adds one row of BGRA bytes and their squares into running column sums, four per pixel.
VANTORY_VECTOR_CLONES void accumulateBytes(const uint8_t* px, int count, uint32_t* sums, uint32_t* squares) {
    for (int i = 0; i < count * 4; ++i) {
        uint32_t v = px[i];
        sums[i] += v;
        squares[i] += v * v;
    }
}

// Gaussian weights out to three deviations, summing to 1.
std::vector<float> gaussianWeights(double sigma) {
    int reach = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> w(size_t(2 * reach + 1));
    double total = 0;
    for (int i = -reach; i <= reach; ++i) total += w[size_t(i + reach)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : w) v = float(v / total);
    return w;
}

// The two passes of a separable Gaussian blur over a grid of three-channel cells, edges clamped.
VANTORY_VECTOR_CLONES void blurRows(const float* src, float* dst, int columns, int r0, int r1,
                                    const std::vector<float>& weights) {
    const int reach = int(weights.size() / 2), n = columns * 3;
    thread_local std::vector<float> padded;
    padded.resize(size_t(n + 6 * reach));
    for (int r = r0; r < r1; ++r) {
        const float* in = src + size_t(r) * n;
        float* out = dst + size_t(r) * n;
        // The row with its edge cells repeated, so the taps need no clamping.
        for (int e = 0; e < reach; ++e)
            for (int j = 0; j < 3; ++j) {
                padded[size_t(3 * e + j)] = in[j];
                padded[size_t(3 * (reach + columns + e) + j)] = in[n - 3 + j];
            }
        std::copy(in, in + n, padded.begin() + 3 * reach);
        std::fill(out, out + n, 0.f);
        for (int k = 0; k <= 2 * reach; ++k) {
            const float wk = weights[size_t(k)];
            const float* p = padded.data() + 3 * k;
            for (int i = 0; i < n; ++i) out[i] += wk * p[i];
        }
    }
}

VANTORY_VECTOR_CLONES void blurColumns(const float* src, float* dst, int columns, int rows, int r0, int r1,
                                       const std::vector<float>& weights) {
    const int reach = int(weights.size() / 2), n = columns * 3;
    for (int r = r0; r < r1; ++r) {
        float* out = dst + size_t(r) * n;
        std::fill(out, out + n, 0.f);
        for (int k = -reach; k <= reach; ++k) {
            const float* in = src + size_t(std::clamp(r + k, 0, rows - 1)) * n;
            float wk = weights[size_t(k + reach)];
            for (int i = 0; i < n; ++i) out[i] += wk * in[i];
        }
    }
}

// `scratch` holds the first pass.
void blurCells(const float* src, float* scratch, float* dst, int columns, int rows, double sigma) {
    const std::vector<float> weights = gaussianWeights(sigma);
    forRows(rows, [&](int r0, int r1) { blurRows(src, scratch, columns, r0, r1, weights); });
    forRows(rows, [&](int r0, int r1) { blurColumns(scratch, dst, columns, rows, r0, r1, weights); });
}

// The calling thread's scratch grids, reused from frame to frame.
struct Scratch {
    std::vector<float> sums, squares, counts, mean, deviation, variance, blur, guide, planes;
};

// Local mean and variance of the encoded picture over the working area. The Gaussian blurs of
// radius rho run on cells of a few pixels (the blur is wide against a cell, so the mean hardly
// varies inside one), which keeps a large face cheap. The result points into the calling
// thread's scratch and lasts until that thread's next call.
LocalStatistics localStatistics(const Kernels& k, const PixelBuffer& image, const SmoothingPlan& plan) {
    const PixelRect& w = plan.working;
    const int cell = std::max(1, int(plan.rho / 3));
    const int columns = (w.width() + cell - 1) / cell, rows = (w.height() + cell - 1) / cell;
    const size_t cells = size_t(rows) * columns;
    thread_local Scratch scratch;
    for (auto* v : {&scratch.sums, &scratch.squares, &scratch.mean, &scratch.deviation, &scratch.variance, &scratch.blur})
        v->resize(cells * 3);
    scratch.counts.resize(cells);
    scratch.guide.resize(cells * 4);
    // Plain pointers: a thread_local is not shared with the band workers.
    float *sum = scratch.sums.data(), *squares = scratch.squares.data(), *counts = scratch.counts.data();
    float *mean = scratch.mean.data(), *deviation = scratch.deviation.data(), *variance = scratch.variance.data();
    float *blur = scratch.blur.data(), *guide = scratch.guide.data();

    // Sums of p and p² per cell: column sums down each cell row, then across each cell. Opaque
    // rows, where p = byte / 255, are summed as bytes in integers; others go through `encode`.
    forRows(rows, [&](int r0, int r1) {
        const int n = w.width() * 3;
        thread_local std::vector<float> encoded, columnSums, columnSquares;
        thread_local std::vector<uint32_t> byteSums, byteSquares;
        encoded.resize(size_t(n));
        columnSums.resize(size_t(n));
        columnSquares.resize(size_t(n));
        byteSums.resize(size_t(w.width()) * 4);
        byteSquares.resize(size_t(w.width()) * 4);
        for (int r = r0; r < r1; ++r) {
            int first = w.row0 + r * cell, last = std::min(first + cell, w.row1);
            bool bytes = true;
            for (int row = first; row < last && bytes; ++row) bytes = opaque(image.row(row) + 4 * size_t(w.x0), w.width());
            if (bytes) {
                std::fill(byteSums.begin(), byteSums.end(), 0u);
                std::fill(byteSquares.begin(), byteSquares.end(), 0u);
                for (int row = first; row < last; ++row)
                    accumulateBytes(image.row(row) + 4 * size_t(w.x0), w.width(), byteSums.data(), byteSquares.data());
            } else {
                std::fill(columnSums.begin(), columnSums.end(), 0.f);
                std::fill(columnSquares.begin(), columnSquares.end(), 0.f);
                for (int row = first; row < last; ++row) {
                    k.encode(image.row(row) + 4 * size_t(w.x0), w.width(), encoded.data());
                    accumulateColumns(encoded.data(), n, columnSums.data(), columnSquares.data());
                }
            }
            for (int c = 0; c < columns; ++c) {
                int x0 = c * cell, x1 = std::min(x0 + cell, w.width());
                float a[6] = {0, 0, 0, 0, 0, 0};
                if (bytes) {
                    uint32_t b[6] = {0, 0, 0, 0, 0, 0};
                    for (int x = x0; x < x1; ++x)
                        for (int j = 0; j < 3; ++j) b[j] += byteSums[4 * x + 2 - j], b[3 + j] += byteSquares[4 * x + 2 - j];
                    for (int j = 0; j < 3; ++j) a[j] = float(b[j]) / 255.f, a[3 + j] = float(b[3 + j]) / 65025.f;
                } else {
                    for (int x = x0; x < x1; ++x)
                        for (int j = 0; j < 3; ++j) a[j] += columnSums[3 * x + j], a[3 + j] += columnSquares[3 * x + j];
                }
                size_t i = size_t(r) * columns + c;
                float count = float((x1 - x0) * (last - first));
                counts[i] = count;
                for (int j = 0; j < 3; ++j) {
                    sum[3 * i + j] = a[j];
                    squares[3 * i + j] = a[3 + j];
                    mean[3 * i + j] = a[j] / count;
                }
            }
        }
    });
    // Box cells and the bilinear read-back widen the blur a little; take that off its sigma.
    double sigma = std::sqrt(std::max(plan.rho * plan.rho - cell * cell / 4.0, 0.25 * cell * cell)) / cell;
    blurCells(mean, blur, deviation, columns, rows, sigma);  // the blurred mean, in `deviation` for now
    std::swap(mean, deviation);
    forRows(rows, [&](int r0, int r1) {
        for (size_t i = size_t(r0) * columns; i < size_t(r1) * columns; ++i)
            k.deviation(sum + 3 * i, squares + 3 * i, mean + 3 * i, counts[i], deviation + 3 * i);
    });
    blurCells(deviation, blur, variance, columns, rows, sigma);
    forRows(rows, [&](int r0, int r1) {
        for (size_t i = size_t(r0) * columns; i < size_t(r1) * columns; ++i) {
            for (int j = 0; j < 3; ++j) guide[4 * i + j] = mean[3 * i + j];
            guide[4 * i + 3] = guideGain(mean + 3 * i, variance + 3 * i, plan.epsilon);
        }
    });
    // Each cell row widened to the region's pixel columns once, so every picture row only blends
    // two of them.
    const PixelRect& region = plan.region;
    const int plane = region.width();
    scratch.planes.resize(size_t(rows) * plane * 4);
    float* const store = scratch.planes.data();
    thread_local std::vector<int> firstColumn;
    thread_local std::vector<float> fraction;
    firstColumn.resize(size_t(plane));
    fraction.resize(size_t(plane));
    for (int i = 0; i < plane; ++i) {
        float sx = std::clamp((float(region.x0 + i - w.x0) + 0.5f) / cell - 0.5f, 0.f, float(columns - 1));
        firstColumn[size_t(i)] = std::min(int(sx), columns - 2 < 0 ? 0 : columns - 2);
        fraction[size_t(i)] = columns < 2 ? 0.f : sx - float(firstColumn[size_t(i)]);
    }
    const int* c0 = firstColumn.data();
    const float* fx = fraction.data();
    const int next = columns < 2 ? 0 : 4;
    forRows(rows, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const float* g = guide + size_t(r) * columns * 4;
            float* dst = store + size_t(r) * plane * 4;
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < plane; ++i) {
                    const float* a = g + 4 * c0[i] + k;
                    dst[k * plane + i] = a[0] + fx[i] * (a[next] - a[0]);
                }
        }
    });
    return {cell, rows, region.x0, plane, store};
}

bool approximately(int a, int b) { return std::abs(a - b) <= 1; }

// Runs every kernel on a small probe and checks the results the mathematics promises.
bool kernelsWork(const Kernels& k) {
    // Tone: identity settings keep bytes; full light lifts an encoded third by 0.08 and keeps 0 and 255.
    ToneParameters identity;
    identity.prepare();
    ToneParameters light;
    light.lift = float(0.08 * 27 / 4);
    light.prepare();
    const uint8_t probe[4][4] = {{85, 85, 85, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {10, 20, 30, 0}};
    uint8_t out[4][4];
    k.tone(&probe[0][0], &out[0][0], 4, identity);
    if (std::memcmp(probe, out, sizeof probe) != 0) return false;
    k.tone(&probe[0][0], &out[0][0], 4, light);
    if (!approximately(out[0][1], 85 + 20) || out[1][1] != 0 || out[2][1] != 255 || out[3][0] != 10) return false;
    float p[3];
    k.encode(probe[0], 1, p);
    if (std::fabs(p[1] - 85 / 255.f) > 1e-6f) return false;
    float sum[3] = {2, 2, 2}, squares[3] = {1.5f, 1.5f, 1.5f}, mean[3] = {0.5f, 0.5f, 0.5f}, d[3];
    k.deviation(sum, squares, mean, 4, d);  // p = {0, 1, 0.5, 0.5}: mean squared deviation 0.125
    if (std::fabs(d[0] - 0.125f) > 1e-6f) return false;
    // Smoothing a flat skin patch at the ellipse centre changes nothing; outside it nothing runs.
    const uint8_t skin[4] = {128, 155, 205, 255};
    uint8_t row[8 * 4], smoothed[8 * 4];
    for (int i = 0; i < 8; ++i) std::memcpy(row + 4 * i, skin, 4);
    float planes[4 * 8];
    for (int i = 0; i < 8; ++i) {
        planes[i] = 205 / 255.f;
        planes[8 + i] = 155 / 255.f;
        planes[16 + i] = 128 / 255.f;
        planes[24 + i] = 1;
    }
    LocalStatistics stats{1, 1, 0, 8, planes};
    SmoothingParameters sp;
    sp.centreX = 4;
    sp.centreY = 0.5;
    sp.inverseAxisX = 1 / 3.0;
    sp.inverseAxisY = 1 / 3.0;
    sp.strength = 0.7f;
    sp.pictureHeight = 1;
    k.smoothing(row, smoothed, 0, 0, 8, stats, sp);
    return std::memcmp(row, smoothed, sizeof row) == 0;
}

}  // namespace

void ToneParameters::prepare() {
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) table[c][v] = toByte(toneChannel(v / 255.f, gains[c], lift));
}

const Kernels* Kernels::shared() {
    static const Kernels* instance = [] {
        static const Kernels kernels{toneKernel, encodeKernel, deviationKernel, smoothingKernel};
        return kernelsWork(kernels) ? &kernels : nullptr;
    }();
    return instance;
}

ToneParameters toneParameters(const TouchUpSettings& s) {
    ToneParameters p;
    double w = std::fabs(s.warmth) > 0.005 ? std::clamp(s.warmth, -1.0, 1.0) : 0.0;
    p.gains[0] = float(1 + 0.065 * w);
    p.gains[1] = 1;
    p.gains[2] = float(1 - 0.11 * w);
    // The bump q(1-q)² peaks at 4/27, so full light lifts an encoded channel by at most 0.08.
    p.lift = s.light > 0.005 ? float(std::min(s.light, 1.0) * 0.08 * 27 / 4) : 0.f;
    return p;
}

PixelBufferRef apply(const PixelBufferRef& image, const TouchUpSettings& settings,
                     const std::optional<FaceRegion>& face) {
    if (!image) return image;
    bool toneWanted = std::max(settings.light, std::fabs(settings.warmth)) > 0.005;
    bool smoothingWanted = settings.smooth > 0.005;
    if (!settings.enabled || (!toneWanted && !smoothingWanted)) return image;
    const Kernels* kernels = Kernels::shared();
    if (!kernels) return image;
    int width = image->width(), height = image->height();
    if (width < 1 || height < 1) return image;

    std::optional<SmoothingPlan> plan;
    if (smoothingWanted && face && face->presence > 0) {
        plan = planSmoothing(width, height, std::min(settings.smooth, 1.0), *face);
    }
    if (!plan && !toneWanted) return image;

    PixelBufferRef out = outputBuffer(width, height);
    out->attachments = image->attachments;
    const PixelBuffer& in = *image;
    PixelRect region = plan ? plan->region : PixelRect{};

    if (plan) {
        LocalStatistics stats = localStatistics(*kernels, in, *plan);
        forRows(region.height(), [&](int r0, int r1) {
            for (int r = region.row0 + r0; r < region.row0 + r1; ++r)
                kernels->smoothing(in.row(r), out->row(r), r, region.x0, region.x1, stats, plan->parameters);
        });
    }
    // The rest of the frame: the tone step, or a plain copy; inside the region it follows smoothing.
    ToneParameters tone;
    if (toneWanted) {
        tone = toneParameters(settings);
        tone.prepare();
    }
    auto span = [&](const uint8_t* src, uint8_t* dst, int count) {
        if (count <= 0) return;
        if (toneWanted) {
            kernels->tone(src, dst, count, tone);
        } else if (src != dst) {
            std::memcpy(dst, src, size_t(count) * 4);
        }
    };
    forRows(height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const uint8_t* src = in.row(r);
            uint8_t* dst = out->row(r);
            if (r >= region.row0 && r < region.row1) {
                span(src, dst, region.x0);
                span(dst + 4 * size_t(region.x0), dst + 4 * size_t(region.x0), region.width());
                span(src + 4 * size_t(region.x1), dst + 4 * size_t(region.x1), width - region.x1);
            } else {
                span(src, dst, width);
            }
        }
    });
    return out;
}

}  // namespace TouchUp
}  // namespace vantory
