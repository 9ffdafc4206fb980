#include "platform/image/Image.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/image/ParallelBands.h"
#include "platform/image/Resampler.h"

namespace vantory {

// A picture made once, on first use, by whichever render needs it first; every copy of the
// node that holds it shares it.
struct Deferred {
    explicit Deferred(std::function<std::shared_ptr<const Image::Node>()> make) : make(std::move(make)) {}
    const std::shared_ptr<const Image::Node>& ref() {
        std::call_once(once, [this] {
            made = make();
            make = nullptr;
        });
        return made;
    }
    const Image::Node& get() { return *ref(); }
    std::once_flag once;
    std::function<std::shared_ptr<const Image::Node>()> make;
    std::shared_ptr<const Image::Node> made;
};

struct Image::Node {
    enum class Kind { raster, constant, rounded, over, blend, clamp, deferred };
    Kind kind = Kind::constant;
    Rect extent;
    // raster: canvas point = (sx * u + tx, sy * v + ty) for a point (u, v) of the buffer in
    // bottom-left coordinates; only `source` of the buffer is used.
    PixelBufferRef buffer;
    Rect source;
    double sx = 1, sy = 1, tx = 0, ty = 0;
    ResamplingFilter filter = ResamplingFilter::linear;
    // constant and rounded
    Color color;
    Rect shape;
    double radius = 0;
    // over: a over b; blend: a (foreground), b (background), c (mask); clamp: a
    std::shared_ptr<const Node> a, b, c;
    // deferred: the picture, drawn within `extent`
    std::shared_ptr<Deferred> deferred;
};

using Node = Image::Node;
using NodeRef = std::shared_ptr<const Node>;

namespace {

std::atomic<uint64_t> blursMade{0};

Rect unionRect(const Rect& p, const Rect& q) {
    if (p.isEmpty()) return q;
    if (q.isEmpty()) return p;
    double x0 = std::min(p.minX(), q.minX()), y0 = std::min(p.minY(), q.minY());
    double x1 = std::max(p.maxX(), q.maxX()), y1 = std::max(p.maxY(), q.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect mapRect(const Rect& r, double sx, double sy, double tx, double ty) {
    if (r.isInfinite()) return r;
    double x0 = sx * r.minX() + tx, x1 = sx * r.maxX() + tx;
    double y0 = sy * r.minY() + ty, y1 = sy * r.maxY() + ty;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Pixels whose centres lie inside the rectangle.
PixelRect pixelsOf(const Rect& r) {
    if (r.isEmpty()) return {};
    auto edge = [](double v) {
        return static_cast<int>(std::clamp(std::ceil(v - 0.5), -1e9, 1e9));
    };
    return {edge(r.minX()), edge(r.minY()), edge(r.maxX()), edge(r.maxY())};
}

void clearOutside(const View& v, const PixelRect& inner) {
    size_t rowBytes = static_cast<size_t>(v.r.width()) * 4;
    if (inner.isEmpty()) {
        for (int y = v.r.y0; y < v.r.y1; ++y) std::memset(v.pixel(v.r.x0, y), 0, rowBytes);
        return;
    }
    for (int y = v.r.y0; y < v.r.y1; ++y) {
        uint8_t* row = v.pixel(v.r.x0, y);
        if (y < inner.y0 || y >= inner.y1) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        if (inner.x0 > v.r.x0) std::memset(row, 0, size_t(inner.x0 - v.r.x0) * 4);
        if (inner.x1 < v.r.x1) std::memset(v.pixel(inner.x1, y), 0, size_t(v.r.x1 - inner.x1) * 4);
    }
}

inline uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Components outside 0...1 are limited to it; one that is not a number counts as 0.
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

std::array<uint8_t, 4> premultiplied(const Color& c, double coverage = 1) {
    double a = unit(c.alpha) * coverage;
    auto q = [&](double v) { return static_cast<uint8_t>(std::lround(unit(v) * a * 255)); };
    return {q(c.blue), q(c.green), q(c.red), static_cast<uint8_t>(std::lround(a * 255))};
}

void fillView(const View& v, std::array<uint8_t, 4> px) {
    uint32_t word;
    std::memcpy(&word, px.data(), 4);
    for (int y = v.r.y0; y < v.r.y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(v.pixel(v.r.x0, y));
        std::fill(row, row + v.r.width(), word);
    }
}

void overConstant(const View& dst, std::array<uint8_t, 4> px) {
    uint32_t k = 255 - px[3];
    if (px[3] == 255) return fillView(dst, px);
    int w = dst.r.width();
    for (int y = dst.r.y0; y < dst.r.y1; ++y) {
        uint8_t* d = dst.pixel(dst.r.x0, y);
        for (int x = 0; x < w; ++x, d += 4)
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(px[c] + div255(d[c] * k));
    }
}

// Scratch pixels for one band; every renderer writes all of its view, so they start undefined.
struct Temp {
    std::unique_ptr<uint8_t[]> bytes;
    View view;
    explicit Temp(const PixelRect& r)
        : bytes(new uint8_t[size_t(std::max(0, r.width())) * 4 * size_t(std::max(0, r.height())) + 4]) {
        view = View{bytes.get(), static_cast<ptrdiff_t>(r.width()) * 4, r};
    }
};

void renderNode(const Node& n, const View& v);

// The view this thread last filled with an opaque copy of a raster (a raster foreground's own
// drawing is the only one into its view, so "over" may trust it).
struct OpaqueCopy {
    const uint8_t* data = nullptr;
    PixelRect r;
};
thread_local OpaqueCopy lastOpaqueCopy;

bool isOpaqueCopy(const View& v) {
    const OpaqueCopy& c = lastOpaqueCopy;
    return c.data == v.data && c.r.x0 == v.r.x0 && c.r.y0 == v.r.y0 && c.r.x1 == v.r.x1 && c.r.y1 == v.r.y1;
}

void renderRaster(const Node& n, const View& s) {
    const PixelBuffer& buf = *n.buffer;
    Rect src = n.source.intersection({0, 0, double(buf.width()), double(buf.height())});
    int ix0 = static_cast<int>(std::floor(src.minX() + 1e-6)), ix1 = static_cast<int>(std::ceil(src.maxX() - 1e-6));
    int iy0 = static_cast<int>(std::floor(src.minY() + 1e-6)), iy1 = static_cast<int>(std::ceil(src.maxY() - 1e-6));
    if (src.isEmpty() || ix1 <= ix0 || iy1 <= iy0) return clearOutside(s, {});
    Rect covered = mapRect({double(ix0), double(iy0), double(ix1 - ix0), double(iy1 - iy0)}, n.sx, n.sy, n.tx, n.ty);
    PixelRect dp = s.r.intersection(pixelsOf(covered));
    clearOutside(s, dp);
    if (dp.isEmpty()) return;
    View d = s.sub(dp);
    auto integral = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (n.sx == 1 && n.sy == 1 && integral(n.tx) && integral(n.ty)) {
        // Copied pixel for pixel, and looked at on the way: an opaque copy spares the caller
        // reading it all again to see whether anything shows through.
        int tx = static_cast<int>(std::lround(n.tx)), ty = static_cast<int>(std::lround(n.ty));
        uint32_t all = 0xffffffffu;
        const int w = dp.width();
        for (int y = dp.y0; y < dp.y1; ++y) {
            const uint8_t* from = buf.pixel(dp.x0 - tx, buf.height() - 1 - (y - ty));
            uint8_t* to = d.pixel(dp.x0, y);
            for (int x = 0; x < w; ++x) {
                uint32_t px;
                std::memcpy(&px, from + 4 * x, 4);
                std::memcpy(to + 4 * x, &px, 4);
                all &= px;
            }
        }
        if (all >> 24 == 255 && dp.x0 == s.r.x0 && dp.x1 == s.r.x1 && dp.y0 == s.r.y0 && dp.y1 == s.r.y1)
            lastOpaqueCopy = OpaqueCopy{s.data, s.r};
        return;
    }
    if (n.sx == -1 && n.sy == 1 && integral(n.tx) && integral(n.ty)) {
        // A mirror image: canvas pixel x shows source pixel tx - 1 - x.
        int tx = static_cast<int>(std::lround(n.tx)), ty = static_cast<int>(std::lround(n.ty));
        const uint8_t* src = buf.pixel(tx - dp.x1, buf.height() - 1 - (dp.y1 - 1 - ty));
        libyuv::ARGBMirror(src, int(buf.bytesPerRow()), d.pixel(dp.x0, dp.y1 - 1), int(d.stride), dp.width(),
                           dp.height());
        return;
    }
    ResampleJob job;
    job.source = &buf;
    job.columns = {ix0, ix1};
    job.rows = {iy0, iy1};
    job.sx = n.sx;
    job.sy = n.sy;
    job.tx = n.tx;
    job.ty = n.ty;
    job.lanczos = n.filter == ResamplingFilter::lanczos;
    resample(job, d);
}

// A rounded rectangle's coverage of the pixel whose centre is (x + 0.5, y + 0.5), by its signed
// distance; and the two rectangles of pixels it covers wholly (the shape less its corners), which
// need no distance at all.
struct RoundedShape {
    double cx, cy, hx, hy, rad;
    // Whole pixels [x0, x1) x [y0, y1) covered wholly: a wide one and a tall one.
    PixelRect wide, tall;

    explicit RoundedShape(const Node& n) {
        const Rect& r = n.shape;
        rad = std::clamp(n.radius, 0.0, std::min(r.width, r.height) * 0.5);
        cx = r.midX(), cy = r.midY();
        hx = r.width * 0.5 - rad, hy = r.height * 0.5 - rad;
        // Cover is whole where the distance is at most -0.5: in the rows of the straight sides
        // out to half a pixel inside the edge, and likewise in the columns.
        const double m = std::min(0.0, rad - 0.5);
        wide = solid({span(cx, r.width * 0.5 - 0.5), span(cy, hy + m)});
        tall = solid({span(cx, hx + m), span(cy, r.height * 0.5 - 0.5)});
    }
    double cover(int x, int y) const {
        const double qx = std::abs(x + 0.5 - cx) - hx, qy = std::abs(y + 0.5 - cy) - hy;
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        const double dist = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - rad;
        return std::clamp(0.5 - dist, 0.0, 1.0);
    }
    // The columns covered wholly in row y.
    std::pair<int, int> solidColumns(int y) const {
        if (y >= wide.y0 && y < wide.y1) return {wide.x0, wide.x1};
        if (y >= tall.y0 && y < tall.y1) return {tall.x0, tall.x1};
        return {0, 0};
    }

private:
    struct Spans {
        std::pair<int, int> x, y;
    };
    // Pixels whose centres lie within `half` of `centre`.
    static std::pair<int, int> span(double centre, double half) {
        if (!(half >= 0)) return {0, 0};
        return {static_cast<int>(std::ceil(centre - half - 0.5)), static_cast<int>(std::floor(centre + half - 0.5)) + 1};
    }
    // Shrunk until its corner pixels (the least covered) are whole by the distance itself, so the
    // shortcut never differs from the distance by a rounding.
    PixelRect solid(const Spans& s) const {
        PixelRect r{s.x.first, s.y.first, s.x.second, s.y.second};
        for (int i = 0; i < 4 && !r.isEmpty(); ++i) {
            if (cover(r.x0, r.y0) >= 1 && cover(r.x1 - 1, r.y0) >= 1 && cover(r.x0, r.y1 - 1) >= 1 &&
                cover(r.x1 - 1, r.y1 - 1) >= 1)
                return r;
            r = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
        }
        return {};
    }
};

void renderRounded(const Node& n, const View& s) {
    const RoundedShape shape(n);
    auto full = premultiplied(n.color);
    uint32_t fullWord;
    std::memcpy(&fullWord, full.data(), 4);
    for (int y = s.r.y0; y < s.r.y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.pixel(s.r.x0, y));
        auto [a, b] = shape.solidColumns(y);
        a = std::clamp(a, s.r.x0, s.r.x1);
        b = std::clamp(b, a, s.r.x1);
        auto edge = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                double cover = shape.cover(x, y);
                if (cover >= 1) {
                    row[x - s.r.x0] = fullWord;
                } else {
                    auto px = premultiplied(n.color, cover);
                    std::memcpy(&row[x - s.r.x0], px.data(), 4);
                }
            }
        };
        edge(s.r.x0, a);
        std::fill(row + (a - s.r.x0), row + (b - s.r.x0), fullWord);
        edge(b, s.r.x1);
    }
}

// The parts of `r` outside `hole`.
std::vector<PixelRect> around(const PixelRect& r, const PixelRect& hole) {
    if (hole.isEmpty()) return {r};
    PixelRect parts[4] = {{r.x0, hole.y1, r.x1, r.y1}, {r.x0, r.y0, r.x1, hole.y0},
                          {r.x0, hole.y0, hole.x0, hole.y1}, {hole.x1, hole.y0, r.x1, hole.y1}};
    std::vector<PixelRect> out;
    for (const auto& p : parts) {
        PixelRect q = p.intersection(r);
        if (!q.isEmpty()) out.push_back(q);
    }
    return out;
}

// Renders into every part of the view outside `hole`.
void renderAround(const Node& n, const View& s, const PixelRect& hole) {
    for (const PixelRect& part : around(s.r, hole)) renderNode(n, s.sub(part));
}

bool allOpaque(const View& v) {
    const int w = v.r.width();
    for (int y = v.r.y0; y < v.r.y1; ++y) {
        // Whole pixels ANDed together (which vectorises), alpha looked at once per row.
        const uint8_t* p = v.pixel(v.r.x0, y);
        uint32_t all = 0xffffffffu;
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            std::memcpy(&px, p + 4 * x, 4);
            all &= px;
        }
        if ((all >> 24) != 255) return false;
    }
    return true;
}

// dst = dst over src, both premultiplied, same size. Branch-free so that it vectorises.
void underRows(const View& src, const View& dst) {
    const size_t n = size_t(dst.r.width()) * 4;
    for (int y = dst.r.y0; y < dst.r.y1; ++y) {
        const uint8_t* __restrict s = src.pixel(src.r.x0, y - dst.r.y0 + src.r.y0);
        uint8_t* __restrict d = dst.pixel(dst.r.x0, y);
        for (size_t i = 0; i < n; i += 4) {
            uint32_t k = 255u - d[i + 3];
            for (size_t c = 0; c < 4; ++c) d[i + c] = static_cast<uint8_t>(d[i + c] + div255(s[i + c] * k));
        }
    }
}

// The widest columns [x0, x1) that are opaque in every row of the view: a framed picture is
// opaque but for its rim. Empty when there are none.
PixelRect opaqueCore(const View& v) {
    int x0 = v.r.x0, x1 = v.r.x1;
    for (int y = v.r.y0; y < v.r.y1 && x0 < x1; ++y) {
        const uint8_t* p = v.pixel(v.r.x0, y);
        while (x0 < x1 && p[4 * (x0 - v.r.x0) + 3] != 255) ++x0;
        while (x1 > x0 && p[4 * (x1 - 1 - v.r.x0) + 3] != 255) --x1;
    }
    PixelRect core{x0, v.r.y0, x1, v.r.y1};
    if (core.isEmpty() || !allOpaque(v.sub(core))) return {};
    return core;
}

// The foreground is drawn straight into the view; the background only where the foreground
// does not cover it opaquely, which for a full-screen picture is most of the canvas.
void renderOver(const Node& n, const View& s) {
    PixelRect f = s.r.intersection(pixelsOf(n.a->extent));
    if (f.isEmpty()) return renderNode(*n.b, s);
    if (n.a->kind == Node::Kind::constant) {
        renderNode(*n.b, s);
        return overConstant(s.sub(f), premultiplied(n.a->color));
    }
    View fv = s.sub(f);
    lastOpaqueCopy = {};
    renderNode(*n.a, fv);
    const bool opaque = n.a->kind == Node::Kind::raster && isOpaqueCopy(fv);
    renderAround(*n.b, s, f);
    const PixelRect core = opaque ? f : opaqueCore(fv);
    for (const PixelRect& part : around(f, core)) {
        Temp t(part);
        renderNode(*n.b, t.view);
        underRows(t.view, fv.sub(part));
    }
}

// Foreground and background mixed by the mask's red channel over `m` (within the view).
void blendPart(const Node& n, const View& s, const PixelRect& m) {
    Temp mask(m), fg(m);
    renderNode(*n.c, mask.view);
    renderNode(*n.a, fg.view);
    View d = s.sub(m);
    const size_t bytes = size_t(m.width()) * 4;
    for (int y = m.y0; y < m.y1; ++y) {
        const uint8_t* __restrict mp = mask.view.pixel(m.x0, y);
        const uint8_t* __restrict fp = fg.view.pixel(m.x0, y);
        uint8_t* __restrict dp = d.pixel(m.x0, y);
        for (size_t i = 0; i < bytes; i += 4) {
            uint32_t k = mp[i + 2];  // red
            for (size_t c = 0; c < 4; ++c)
                dp[i + c] = static_cast<uint8_t>(div255(fp[i + c] * k + dp[i + c] * (255u - k)));
        }
    }
}

void renderBlend(const Node& n, const View& s) {
    renderNode(*n.b, s);
    PixelRect m = s.r.intersection(pixelsOf(n.c->extent));
    if (m.isEmpty()) return;
    const Node& mask = *n.c;
    if (mask.kind != Node::Kind::rounded || premultiplied(mask.color)[2] != 255) return blendPart(n, s, m);
    // A rounded mask (a framed camera): where it is whole the foreground is drawn straight into
    // the view; only its corners and rim are mixed.
    const RoundedShape shape(mask);
    std::vector<int> cuts = {m.y0, m.y1};
    for (int y : {shape.wide.y0, shape.wide.y1, shape.tall.y0, shape.tall.y1})
        if (y > m.y0 && y < m.y1) cuts.push_back(y);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int y0 = cuts[i], y1 = cuts[i + 1];
        auto [a, b] = shape.solidColumns(y0);
        a = std::clamp(a, m.x0, m.x1);
        b = std::clamp(b, a, m.x1);
        if (a > m.x0) blendPart(n, s, {m.x0, y0, a, y1});
        if (b > a) renderNode(*n.a, s.sub({a, y0, b, y1}));
        if (m.x1 > b) blendPart(n, s, {b, y0, m.x1, y1});
    }
}

