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

StatusItem::~StatusItem() { delete tray_; }

void StatusItem::update(const StatusItemModel& model) {
    model_ = model;
    if (!model.present) {
        delete tray_;
        tray_ = nullptr;
        menu_->clear();
        return;
    }
    rebuildMenu();
    if (!tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
    }
    if (tray_) {
        tray_->setIcon(itemIcon(model.paused));
        tray_->setToolTip(QString::fromStdString(model.accessibility + " \u00b7" + model.title));
        tray_->show();
    }
}

void StatusItem::rebuildMenu() {
    menu_->clear();
    for (const StatusMenuItem& item : model_.menu) {
        if (item.action == StatusMenuItem::Action::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* a = menu_->addAction(QString::fromStdString(item.title));
        if (!item.shortcut.empty()) a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        a->setEnabled(item.enabled);
        const auto action = item.action;
        connect(a, &QAction::triggered, this, [this, action] {
            if (onAction) onAction(action);
        });
    }
}

}  // namespace vantory
