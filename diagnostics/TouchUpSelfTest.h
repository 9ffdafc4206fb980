#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/PixelBuffer.h"
#include "platform/image/Geometry.h"

namespace vantory::TouchUpSelfTest {

// A 64-bit linear congruential generator: the same seed draws the same fixture on every run.
struct SeededRandom {
    uint64_t state;
    explicit SeededRandom(uint64_t seed) : state(seed) {}
    double uniform();   // [0, 1)
    double gaussian();  // sum of 12 uniforms minus 6
};

// An RGBA test picture, rows stored top row first; (x, y) counts y from the bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    Picture(int width, int height, const uint8_t fill[3]);
    uint8_t* pixel(int x, int y) { return bytes.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4; }
    const uint8_t* pixel(int x, int y) const { return bytes.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4; }
    // 0.299 mean red + 0.587 mean green + 0.114 mean blue over the pixels of the rectangle.
    double luma(const Rect& rect) const;

    // An opaque BGRA buffer of the same pixels, and back.
    PixelBufferRef pixelBuffer() const;
    static Picture of(const PixelBuffer& buffer);
};

// The 640 x 480 face fixture: noisy background, skin ellipse, blemishes, eyes, brows and lips.
struct SyntheticFace {
    static Picture make();
};

// The normalized face box of the fixture (pixels 215...425 across, 90...300 up).
inline constexpr Rect kFaceBox{0.3359375, 0.1875, 0.328125, 0.4375};

// Checks touch-up on the fixture; returns the "touch_up=[...]" summary or throws std::runtime_error
// with the failure's sentence.
std::string run();

}  // namespace vantory::TouchUpSelfTest
