#pragma once
#include <QColor>
#include <QPushButton>
#include <functional>

namespace vantory {

// A swatch button that opens a colour dialog. The colours it gives are always opaque: the
// canvas is recorded without alpha, so a translucent pick would record darker than chosen.
class ColorWell final : public QPushButton {
public:
    explicit ColorWell(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // Shows the colour (made opaque); reports nothing.
    void setColor(const QColor& color);
    // A pick as the dialog would give it: made opaque, shown, then reported.
    void choose(const QColor& color);

    std::function<void(const QColor&)> onColorChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();
    QColor color_ = Qt::black;
};

}  // namespace vantory
