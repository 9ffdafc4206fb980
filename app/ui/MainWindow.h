#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/AudioLevelMeter.h"
#include "app/ui/Controls.h"
#include "app/ui/PreviewView.h"
#include "app/ui/SurfaceView.h"

class QGraphicsOpacityEffect;
class QGridLayout;
class QPropertyAnimation;
class QHBoxLayout;

namespace vantory {

// A slider over a real range (Qt's slider counts integers): hundredths of the unit.
class ValueSlider final : public QSlider {
    Q_OBJECT
public:
    ValueSlider(double value, double minimum, double maximum, QWidget* parent = nullptr);
    double doubleValue() const { return value() / 100.0; }
    void setDoubleValue(double v) { setValue(qRound(v * 100)); }
    double doubleMinimum() const { return minimum() / 100.0; }
    double doubleMaximum() const { return maximum() / 100.0; }
};

// Every control of the main window, made before any window exists with its first texts, ranges
// and values (nothing selected, no handler connected). The window builder places them; rooms
// reach them here.
struct MainWindowControls {
    MainWindowControls();
    ~MainWindowControls();
    MainWindowControls(const MainWindowControls&) = delete;
    MainWindowControls& operator=(const MainWindowControls&) = delete;

    PreviewView* previewView;
    QToolButton* captureOptionsButton;
    SegmentedControl* modeControl;
    QPushButton* chooseScreenButton;
    SegmentedControl* screenLayoutControl;
    SegmentedControl* screenAlignmentControl;
    SegmentedControl* pipPositionControl;
    SegmentedControl* cameraFrameControl;
    ValueSlider* zoomSlider;
    QLabel* zoomValueLabel;
    QToolButton* recenterButton;
    QToolButton* mirrorButton;
    // Cameras here have no system effects: made for completeness, never placed.
    QPushButton* videoEffectsButton;
    ValueSlider* cameraSizeSlider;
    PrimaryRecordButton* recordButton;
    QPushButton* pauseButton;
    AudioLevelMeter* audioMeter;
    ElidingLabel* statusLabel;
    QLabel* outputSizeLabel;
    SegmentedControl* recordingFormatControl;
    QLabel* recordingFormatDetail;
    ColorWell* canvasBackdropWell;
    QPushButton* stopScreenButton;
    QCheckBox* systemAudioCheckbox;
    QToolButton* prompterButton;
    QLabel* countdownLabel;
    PausedBadge* pausedBadge;
    // Filled by other parts of the shell before the window is built; left out when absent.
    QWidget* recordingCard = nullptr;
    QWidget* touchUpButton = nullptr;

    std::vector<QWidget*> all() const;

private:
    std::vector<QPointer<QWidget>> owned_;
};

// The main window: header, preview stage, controls surface and record bar. Building it takes
// the controls over as children.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    enum class Row { source = 0, screen = 1, overlay = 2, camera = 3, canvas = 4, format = 5 };
    enum class Group { backdrop, crop, pip, cameraFrame, cameraSize, cameraZoom, cameraFlip };

    struct Choice {
        QString title;
        QString toolTip;
    };
    struct StageBackdrop {
        QString name;
        QColor color;
    };
    // What the builder needs from outside the widgets.
    struct Contents {
        QString version;  // "v0.1.0" or "dev"
        std::vector<Choice> ratios;
        std::vector<Choice> resolutions;
        int selectedRatio = 0;
        int selectedResolution = 1;
        std::vector<StageBackdrop> stageBackdrops;
        int stageBackdropIndex = 0;
    };

    MainWindow(MainWindowControls& controls, const Contents& contents, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowControls& controls() { return c_; }
    SurfaceView* previewStage() const { return stage_; }
    SurfaceView* controlsSurface() const { return surface_; }
    QWidget* stageBackdropDots() const { return dots_; }
    // The dots fade in while the pointer is over the stage (or a dot has the keyboard focus) and
    // out otherwise, over 0.16 s.
    double stageBackdropDotsOpacity() const;
    void setStageBackdropDotsOpacity(double opacity);
    const QPropertyAnimation* stageBackdropDotsFade() const { return dotsFade_; }
    // The accent ring that shows which control has the keyboard focus.
    FocusRing* focusRing() const { return focusRing_; }
    const std::vector<QToolButton*>& stageBackdropButtons() const { return dotButtons_; }
    const std::vector<CanvasPresetButton*>& ratioButtons() const { return ratioButtons_; }
    const std::vector<CanvasPresetButton*>& resolutionButtons() const { return resolutionButtons_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* iconLabel() const { return icon_; }

    // A row's gutter label and its stack; other parts of the shell add widgets to the stack.
    QLabel* rowLabel(Row row) const { return rowLabels_[static_cast<size_t>(row)]; }
    QWidget* rowWidget(Row row) const { return rows_[static_cast<size_t>(row)]; }
    QHBoxLayout* rowLayout(Row row) const;
    void setRowHidden(Row row, bool hidden);
    QWidget* group(Group g) const;

    // The preview keeps the canvas's ratio: the largest such rectangle inside the stage less 18
    // on each side and 16 above and below, centred.
    void updatePreviewSize(int canvasWidth, int canvasHeight);
    QSizeF previewAspect() const { return aspect_; }
    // The selected stage backdrop: the stage's colour and the dots' rings.
    void setStageBackdrop(int index);
    // The pause button's width and gap while a take runs (96 and 8) or not (0 and 0).
    void setPauseButtonShown(bool shown);

    // Dragging the background with the left button (a press no control takes, then the pointer
    // past the drag distance) moves the window. Tests replace how the move starts; by default
    // the window manager carries it out.
    std::function<bool()> startWindowMove;

    static constexpr int kContentWidth = 940;
    static constexpr int kContentHeight = 780;
    static constexpr int kMinimumWidth = 920;
    static constexpr int kMinimumHeight = 640;
    static constexpr int kStageMinimumHeight = 260;

signals:
    void stageBackdropChosen(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutStage();
    void fadeStageBackdropDots(bool in);
    void setTabOrderAsShown();
    QWidget* makeGroup(Group g, const QString& caption, const std::vector<QWidget*>& views, int spacing);
    QWidget* makeRow(const std::vector<QWidget*>& views, int spacing);

    MainWindowControls& c_;
    const Contents contents_;
    SurfaceView* stage_;
    SurfaceView* surface_;
    QWidget* dots_ = nullptr;
    QGraphicsOpacityEffect* dotsOpacity_ = nullptr;
    QPropertyAnimation* dotsFade_ = nullptr;
    QMetaObject::Connection dotsFocusWatch_;
    FocusRing* focusRing_ = nullptr;
    std::vector<QToolButton*> dotButtons_;
    std::vector<CanvasPresetButton*> ratioButtons_;
    std::vector<CanvasPresetButton*> resolutionButtons_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* version_;
    std::array<QLabel*, 6> rowLabels_{};
    std::array<QWidget*, 6> rows_{};
    std::array<QWidget*, 7> groups_{};
    QHBoxLayout* recordBar_ = nullptr;
    QSizeF aspect_{16, 9};
    // Where a background press went down, while it may still become a move.
    std::optional<QPoint> movePressAt_;
    int stageBackdrop_ = 0;
};

}  // namespace vantory
