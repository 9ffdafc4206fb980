#include "app/logic/StatusItemModel.h"

namespace vantory {

RecordingMenuState recordingMenuState(bool recording, bool paused, bool qualityCheckRunning, bool recordButtonEnabled) {
    RecordingMenuState s;
    s.recordTitle = recording ? "Stop Recording" : "Start Recording";
    s.recordEnabled = recording || recordButtonEnabled;
    s.pauseTitle = paused ? "Resume Recording" : "Pause Recording";
    s.pauseEnabled = recording && !qualityCheckRunning;
    return s;
}

StatusItemModel statusItemModel(bool recording, bool paused, const std::string& clock, bool qualityCheckRunning) {
    StatusItemModel m;
    if (!recording) return m;
    m.present = true;
    m.paused = paused;
    m.iconName = paused ? "pause.circle.fill" : "record.circle.fill";
    m.accessibility = paused ? "Recording paused" : "Recording";
    m.title = " " + clock;
    using A = StatusMenuItem::Action;
    const RecordingMenuState menu = recordingMenuState(true, paused, qualityCheckRunning, true);
    m.menu = {
        {A::togglePause, menu.pauseTitle, "Ctrl+Alt+P", menu.pauseEnabled},
        {A::toggleRecording, "Stop Recording", "Ctrl+Alt+R", menu.recordEnabled},
        {A::separator, "", "", true},
        {A::showMainWindow, "Show Vantory", "", true},
    };
    return m;
}

}  // namespace vantory
