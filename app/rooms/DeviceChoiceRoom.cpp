/*
 * Builds the capture-options menu from the current device lists, folder and permissions, and
 * carries out the entry the user picks. A device entry is identified by its tag alone, an index
 * that is looked up in a freshly read list when the item fires. A change of device first passes
 * deviceChangeAllowed, then stores the choice, then has capture configured again. The functions in
 * Devices are optional: they are tested before use, and a missing access function reads as
 * notDetermined. The microphone-off flag is kept here and passed on to the recorder and the shell
 * when it changes.
 */
#include "app/rooms/DeviceChoiceRoom.h"

#include "engine/Recorder.h"
#include "engine/RecordingsFolder.h"

#include <QMenu>
#include <QWidget>

#include "app/rooms/RecordingsFolderRoom.h"
#include "app/services/DesktopServices.h"
#include "app/ui/CaptureOptionsMenu.h"
#include "platform/core/MainQueue.h"

namespace vantory {

DeviceChoiceRoom::DeviceChoiceRoom(Recorder& recorder, RecordingsFolderRoom& folders, DesktopServices& desktop,
                                   CompositionLinks links, Devices devices)
    : recorder_(recorder), folders_(folders), desktop_(desktop), links_(std::move(links)), devices_(std::move(devices)) {
    requireMainThread("DeviceChoiceRoom");
}

namespace {
// A missing function counts as "not asked yet", so needsPrivacySettings turns true and
// openPrivacySettings takes its request branch instead of opening a panel.
AuthorizationStatus access(const std::function<AuthorizationStatus()>& f) {
    return f ? f() : AuthorizationStatus::notDetermined;
}
}  // namespace

bool DeviceChoiceRoom::needsPrivacySettings() const {
    return access(devices_.cameraAccess) != AuthorizationStatus::authorized ||
           access(devices_.microphoneAccess) != AuthorizationStatus::authorized;
}

// The flags are read on each call, so an item picked from a menu opened before a take began is
// still refused when it fires.
bool DeviceChoiceRoom::deviceChangeAllowed() const { return outputAllowed(links_.flags()); }

std::vector<CaptureMenuEntry> DeviceChoiceRoom::captureOptionsMenuEntries() const {
    requireMainThread("captureOptionsMenuEntries");
    CaptureMenuInputs in;
    if (devices_.cameras) in.cameras = devices_.cameras();
    if (devices_.microphones) in.microphones = devices_.microphones();
    if (devices_.selectedCameraID) in.selectedCameraID = devices_.selectedCameraID();
    if (devices_.selectedMicrophoneID) in.selectedMicrophoneID = devices_.selectedMicrophoneID();
    in.microphoneDisabled = microphoneDisabled_;
    RecordingsFolder& folder = folders_.recordingsFolder();
    in.defaultFolderDisplayPath = RecordingsFolder::displayPath(RecordingsFolder::defaultFolder());
    in.folderIsDefault = folder.isDefault();
    in.currentFolderDisplayPath = folder.displayPath();
    in.outputAllowed = deviceChangeAllowed();
    in.needsPrivacySettings = needsPrivacySettings();
    // The camera comes first, as in openPrivacySettings, so availability is tested for the panel
    // that would open there. With the camera authorized and the microphone refused this gives the
    // microphone panel; with both refused, the camera panel.
    const SettingsPanel panel =
        access(devices_.cameraAccess) != AuthorizationStatus::authorized ? SettingsPanel::camera : SettingsPanel::microphone;
    in.privacySettingsAvailable = desktop_.hasSettingsPanel(panel);
    return captureOptionsMenu(in);
}

QMenu* DeviceChoiceRoom::makeCaptureOptionsMenu(QWidget* parent) {
    // The callback holds this room by plain pointer: no item may be triggered once the room is
    // destroyed.
    return buildCaptureOptionsMenu(captureOptionsMenuEntries(), [this](CaptureMenuAction a, int tag) { perform(a, tag); },
                                   parent);
}

void DeviceChoiceRoom::showCaptureOptions(QWidget* button) {
    requireMainThread("showCaptureOptions");
    QMenu* menu = makeCaptureOptionsMenu(button);
    // popup returns at once and each press builds a new menu, so the menu has to delete itself on
    // closing; otherwise old ones would pile up as children of the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Just above the chevron, its right edge on the button's: the button ends the record bar.
    const QSize size = menu->sizeHint();
    // The point is relative to the button's top left corner. For a button 24 wide and a menu of
    // 200 by 300 it is (-176, -304): the right edges meet at 24 and the menu ends 4 pixels above
    // the button.
    menu->popup(button->mapToGlobal(QPoint(button->width() - size.width(), -size.height() - 4)));
}

// The tag matters for the two device selections only; the other actions ignore it.
void DeviceChoiceRoom::perform(CaptureMenuAction action, int tag) {
    switch (action) {
        case CaptureMenuAction::none: break;
        case CaptureMenuAction::selectCamera: cameraSelectedFromMenu(tag); break;
        case CaptureMenuAction::selectMicrophone: microphoneSelectedFromMenu(tag); break;
        case CaptureMenuAction::microphoneNone: microphoneNoneSelected(); break;
        case CaptureMenuAction::useDefaultFolder: folders_.useDefaultRecordingsFolder(); break;
        case CaptureMenuAction::showFolder: folders_.showRecordingsFolder(); break;
        case CaptureMenuAction::chooseFolder: folders_.chooseRecordingsFolder(); break;
        case CaptureMenuAction::editScript:
            if (devices_.editTeleprompterScript) devices_.editTeleprompterScript();
            break;
        case CaptureMenuAction::refreshDevices: refreshDevices(); break;
        case CaptureMenuAction::privacySettings: openPrivacySettings(); break;
    }
}

void DeviceChoiceRoom::cameraSelectedFromMenu(int tag) {
    requireMainThread("cameraSelectedFromMenu");
    if (!deviceChangeAllowed()) return;
    const auto cameras = devices_.cameras ? devices_.cameras() : std::vector<MenuDevice>{};
    // The list is read again because devices can come and go while the menu is open. With two
    // cameras, tags 0 and 1 pass and 2 is dropped before it can index past the end.
    if (tag < 0 || tag >= static_cast<int>(cameras.size())) return;
    if (devices_.setSelectedCameraID) devices_.setSelectedCameraID(cameras[tag].uniqueID);
    // Without camera access only the choice is stored and capture is left alone. The argument says
    // whether the microphone may be used as well.
    if (access(devices_.cameraAccess) == AuthorizationStatus::authorized && devices_.configureCapture)
        devices_.configureCapture(access(devices_.microphoneAccess) == AuthorizationStatus::authorized);
}

void DeviceChoiceRoom::microphoneSelectedFromMenu(int tag) {
    requireMainThread("microphoneSelectedFromMenu");
    if (!deviceChangeAllowed()) return;
    const auto mics = devices_.microphones ? devices_.microphones() : std::vector<MenuDevice>{};
    if (tag < 0 || tag >= static_cast<int>(mics.size())) return;
    // Picking a microphone also lifts the "off" state. The room, the shell and the recorder all
    // learn of it before capture is configured below, so the configuration runs with the new
    // state.
    microphoneDisabled_ = false;
    if (devices_.microphoneDisabledChanged) devices_.microphoneDisabledChanged(false);
    recorder_.setMicrophoneIntentionallyDisabled(false);
    if (devices_.setSelectedMicrophoneID) devices_.setSelectedMicrophoneID(mics[tag].uniqueID);
    if (access(devices_.cameraAccess) == AuthorizationStatus::authorized && devices_.configureCapture)
        devices_.configureCapture(access(devices_.microphoneAccess) == AuthorizationStatus::authorized);
}

void DeviceChoiceRoom::microphoneNoneSelected() {
    requireMainThread("microphoneNoneSelected");
    // Choosing "none" a second time does nothing, which spares a needless reconfiguration.
    if (!deviceChangeAllowed() || microphoneDisabled_) return;
    microphoneDisabled_ = true;
    if (devices_.microphoneDisabledChanged) devices_.microphoneDisabledChanged(true);
    recorder_.setMicrophoneIntentionallyDisabled(true);
    // False means that no permission request is raised: switching the microphone off must not
    // prompt the user.
    if (devices_.refreshAuthorizationAndConfigure) devices_.refreshAuthorizationAndConfigure(false);
    if (devices_.updateRecordAvailability) devices_.updateRecordAvailability();
    links_.status("Microphone off · the recording carries system audio only, or no audio at all");
}

void DeviceChoiceRoom::refreshDevices() {
    requireMainThread("refreshDevices");
    // Configuring removes and re-adds both inputs: during a take that is a gap, maybe another
    // microphone.
    if (!deviceChangeAllowed()) return;
    // The shell's own refresh replaces the two steps below, so capture is not configured twice.
    if (devices_.refreshDevices) {
        devices_.refreshDevices();
        return;
    }
    // The lists are reloaded first so that the configuration works on the current devices; true
    // keeps the selected ones.
    if (devices_.reloadDevices) devices_.reloadDevices(true);
    if (devices_.refreshAuthorizationAndConfigure) devices_.refreshAuthorizationAndConfigure(false);
}

// Deals with one permission per call, the camera before the microphone. An undecided permission
// can still be asked for; a refused one can only be changed in the system settings. With the
// camera refused and the microphone undecided, the camera panel opens and the microphone is not
// asked for yet.
void DeviceChoiceRoom::openPrivacySettings() {
    requireMainThread("openPrivacySettings");
    const AuthorizationStatus camera = access(devices_.cameraAccess);
    if (camera == AuthorizationStatus::notDetermined) {
        if (devices_.requestAccess) devices_.requestAccess(true);
        return;
    }
    const AuthorizationStatus microphone = access(devices_.microphoneAccess);
    if (camera == AuthorizationStatus::authorized && microphone == AuthorizationStatus::notDetermined) {
        if (devices_.requestAccess) devices_.requestAccess(false);
        return;
    }
    desktop_.openSettingsPanel(camera != AuthorizationStatus::authorized ? SettingsPanel::camera : SettingsPanel::microphone);
}

}  // namespace vantory
