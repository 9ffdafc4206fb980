#pragma once
#include <QPointer>
#include <functional>

#include "app/logic/MainMenuModel.h"
#include "app/ui/MainMenuBuilder.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vantory {

// The menu bar: built once at launch, before any window, then handed to the main window. The
// take items are retitled and enabled from the take's state whenever something changes and
// when the menu is about to show (a shortcut fires while its menu is closed).
//
// Created, used and destroyed on the main thread.
class MenusRoom {
public:
    // What the menu's commands do; an empty one leaves its item doing nothing. The Window
    // command goes to the active window; the Edit commands to `editTarget`'s answer, or the
    // focused widget when it gives none.
    struct Actions {
        std::function<void()> about, checkForUpdates, quit;
        std::function<void()> showRecordingsFolder, chooseRecordingsFolder;
        std::function<void()> toggleRecording, togglePause;
        std::function<void()> refreshDevices, captureQualityCheck;
        std::function<QWidget*()> editTarget;
    };

    MenusRoom(Actions actions, std::function<RecordingMenuFacts()> recordingFacts);
    ~MenusRoom();
    MenusRoom(const MenusRoom&) = delete;
    MenusRoom& operator=(const MenusRoom&) = delete;

    void buildMainMenu();
    // The bar, for QMainWindow::setMenuBar (which takes it over).
    QMenuBar* menuBar() const { return bar_; }
    QMenu* recordingMenu() const { return recordingMenu_; }
    QAction* action(MenuCommand command) const;

    // Applies the take's state to the Recording items.
    void revalidate();

private:
    void trigger(MenuCommand command);

    Actions actions_;
    std::function<RecordingMenuFacts()> facts_;
    QPointer<QMenuBar> bar_;
    QPointer<QMenu> recordingMenu_;
    std::map<MenuCommand, QPointer<QAction>> items_;
};

}  // namespace vantory
