#include "engine/TouchUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/image/ParallelBands.h"

// The pixel loops rely on vectorisation, which -O2 leaves out, and which needs min, max and sqrt
// without floating-point traps or errno.
#pragma GCC optimize("O3", "no-math-errno", "no-trapping-math")

namespace vantory {
namespace TouchUp {

namespace {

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
void toneKernel(const uint8_t* in, uint8_t* out, int count, const ToneParameters& p) {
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
void encodeKernel(const uint8_t* px, float rgb[3]) {
    uint8_t a = px[3];
    if (a == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    float scale = a == 255 ? 1.f / 255.f : 1.f / float(a);
    rgb[0] = px[2] * scale;
    rgb[1] = px[1] * scale;
    rgb[2] = px[0] * scale;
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

void smoothingKernel(const uint8_t* frameRow, uint8_t* outRow, int row, int x0, int x1, const LocalStatistics& s,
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
    float fy = sy - r0;
    thread_local std::vector<float> line;
    line.resize(size_t(s.columns) * 4);
    const float* g0 = s.guide + size_t(r0) * s.columns * 4;
    const float* g1 = s.guide + size_t(r1) * s.columns * 4;
    for (int i = 0; i < s.columns * 4; ++i) line[i] = g0[i] + fy * (g1[i] - g0[i]);

    // The guide at every pixel of the span, then the blend in a second, branch-free loop.
    int n = inside1 - inside0;
    thread_local std::vector<float> planes;
    planes.resize(size_t(n) * 4);
    float* mr = planes.data();
    float* mg = mr + n;
    float* mb = mg + n;
    float* gain = mb + n;
    const float step = 1.f / s.cell, maxColumn = float(s.columns - 1);
    for (int i = 0; i < n; ++i) {
        float sx = std::clamp((float(inside0 + i - p.originX) + 0.5f) * step - 0.5f, 0.f, maxColumn);
        int c0 = int(sx), c1 = std::min(c0 + 1, s.columns - 1);
        float fx = sx - c0;
        const float* a = &line[size_t(c0) * 4];
        const float* b = &line[size_t(c1) * 4];
        mr[i] = a[0] + fx * (b[0] - a[0]);
        mg[i] = a[1] + fx * (b[1] - a[1]);
        mb[i] = a[2] + fx * (b[2] - a[2]);
        gain[i] = a[3] + fx * (b[3] - a[3]);
    }
    const float dy2 = float(dy * dy), ix = float(p.inverseAxisX), cx = float(p.centreX), strength = p.strength;
    const uint8_t* f = frameRow + 4 * size_t(inside0);
    uint8_t* o = outRow + 4 * size_t(inside0);
    for (int i = 0; i < n; ++i) {
        float dx = (float(inside0 + i) + 0.5f - cx) * ix;
        float r = std::sqrt(dx * dx + dy2);
        float t = std::min(std::max((r - 0.6f) * 2.5f, 0.f), 1.f);
        float face = 1 - t * t * (3 - 2 * t);
        float weight = strength * face * gain[i];
        weight = std::max(weight, 0.f);
        float alpha = f[4 * i + 3];
        float unpremultiply = 1.f / std::max(alpha, 1.f);  // bytes are premultiplied; p = byte / alpha
        float b = f[4 * i] * unpremultiply, g = f[4 * i + 1] * unpremultiply, red = f[4 * i + 2] * unpremultiply;
        float ob = std::min(std::max(b + weight * (mb[i] - b), 0.f), 1.f) * alpha + 0.5f;
        float og = std::min(std::max(g + weight * (mg[i] - g), 0.f), 1.f) * alpha + 0.5f;
        float orr = std::min(std::max(red + weight * (mr[i] - red), 0.f), 1.f) * alpha + 0.5f;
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

// Local mean and variance of the encoded picture over the working area. The Gaussian blurs of
// radius rho run on cells of a few pixels (the blur is wide against a cell, so the mean hardly
// varies inside one), which keeps a large face cheap.
struct Statistics {
    LocalStatistics view;
    cv::Mat guide;
};

Statistics localStatistics(const Kernels& k, const PixelBuffer& image, const SmoothingPlan& plan) {
    const PixelRect& w = plan.working;
    int cell = std::max(1, int(plan.rho / 3));
    int columns = (w.width() + cell - 1) / cell, rows = (w.height() + cell - 1) / cell;
    cv::Mat sum(rows, columns, CV_32FC3), squares(rows, columns, CV_32FC3), counts(rows, columns, CV_32F);
    forRows(rows, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            int first = w.row0 + r * cell, last = std::min(first + cell, w.row1);
            auto* s = sum.ptr<float>(r);
            auto* q = squares.ptr<float>(r);
            auto* n = counts.ptr<float>(r);
            for (int c = 0; c < columns; ++c) {
                int xa = w.x0 + c * cell, xb = std::min(xa + cell, w.x1);
                float acc[6] = {0, 0, 0, 0, 0, 0};
                for (int row = first; row < last; ++row) {
                    const uint8_t* px = image.row(row) + 4 * size_t(xa);
                    for (int x = xa; x < xb; ++x, px += 4) {
                        float p[3];
                        k.encode(px, p);
                        acc[0] += p[0], acc[1] += p[1], acc[2] += p[2];
                        acc[3] += p[0] * p[0], acc[4] += p[1] * p[1], acc[5] += p[2] * p[2];
                    }
                }
                n[c] = float((xb - xa) * (last - first));
                for (int j = 0; j < 3; ++j) {
                    s[c * 3 + j] = acc[j];
                    q[c * 3 + j] = acc[3 + j];
                }
            }
        }
    });
    cv::Mat cellMean(rows, columns, CV_32FC3);
    for (int r = 0; r < rows; ++r) {
        const float* s = sum.ptr<float>(r);
        const float* n = counts.ptr<float>(r);
        float* m = cellMean.ptr<float>(r);
        for (int c = 0; c < columns; ++c)
            for (int j = 0; j < 3; ++j) m[c * 3 + j] = s[c * 3 + j] / n[c];
    }
    // Box cells and the bilinear read-back widen the blur a little; take that off its sigma.
    double sigma = std::sqrt(std::max(plan.rho * plan.rho - cell * cell / 4.0, 0.25 * cell * cell)) / cell;
    cv::Mat mean, variance;
    cv::GaussianBlur(cellMean, mean, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    cv::Mat deviation(rows, columns, CV_32FC3);
    for (int r = 0; r < rows; ++r) {
        const float* s = sum.ptr<float>(r);
        const float* q = squares.ptr<float>(r);
        const float* n = counts.ptr<float>(r);
        const float* m = mean.ptr<float>(r);
        float* d = deviation.ptr<float>(r);
        for (int c = 0; c < columns; ++c) k.deviation(s + c * 3, q + c * 3, m + c * 3, n[c], d + c * 3);
    }
    cv::GaussianBlur(deviation, variance, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    Statistics out;
    out.guide.create(rows, columns, CV_32FC4);
    for (int r = 0; r < rows; ++r) {
        const float* m = mean.ptr<float>(r);
        const float* v = variance.ptr<float>(r);
        float* g = out.guide.ptr<float>(r);
        for (int c = 0; c < columns; ++c) {
            g[c * 4] = m[c * 3];
            g[c * 4 + 1] = m[c * 3 + 1];
            g[c * 4 + 2] = m[c * 3 + 2];
            g[c * 4 + 3] = guideGain(m + c * 3, v + c * 3, plan.epsilon);
        }
    }
    out.view = {cell, columns, rows, out.guide.ptr<float>()};
    return out;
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
    k.encode(probe[0], p);
    if (std::fabs(p[1] - 85 / 255.f) > 1e-6f) return false;
    float sum[3] = {2, 2, 2}, squares[3] = {1.5f, 1.5f, 1.5f}, mean[3] = {0.5f, 0.5f, 0.5f}, d[3];
    k.deviation(sum, squares, mean, 4, d);  // p = {0, 1, 0.5, 0.5}: mean squared deviation 0.125
    if (std::fabs(d[0] - 0.125f) > 1e-6f) return false;
    // Smoothing a flat skin patch at the ellipse centre changes nothing; outside it nothing runs.
    const uint8_t skin[4] = {128, 155, 205, 255};
    uint8_t row[8 * 4], smoothed[8 * 4];
    for (int i = 0; i < 8; ++i) std::memcpy(row + 4 * i, skin, 4);
    float guide[4] = {205 / 255.f, 155 / 255.f, 128 / 255.f, 1};
    LocalStatistics stats{1, 1, 1, guide};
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
        Statistics stats = localStatistics(*kernels, in, *plan);
        forRows(region.height(), [&](int r0, int r1) {
            for (int r = region.row0 + r0; r < region.row0 + r1; ++r)
                kernels->smoothing(in.row(r), out->row(r), r, region.x0, region.x1, stats.view, plan->parameters);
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