void renderClamp(const Node& n, const View& s) {
    PixelRect core = pixelsOf(n.a->extent);
    if (core.isEmpty()) return clearOutside(s, {});
    if (core.contains(s.r)) return renderNode(*n.a, s);
    auto clampX = [&](int x) { return std::clamp(x, core.x0, core.x1 - 1); };
    auto clampY = [&](int y) { return std::clamp(y, core.y0, core.y1 - 1); };
    PixelRect need{clampX(s.r.x0), clampY(s.r.y0), clampX(s.r.x1 - 1) + 1, clampY(s.r.y1 - 1) + 1};
    Temp t(need);
    renderNode(*n.a, t.view);
    for (int y = s.r.y0; y < s.r.y1; ++y) {
        int sy = clampY(y);
        auto* d = reinterpret_cast<uint32_t*>(s.pixel(s.r.x0, y));
        for (int x = s.r.x0; x < s.r.x1; ++x) {
            std::memcpy(&d[x - s.r.x0], t.view.pixel(clampX(x), sy), 4);
        }
    }
}

void renderNode(const Node& n, const View& v) {
    PixelRect inner = v.r.intersection(pixelsOf(n.extent));
    clearOutside(v, inner);
    if (inner.isEmpty()) return;
    View s = v.sub(inner);
    switch (n.kind) {
        case Node::Kind::raster: return renderRaster(n, s);
        case Node::Kind::constant: return fillView(s, premultiplied(n.color));
        case Node::Kind::rounded: return renderRounded(n, s);
        case Node::Kind::over: return renderOver(n, s);
        case Node::Kind::blend: return renderBlend(n, s);
        case Node::Kind::clamp: return renderClamp(n, s);
        // Normally made before the bands start (prepareDeferred); a picture found to be needed
        // only while drawing (under a foreground that turned out translucent) is made here.
        case Node::Kind::deferred: return renderNode(n.deferred->get(), s);
    }
}

