#pragma once
#include <optional>

#include "engine/FaceRegion.h"
#include "engine/TouchUpSettings.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

// The live correction of the camera picture: fill light, warmth and skin smoothing in the face.
// Pictures are premultiplied BGRA in sRGB encoding; the arithmetic follows the linear-light
// colour kernels, in 32-bit floats.
namespace TouchUp {

// Light and warmth: the lift of an encoded channel's mid tones and the linear-light gains.
struct ToneParameters {
    float lift = 0;
    float gains[3] = {1, 1, 1};  // red, green, blue
    // Per-channel tables for opaque pixels, indexed by B, G, R byte; filled by prepare().
    uint8_t table[3][256] = {};
    void prepare();
};

// Local statistics of the display-encoded picture at reduced resolution. Every cell row covers
// `cell` picture rows and holds four planes of `width` floats for the picture columns from `x0`:
// the local mean's red, green and blue, and the share of the way to that mean a pixel moves at
// full strength (skin likelihood x (1 - a) of the guided filter, a = variance / (variance + epsilon)).
struct LocalStatistics {
    int cell = 1;
    int rows = 0;
    int x0 = 0, width = 0;
    const float* planes = nullptr;
};

struct SmoothingParameters {
    double centreX = 0, centreY = 0;        // ellipse centre in picture pixels, origin bottom left
    double inverseAxisX = 0, inverseAxisY = 0;
    float strength = 0;
    int pictureHeight = 0;                  // to turn memory rows into bottom-left y
    int originX = 0, originRow = 0;         // the statistics' first pixel in the picture
};

// The four colour kernels. `shared()` is built once per process, after a check of every kernel
// on a small probe; it is null only when that check fails.
struct Kernels {
    // tone: light and warmth over `count` pixels, `in == out` allowed (alpha 0 stays as it is).
    void (*tone)(const uint8_t* in, uint8_t* out, int count, const ToneParameters& p);
    // encode: unpremultiplied display-encoded red, green and blue of `count` pixels, three floats
    // each (0 for alpha 0).
    void (*encode)(const uint8_t* in, int count, float* rgb);
    // deviation: squared deviation from the mean over a cell, from the cell's sums of p and p².
    void (*deviation)(const float sum[3], const float sumOfSquares[3], const float mean[3], float count,
                      float out[3]);
    // smoothing: the guided filter of one row span (x0..x1, memory row `row`), written to `out`.
    void (*smoothing)(const uint8_t* frameRow, uint8_t* outRow, int row, int x0, int x1,
                      const LocalStatistics& stats, const SmoothingParameters& p);

    static const Kernels* shared();
};

// The corrected picture, or the very same buffer when nothing would change.
PixelBufferRef apply(const PixelBufferRef& image, const TouchUpSettings& settings,
                     const std::optional<FaceRegion>& face);

// The warmth gains for red, green and blue and the light lift of the tone step.
ToneParameters toneParameters(const TouchUpSettings& settings);

}  // namespace TouchUp

}  // namespace vantory
