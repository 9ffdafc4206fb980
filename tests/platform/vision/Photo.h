#pragma once
#include <QImage>

#include <cstring>

#include "platform/core/PixelBuffer.h"

namespace vantory {

// The public-domain astronaut photograph that Debian's python3-skimage ships.
inline const char* kAstronautPath = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

inline PixelBufferRef loadPhoto(const char* path) {
    QImage image(QString::fromUtf8(path));
    if (image.isNull()) return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // B, G, R, A in memory
    auto out = PixelBuffer::create(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) std::memcpy(out->row(y), image.constScanLine(y), size_t(image.width()) * 4);
    return out;
}

}  // namespace vantory