// Where a picture is expected to be opaque, judged from its shape alone: rasters (screens and
// cameras are opaque), opaque colours, and what those are drawn over. The guess only decides
// what is made ahead of the bands; drawing still looks at the pixels.
PixelRect opaqueCover(const Node& n) {
    switch (n.kind) {
        case Node::Kind::raster: return pixelsOf(n.extent);
        case Node::Kind::constant: return n.color.alpha >= 1 ? pixelsOf(n.extent) : PixelRect{};
        case Node::Kind::over: {
            PixelRect a = opaqueCover(*n.a), b = opaqueCover(*n.b);
            auto area = [](const PixelRect& r) { return r.isEmpty() ? 0.0 : double(r.width()) * r.height(); };
            return (area(a) >= area(b) ? a : b).intersection(pixelsOf(n.extent));
        }
        case Node::Kind::rounded:
        case Node::Kind::blend:
        case Node::Kind::clamp:
        case Node::Kind::deferred: return {};
    }
    return {};
}

// Makes every deferred picture that drawing region `r` will show, before the bands start, so
// that making it can use every thread. A picture hidden under an opaque foreground is not made.
void prepareDeferred(const Node& n, const PixelRect& r) {
    PixelRect inner = r.intersection(pixelsOf(n.extent));
    if (inner.isEmpty()) return;
    switch (n.kind) {
        case Node::Kind::raster:
        case Node::Kind::constant:
        case Node::Kind::rounded: return;
        case Node::Kind::deferred: return prepareDeferred(n.deferred->get(), inner);
        case Node::Kind::over: {
            prepareDeferred(*n.a, inner);
            PixelRect hole = n.a->kind == Node::Kind::constant ? PixelRect{} : inner.intersection(opaqueCover(*n.a));
            for (const PixelRect& part : around(inner, hole)) prepareDeferred(*n.b, part);
            return;
        }
        case Node::Kind::blend: {
            prepareDeferred(*n.b, inner);
            PixelRect m = inner.intersection(pixelsOf(n.c->extent));
            if (m.isEmpty()) return;
            prepareDeferred(*n.c, m);
            prepareDeferred(*n.a, m);
            return;
        }
        case Node::Kind::clamp: {
            PixelRect core = pixelsOf(n.a->extent);
            if (core.isEmpty()) return;
            auto cx = [&](int x) { return std::clamp(x, core.x0, core.x1 - 1); };
            auto cy = [&](int y) { return std::clamp(y, core.y0, core.y1 - 1); };
            return prepareDeferred(*n.a, {cx(inner.x0), cy(inner.y0), cx(inner.x1 - 1) + 1, cy(inner.y1 - 1) + 1});
        }
    }
}

