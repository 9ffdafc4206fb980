#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vantory {

// A camera or microphone as the menu lists it.
struct MenuDevice {
    std::string name;
    std::string uniqueID;
};

enum class CaptureMenuAction {
    none,
    selectCamera,
    selectMicrophone,
    microphoneNone,
    useDefaultFolder,
    showFolder,
    chooseFolder,
    editScript,
    refreshDevices,
    privacySettings,
};

struct CaptureMenuEntry {
    enum class Kind { header, item, separator };
    Kind kind = Kind::item;
    std::string title;
    CaptureMenuAction action = CaptureMenuAction::none;
    int tag = -1;  // the device's index in its list when the menu was built
    bool checked = false;
    bool enabled = true;
    std::string tooltip;
};

struct CaptureMenuInputs {
    std::vector<MenuDevice> cameras;
    std::vector<MenuDevice> microphones;
    std::optional<std::string> selectedCameraID;
    std::optional<std::string> selectedMicrophoneID;
    bool microphoneDisabled = false;
    std::string defaultFolderDisplayPath;
    bool folderIsDefault = true;
    std::string currentFolderDisplayPath;
    // No take (paused or not) and no quality check: devices, folders and refresh may change.
    bool outputAllowed = true;
    bool needsPrivacySettings = false;
    // The desktop has a settings panel to send the user to; without one the item is left out.
    bool privacySettingsAvailable = false;
};

// The capture-options menu, built afresh on every press.
std::vector<CaptureMenuEntry> captureOptionsMenu(const CaptureMenuInputs& in);

}  // namespace vantory
