#pragma once
#include <string>

#include "platform/core/Files.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"

namespace vantory {

// PNG files of premultiplied BGRA rasters: 8-bit RGBA, straight alpha, marked sRGB.
namespace PngFile {

Result<Bytes> encode(const PixelBuffer& pixels);
// Written through a checked temporary file (Files.h): a failed write leaves an older file at the
// path as it was and no cut-off PNG.
Status write(const PixelBuffer& pixels, const std::string& path);

}  // namespace PngFile

}  // namespace vantory
