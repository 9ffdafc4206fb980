#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/logic/TouchUpTexts.h"

class QFrame;

namespace vantory {

class TouchUpPanelController;
class UserDefaults;

// The camera row's "Touch-up" button and its popover: a popup window anchored to the button,
// closed by a click outside, Esc, or when editing stops being allowed. Every change is stored
// (when `persistTo` is given) and handed to `onChange`. Main thread.
class TouchUpControl final : public QObject {
public:
    // `persistTo` null: nothing is written (the layout report).
    TouchUpControl(const TouchUpSettings& settings, UserDefaults* persistTo, QObject* parent = nullptr);
    ~TouchUpControl() override;

    std::function<void(const TouchUpSettings&)> onChange;

    QToolButton* button() const { return button_; }
    TouchUpPanelController* panel() const { return panel_; }
    const TouchUpSettings& settings() const { return settings_; }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isAvailable() const { return available_; }
    void setAvailable(bool available);
    std::string statusText() const { return TouchUpTexts::statusText(settings_, available_); }
    bool buttonShowsOn() const { return TouchUpTexts::buttonShowsOn(settings_, available_); }

    void togglePopover();
    bool isPopoverShown() const;
    QWidget* popover() const;

    // Settings from outside: shown in the panel, stored, reported.
    void set(const TouchUpSettings& settings);
    // The panel on a plate, for the layout report; null when nothing could be drawn.
    QImage reportSnapshot();

private:
    void changed(const TouchUpSettings& settings);
    void updateButton();

    TouchUpSettings settings_;
    UserDefaults* persistTo_;
    bool editable_ = true;
    bool available_ = true;
    QPointer<QToolButton> button_;
    QFrame* popup_;
    TouchUpPanelController* panel_;
};

}  // namespace vantory
