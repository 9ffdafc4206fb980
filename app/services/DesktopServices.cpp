/*
 * Hands links, folders, files and settings panels to the desktop through four replaceable
 * functions held in a Backend. Revealing a file first asks the file manager over D-Bus and falls
 * back to opening the parent folder; the caller's failure callback runs only if that fails too. An
 * empty backend function counts as something the desktop cannot do, so the call returns false or
 * moves on to the fallback.
 */
#include "app/services/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>

namespace vantory {

SystemDesktopServices::Backend SystemDesktopServices::systemBackend() {
    Backend b;
    b.openUrl = [](const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    b.showItems = [](const std::vector<std::string>& uris, std::function<void()> failed) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // With no session bus there is nobody to ask, so the fallback runs at once, before this
        // call returns.
        if (!bus.isConnected()) {
            failed();
            return;
        }
        QStringList list;
        for (const auto& u : uris) list << QString::fromStdString(u);
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << list << QString();
        // asyncCall returns immediately; a file manager that stays silent becomes an error after
        // 5000 ms, which leads to the fallback as well.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [failed](QDBusPendingCallWatcher* w) {
            const bool ok = !w->isError();
            // The watcher has no parent, so it has to delete itself, and only later because it is
            // still emitting this signal.
            w->deleteLater();
            if (!ok) failed();
        });
    };
    b.findExecutable = [](const std::string& program) {
        return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
    };
    b.startDetached = [](const std::string& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), list);
    };
    return b;
}

SystemDesktopServices::SystemDesktopServices(Backend backend) : backend_(std::move(backend)) {}

std::string SystemDesktopServices::fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

const char* SystemDesktopServices::panelName(SettingsPanel panel) {
    switch (panel) {
        case SettingsPanel::camera: return "camera";
        case SettingsPanel::microphone: return "microphone";
        case SettingsPanel::sound: return "sound";
    }
    return "sound";
}

bool SystemDesktopServices::openUrl(const std::string& url) { return backend_.openUrl && backend_.openUrl(url); }

bool SystemDesktopServices::openFolder(const std::string& path) { return openUrl(fileUrl(path)); }

void SystemDesktopServices::revealFile(const std::string& path, std::function<void()> failed) {
    // The backend lives as long as the services do; the fallback needs only its opener.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Holds copies of the opener, folder and callback, since the D-Bus reply may arrive long after
    // revealFile has returned.
    auto openFolderInstead = [open = backend_.openUrl, folder, failed = std::move(failed)] {
        const bool opened = open && open(fileUrl(folder));
        if (!opened && failed) failed();
    };
    if (!backend_.showItems) {
        openFolderInstead();
        return;
    }
    backend_.showItems({fileUrl(path)}, openFolderInstead);
}

bool SystemDesktopServices::hasSettingsPanel(SettingsPanel) const {
    // The answer is the same for every panel: it depends only on finding the settings program.
    return backend_.findExecutable && !backend_.findExecutable("gnome-control-center").empty();
}

bool SystemDesktopServices::openSettingsPanel(SettingsPanel panel) {
    // Looked up again on each call, so a program removed after hasSettingsPanel said yes gives
    // false here.
    const std::string program = backend_.findExecutable ? backend_.findExecutable("gnome-control-center") : "";
    if (program.empty() || !backend_.startDetached) return false;
    // The panel name is ours, never outside input, and no shell sees it.
    return backend_.startDetached(program, {panelName(panel)});
}

}  // namespace vantory
