#pragma once
#include <QImage>
#include <QString>
#include <functional>

#include "platform/core/SerialQueue.h"

namespace vantory {

// Reads a take's first frame off the main thread, scaled to fit 320 × 320 with its aspect ratio
// kept, and hands it to the main thread. A movie that cannot be read gives nothing.
class PosterFrameLoader {
public:
    static constexpr int kMaximumSide = 320;
    // `done` runs on the main queue, with a null image on failure.
    void load(const QString& path, std::function<void(QImage)> done);
    // The same work on the calling thread.
    static QImage posterFrame(const QString& path);

private:
    SerialQueue queue_{"vantory.poster-frame"};
};

}  // namespace vantory
