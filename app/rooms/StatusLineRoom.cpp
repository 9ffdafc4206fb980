/*
 * Writes the window's status line and passes each sentence on to the observers. Ordinary sentences
 * enter through setText, which stamps lastChange_; a launch note waits in launchNote_ until that
 * stamp is old enough. Failed settings writes are reported on another thread and hop to the main
 * queue before they touch the label. Work queued there holds a weak reference to alive_, so it
 * does nothing once the room is gone.
 */
#include "app/rooms/StatusLineRoom.h"

#include "app/rooms/MainThread.h"
#include "app/ui/Controls.h"
#include "platform/core/UserDefaults.h"

#include <algorithm>
#include <utility>

#include "platform/core/MainQueue.h"

namespace vantory {

StatusLineRoom::~StatusLineRoom() {
    // The handler captures this room, so it must go before the room does; the defaults must
    // therefore still exist here.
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
        MainQueue::shared()->async([this, alive, sentence = settingsCannotBeSaved(error.message)] {
            if (alive.lock()) setText(sentence);
        });
    });
}

void StatusLineRoom::setText(const std::string& text) {
    requireMainThread("StatusLineRoom::setText");
    show(text);
    lastChange_ = std::chrono::steady_clock::now();
}

void StatusLineRoom::showAfterLaunch(const std::string& text) {
    requireMainThread("StatusLineRoom::showAfterLaunch");
    launchNote_ = text;
    noteSince_ = std::chrono::steady_clock::now();
    showLaunchNoteWhenSettled();
}

// Shows the note or checks again when the nearer limit is due. With the last sentence 0.3 s ago
// and the note just set, the wait is min(0.7, 8.0) + 0.01 = 0.71 s; a sentence written meanwhile
// makes that check wait again. Once the note is shown, launchNote_ is empty and any leftover check
// returns at once.
void StatusLineRoom::showLaunchNoteWhenSettled() {
    if (!launchNote_) return;
    const auto now = std::chrono::steady_clock::now();
    const double quiet = std::chrono::duration<double>(now - lastChange_).count();
    const double waited = std::chrono::duration<double>(now - noteSince_).count();
    if (quiet >= kSettleSeconds || waited >= kLongestWaitSeconds) {
        show(*std::exchange(launchNote_, std::nullopt));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    MainQueue::shared()->asyncAfter(std::min(kSettleSeconds - quiet, kLongestWaitSeconds - waited) + 0.01, [this, alive] {
        if (alive.lock()) showLaunchNoteWhenSettled();
    });
}

void StatusLineRoom::show(const std::string& text) {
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
