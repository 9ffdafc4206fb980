#pragma once
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;

namespace vantory {

// The column of small round buttons that colour the preview stage, one per preset, top to
// bottom; the selected one has a thicker accent ring.
class StageBackdropDots final : public QWidget {
public:
    struct Dot {
        QColor color;
        QString tooltip;
    };
    StageBackdropDots(const std::vector<Dot>& dots, int selected, QWidget* parent = nullptr);

    std::function<void(int index)> onSelected;
    void markSelected(int index);
    int selected() const { return selected_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

private:
    std::vector<QPushButton*> buttons_;
    std::vector<QColor> colors_;
    int selected_;
};

}  // namespace vantory
