/*
 * Turns a left press and a move into one file drag, and a double click into onOpen. pressAt_ holds
 * the gesture: a press sets it, and a release, a double click or a starting drag clears it.
 * mouseMoveEvent() builds the data and gives it to startDrag, which calls runDrag() unless
 * replaced.
 */
#include "app/ui/RecordingDragHandle.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace vantory {

namespace {
// Refuses our own take wherever it is dropped inside the program.
class RefuseOwnDrops final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(e);
            if (drop->mimeData() && drop->mimeData()->hasFormat(RecordingDragHandle::kTakeMimeType)) {
                drop->setDropAction(Qt::IgnoreAction);
                drop->ignore();
                return true;
            }
        }
        return false;
    }
};
}  // namespace

RecordingDragHandle::RecordingDragHandle(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(false);
    setAlignment(Qt::AlignCenter);
    setScaledContents(false);
    setToolTip("Drag the recording into another app or a folder \u00b7 double-click to play");
    setAccessibleName("Recording file");
    setStyleSheet("background: black; border-radius: 6px;");
    startDrag = [this](QMimeData* mime) { runDrag(mime); };
}

void RecordingDragHandle::setFileURL(const QString& path) {
    fileURL_ = path;
    if (path.isEmpty()) unsetCursor();
    else setCursor(Qt::OpenHandCursor);
}

void RecordingDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
    event->accept();
}

void RecordingDragHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    // Movement while the second click is still held must not start a drag.
    pressAt_.reset();
    event->accept();
    if (onOpen) onOpen();
}

void RecordingDragHandle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (fileURL_.isEmpty() || !pressAt_) return;
    QPoint d = event->position().toPoint() - *pressAt_;
    // Compares squares: a move of (2, 2) gives 8, not above 9, and waits; (3, 1) gives 10 and
    // starts the drag.
    if (d.x() * d.x() + d.y() * d.y() <= kDragThreshold * kDragThreshold) return;
    // Cleared first, so later moves of the same press start no second drag.
    pressAt_.reset();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(fileURL_)});
    mime->setData(kTakeMimeType, fileURL_.toUtf8());
    startDrag(mime);
}

void RecordingDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    pressAt_.reset();
    event->accept();
}

void RecordingDragHandle::runDrag(QMimeData* mime) {
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    QPixmap image = pixmap();
    if (!image.isNull()) drag->setPixmap(image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // exec() returns when the drag ends, so the filter on the stack is in force for just that
    // time.
    RefuseOwnDrops refuse;
    qApp->installEventFilter(&refuse);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    qApp->removeEventFilter(&refuse);
}

}  // namespace vantory
