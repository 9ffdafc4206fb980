#pragma once
#include <map>
#include <vector>

#include "app/logic/MainMenuModel.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vantory {

// The menu bar made from its model: section headers as menu sections, a subtitle as the
// item's tooltip, shortcuts from their portable text. Triggering an action is left to the owner.
struct BuiltMenuBar {
    QMenuBar* bar = nullptr;
    std::map<MenuCommand, QAction*> actions;
    std::map<std::string, QMenu*> menus;  // by title
};

BuiltMenuBar buildMenuBar(const std::vector<MenuModel>& model, QWidget* parent = nullptr);

// Gives an Edit command to the widget with the keyboard focus, the way a responder chain
// would: the text fields' own undo, redo, cut, copy, paste, delete and select-all.
void sendEditCommand(MenuCommand command, QWidget* focus);

}  // namespace vantory
