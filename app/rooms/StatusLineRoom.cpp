#include "app/rooms/StatusLineRoom.h"

#include "app/rooms/MainThread.h"
#include "app/ui/Controls.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

StatusLineRoom::~StatusLineRoom() {
    if (watchedDefaults_) watchedDefaults_->setWriteFailureHandler(nullptr);
}

std::string StatusLineRoom::settingsCannotBeSaved(const std::string& reason) {
    return "Settings cannot be saved. " + reason;
}

void StatusLineRoom::sayWhenSettingsCannotBeSaved(UserDefaults& defaults) {
    requireMainThread("StatusLineRoom::sayWhenSettingsCannotBeSaved");
    watchedDefaults_ = &defaults;
    // Told on the settings' writer thread; said on the main thread while this room lives.
    defaults.setWriteFailureHandler([this, alive = std::weak_ptr<bool>(alive_)](const Error& error) {
        MainQueue::shared().async([this, alive, sentence = settingsCannotBeSaved(error.message)] {
            if (alive.lock()) setText(sentence);
        });
    });
}

void StatusLineRoom::setText(const std::string& text) {
    requireMainThread("StatusLineRoom::setText");
    label_.setFullText(QString::fromStdString(text));
    for (const auto& o : observers_) o(text);
}

void StatusLineRoom::addObserver(std::function<void(const std::string&)> observer) {
    requireMainThread("StatusLineRoom::addObserver");
    observers_.push_back(std::move(observer));
}

std::string StatusLineRoom::text() const {
    requireMainThread("StatusLineRoom::text");
    return label_.fullText().toStdString();
}

}  // namespace vantory