NodeRef transformNode(const Node& n, double sx, double sy, double tx, double ty) {
    auto out = std::make_shared<Node>(n);
    out->extent = mapRect(n.extent, sx, sy, tx, ty);
    switch (n.kind) {
        case Node::Kind::raster:
            out->sx = sx * n.sx;
            out->sy = sy * n.sy;
            out->tx = sx * n.tx + tx;
            out->ty = sy * n.ty + ty;
            break;
        case Node::Kind::constant: break;
        case Node::Kind::rounded:
            out->shape = mapRect(n.shape, sx, sy, tx, ty);
            out->radius = n.radius * std::min(std::abs(sx), std::abs(sy));
            break;
        case Node::Kind::over:
        case Node::Kind::blend:
            out->a = transformNode(*n.a, sx, sy, tx, ty);
            out->b = transformNode(*n.b, sx, sy, tx, ty);
            if (n.c) out->c = transformNode(*n.c, sx, sy, tx, ty);
            break;
        case Node::Kind::clamp: out->a = transformNode(*n.a, sx, sy, tx, ty); break;
        case Node::Kind::deferred:
            out->deferred = std::make_shared<Deferred>([inner = n.deferred, sx, sy, tx, ty] {
                return transformNode(inner->get(), sx, sy, tx, ty);
            });
            break;
    }
    return out;
}

