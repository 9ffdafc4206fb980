/*
 * Describes the menu bar as plain data and works out the state of its two take items.
 * mainMenuModel gives the fixed structure with starting titles, while recordingItemsState gives
 * the titles and enabling that follow the take. Nothing is kept between calls, so the caller has
 * to ask again when the facts change.
 */
#include "app/logic/MainMenuModel.h"

namespace vantory {

namespace {

MenuEntry item(std::string title, MenuCommand command, std::string shortcut = {}, std::string subtitle = {}) {
    return {MenuEntry::Kind::item, std::move(title), command, std::move(shortcut), std::move(subtitle), false};
}
// Same as item, but marked so that the command goes to whatever has the keyboard focus.
MenuEntry focusItem(std::string title, MenuCommand command, std::string shortcut = {}) {
    MenuEntry e = item(std::move(title), command, std::move(shortcut));
    e.toFocus = true;
    return e;
}
MenuEntry separator() { return {MenuEntry::Kind::separator, {}, MenuCommand::none, {}, {}, false}; }

}  // namespace

std::vector<MenuModel> mainMenuModel() {
    // The take items carry their idle titles here, the same ones recordingItemsState gives when
    // nothing records.
    return {
        {"Vantory",
         {item("About Vantory", MenuCommand::about), separator(), item("Check for Updates…", MenuCommand::checkForUpdates),
          separator(), item("Quit Vantory", MenuCommand::quit, "Ctrl+Q")}},
        {"File",
         {item("Show Recordings Folder", MenuCommand::showRecordingsFolder),
          item("Choose Recordings Folder…", MenuCommand::chooseRecordingsFolder)}},
        {"Edit",
         {focusItem("Undo", MenuCommand::undo, "Ctrl+Z"), focusItem("Redo", MenuCommand::redo, "Ctrl+Shift+Z"), separator(),
          focusItem("Cut", MenuCommand::cut, "Ctrl+X"), focusItem("Copy", MenuCommand::copy, "Ctrl+C"),
          focusItem("Paste", MenuCommand::paste, "Ctrl+V"), focusItem("Delete", MenuCommand::deleteSelection),
          focusItem("Select All", MenuCommand::selectAll, "Ctrl+A")}},
        {"Recording",
         {item("Start Recording", MenuCommand::toggleRecording, "Ctrl+Alt+R"),
          item("Pause Recording", MenuCommand::togglePause, "Ctrl+Alt+P", "Or press Space while Vantory is in front")}},
        // Camera system effects do not exist here, so "Video Effects…" is left out.
        {"Camera",
         {item("Refresh Devices", MenuCommand::refreshDevices, "Ctrl+R"), separator(),
          item("Capture Quality Check (8 seconds)", MenuCommand::captureQualityCheck)}},
        {"Window", {focusItem("Minimize", MenuCommand::minimize, "Ctrl+M")}},
    };
}

RecordingItemsState recordingItemsState(const RecordingMenuFacts& f) {
    RecordingItemsState s;
    s.recordTitle = f.recording ? "Stop Recording" : "Start Recording";
    // A running take can be stopped even while the record button is disabled; the button's state
    // only decides whether a new one may start.
    s.recordEnabled = f.recording || f.recordButtonEnabled;
    // The paused flag counts only during a take, so a leftover one cannot show "Resume Recording"
    // when idle.
    s.pauseTitle = f.recording && f.paused ? "Resume Recording" : "Pause Recording";
    // A quality check blocks pausing but, as recordEnabled shows, not stopping.
    s.pauseEnabled = f.recording && !f.qualityCheckRunning;
    return s;
}

std::string aboutText(const std::string& version) {
    return "Vantory\nVersion " + (version.empty() ? std::string("unknown") : version);
}

}  // namespace vantory
