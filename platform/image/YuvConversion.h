#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/core/PixelBuffer.h"

namespace vantory {

// Planes of a planar YUV picture; rows top to bottom, strides in bytes.
struct YuvPlanes {
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    ptrdiff_t stride[3] = {0, 0, 0};
};

// BGRA to planar YUV for the encoders, BT.709 limited range, alpha ignored (frames are opaque).
// Chroma is filtered as FFmpeg's bilinear scaler does it, so a movie looks as it did when that
// scaler made it: horizontal neighbours averaged in pairs, and for 4:2:0 the rows weighted
// 1, 3, 3, 1 around each chroma row (edges repeat). Every result is the exact rounding of the
// fixed-point sum, so the vector code and the plain code agree to the bit. Runs in parallel bands.
namespace YuvConversion {

// 8-bit 4:2:0: planes of width x height and ceil(width / 2) x ceil(height / 2).
void toYuv420(const PixelBuffer& source, const YuvPlanes& out);
// 10-bit 4:2:2 in little-endian 16-bit words: ceil(width / 2) chroma columns, every row.
void toYuv422p10(const PixelBuffer& source, const YuvPlanes& out);

// The same without vector code (for tests).
void toYuv420Plain(const PixelBuffer& source, const YuvPlanes& out);
void toYuv422p10Plain(const PixelBuffer& source, const YuvPlanes& out);

}  // namespace YuvConversion
}  // namespace vantory
