/*
 * Shows one of two pictures, the camera frame or the composed frame, and reports mouse drags in
 * screen mode. The setters store the newest frame and ask for a repaint; paintEvent then gets the
 * visible layer from scaledLayer, which crops, scales and mirrors it to device pixels and caches
 * the result. The two visibility flags choose the layer and are switched by the mode setters and
 * by the first composed frame that arrives. Frames need 32-bit pixels, since the scaling code
 * addresses four bytes each.
 */
#include "app/ui/PreviewView.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace vantory {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

// Switches the layers at once, so screen mode shows black until a composed frame exists. The
// camera frame is kept, and leaving screen mode can show it immediately.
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
    // Stored even while the layer is hidden, so a switch back to the camera has a picture; only
    // the repaint is skipped.
    cameraMirrored_ = mirrored;
    if (cameraLayerVisible_) update();
}

void PreviewView::displayComposedFrame(QImage frame) {
    // Drops frames that still arrive after both modes were switched off, which would otherwise
    // cover the live camera.
    if (!screenMode_ && !composedCameraPreview_) return;
    composed_ = std::move(frame);
    if (!screenMode_ && !sampleLayerVisible_) {
        sampleLayerVisible_ = true;
        cameraLayerVisible_ = false;
    }
    update();
}

// The larger scale fills the view and lets the rest hang over. A 1920 x 1080 frame in a 400 x 300
// view at zoom 1 takes 300 / 1080, becomes about 533 x 300 and starts at x = -66.7.
QRectF PreviewView::cameraLayerRect() const {
    const QRectF bounds(0, 0, width(), height());
    if (camera_.isNull() || width() <= 0 || height() <= 0) return bounds;
    // Aspect fill, then the zoom about the centre.
    const double s = std::max(bounds.width() / camera_.width(), bounds.height() / camera_.height()) * softwareZoom_;
    const QSizeF size(camera_.width() * s, camera_.height() * s);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// The smaller scale keeps the whole frame visible. A 1920 x 1080 frame in a 400 x 300 view becomes
// 400 x 225, with bands of 37.5 above and below.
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
    // Qt counts y from the top, so it is turned over: y = 50 in a view 200 high gives 0.75. The
    // clamp matters when a drag leaves the view, where the mouse still reports positions.
    const double y = std::clamp((height() - local.y()) / height(), 0.0, 1.0);
    return {x, y};
}

// Returns a reference to the cached member, valid until the next call changes it. The camera wins
// if both layers could show.
const PreviewView::Scaled& PreviewView::scaledLayer() {
    const bool camera = cameraLayerVisible_ && !camera_.isNull();
    const bool composed = sampleLayerVisible_ && !composed_.isNull();
    const QImage& source = camera ? camera_ : composed_;
    if (!camera && !composed) {
        // Clears the cache so that no old picture is drawn; paintEvent paints black for a null
        // image.
        scaled_ = Scaled{};
        return scaled_;
    }
    const double dpr = devicePixelRatioF();
    const QSize pixels = pixelSize();
    // The cache key differs for a new or modified image, so a fresh frame is scaled again, while a
    // plain repaint with the same size, layer, zoom and mirroring is not.
    if (scaled_.sourceKey == source.cacheKey() && scaled_.size == pixels && scaled_.camera == camera &&
        scaled_.zoom == softwareZoom_ && scaled_.mirrored == (camera && cameraMirrored_))
        return scaled_;
    Scaled s;
    s.sourceKey = source.cacheKey();
    s.size = pixels;
    s.camera = camera;
    s.zoom = softwareZoom_;
    s.mirrored = camera && cameraMirrored_;
    // The part of the source that shows, and where it lands in view pixels.
    QRectF from(0, 0, source.width(), source.height());
    QRectF to;
    if (camera) {
        const QRectF layer = cameraLayerRect();
        const double sx = source.width() / layer.width(), sy = source.height() / layer.height();
        const QRectF visible = layer.intersected(QRectF(0, 0, width(), height()));
        // Maps the visible part back to source pixels, so hidden areas are never scaled. For 1920
        // x 1080 in 400 x 300, sx is 3.6: the left edge is 66.7 * 3.6 = 240 and the width 400 *
        // 3.6 = 1440. The crop is centred, so mirroring afterwards still shows the right part.
        from = QRectF((visible.left() - layer.left()) * sx, (visible.top() - layer.top()) * sy, visible.width() * sx,
                      visible.height() * sy);
        to = visible;
    } else {
        to = sampleLayerRect();
    }
    // Rounding goes outwards and could pass the edge by a pixel; the intersection keeps the read
    // inside the image. The target is at least 1 x 1 so that a valid image can be made.
    const QRect src = from.toAlignedRect().intersected(source.rect());
    const QSize dst(std::max(1, qRound(to.width() * dpr)), std::max(1, qRound(to.height() * dpr)));
    s.target = to;
    if (!s.mirrored && src == source.rect() && dst == source.size()) {
        // Already drawn at the view's size (the recorder's preview canvas): shown as it is.
        s.image = source;
        s.image.setDevicePixelRatio(dpr);
        scaled_ = std::move(s);
        return scaled_;
    }
    s.image = QImage(dst, source.format());
    const uchar* srcBits = source.constBits() + src.y() * source.bytesPerLine() + src.x() * 4;
    libyuv::ARGBScale(srcBits, static_cast<int>(source.bytesPerLine()), src.width(), src.height(), s.image.bits(),
                      static_cast<int>(s.image.bytesPerLine()), dst.width(), dst.height(), libyuv::kFilterBilinear);
    // Flipped after scaling, so the work depends on the size shown and not on the camera's
    // resolution.
    if (s.mirrored) {
        QImage flipped(dst, source.format());
        libyuv::ARGBMirror(s.image.constBits(), static_cast<int>(s.image.bytesPerLine()), flipped.bits(),
                           static_cast<int>(flipped.bytesPerLine()), dst.width(), dst.height());
        s.image = std::move(flipped);
    }
    // Tells the painter how dense the image is: at a ratio of 2, 800 pixels cover 400 view units,
    // without another scaling.
    s.image.setDevicePixelRatio(dpr);
    scaled_ = std::move(s);
    return scaled_;
}

