/*
 * Turns a list of menu entries into a QMenu, adding a section, a separator or an action for each
 * in list order. Choosing an action passes its action code and tag to the caller's callback.
 */
#include "app/ui/CaptureOptionsMenu.h"

namespace vantory {

QMenu* buildCaptureOptionsMenu(const std::vector<CaptureMenuEntry>& entries,
                               std::function<void(CaptureMenuAction, int)> onTriggered, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    for (const auto& e : entries) {
        switch (e.kind) {
            case CaptureMenuEntry::Kind::header: menu->addSection(QString::fromStdString(e.title)); break;
            case CaptureMenuEntry::Kind::separator: menu->addSeparator(); break;
            case CaptureMenuEntry::Kind::item: {
                // Device names come from outside: QAction shows plain text, and a stray "&"
                // must not become a mnemonic.
                QString title = QString::fromStdString(e.title);
                // A title "Mic & Line" becomes "Mic && Line", which Qt draws with a single "&".
                title.replace("&", "&&");
                QAction* a = menu->addAction(title);
                a->setEnabled(e.enabled);
                if (e.checked) {
                    // Only a ticked entry is made checkable; the others stay plain actions.
                    a->setCheckable(true);
                    a->setChecked(true);
                }
                if (!e.tooltip.empty()) a->setToolTip(QString::fromStdString(e.tooltip));
                if (e.action != CaptureMenuAction::none) {
                    // Copied out because the menu is used after this returns, when the entry
                    // behind `e` may be gone.
                    const auto action = e.action;
                    const int tag = e.tag;
                    QObject::connect(a, &QAction::triggered, menu, [onTriggered, action, tag] {
                        if (onTriggered) onTriggered(action, tag);
                    });
                }
                break;
            }
        }
    }
    return menu;
}

}  // namespace vantory
