#pragma once
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logic/CaptureStatusText.h"

class QWidget;

namespace vantory {

class StatusLineRoom;
class TeleprompterController;

// The teleprompter inside the shell: the controller, made with the delegate, and its ties to the
// main window (the panel over the preview stage, the teleprompter button, the status line and
// voice follow's microphone question). Main thread.
class TeleprompterRoom {
public:
    TeleprompterRoom(bool persistsScript, bool capturable);
    ~TeleprompterRoom();

    TeleprompterController& teleprompter() { return *teleprompter_; }

    // What the microphone question is answered from, read when voice follow asks.
    using MicrophoneFacts = CaptureStatusText::MicrophoneReadiness;

    // Once the main window is built: the panel's host and stage, the two callbacks and the
    // microphone question. `facts` gives nothing once the shell is gone.
    void attach(QWidget* window, QWidget* stage, QToolButton* prompterButton, StatusLineRoom& statusLine,
                std::function<std::optional<MicrophoneFacts>()> facts);

    // The teleprompter button: hides a shown panel, else shows it, opening an empty script for
    // editing; the status line says which, unless a problem the panel said since the button
    // last spoke still stands there (a script file set aside, a save that failed).
    void toggleTeleprompter();
    // "Edit Teleprompter Script…": shows the panel when hidden and opens the script for editing.
    void editTeleprompterScript();

private:
    std::unique_ptr<TeleprompterController> teleprompter_;
    StatusLineRoom* statusLine_ = nullptr;
    // The panel's last sentence on the status line, and whether it came after the button's.
    std::string lastPanelSentence_;
    bool panelSpokeSinceToggle_ = false;
};

}  // namespace vantory