NodeRef withFilterNode(const NodeRef& n, ResamplingFilter f) {
    auto out = std::make_shared<Node>(*n);
    if (n->kind == Node::Kind::raster) out->filter = f;
    if (n->kind == Node::Kind::deferred) {
        out->deferred = std::make_shared<Deferred>([inner = n->deferred, f] {
            return withFilterNode(inner->ref(), f);
        });
    }
    if (n->a) out->a = withFilterNode(n->a, f);
    if (n->b) out->b = withFilterNode(n->b, f);
    if (n->c) out->c = withFilterNode(n->c, f);
    return out;
}

std::vector<float> gaussianKernel(double sigma) {
    int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(size_t(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += k[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : k) v = float(v / total);
    return k;
}

// Separable Gaussian blur of a (small, reduced) buffer; past the edges pixels repeat or are clear.
void blurInPlace(PixelBuffer& buf, double sigmaX, double sigmaY, bool repeatEdges) {
    const int w = buf.width(), h = buf.height();
    const std::vector<float> kx = gaussianKernel(sigmaX), ky = gaussianKernel(sigmaY);
    const int rx = int(kx.size() / 2), ry = int(ky.size() / 2);
    std::vector<float> across(size_t(w) * size_t(h) * 4);
    ParallelBands::run(h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* row = buf.row(y);
            float* out = &across[size_t(y) * size_t(w) * 4];
            for (int x = 0; x < w; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (int i = -rx; i <= rx; ++i) {
                    int sx = x + i;
                    if (sx < 0 || sx >= w) {
                        if (!repeatEdges) continue;
                        sx = std::clamp(sx, 0, w - 1);
                    }
                    float k = kx[size_t(i + rx)];
                    for (int c = 0; c < 4; ++c) sum[c] += k * row[4 * sx + c];
                }
                for (int c = 0; c < 4; ++c) out[4 * x + c] = sum[c];
            }
        }
    });
    ParallelBands::run(h, [&](int begin, int end) {
        std::vector<float> sum(size_t(w) * 4);
        for (int y = begin; y < end; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int i = -ry; i <= ry; ++i) {
                int sy = y + i;
                if (sy < 0 || sy >= h) {
                    if (!repeatEdges) continue;
                    sy = std::clamp(sy, 0, h - 1);
                }
                float k = ky[size_t(i + ry)];
                const float* in = &across[size_t(sy) * size_t(w) * 4];
                for (size_t e = 0; e < sum.size(); ++e) sum[e] += k * in[e];
            }
            uint8_t* row = buf.row(y);
            for (int x = 0; x < w; ++x) {
                float a = std::clamp(sum[4 * size_t(x) + 3] + 0.5f, 0.0f, 255.0f);
                for (int c = 0; c < 3; ++c) row[4 * x + c] = uint8_t(std::clamp(sum[4 * size_t(x) + c] + 0.5f, 0.0f, a));
                row[4 * x + 3] = uint8_t(a);
            }
        }
    });
}

}  // namespace

