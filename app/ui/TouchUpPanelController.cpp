/*
 * Lays out the touch-up controls and keeps them in step with one TouchUpSettings value. User input
 * runs from a widget's signal through switchChanged, sliderChanged or resetPressed into
 * `settings_` and on to `onChange`. Settings given from code run the other way through
 * showSettings, which raises `showing_` so that the widgets' signals are not taken for user input.
 * What can be used follows from editable, available and the switch together, worked out in
 * updateEnabled.
 */
#include "app/ui/TouchUpPanelController.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/Controls.h"

namespace vantory {

namespace {

// Sizes are in window pixels, so the panel keeps its proportions whatever the screen's DPI.
QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QLabel* valueLabel() {
    auto* l = new QLabel("0");
    QFont f = sized(l->font(), 11, QFont::Medium);
    f.setStyleHint(QFont::Monospace);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width and right alignment keep the column still while the number grows or shrinks
    // during a drag.
    l->setFixedWidth(32);
    return l;
}

QLabel* rowLabel(const QString& caption) {
    auto* l = new QLabel(caption);
    l->setFont(sized(l->font(), 10, QFont::DemiBold));
    l->setFixedWidth(72);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The top of the range is always kSliderSteps; `minimum` is 0 for a one-sided value or
// -kSliderSteps for one with a centre.
QSlider* slider(int minimum, const QString& tooltip) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(minimum, TouchUpPanelController::kSliderSteps);
    s->setFixedWidth(156);
    s->setToolTip(tooltip);
    return s;
}

double sliderValue(const QSlider* s) { return s->value() / double(TouchUpPanelController::kSliderSteps); }
// Rounds to the nearest step instead of cutting off, so a product that lands just below a whole
// step does not lose one: 0.35 becomes 350, and sliderValue turns 350 back into 0.35.
int sliderUnits(double v) { return static_cast<int>(std::lround(v * TouchUpPanelController::kSliderSteps)); }

}  // namespace

TouchUpPanelController::TouchUpPanelController(const TouchUpSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    auto* title = new QLabel("Touch-up");
    title->setFont(sized(title->font(), 13, QFont::DemiBold));
    switch_ = new QCheckBox;
    switch_->setAccessibleName("Touch-up on");
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(switch_);

    auto* subtitle = new QLabel("Camera only · the preview is the recording");
    subtitle->setFont(sized(subtitle->font(), 11));
    subtitle->setForegroundRole(QPalette::PlaceholderText);

    light_ = slider(0, "Fill light · lifts shadows and midtones, leaves highlights alone");
    warmth_ = slider(-kSliderSteps, "Cooler ← → warmer · centre is the camera's own white balance");
    warmth_->setTickPosition(QSlider::TicksBelow);
    warmth_->setTickInterval(kSliderSteps);  // three marks: -1, 0, 1
    smooth_ = slider(0,
                     "Evens out skin inside the detected face · eyes, brows, lips and hair stay sharp · no face, no "
                     "smoothing");
    lightValue_ = valueLabel();
    warmthValue_ = valueLabel();
    smoothValue_ = valueLabel();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const std::tuple<const char*, QSlider*, QLabel*> rows[] = {
        {"LIGHT", light_, lightValue_}, {"WARMTH", warmth_, warmthValue_}, {"SMOOTH", smooth_, smoothValue_}};
    int r = 0;
    for (auto [caption, s, v] : rows) {
        grid->addWidget(rowLabel(caption), r, 0, Qt::AlignVCenter);
        grid->addWidget(s, r, 1, Qt::AlignVCenter);
        grid->addWidget(v, r, 2, Qt::AlignRight | Qt::AlignVCenter);
        ++r;
    }

    reset_ = new QPushButton("Reset");
    reset_->setToolTip("Back to the default touch-up");
    reset_->setFont(sized(reset_->font(), 11));
    footnote_ = new QLabel(TouchUpTexts::kFootnote);
    footnote_->setWordWrap(true);
    footnote_->setMaximumWidth(200);
    footnote_->setFont(sized(footnote_->font(), 11));
    footnote_->setForegroundRole(QPalette::PlaceholderText);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(reset_, 0, Qt::AlignVCenter);
    footer->addWidget(footnote_, 1, Qt::AlignVCenter);

    // The widgets above were created without a parent. Adding their layouts to this one, which is
    // installed on the panel, makes the panel their parent and so their owner.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(0);
    outer->addLayout(header);
    outer->addSpacing(4);
    outer->addWidget(subtitle);
    outer->addSpacing(14);
    outer->addLayout(grid);
    outer->addSpacing(14);
    outer->addLayout(footer);
    setFixedWidth(300);
    new FocusRing(this);  // its sliders, like the main window's, barely show the focus by themselves

    // toggled and valueChanged also fire when code changes a widget, which is why both handlers
    // check `showing_` first. Reset uses clicked and needs no such check.
    connect(switch_, &QCheckBox::toggled, this, [this] { switchChanged(); });
    for (QSlider* s : {light_, warmth_, smooth_}) connect(s, &QSlider::valueChanged, this, [this] { sliderChanged(); });
    connect(reset_, &QPushButton::clicked, this, [this] { resetPressed(); });
    showSettings();
}

void TouchUpPanelController::setSettings(const TouchUpSettings& s) {
    settings_ = s;
    showSettings();
}

// Editable and available are kept apart, so giving one back does not enable the controls while the
// other is still false.
void TouchUpPanelController::setEditable(bool editable) {
    editable_ = editable;
    updateEnabled();
}

void TouchUpPanelController::setAvailable(bool available) {
    available_ = available;
    updateEnabled();
}

// The flag must be up for the whole run of setters. Without it, setting the light slider would
// call sliderChanged, which reads all three sliders and would overwrite the new warmth and smooth
// with the old positions before they were shown.
void TouchUpPanelController::showSettings() {
    showing_ = true;
    switch_->setChecked(settings_.enabled);
    light_->setValue(sliderUnits(settings_.light));
    warmth_->setValue(sliderUnits(settings_.warmth));
    smooth_->setValue(sliderUnits(settings_.smooth));
    showing_ = false;
    // The handlers were held back above, so the numbers and the enabled states have to be brought
    // up to date here.
    updateValues();
    updateEnabled();
}

void TouchUpPanelController::updateValues() {
    lightValue_->setText(QString::fromStdString(TouchUpTexts::percent(settings_.light)));
    warmthValue_->setText(QString::fromStdString(TouchUpTexts::signedPercent(settings_.warmth)));
    smoothValue_->setText(QString::fromStdString(TouchUpTexts::percent(settings_.smooth)));
}

void TouchUpPanelController::updateEnabled() {
    const bool controls = editable_ && available_;
    // The sliders also need touch-up to be on, while the switch and Reset do not; otherwise a
    // touch-up that is off could not be switched on again.
    const bool sliders = controls && settings_.enabled;
    switch_->setEnabled(controls);
    reset_->setEnabled(controls);
    for (QSlider* s : {light_, warmth_, smooth_}) s->setEnabled(sliders);
    for (QLabel* v : {lightValue_, warmthValue_, smoothValue_})
        v->setForegroundRole(sliders ? QPalette::WindowText : QPalette::PlaceholderText);
    if (!available_) footnote_->setText(TouchUpTexts::kUnavailableFootnote);
}

// Only the on/off flag changes; the three amounts keep their values while touch-up is off.
void TouchUpPanelController::switchChanged() {
    if (showing_) return;
    settings_.enabled = switch_->isChecked();
    updateEnabled();
    if (onChange) onChange(settings_);
}

void TouchUpPanelController::sliderChanged() {
    if (showing_) return;
    // All three sliders are read whichever one moved, so values finer than a step are rounded on
    // the first move: a stored 0.1234 was shown at 123 and comes back as 0.123.
    settings_.light = sliderValue(light_);
    // Near the centre the warmth is exactly the camera's own; the slider itself stays put.
    settings_.warmth = TouchUpTexts::snappedWarmth(sliderValue(warmth_));
    settings_.smooth = sliderValue(smooth_);
    // The labels are written from the settings, not from the sliders, so the warmth label shows
    // the snapped value even when the slider stands slightly off centre.
    updateValues();
    if (onChange) onChange(settings_);
}

// showSettings keeps the widgets' handlers quiet, so the call at the end is the single report of a
// reset, however many values it changed.
void TouchUpPanelController::resetPressed() {
    settings_ = TouchUpTexts::reset(settings_);
    showSettings();
    if (onChange) onChange(settings_);
}

// Takes the numbers and enabled states from the widgets themselves, so the text tells what the
// panel shows. The light slider speaks for all three, as updateEnabled sets them together.
std::string TouchUpPanelController::reportDescription() const {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("on=") + b(settings_.enabled) + " light=" + lightValue_->text().toStdString() +
           " warmth=" + warmthValue_->text().toStdString() + " smooth=" + smoothValue_->text().toStdString() +
           " switchEnabled=" + b(switch_->isEnabled()) + " slidersEnabled=" + b(light_->isEnabled()) +
           " resetEnabled=" + b(reset_->isEnabled()) + " available=" + b(available_);
}

}  // namespace vantory
