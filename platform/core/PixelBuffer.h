#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantory {

// Colour tags carried with a frame; composed canvases and written frames are BT.709.
enum class ColorPrimaries { unknown, bt709, bt601 };
struct ColorAttachments {
    ColorPrimaries primaries = ColorPrimaries::unknown;
    ColorPrimaries transfer = ColorPrimaries::unknown;
    ColorPrimaries matrix = ColorPrimaries::unknown;
    static ColorAttachments bt709() { return {ColorPrimaries::bt709, ColorPrimaries::bt709, ColorPrimaries::bt709}; }
    bool operator==(const ColorAttachments&) const = default;
};

// A BGRA8 raster (premultiplied alpha), rows top to bottom, each row 64-byte aligned. Shared
// by reference count; a buffer from a pool returns to it when the last reference goes.
class PixelBuffer {
public:
    static constexpr size_t kAlignment = 64;
    static std::shared_ptr<PixelBuffer> create(int width, int height);
    // A raster over memory owned elsewhere (shared memory a server draws into); `release` runs
    // when the buffer is destroyed. `bytesPerRow` must be a multiple of kAlignment.
    static std::unique_ptr<PixelBuffer> wrap(int width, int height, size_t bytesPerRow, uint8_t* data,
                                             std::function<void()> release);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint8_t* row(int y) { return data_ + static_cast<size_t>(y) * bytesPerRow_; }
    const uint8_t* row(int y) const { return data_ + static_cast<size_t>(y) * bytesPerRow_; }
    size_t byteCount() const { return bytesPerRow_ * static_cast<size_t>(height_); }

    ColorAttachments attachments;

    // Pixel (x, y) from the top-left, as B, G, R, A.
    const uint8_t* pixel(int x, int y) const { return row(y) + 4 * static_cast<size_t>(x); }
    uint8_t* pixel(int x, int y) { return row(y) + 4 * static_cast<size_t>(x); }
    void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a);
    std::shared_ptr<PixelBuffer> copy() const;

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height);
    PixelBuffer(int width, int height, size_t bytesPerRow, uint8_t* data, std::function<void()> release);
    int width_;
    int height_;
    size_t bytesPerRow_;
    uint8_t* data_;
    std::function<void()> release_;  // set for wrapped memory
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Recycles buffers of one size. Past the soft maximum of buffers alive at once it gives
// nothing, and the caller drops the frame instead of growing memory without bound.
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, int softMaximum = 8);
    // Buffers made by `make` (which gives nullptr when it cannot) instead of plain memory.
    PixelBufferPool(int width, int height, int softMaximum, std::function<std::unique_ptr<PixelBuffer>()> make);
    ~PixelBufferPool();

    int width() const { return width_; }
    int height() const { return height_; }
    int softMaximum() const { return softMaximum_; }
    // A buffer of the pool's size with unspecified contents, or nullptr when exhausted.
    PixelBufferRef create();
    int outstanding() const;

private:
    struct State;
    int width_;
    int height_;
    int softMaximum_;
    std::function<std::unique_ptr<PixelBuffer>()> make_;
    std::shared_ptr<State> state_;
};

}  // namespace vantory
