#pragma once
#include <string>

namespace vantory {

// The desktop's own settings panels (GNOME's Settings), where they exist: Linux has no
// per-application privacy panes, so a button that would open one is shown only when a panel
// can be opened.
struct SettingsPanels {
    // "camera", "microphone", "sound".
    static bool exists(const std::string& panel);
    // True when the panel was started.
    static bool open(const std::string& panel);
};

}  // namespace vantory
