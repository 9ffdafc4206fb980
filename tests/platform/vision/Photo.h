#pragma once
#include <QImage>

#include <cstring>

#include <string>

#include "platform/core/PixelBuffer.h"
#include "platform/core/ResourceFiles.h"

namespace vantory {

// The public-domain astronaut photograph, as the project bundles it.
inline const std::string& astronautPath() {
    static const std::string path = resourceFilePath("pictures", "astronaut.png");
    return path;
}
inline const char* const kAstronautPath = astronautPath().c_str();

inline PixelBufferRef loadPhoto(const char* path) {
    QImage image(QString::fromUtf8(path));
    if (image.isNull()) return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // B, G, R, A in memory
    auto out = PixelBuffer::create(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) std::memcpy(out->row(y), image.constScanLine(y), size_t(image.width()) * 4);
    return out;
}

}  // namespace vantory
