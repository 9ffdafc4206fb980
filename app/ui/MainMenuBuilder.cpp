/*
 * Turns a list of menu models into a live QMenuBar and carries out edit commands on a focused text
 * widget. buildMenuBar walks the menus and their entries in order and returns the bar with lookup
 * maps, so the owner can connect the actions itself. sendEditCommand is separate: it handles
 * minimize on the window, then tries the three Qt text widget types in turn through editText.
 */
#include "app/ui/MainMenuBuilder.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vantory {

BuiltMenuBar buildMenuBar(const std::vector<MenuModel>& model, QWidget* parent) {
    BuiltMenuBar built;
    built.bar = new QMenuBar(parent);
    for (const MenuModel& m : model) {
        QMenu* menu = built.bar->addMenu(QString::fromStdString(m.title));
        menu->setToolTipsVisible(true);
        // Keyed by title, so of two menus with the same title both appear in the bar but the map
        // keeps the later one; actions are keyed by command in the same way.
        built.menus[m.title] = menu;
        for (const MenuEntry& e : m.entries) {
            switch (e.kind) {
                case MenuEntry::Kind::separator: menu->addSeparator(); break;
                case MenuEntry::Kind::section: menu->addSection(QString::fromStdString(e.title)); break;
                case MenuEntry::Kind::item: {
                    QAction* a = menu->addAction(QString::fromStdString(e.title));
                    if (!e.shortcut.empty())
                        a->setShortcut(QKeySequence::fromString(QString::fromStdString(e.shortcut), QKeySequence::PortableText));
                    if (!e.subtitle.empty()) a->setToolTip(QString::fromStdString(e.subtitle));
                    // On macOS, Qt uses the role to move the item into the application menu.
                    if (e.command == MenuCommand::quit) a->setMenuRole(QAction::QuitRole);
                    if (e.command == MenuCommand::about) a->setMenuRole(QAction::AboutRole);
                    built.actions[e.command] = a;
                    break;
                }
            }
        }
    }
    return built;
}

namespace {

template <class Edit>
bool editText(Edit* edit, MenuCommand command) {
    if (!edit) return false;
    switch (command) {
        case MenuCommand::undo: edit->undo(); return true;
        case MenuCommand::redo: edit->redo(); return true;
        case MenuCommand::cut: edit->cut(); return true;
        case MenuCommand::copy: edit->copy(); return true;
        case MenuCommand::paste: edit->paste(); return true;
        case MenuCommand::selectAll: edit->selectAll(); return true;
        case MenuCommand::deleteSelection:
            if constexpr (std::is_same_v<Edit, QLineEdit>) {
                edit->del();
            } else {
                // textCursor() returns a copy, so the edit's own cursor follows the deletion only
                // after setTextCursor. With no selection, the character after the cursor goes, as
                // QLineEdit::del() does.
                auto cursor = edit->textCursor();
                if (cursor.hasSelection()) {
                    cursor.removeSelectedText();
                } else {
                    cursor.deleteChar();
                }
                edit->setTextCursor(cursor);
            }
            return true;
        default: return false;
    }
}

}  // namespace

void sendEditCommand(MenuCommand command, QWidget* focus) {
    if (!focus) return;
    if (command == MenuCommand::minimize) {
        focus->window()->showMinimized();
        return;
    }
    // The cast gives null for any other widget type, and editText answers null with false, so the
    // next type is tried.
    if (editText(qobject_cast<QLineEdit*>(focus), command)) return;
    if (editText(qobject_cast<QTextEdit*>(focus), command)) return;
    editText(qobject_cast<QPlainTextEdit*>(focus), command);
}

}  // namespace vantory
