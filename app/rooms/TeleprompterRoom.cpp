/*
 * Ties the teleprompter controller to the button, the status line and the microphone question, and
 * decides which sentence a press leaves on the status line. attach comes first and stores the
 * status line; the panel's messages are then remembered, so that the next toggle can tell whether
 * its own sentence would overwrite one.
 */
#include "app/rooms/TeleprompterRoom.h"

#include "app/rooms/MainThread.h"
#include "app/rooms/StatusLineRoom.h"
#include "prompter/ui/TeleprompterController.h"

namespace vantory {

TeleprompterRoom::TeleprompterRoom(bool persistsScript, bool capturable)
    : teleprompter_(std::make_unique<TeleprompterController>(persistsScript, capturable)) {}

TeleprompterRoom::~TeleprompterRoom() = default;

void TeleprompterRoom::attach(QWidget* window, QWidget* stage, QToolButton* prompterButton, StatusLineRoom& statusLine,
                              std::function<std::optional<MicrophoneFacts>()> facts) {
    requireMainThread("TeleprompterRoom::attach");
    // A guarded pointer, because the controller's callback can outlive the button.
    QPointer<QToolButton> button(prompterButton);
    teleprompter_->onVisibilityChanged = [button](bool visible) {
        if (button) button->setChecked(visible);
    };
    StatusLineRoom* status = &statusLine;
    statusLine_ = status;
    if (prompterButton) QObject::connect(prompterButton, &QToolButton::clicked, prompterButton, [this] { toggleTeleprompter(); });
    teleprompter_->onStatusMessage = [this, status](const std::string& sentence) {
        panelSpokeSinceToggle_ = true;
        lastPanelSentence_ = sentence;
        status->setText(sentence);
    };
    // Asked anew each time. A missing function or missing facts count as no problem to report.
    teleprompter_->voiceFollow->microphoneProblem = [facts = std::move(facts)]() -> std::optional<std::string> {
        auto f = facts ? facts() : std::nullopt;
        if (!f) return std::nullopt;
        return CaptureStatusText::microphoneProblem(*f);
    };
    // Comes last, so the callbacks are in place for anything the controller does while attaching.
    teleprompter_->attach(window, stage);
}

void TeleprompterRoom::toggleTeleprompter() {
    requireMainThread("TeleprompterRoom::toggleTeleprompter");
    // Read before the panel is shown or hidden, so the choice to open the editor rests on the
    // script as it was at the press.
    const bool scriptWasEmpty = teleprompter_->script.empty();
    if (teleprompter_->isVisible()) {
        teleprompter_->hide();
    } else {
        teleprompter_->show();
    }
    const bool visible = teleprompter_->isVisible();
    if (visible && scriptWasEmpty) teleprompter_->beginEditing();
    // A problem the panel said since the button last spoke stays while nothing else has written
    // over it: the script file set aside at the first show, or a save that failed when the press
    // on the button ended the edit, before the click.
    const bool panelProblemStands = panelSpokeSinceToggle_ && statusLine_ && statusLine_->text() == lastPanelSentence_;
    // Cleared on each press, so a panel sentence is spared once only: if it still stands at the
    // next press, the button's sentence replaces it.
    panelSpokeSinceToggle_ = false;
    if (statusLine_ && !panelProblemStands) {
        statusLine_->setText(visible ? "Teleprompter on \u00B7 click the script to edit it; it never appears in the recording"
                                     : "Teleprompter hidden");
    }
}

void TeleprompterRoom::editTeleprompterScript() {
    requireMainThread("TeleprompterRoom::editTeleprompterScript");
    if (!teleprompter_->isVisible()) teleprompter_->show();
    teleprompter_->beginEditing();
}

}  // namespace vantory
