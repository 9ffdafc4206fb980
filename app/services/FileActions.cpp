#include "app/services/FileActions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "engine/RecordingsFolder.h"

namespace vantory {

Status DesktopFileActions::moveToTrash(const std::string& path) {
    auto moved = RecordingsFolder::moveToTrash(path);
    if (!moved) return moved.error();
    return Status::success();
}

void DesktopFileActions::reveal(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = "org.freedesktop.FileManager1";
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
        if (bus.send(call)) return;
    }
    openFolder(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
}

void DesktopFileActions::openFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace vantory
