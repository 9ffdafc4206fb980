#include "app/ui/PreviewView.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vantory {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PreviewView::setScreenMode(bool screen) {
    screenMode_ = screen;
    updateCursor();
    cameraLayerVisible_ = !screen;
    sampleLayerVisible_ = screen;
    if (!screen) composed_ = QImage();  // the last screen frame is dropped
    update();
}

void PreviewView::setComposedCameraPreview(bool on) {
    if (on == composedCameraPreview_) return;
    composedCameraPreview_ = on;
    // Switching on waits for the first composed frame, so the live camera stays until then.
    if (!on && !screenMode_) {
        cameraLayerVisible_ = true;
        sampleLayerVisible_ = false;
        composed_ = QImage();
        update();
    }
}

void PreviewView::setSoftwareZoom(double zoom) {
    softwareZoom_ = zoom;
    update();
}

void PreviewView::setCameraFrame(QImage frame, bool mirrored) {
    camera_ = std::move(frame);
    cameraMirrored_ = mirrored;
    if (cameraLayerVisible_) update();
}

void PreviewView::displayComposedFrame(QImage frame) {
    if (!screenMode_ && !composedCameraPreview_) return;
    composed_ = std::move(frame);
    if (!screenMode_ && !sampleLayerVisible_) {
        sampleLayerVisible_ = true;
        cameraLayerVisible_ = false;
    }
    update();
}

QRectF PreviewView::cameraLayerRect() const {
    const QRectF bounds(0, 0, width(), height());
    if (camera_.isNull() || width() <= 0 || height() <= 0) return bounds;
    // Aspect fill, then the zoom about the centre.
    const double s = std::max(bounds.width() / camera_.width(), bounds.height() / camera_.height()) * softwareZoom_;
    const QSizeF size(camera_.width() * s, camera_.height() * s);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF PreviewView::sampleLayerRect() const {
    const QRectF bounds(0, 0, width(), height());
    if (composed_.isNull() || width() <= 0 || height() <= 0) return bounds;
    const double s = std::min(bounds.width() / composed_.width(), bounds.height() / composed_.height());
    const QSizeF size(composed_.width() * s, composed_.height() * s);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QPointF PreviewView::normalisedPoint(QPointF local) const {
    if (width() <= 0 || height() <= 0) return {0, 0};
    const double x = std::clamp(local.x() / width(), 0.0, 1.0);
    const double y = std::clamp((height() - local.y()) / height(), 0.0, 1.0);
    return {x, y};
}

void PreviewView::paintEvent(QPaintEvent*) {
    QElapsedTimer timer;
    timer.start();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The stage shows through the rounded corners.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(clip, Qt::black);
    p.setClipPath(clip);
    if (cameraLayerVisible_ && !camera_.isNull()) {
        const QRectF r = cameraLayerRect();
        if (cameraMirrored_) {
            p.save();
            p.translate(width(), 0);
            p.scale(-1, 1);
            p.drawImage(QRectF(width() - r.right(), r.top(), r.width(), r.height()), camera_);
            p.restore();
        } else {
            p.drawImage(r, camera_);
        }
    }
    if (sampleLayerVisible_ && !composed_.isNull()) p.drawImage(sampleLayerRect(), composed_);
    p.end();
    if (onPainted) onPainted(static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

void PreviewView::mousePressEvent(QMouseEvent* e) {
    if (screenMode_ && onDragBegan) onDragBegan(normalisedPoint(e->position()));
    e->accept();  // never moves the window
}

void PreviewView::mouseMoveEvent(QMouseEvent* e) {
    if (screenMode_ && (e->buttons() & Qt::LeftButton) && onDragMoved) onDragMoved(normalisedPoint(e->position()));
    e->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* e) {
    if (screenMode_ && onDragEnded) onDragEnded();
    e->accept();
}

void PreviewView::updateCursor() {
    if (screenMode_) {
        setCursor(Qt::OpenHandCursor);
    } else {
        unsetCursor();
    }
}

}  // namespace vantory
