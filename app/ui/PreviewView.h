#pragma once
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>

namespace vantory {

// The live picture: the camera's own frames (aspect fill, scaled by the software zoom about the
// centre) or the recorder's composed canvas frames (aspect fit on black). Each layer keeps only
// the newest frame and paints it on the next repaint, so a busy main thread skips frames
// instead of queueing them. Main thread only.
class PreviewView final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr);

    void setScreenMode(bool screenAndCamera);
    bool screenMode() const { return screenMode_; }
    void setComposedCameraPreview(bool on);
    bool composedCameraPreview() const { return composedCameraPreview_; }
    void setSoftwareZoom(double zoom);
    double softwareZoom() const { return softwareZoom_; }

    // The camera layer's newest frame; `mirrored` flips it left to right when painted.
    void setCameraFrame(QImage frame, bool mirrored = false);
    // A composed canvas frame; ignored unless screen mode or composed camera preview is on.
    void displayComposedFrame(QImage frame);

    bool cameraLayerVisible() const { return cameraLayerVisible_; }
    bool sampleLayerVisible() const { return sampleLayerVisible_; }
    bool hasComposedFrame() const { return !composed_.isNull(); }
    QSize composedFrameSize() const { return composed_.size(); }
    bool hasCameraFrame() const { return !camera_.isNull(); }
    // Where the camera frame lands in view coordinates (can exceed the view: it is clipped).
    QRectF cameraLayerRect() const;
    // Where the composed frame lands.
    QRectF sampleLayerRect() const;
    // The fraction of the view, origin bottom left, each coordinate in 0...1; (0, 0) for an
    // empty view.
    QPointF normalisedPoint(QPointF local) const;

    // Drag callbacks, only in screen mode.
    std::function<void(QPointF)> onDragBegan;
    std::function<void(QPointF)> onDragMoved;
    std::function<void()> onDragEnded;

    // Paint timing (benchmarks): called with the seconds each paint took.
    std::function<void(double)> onPainted;
    // The view's size in device pixels, whenever it changes.
    std::function<void(QSize)> onPixelSizeChanged;
    QSize pixelSize() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateCursor();
    // The visible layer scaled once to the view's pixels; repaints without a new frame reuse it.
    struct Scaled {
        QImage image;
        qint64 sourceKey = 0;
        QSize size;
        QRectF target;
        double zoom = 0;
        bool mirrored = false;
        bool camera = false;
    };
    const Scaled& scaledLayer();
    Scaled scaled_;

    bool screenMode_ = false;
    bool composedCameraPreview_ = false;
    double softwareZoom_ = 1;
    bool cameraLayerVisible_ = true;
    bool sampleLayerVisible_ = false;
    QImage camera_;
    bool cameraMirrored_ = false;
    QImage composed_;
};

}  // namespace vantory
