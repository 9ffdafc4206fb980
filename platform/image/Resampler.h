#pragma once
// Internal to the image library: pixel rectangles, views into rasters and the resampler.
#include <cstddef>
#include <cstdint>

#include "platform/core/PixelBuffer.h"

namespace vantory {

// Whole pixels [x0, x1) x [y0, y1), y counted upwards from the bottom.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    PixelRect intersection(const PixelRect& o) const {
        PixelRect r{x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1};
        return r.isEmpty() ? PixelRect{} : r;
    }
    bool contains(const PixelRect& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
};

// BGRA memory covering a pixel rectangle; memory row 0 is the top row (y1 - 1).
struct View {
    uint8_t* data = nullptr;
    ptrdiff_t stride = 0;
    PixelRect r;
    uint8_t* pixel(int x, int y) const { return data + ptrdiff_t(r.y1 - 1 - y) * stride + ptrdiff_t(x - r.x0) * 4; }
    View sub(const PixelRect& s) const { return View{pixel(s.x0, s.y1 - 1), stride, s}; }
};

// Draws source pixels [columns.lo, columns.hi) x [rows.lo, rows.hi) (bottom-left indices) mapped
// by p' = s * p + t into every pixel of the view. Each axis averages the covered area when it
// shrinks and interpolates (linear or Lanczos-3) when it grows; edges repeat.
struct ResampleJob {
    struct Range { int lo = 0, hi = 0; };
    const PixelBuffer* source = nullptr;
    Range columns, rows;
    double sx = 1, sy = 1, tx = 0, ty = 0;
    bool lanczos = false;
};
void resample(const ResampleJob& job, const View& target);

}  // namespace vantory
