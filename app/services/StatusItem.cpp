/*
 * Turns each StatusItemModel handed to update() into a tray icon, a tooltip and a menu. update()
 * stores the model first, because updateMenu() reads the stored copy, and it fills the menu
 * whether or not a tray icon can be made. A click goes back through onAction with the action its
 * entry holds at that moment. The tray icon only borrows the menu.
 */
#include "app/services/StatusItem.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vantory {

namespace {
QIcon itemIcon(bool paused) {
    QIcon themed = QIcon::fromTheme(paused ? "media-playback-pause" : "media-record");
    if (!themed.isNull()) return themed;
    // A theme without the symbol gives a null icon, so a 22 by 22 dot is drawn instead.
    QPixmap dot(22, 22);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paused ? QColor(142, 142, 147) : QColor(255, 59, 48));
    p.drawEllipse(3, 3, 16, 16);
    if (paused) {
        p.setBrush(Qt::white);
        p.drawRect(8, 7, 2, 8);
        p.drawRect(12, 7, 2, 8);
    }
    return QIcon(dot);
}
}  // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (onMenuAboutToShow) onMenuAboutToShow();
    });
}

// Deleted here and not left to QObject, which deletes its children only after menu_ is gone, while
// the tray icon still points to that menu.
StatusItem::~StatusItem() { delete tray_; }

void StatusItem::update(const StatusItemModel& model) {
    model_ = model;
    if (!model.present) {
        delete tray_;
        tray_ = nullptr;
        menu_->clear();
        return;
    }
    updateMenu();
    // Without a tray, tray_ stays null and the next update() asks again, so a tray that appears
    // later still gets its icon.
    const bool newTray = !tray_ && QSystemTrayIcon::isSystemTrayAvailable();
    if (newTray) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
    }
    if (tray_) {
        // iconPaused_ may be left from an earlier tray icon, so a new one gets its picture
        // whatever the flag says.
        if (newTray || iconPaused_ != model.paused) tray_->setIcon(itemIcon(model.paused));
        iconPaused_ = model.paused;
        tray_->setToolTip(QString::fromStdString(model.accessibility + " \u00b7" + model.title));
        if (newTray) tray_->show();
    }
}

void StatusItem::updateMenu() {
    // The clock ticks every second: items are changed in place, so an open menu keeps its
    // hover. Only a menu of another shape is made again.
    const QList<QAction*> actions = menu_->actions();
    bool sameShape = actions.size() == static_cast<qsizetype>(model_.menu.size());
    for (qsizetype i = 0; sameShape && i < actions.size(); ++i) {
        const StatusMenuItem& item = model_.menu[static_cast<size_t>(i)];
        sameShape = actions[i]->isSeparator() == (item.action == StatusMenuItem::Action::separator);
    }
    if (!sameShape) {
        menu_->clear();
        for (const StatusMenuItem& item : model_.menu) {
            if (item.action == StatusMenuItem::Action::separator) {
                menu_->addSeparator();
                continue;
            }
            QAction* a = menu_->addAction(QString());
            connect(a, &QAction::triggered, this, [this, a] {
                if (onAction) onAction(static_cast<StatusMenuItem::Action>(a->data().toInt()));
            });
        }
    }
    const QList<QAction*> shown = menu_->actions();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const StatusMenuItem& item = model_.menu[static_cast<size_t>(i)];
        if (item.action == StatusMenuItem::Action::separator) continue;
        QAction* a = shown[i];
        const QString title = QString::fromStdString(item.title);
        if (a->text() != title) a->setText(title);
        const QKeySequence shortcut(QString::fromStdString(item.shortcut));
        if (a->shortcut() != shortcut) a->setShortcut(shortcut);
        if (a->isEnabled() != item.enabled) a->setEnabled(item.enabled);
        // The click handler reads this when it fires, so a reused entry that now stands for
        // another command sends the new action.
        a->setData(static_cast<int>(item.action));
    }
}

}  // namespace vantory
