#include "app/services/SettingsPanels.h"

#include <QProcess>
#include <QStandardPaths>

namespace vantory {

namespace {

// Fixed panel names only: nothing from outside reaches the command line.
bool known(const std::string& panel) { return panel == "camera" || panel == "microphone" || panel == "sound"; }

QString settingsProgram() { return QStandardPaths::findExecutable("gnome-control-center"); }

}  // namespace

bool SettingsPanels::exists(const std::string& panel) { return known(panel) && !settingsProgram().isEmpty(); }

bool SettingsPanels::open(const std::string& panel) {
    if (!exists(panel)) return false;
    return QProcess::startDetached(settingsProgram(), {QString::fromStdString(panel)});
}

}  // namespace vantory
