#include "app/rooms/PreviewRoom.h"

#include "app/logic/CanvasLimit.h"
#include "app/rooms/MainThread.h"
#include "app/ui/PreviewView.h"
#include "engine/Recorder.h"

namespace vantory {

QImage imageOf(const SampleBufferRef& sample) {
    if (!sample || !sample->pixelBuffer()) return {};
    auto* keep = new PixelBufferRef(sample->pixelBuffer());
    PixelBuffer& p = **keep;
    // BGRA bytes in memory are Qt's 32-bit ARGB on a little-endian machine. Every frame shown is
    // opaque (camera pictures and composed canvases), so it is RGB32, which paints as a copy
    // rather than a blend; the stage under it is black, where premultiplied colour is the same.
    return QImage(
        p.data(), p.width(), p.height(), static_cast<qsizetype>(p.bytesPerRow()), QImage::Format_RGB32,
        [](void* info) { delete static_cast<PixelBufferRef*>(info); }, keep);
}

PreviewRoom::PreviewRoom(std::shared_ptr<Recorder> recorder, PreviewView& view)
    : recorder_(std::move(recorder)), view_(view) {
    // The recorder draws the preview's canvas at the size it is shown.
    view_.onPixelSizeChanged = [recorder = recorder_](QSize size) { recorder->setPreviewSize(size.width(), size.height()); };
    recorder_->setPreviewSize(view_.pixelSize().width(), view_.pixelSize().height());
}

PreviewRoom::~PreviewRoom() {
    view_.onPixelSizeChanged = nullptr;
    if (recorder_) recorder_->previewLayer().setFrameReadyHandler(nullptr);
}

void PreviewRoom::attachCameraLayer() {
    requireMainThread("PreviewRoom::attachCameraLayer");
    std::weak_ptr<bool> alive = alive_;
    CapturePreviewSink* sink = &recorder_->previewLayer();
    sink->setFrameReadyHandler([this, alive, sink] {
        if (!alive.lock()) return;
        SampleBufferRef frame = sink->takeLatest();
        if (!frame) return;
        ++cameraFramesShown_;
        view_.setCameraFrame(imageOf(frame), sink->isMirrored());
    });
}

void PreviewRoom::displayComposedFrame(const SampleBufferRef& frame) {
    requireMainThread("PreviewRoom::displayComposedFrame");
    view_.displayComposedFrame(imageOf(frame));
}

void PreviewRoom::setCaptureMode(CaptureMode mode) {
    requireMainThread("PreviewRoom::setCaptureMode");
    view_.setScreenMode(mode == CaptureMode::screenAndCamera);
}

void PreviewRoom::setComposedCameraPreview(bool on) {
    requireMainThread("PreviewRoom::setComposedCameraPreview");
    view_.setComposedCameraPreview(on);
}

double PreviewRoom::applySoftwareZoom(double zoom) {
    requireMainThread("PreviewRoom::applySoftwareZoom");
    const double z = clampZoom(zoom);
    view_.setSoftwareZoom(z);
    recorder_->editComposition([z](RecorderComposition& c) { c.softwareZoom = z; });
    return z;
}

}  // namespace vantory