Image::Image() = default;

uint64_t Image::blurredPicturesMade() { return blursMade.load(); }

Image Image::fromPixelBuffer(PixelBufferRef buffer) {
    if (!buffer || buffer->width() < 1 || buffer->height() < 1) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::raster;
    n->source = {0, 0, double(buffer->width()), double(buffer->height())};
    n->extent = n->source;
    n->buffer = std::move(buffer);
    return Image(n);
}

Image Image::fromMask(const Mask& mask) {
    if (mask.isEmpty()) return Image();
    auto buf = PixelBuffer::create(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y) {
        const uint8_t* m = mask.row(y);
        uint8_t* d = buf->row(y);
        for (int x = 0; x < mask.width; ++x, d += 4) {
            d[0] = d[1] = d[2] = m[x];
            d[3] = 255;
        }
    }
    return fromPixelBuffer(buf);
}

Image Image::constant(Color color) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::constant;
    n->color = color;
    n->extent = Rect::infinite();
    return Image(n);
}

Image Image::roundedRectangle(Rect rect, double radius, Color color) {
    if (rect.isEmpty()) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::rounded;
    n->shape = rect;
    n->extent = rect;
    n->radius = radius;
    n->color = color;
    return Image(n);
}

Rect Image::extent() const { return node_ ? node_->extent : Rect{}; }

