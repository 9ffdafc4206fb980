#pragma once
#include <QImage>
#include <memory>

#include "app/rooms/MainThread.h"
#include "engine/LayoutTypes.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

class CapturePreviewSink;
class PreviewView;
class Recorder;

// The image of a BGRA sample without a copy; the image keeps the buffer alive.
QImage imageOf(const SampleBufferRef& sample);

// Feeds the preview view: the session's camera frames through the preview sink's latest-frame
// slot, and the recorder's composed frames. Main thread; lives as long as the delegate.
class PreviewRoom {
public:
    PreviewRoom(std::shared_ptr<Recorder> recorder, PreviewView& view);
    ~PreviewRoom();

    // Starts taking camera frames from the session's preview sink.
    void attachCameraLayer();
    // `Recorder.onScreenPreviewFrame`.
    void displayComposedFrame(const SampleBufferRef& frame);
    void setCaptureMode(CaptureMode mode);
    void setComposedCameraPreview(bool on);
    // Sets the preview's zoom (clamped to 1...3) and the recorder's; the caller refreshes the
    // canvas and the status line.
    double applySoftwareZoom(double zoom);

    uint64_t cameraFramesShown() const {
        requireMainThread("PreviewRoom::cameraFramesShown");
        return cameraFramesShown_;
    }

private:
    std::shared_ptr<Recorder> recorder_;
    PreviewView& view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uint64_t cameraFramesShown_ = 0;
};

}  // namespace vantory
