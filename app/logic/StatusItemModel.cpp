/*
 * Describes the menu-bar item of a running take as plain data: icon name, title and menu. Whether
 * the pause and stop entries are enabled is asked of recordingItemsState, so the rule is not
 * repeated here.
 */
#include "app/logic/StatusItemModel.h"

#include "app/logic/MainMenuModel.h"

namespace vantory {

StatusItemModel statusItemModel(bool recording, bool paused, const std::string& clock, bool qualityCheckRunning) {
    StatusItemModel m;
    // Without a take the defaults go out: not present, no menu, and the other arguments are not
    // read.
    if (!recording) return m;
    m.present = true;
    m.paused = paused;
    m.iconName = paused ? "pause.circle.fill" : "record.circle.fill";
    m.accessibility = paused ? "Recording paused" : "Recording";
    m.title = " " + clock;
    using A = StatusMenuItem::Action;
    RecordingMenuFacts facts;
    facts.recording = true;
    facts.paused = paused;
    // Set for any take, since the Record entry is the one that stops it here.
    facts.recordButtonEnabled = true;
    facts.qualityCheckRunning = qualityCheckRunning;
    const RecordingItemsState menu = recordingItemsState(facts);
    m.menu = {
        {A::togglePause, menu.pauseTitle, "Ctrl+Alt+P", menu.pauseEnabled},
        {A::toggleRecording, "Stop Recording", "Ctrl+Alt+R", menu.recordEnabled},
        {A::separator, "", "", true},
        {A::showMainWindow, "Show Vantory", "", true},
    };
    return m;
}

}  // namespace vantory