Image Image::cropped(Rect rect) const {
    if (!node_) return *this;
    Rect e = node_->extent.intersection(rect);
    if (e.isEmpty()) return Image();
    auto n = std::make_shared<Node>(*node_);
    n->extent = e;
    if (n->kind == Node::Kind::raster && n->sx != 0 && n->sy != 0) {
        Rect back = mapRect(e, 1 / n->sx, 1 / n->sy, -n->tx / n->sx, -n->ty / n->sy);
        n->source = n->source.intersection(back);
    }
    return Image(n);
}

Image Image::translated(double dx, double dy) const { return transformed(1, 1, dx, dy); }

Image Image::transformed(double sx, double sy, double tx, double ty) const {
    if (!node_) return *this;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(tx) || !std::isfinite(ty) || sx == 0 || sy == 0)
        return Image();
    return Image(transformNode(*node_, sx, sy, tx, ty));
}

Image Image::flippedHorizontally() const {
    if (!node_ || extent().isInfinite()) return *this;
    return transformed(-1, 1, 2 * extent().midX(), 0);
}

Image Image::withFilter(ResamplingFilter filter) const {
    if (!node_) return *this;
    return Image(withFilterNode(node_, filter));
}

Image Image::clampedToExtent() const {
    if (!node_ || node_->extent.isInfinite()) return *this;
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::clamp;
    n->extent = Rect::infinite();
    n->a = node_;
    return Image(n);
}

