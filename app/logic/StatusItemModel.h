#pragma once
#include <string>
#include <vector>

namespace vantory {

// The menu-bar item while a take runs, apart from any icon that shows it, so tests and reports
// read it where no tray exists.
struct StatusMenuItem {
    enum class Action { togglePause, toggleRecording, showMainWindow, separator };
    Action action = Action::separator;
    std::string title;
    std::string shortcut;  // "Ctrl+Alt+P"; empty for none
    bool enabled = true;
    bool operator==(const StatusMenuItem&) const = default;
};

struct StatusItemModel {
    bool present = false;  // only while a take records
    bool paused = false;
    std::string iconName;       // "pause.circle.fill" or "record.circle.fill"
    std::string accessibility;  // "Recording paused" or "Recording"
    std::string title;          // one blank and the clock
    std::vector<StatusMenuItem> menu;
};

StatusItemModel statusItemModel(bool recording, bool paused, const std::string& clock, bool qualityCheckRunning);

}  // namespace vantory
