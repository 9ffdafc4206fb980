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
    QPointer<QToolButton> button(prompterButton);
    teleprompter_->onVisibilityChanged = [button](bool visible) {
        if (button) button->setChecked(visible);
    };
    StatusLineRoom* status = &statusLine;
    statusLine_ = status;
    if (prompterButton) QObject::connect(prompterButton, &QToolButton::clicked, prompterButton, [this] { toggleTeleprompter(); });
    teleprompter_->onStatusMessage = [status](const std::string& sentence) { status->setText(sentence); };
    teleprompter_->voiceFollow->microphoneProblem = [facts = std::move(facts)]() -> std::optional<std::string> {
        auto f = facts ? facts() : std::nullopt;
        if (!f) return std::nullopt;
        return CaptureStatusText::microphoneProblem(*f);
    };
    teleprompter_->attach(window, stage);
}

void TeleprompterRoom::toggleTeleprompter() {
    requireMainThread("TeleprompterRoom::toggleTeleprompter");
    const bool scriptWasEmpty = teleprompter_->script.empty();
    // A problem with the script file (set aside, unreadable) is said when the panel first shows;
    // it stays on the status line rather than the usual sentence.
    const bool problemWaiting = teleprompter_->hasPendingStatus();
    if (teleprompter_->isVisible()) {
        teleprompter_->hide();
    } else {
        teleprompter_->show();
    }
    const bool visible = teleprompter_->isVisible();
    if (visible && scriptWasEmpty) teleprompter_->beginEditing();
    if (statusLine_ && !(visible && problemWaiting)) {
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