Image Image::over(const Image& background) const {
    if (!node_) return background;
    if (!background.node_) return *this;
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::over;
    n->extent = unionRect(node_->extent, background.node_->extent);
    n->a = node_;
    n->b = background.node_;
    return Image(n);
}

Image Image::blend(const Image& foreground, const Image& background, const Image& mask) {
    if (!mask.node_) return background;
    Image fg = foreground.node_ ? foreground : Image::constant(Color::clear()).cropped(mask.extent());
    Image bg = background.node_ ? background : Image::constant(Color::clear()).cropped(mask.extent());
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::blend;
    n->extent = unionRect(fg.extent().intersection(mask.extent()), bg.extent());
    n->a = fg.node_;
    n->b = bg.node_;
    n->c = mask.node_;
    return Image(n);
}

Image Image::gaussianBlurred(double sigma) const {
    if (!node_ || !(sigma > 0) || !std::isfinite(sigma)) return *this;
    bool clamped = node_->kind == Node::Kind::clamp;
    Image input = clamped ? Image(node_->a) : *this;
    Rect core = input.extent();
    if (core.isInfinite() || core.isEmpty()) return *this;
    double spread = clamped ? 0 : std::ceil(3 * sigma);
    PixelRect px = pixelsOf(core);
    Rect area{px.x0 - spread, px.y0 - spread, px.width() + 2 * spread, px.height() + 2 * spread};
    // Made when a render first shows some of it: under a picture that covers it, never.
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::deferred;
    n->extent = clamped ? Rect::infinite() : area;
    n->deferred = std::make_shared<Deferred>([input, area, px, sigma, clamped] {
        // Blur a reduced copy: a sigma of about three reduced pixels looks the same once
        // enlarged and costs a fraction of the full-size blur. The reduced size divides the area
        // exactly, so no partly covered (and so partly transparent) pixel lines its edges.
        double factor = std::max(1.0, std::floor(sigma / 3));
        int lw = std::max(1, static_cast<int>(std::lround(area.width / factor)));
        int lh = std::max(1, static_cast<int>(std::lround(area.height / factor)));
        double fx = area.width / lw, fy = area.height / lh;
        Image reduced = input.translated(-area.x, -area.y).scaled(1 / fx, 1 / fy);
        PixelBufferRef low = reduced.rendered({0, 0, double(lw), double(lh)});
        blurInPlace(*low, sigma / fx, sigma / fy, clamped);
        ++blursMade;
        Image out = Image::fromPixelBuffer(low).scaled(fx, fy).translated(area.x, area.y);
        if (clamped)
            out = out.cropped({double(px.x0), double(px.y0), double(px.width()), double(px.height())}).clampedToExtent();
        else
            out = out.cropped(area);
        return out.node();
    });
    return Image(n);
}

void Image::render(PixelBuffer& target) const {
    int w = target.width(), h = target.height();
    uint8_t* base = target.data();
    ptrdiff_t stride = static_cast<ptrdiff_t>(target.bytesPerRow());
    NodeRef node = node_;
    if (node) prepareDeferred(*node, {0, 0, w, h});
    ParallelBands::run(h, [&](int begin, int end) {
        View v{base + stride * begin, stride, PixelRect{0, h - end, w, h - begin}};
        if (node) renderNode(*node, v); else clearOutside(v, {});
    });
    target.attachments = ColorAttachments::bt709();
}

PixelBufferRef Image::rendered(Rect region) const {
    PixelRect r = pixelsOf(region);
    auto out = PixelBuffer::create(std::max(1, r.width()), std::max(1, r.height()));
    if (r.isEmpty()) {
        out->fill(0, 0, 0, 0);
        return out;
    }
    ptrdiff_t stride = static_cast<ptrdiff_t>(out->bytesPerRow());
    NodeRef node = node_;
    if (node) prepareDeferred(*node, r);
    ParallelBands::run(r.height(), [&](int begin, int end) {
        View v{out->data() + stride * begin, stride, PixelRect{r.x0, r.y1 - end, r.x1, r.y1 - begin}};
        if (node) renderNode(*node, v); else clearOutside(v, {});
    }, 4);
    return out;
}

}  // namespace vantory
