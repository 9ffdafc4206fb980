/*
 * Builds the capture-options menu as a flat list of entries, top to bottom, from one set of
 * inputs. Nothing is kept between calls; each entry carries its action, and device entries also a
 * tag that leads back to the device. Entries that change devices or folders follow outputAllowed,
 * while the script and privacy entries stay enabled during a take.
 */
#include "app/logic/CaptureOptionsMenuModel.h"

namespace vantory {

namespace {
CaptureMenuEntry header(const std::string& title) {
    CaptureMenuEntry e;
    e.kind = CaptureMenuEntry::Kind::header;
    e.title = title;
    return e;
}
CaptureMenuEntry item(const std::string& title, CaptureMenuAction action, bool enabled, bool checked = false, int tag = -1) {
    CaptureMenuEntry e;
    e.title = title;
    e.action = action;
    e.enabled = enabled;
    e.checked = checked;
    e.tag = tag;
    return e;
}
}  // namespace

std::vector<CaptureMenuEntry> captureOptionsMenu(const CaptureMenuInputs& in) {
    const bool out = in.outputAllowed;
    std::vector<CaptureMenuEntry> m;
    m.push_back(header("Camera"));
    // The tag is the position in in.cameras, so it is valid only against the same list in the same
    // order; other entries keep -1.
    for (size_t i = 0; i < in.cameras.size(); ++i)
        m.push_back(item(in.cameras[i].name, CaptureMenuAction::selectCamera, out,
                         in.selectedCameraID && *in.selectedCameraID == in.cameras[i].uniqueID, static_cast<int>(i)));
    if (in.cameras.empty()) m.push_back(item("No cameras found", CaptureMenuAction::none, false));

    m.push_back(header("Microphone"));
    // Switching the microphone off checks this entry and unchecks the devices below, even if a
    // selected ID is still set.
    m.push_back(item("None (no microphone)", CaptureMenuAction::microphoneNone, out, in.microphoneDisabled));
    for (size_t i = 0; i < in.microphones.size(); ++i)
        m.push_back(item(in.microphones[i].name, CaptureMenuAction::selectMicrophone, out,
                         !in.microphoneDisabled && in.selectedMicrophoneID &&
                             *in.selectedMicrophoneID == in.microphones[i].uniqueID,
                         static_cast<int>(i)));
    if (in.microphones.empty()) m.push_back(item("No microphones found", CaptureMenuAction::none, false));

    m.push_back(header("Save To"));
    m.push_back(item(in.defaultFolderDisplayPath, CaptureMenuAction::useDefaultFolder, out, in.folderIsDefault));
    // With a folder of the user's own there are two folder entries: the default, unchecked, to go
    // back to, and the current one, checked, whose action shows the folder instead of selecting
    // it.
    if (!in.folderIsDefault) {
        auto chosen = item(in.currentFolderDisplayPath, CaptureMenuAction::showFolder, out, true);
        chosen.tooltip = "Show this folder in Files";
        m.push_back(chosen);
    }
    m.push_back(item("Choose Recordings Folder…", CaptureMenuAction::chooseFolder, out));
    CaptureMenuEntry separator;
    separator.kind = CaptureMenuEntry::Kind::separator;
    m.push_back(separator);
    m.push_back(item("Edit Teleprompter Script…", CaptureMenuAction::editScript, true));
    m.push_back(item("Refresh Devices", CaptureMenuAction::refreshDevices, out));
    if (in.needsPrivacySettings && in.privacySettingsAvailable)
        m.push_back(item("Privacy Settings…", CaptureMenuAction::privacySettings, true));
    return m;
}

}  // namespace vantory
