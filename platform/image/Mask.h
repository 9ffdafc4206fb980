#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantory {

// An 8-bit single-channel mask (0 = background, 255 = fully foreground). Memory row 0 is the
// top row, as in PixelBuffer, so a segmenter can write model output rows as they come.
struct Mask {
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;

    Mask() = default;
    Mask(int w, int h, uint8_t value = 0)
        : width(w > 0 ? w : 0), height(h > 0 ? h : 0), bytesPerRow(static_cast<size_t>(width)),
          bytes(bytesPerRow * static_cast<size_t>(height), value) {}

    bool isEmpty() const { return width < 1 || height < 1 || bytes.size() < bytesPerRow * size_t(height); }
    uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * bytesPerRow; }
    const uint8_t* row(int y) const { return bytes.data() + static_cast<size_t>(y) * bytesPerRow; }
    uint8_t at(int x, int y) const { return row(y)[x]; }
};

}  // namespace vantory