void PreviewView::paintEvent(QPaintEvent*) {
    QElapsedTimer timer;
    timer.start();
    const Scaled& layer = scaledLayer();
    QPainter p(this);
    // Rounded corners cost a path clip: only the four corner squares pay it; the rest are plain
    // rectangles, and the frame is already at the view's size, so painting is a copy.
    const double r = 14;
    const QRectF all(0, 0, width(), height());
    auto paintRegion = [&](const QRectF& region, bool corner) {
        p.save();
        if (corner) {
            QPainterPath path;
            path.addRoundedRect(all, r, r);
            QPainterPath square;
            square.addRect(region);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(path.intersected(square));
        } else {
            p.setClipRect(region);
        }
        // Black shows around a composed frame that does not fill the view, and everywhere before
        // the first frame.
        p.fillRect(region, Qt::black);
        if (!layer.image.isNull()) p.drawImage(layer.target.topLeft(), layer.image);
        p.restore();
    };
    // The seven regions tile the view without overlap: at 400 x 300 a 400 x 272 band, two 372 x 14
    // strips and four 14 x 14 corners. A view of 28 or less in either direction has no room for
    // them and is painted whole, with square corners.
    if (width() > 2 * r && height() > 2 * r) {
        paintRegion(QRectF(0, r, width(), height() - 2 * r), false);
        paintRegion(QRectF(r, 0, width() - 2 * r, r), false);
        paintRegion(QRectF(r, height() - r, width() - 2 * r, r), false);
        for (QPointF c : {QPointF(0, 0), QPointF(width() - r, 0), QPointF(0, height() - r), QPointF(width() - r, height() - r)})
            paintRegion(QRectF(c, QSizeF(r, r)), true);
    } else {
        paintRegion(all, false);
    }
    p.end();
    // The time includes any scaling done in scaledLayer, so a repaint from the cache reports less
    // than one with a new frame.
    if (onPainted) onPainted(static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

QSize PreviewView::pixelSize() const {
    const double dpr = devicePixelRatioF();
    return QSize(qRound(width() * dpr), qRound(height() * dpr));
}

void PreviewView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (onPixelSizeChanged) onPixelSizeChanged(pixelSize());
}

void PreviewView::mousePressEvent(QMouseEvent* e) {
    if (screenMode_ && onDragBegan) onDragBegan(normalisedPoint(e->position()));
    e->accept();  // never moves the window
}

void PreviewView::mouseMoveEvent(QMouseEvent* e) {
    // Needs the left button held, unlike press and release, which report for whichever button was
    // used.
    if (screenMode_ && (e->buttons() & Qt::LeftButton) && onDragMoved) onDragMoved(normalisedPoint(e->position()));
    e->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* e) {
    // Passes no point: the last one given to onDragBegan or onDragMoved stands as the end of the
    // drag.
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
