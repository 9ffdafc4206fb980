/*
 * Tests the capture options menu as a flat list of entries, in which headers and separators mark
 * off the sections. A fixture supplies the inputs, each test alters a few fields and builds the
 * menu anew, and outline() turns the result into text so that order, check marks and enabling are
 * compared at once. Tags, actions and tooltips don't appear in that text and are checked on the
 * entries themselves.
 */
#include <gtest/gtest.h>

#include "app/logic/CaptureOptionsMenuModel.h"

using namespace vantory;

namespace {

// The second camera but the first microphone is selected, so a menu that always checked the first
// or the last device would fail.
CaptureMenuInputs twoOfEach() {
    CaptureMenuInputs in;
    in.cameras = {{"Desk Camera", "cam-1"}, {"USB Camera", "cam-2"}};
    in.microphones = {{"Headset", "mic-1"}, {"Built-in Audio", "mic-2"}};
    in.selectedCameraID = "cam-2";
    in.selectedMicrophoneID = "mic-1";
    in.defaultFolderDisplayPath = "~/Videos/Vantory";
    in.currentFolderDisplayPath = "~/Videos/Vantory";
    return in;
}

// Titles with "*" for a checked item and "-" for a disabled one; headers in brackets.
std::string outline(const std::vector<CaptureMenuEntry>& menu) {
    std::string s;
    for (const auto& e : menu) {
        if (e.kind == CaptureMenuEntry::Kind::separator) s += "|";
        else if (e.kind == CaptureMenuEntry::Kind::header) s += "[" + e.title + "]";
        else s += (e.checked ? "*" : "") + std::string(e.enabled ? "" : "-") + e.title;
        s += "\n";
    }
    return s;
}

}  // namespace

TEST(CaptureOptionsMenuModel, DevicesFoldersAndCommandsInOrder) {
    EXPECT_EQ(outline(captureOptionsMenu(twoOfEach())),
              "[Camera]\nDesk Camera\n*USB Camera\n[Microphone]\nNone (no microphone)\n*Headset\nBuilt-in Audio\n"
              "[Save To]\n*~/Videos/Vantory\nChoose Recordings Folder…\n|\nEdit Teleprompter Script…\nRefresh Devices\n");
    const auto menu = captureOptionsMenu(twoOfEach());
    // The tag is the position in the device list, not in the menu. Entry 6 is the second
    // microphone and has tag 1, so the None item ahead of the microphones isn't counted.
    EXPECT_EQ(menu[2].tag, 1);
    EXPECT_EQ(menu[2].action, CaptureMenuAction::selectCamera);
    EXPECT_EQ(menu[6].tag, 1);
    EXPECT_EQ(menu[6].action, CaptureMenuAction::selectMicrophone);
}

TEST(CaptureOptionsMenuModel, ChosenFolderAddsAThirdSaveToItem) {
    auto in = twoOfEach();
    in.folderIsDefault = false;
    in.currentFolderDisplayPath = "~/Talks";
    const auto menu = captureOptionsMenu(in);
    std::vector<CaptureMenuEntry> saveTo;
    bool inSection = false;
    for (const auto& e : menu) {
        // Any header or separator ends the section, unless it is the "Save To" header that opens
        // it.
        if (e.kind != CaptureMenuEntry::Kind::item) inSection = e.title == "Save To";
        else if (inSection) saveTo.push_back(e);
    }
    // The default folder, the chosen folder and the command to choose another. The size is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(saveTo.size(), 3u);
    EXPECT_FALSE(saveTo[0].checked);
    EXPECT_EQ(saveTo[1].title, "~/Talks");
    EXPECT_TRUE(saveTo[1].checked);
    EXPECT_EQ(saveTo[1].action, CaptureMenuAction::showFolder);
    EXPECT_EQ(saveTo[1].tooltip, "Show this folder in Files");
}

TEST(CaptureOptionsMenuModel, DuringATakeOnlyScriptAndPrivacyStayEnabled) {
    auto in = twoOfEach();
    in.outputAllowed = false;
    in.needsPrivacySettings = true;
    in.privacySettingsAvailable = true;
    for (const auto& e : captureOptionsMenu(in)) {
        if (e.kind != CaptureMenuEntry::Kind::item) continue;
        // Compared for equality, so the test fails both when another item stays enabled and when
        // one of these two is disabled.
        const bool stays = e.action == CaptureMenuAction::editScript || e.action == CaptureMenuAction::privacySettings;
        EXPECT_EQ(e.enabled, stays) << e.title;
    }
}

TEST(CaptureOptionsMenuModel, NoDevicesNoMicrophoneAndPrivacyItem) {
    CaptureMenuInputs in;
    in.microphoneDisabled = true;
    in.defaultFolderDisplayPath = "~/Videos/Vantory";
    in.needsPrivacySettings = true;
    EXPECT_EQ(outline(captureOptionsMenu(in)),
              "[Camera]\n-No cameras found\n[Microphone]\n*None (no microphone)\n-No microphones found\n"
              "[Save To]\n*~/Videos/Vantory\nChoose Recordings Folder…\n|\nEdit Teleprompter Script…\nRefresh Devices\n")
        << "without a settings panel on this desktop the privacy item is left out";
    // The item needs both flags: needsPrivacySettings was already set above and didn't bring it in
    // alone.
    in.privacySettingsAvailable = true;
    EXPECT_EQ(captureOptionsMenu(in).back().title, "Privacy Settings…");

    // mic-1 is still the selected ID here, and switching the microphone off must override it. The
    // None item has to carry another action, as it is the checked one in this state.
    auto chosenNone = twoOfEach();
    chosenNone.microphoneDisabled = true;
    for (const auto& e : captureOptionsMenu(chosenNone)) {
        if (e.action == CaptureMenuAction::selectMicrophone) {
            EXPECT_FALSE(e.checked) << e.title;
        }
    }
}
