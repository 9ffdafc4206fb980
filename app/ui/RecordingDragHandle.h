#pragma once
#include <QLabel>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;

namespace vantory {

// The card's thumbnail: drags the movie file out of the program as a copy and opens the take on a
// double click. Main thread only; owned by its card.
class RecordingDragHandle final : public QLabel {
    Q_OBJECT
public:
    // Carried by the drag so that no widget of this program takes the drop.
    static constexpr const char* kTakeMimeType = "application/x-vantory-take";
    static constexpr int kDragThreshold = 3;

    explicit RecordingDragHandle(QWidget* parent = nullptr);
    void setFileURL(const QString& path);  // empty: none
    const QString& fileURL() const { return fileURL_; }
    std::function<void()> onOpen;
    // Replaceable in tests: runs the drag of `mime`; the default is a QDrag with copy only.
    std::function<void(QMimeData* mime)> startDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void runDrag(QMimeData* mime);
    QString fileURL_;
    std::optional<QPoint> pressAt_;
};

}  // namespace vantory
