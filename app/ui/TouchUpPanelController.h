#pragma once
#include <QWidget>
#include <functional>

#include "app/logic/TouchUpTexts.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace vantory {

// The touch-up popover's content: on/off switch, light, warmth and smooth sliders with their
// values, Reset and a footnote. Changes go one way, to `onChange`.
class TouchUpPanelController final : public QWidget {
public:
    explicit TouchUpPanelController(const TouchUpSettings& settings, QWidget* parent = nullptr);

    std::function<void(const TouchUpSettings&)> onChange;

    const TouchUpSettings& settings() const { return settings_; }
    void setSettings(const TouchUpSettings& s);  // shows them; reports nothing
    void setEditable(bool editable);
    void setAvailable(bool available);
    bool isEditable() const { return editable_; }
    bool isAvailable() const { return available_; }

    // "on=… light=… warmth=… smooth=… switchEnabled=… slidersEnabled=… resetEnabled=… available=…"
    std::string reportDescription() const;

    QCheckBox* enabledSwitch() const { return switch_; }
    QSlider* lightSlider() const { return light_; }
    QSlider* warmthSlider() const { return warmth_; }
    QSlider* smoothSlider() const { return smooth_; }
    QLabel* lightValue() const { return lightValue_; }
    QLabel* warmthValue() const { return warmthValue_; }
    QLabel* smoothValue() const { return smoothValue_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* footnote() const { return footnote_; }

    static constexpr int kSliderSteps = 1000;  // slider units per 1.0

private:
    void showSettings();
    void updateValues();
    void updateEnabled();
    void switchChanged();
    void sliderChanged();
    void resetPressed();

    TouchUpSettings settings_;
    bool editable_ = true;
    bool available_ = true;
    bool showing_ = false;
    QCheckBox* switch_;
    QSlider* light_;
    QSlider* warmth_;
    QSlider* smooth_;
    QLabel* lightValue_;
    QLabel* warmthValue_;
    QLabel* smoothValue_;
    QPushButton* reset_;
    QLabel* footnote_;
};

}  // namespace vantory
