#pragma once
#include <QColor>
#include <QLabel>
#include <QWidget>
#include <optional>

namespace vantory {

// The rounded card behind the preview stage and behind the controls grid; tells when the
// pointer enters or leaves it.
class SurfaceView final : public QWidget {
    Q_OBJECT
public:
    enum class Style { previewStage = 0, controls = 1 };
    explicit SurfaceView(Style style, QWidget* parent = nullptr);

    Style style() const { return style_; }
    std::optional<QColor> customBackground;
    void updateAppearance();
    QColor backgroundColor() const { return background_; }
    int cornerRadius() const { return style_ == Style::previewStage ? 18 : 14; }

signals:
    void hoverChanged(bool inside);
    void resized();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    const Style style_;
    QColor background_;
    QColor border_;
};

// The dark badge over the preview while a take is paused; clicks pass through it. It sizes
// itself from what it holds and stays centred on its parent, at most the parent's width less 32.
class PausedBadge final : public QWidget {
    Q_OBJECT
public:
    explicit PausedBadge(QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* detail() const { return detail_; }
    // "Paused | Not recording · Space or Ctrl+Alt+P to resume"
    QString reportText() const;

protected:
    bool event(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void fit();

    QLabel* title_;
    QLabel* detail_;
};

}  // namespace vantory
