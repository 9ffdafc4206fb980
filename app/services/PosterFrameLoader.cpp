/*
 * Reads a movie's poster frame on a background queue, scales it to the size limit and passes the
 * image to the main queue; failures travel the same way as a null image.
 */
#include "app/services/PosterFrameLoader.h"

#include "platform/core/MainQueue.h"
#include "platform/media/MovieReader.h"

namespace vantory {

QImage PosterFrameLoader::posterFrame(const QString& path) {
    auto reader = MovieReader::open(path.toStdString());
    if (!reader) return {};
    auto frame = (*reader)->posterFrame();
    if (!frame || !frame->pixels) return {};
    const PixelBuffer& px = *frame->pixels;
    QImage image(reinterpret_cast<const uchar*>(px.data()), px.width(), px.height(), static_cast<qsizetype>(px.bytesPerRow()),
                 QImage::Format_ARGB32);
    // Fits the longer side to the limit: 1920 × 1080 becomes 320 × 180. When the size already
    // matches, scaled() returns an image still sharing the frame's memory, hence the copy below.
    QImage scaled = image.scaled(kMaximumSide, kMaximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return scaled.copy();  // owns its pixels once the frame is gone
}

void PosterFrameLoader::load(const QString& path, std::function<void(QImage)> done) {
    queue_.async([path, done = std::move(done)] {
        QImage image = posterFrame(path);
        MainQueue::shared()->async([image, done] { done(image); });
    });
}

}  // namespace vantory
