#pragma once
#include <string>
#include <vector>

namespace vantory {

// Every command the menu bar can give.
enum class MenuCommand {
    none,
    about,
    checkForUpdates,
    quit,
    showRecordingsFolder,
    chooseRecordingsFolder,
    undo,
    redo,
    cut,
    copy,
    paste,
    deleteSelection,
    selectAll,
    toggleRecording,
    togglePause,
    refreshDevices,
    captureQualityCheck,
    minimize,
};

// One entry of a menu: an item, a separator or a section header.
struct MenuEntry {
    enum class Kind { item, separator, section };
    Kind kind = Kind::item;
    std::string title;
    MenuCommand command = MenuCommand::none;
    std::string shortcut;  // in the portable form a key sequence reads: "Ctrl+Alt+R"; empty for none
    std::string subtitle;  // shown as the item's tooltip
    // Edit commands go to whatever has the keyboard focus.
    bool toFocus = false;
};

struct MenuModel {
    std::string title;
    std::vector<MenuEntry> entries;
};

// The menu bar, in order: Vantory, File, Edit, Recording, Camera, Window.
std::vector<MenuModel> mainMenuModel();

// Titles and enabling of the two take items, from the state of the take.
struct RecordingMenuFacts {
    bool recording = false;  // a paused take counts as recording
    bool paused = false;
    bool recordButtonEnabled = false;
    bool qualityCheckRunning = false;
};
struct RecordingItemsState {
    std::string recordTitle;
    bool recordEnabled = false;
    std::string pauseTitle;
    bool pauseEnabled = false;
};
RecordingItemsState recordingItemsState(const RecordingMenuFacts& facts);

// The About box: name and version, plain text.
std::string aboutText(const std::string& version);

}  // namespace vantory
