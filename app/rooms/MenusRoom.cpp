/*
 * Builds the menu bar from its model and brings each triggered item back to one dispatcher,
 * trigger(), which runs a callback, sends an edit command or minimizes the active window.
 * buildMainMenu() fills the weak pointers that action() and revalidate() read, so before it has
 * run both find nothing to work on. Every dispatched command ends in revalidate(), which
 * recomputes the Recording items from the facts callback.
 */
#include "app/rooms/MenusRoom.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "platform/core/MainQueue.h"

namespace vantory {

MenusRoom::MenusRoom(Actions actions, std::function<RecordingMenuFacts()> recordingFacts)
    : actions_(std::move(actions)), facts_(std::move(recordingFacts)) {
    requireMainThread("MenusRoom");
}

// Once a window adopts the bar it has a parent, and Qt deletes it with that parent. The QPointer
// reads null if that has already happened, so the bar is not deleted twice.
MenusRoom::~MenusRoom() {
    // A bar no window took over is ours to delete.
    if (bar_ && !bar_->parent()) delete bar_.data();
}

void MenusRoom::buildMainMenu() {
    requireMainThread("MenusRoom::buildMainMenu");
    // A second call keeps the living bar, so the items are not built or connected twice.
    if (bar_) return;
    BuiltMenuBar built = buildMenuBar(mainMenuModel());
    bar_ = built.bar;
    recordingMenu_ = built.menus.at("Recording");
    for (auto& [command, action] : built.actions) {
        items_[command] = action;
        // Each connection captures its own copy of the command, which stays valid after the loop
        // variable is gone.
        const MenuCommand c = command;
        QObject::connect(action, &QAction::triggered, action, [this, c] { trigger(c); });
    }
    QObject::connect(recordingMenu_, &QMenu::aboutToShow, recordingMenu_, [this] { revalidate(); });
    revalidate();
}

// Gives null both for a command the model did not contain and for an action Qt has since deleted,
// so callers test the result.
QAction* MenusRoom::action(MenuCommand command) const {
    auto it = items_.find(command);
    return it == items_.end() ? nullptr : it->second.data();
}

void MenusRoom::revalidate() {
    requireMainThread("MenusRoom::revalidate");
    if (!bar_) return;
    const RecordingItemsState s = recordingItemsState(facts_ ? facts_() : RecordingMenuFacts{});
    if (QAction* record = action(MenuCommand::toggleRecording)) {
        record->setText(QString::fromStdString(s.recordTitle));
        record->setEnabled(s.recordEnabled);
    }
    if (QAction* pause = action(MenuCommand::togglePause)) {
        pause->setText(QString::fromStdString(s.pauseTitle));
        pause->setEnabled(s.pauseEnabled);
    }
}

void MenusRoom::trigger(MenuCommand command) {
    requireMainThread("MenusRoom::trigger");
    // Calling an empty std::function throws, so commands without a callback are filtered here.
    auto run = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (command) {
        case MenuCommand::about: run(actions_.about); break;
        case MenuCommand::checkForUpdates: run(actions_.checkForUpdates); break;
        case MenuCommand::quit: run(actions_.quit); break;
        case MenuCommand::showRecordingsFolder: run(actions_.showRecordingsFolder); break;
        case MenuCommand::chooseRecordingsFolder: run(actions_.chooseRecordingsFolder); break;
        case MenuCommand::toggleRecording: run(actions_.toggleRecording); break;
        case MenuCommand::togglePause: run(actions_.togglePause); break;
        case MenuCommand::refreshDevices: run(actions_.refreshDevices); break;
        case MenuCommand::captureQualityCheck: run(actions_.captureQualityCheck); break;
        case MenuCommand::undo:
        case MenuCommand::redo:
        case MenuCommand::cut:
        case MenuCommand::copy:
        case MenuCommand::paste:
        case MenuCommand::deleteSelection:
        case MenuCommand::selectAll: {
            QWidget* target = actions_.editTarget ? actions_.editTarget() : nullptr;
            sendEditCommand(command, target ? target : QApplication::focusWidget());
            break;
        }
        case MenuCommand::minimize:
            if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
            break;
        case MenuCommand::none: break;
    }
    // Whatever the command changed may change what the take items allow.
    revalidate();
}

}  // namespace vantory
