#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"

namespace vantory {

// Turns one camera buffer (packed YUYV or a motion-JPEG picture) into an opaque BGRA pixel
// buffer, mirrored left to right when asked. Not thread-safe: one decoder per stream.
class V4L2FrameDecoder {
public:
    V4L2FrameDecoder();
    ~V4L2FrameDecoder();
    V4L2FrameDecoder(const V4L2FrameDecoder&) = delete;
    V4L2FrameDecoder& operator=(const V4L2FrameDecoder&) = delete;

    // `width` and `height` are the negotiated size; a JPEG picture brings its own. Gives an error
    // for a short or undecodable buffer and nullptr (no error) when the pool has no free buffer.
    Result<PixelBufferRef> decode(uint32_t pixelFormat, int width, int height, size_t bytesPerLine,
                                  const uint8_t* data, size_t size, bool mirrored);

    // Buffers alive at once before frames are dropped. A camera-only take hands pictures
    // straight to the movie writer, whose queue holds six of them.
    static constexpr int kPoolSize = 10;

private:
    PixelBufferRef target(int width, int height);
    PixelBuffer* scratch(int width, int height);

    void* jpeg_ = nullptr;
    std::unique_ptr<PixelBufferPool> pool_;
    PixelBufferRef scratch_;
};

}  // namespace vantory
