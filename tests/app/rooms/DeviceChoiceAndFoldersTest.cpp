/*
 * Tests the capture options menu together with the recordings folder that it lists. The fixture
 * holds the device lists, selections and permissions as plain members. Its callbacks hand them to
 * the room and write down each request for capture, access or a reload. Menu entries are derived
 * from that state when asked for, so a test alters a member and asks again. Folder tests work on
 * real directories below the rig's folder, with a scripted chooser and a desktop that records what
 * it was asked to open.
 */
#include <gtest/gtest.h>

#include "tests/app/rooms/RoomRig.h"

#include <QAction>
#include <QMenu>
#include <filesystem>

#include "app/rooms/DeviceChoiceRoom.h"
#include "app/rooms/RecordingsFolderRoom.h"
#include "engine/RecordingsFolder.h"
#include "tests/app/rooms/ShellFakes.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

struct DevicesFixture : ::testing::Test {
    test::RoomRig rig;
    test::RecordingDesktop desktop;
    test::ScriptedFolderChooser chooser;
    std::unique_ptr<RecordingsFolder> folder;
    std::unique_ptr<RecordingsFolderRoom> folders;
    std::unique_ptr<DeviceChoiceRoom> room;

    // Each entry is the title shown in the menu and the identifier used for the selection.
    std::vector<MenuDevice> cameras{{"Desk Camera", "cam-1"}, {"USB Camera", "cam-2"}};
    std::vector<MenuDevice> mics{{"Headset", "mic-1"}};
    std::optional<std::string> camera = std::string("cam-1"), mic = std::string("mic-1");
    AuthorizationStatus cameraAccess = AuthorizationStatus::authorized, micAccess = AuthorizationStatus::authorized;
    // One ordered log for several callbacks, so comparing the whole list also shows that nothing
    // else was called.
    std::vector<std::string> calls;

    void SetUp() override {
        // Built from the inside out: the folder room uses the folder, and the device room uses the
        // folder room. The members are declared in the same order, so they are destroyed in
        // reverse and a user goes before what it uses.
        folder = std::make_unique<RecordingsFolder>(*rig.defaults, true);
        folders = std::make_unique<RecordingsFolderRoom>(*folder, desktop, chooser, rig.links(), nullptr);
        DeviceChoiceRoom::Devices d;
        d.cameras = [this] { return cameras; };
        d.microphones = [this] { return mics; };
        d.selectedCameraID = [this] { return camera; };
        d.selectedMicrophoneID = [this] { return mic; };
        d.setSelectedCameraID = [this](const std::string& id) { camera = id; };
        d.setSelectedMicrophoneID = [this](const std::string& id) { mic = id; };
        d.cameraAccess = [this] { return cameraAccess; };
        d.microphoneAccess = [this] { return micAccess; };
        // The flag chooses the device: true asks for the camera, false for the microphone.
        d.requestAccess = [this](bool cam) { calls.push_back(cam ? "ask camera" : "ask microphone"); };
        d.configureCapture = [this](bool audio) { calls.push_back(audio ? "configure with audio" : "configure"); };
        d.refreshAuthorizationAndConfigure = [this](bool) { calls.push_back("refresh authorization"); };
        d.reloadDevices = [this](bool) { calls.push_back("reload"); };
        room = std::make_unique<DeviceChoiceRoom>(*rig.recorder, *folders, desktop, rig.links(), d);
    }
};

TEST_F(DevicesFixture, TheRecordMenuIsBuiltFromTheListsAndLockedDuringATake) {
    // The caller owns the returned menu, hence the smart pointer.
    std::unique_ptr<QMenu> menu(room->makeCaptureOptionsMenu());
    QStringList titles;
    // A star marks a checked action. Separators have no text, so one shows up in the joined string
    // as two bars in a row.
    for (QAction* a : menu->actions()) titles << (a->isChecked() ? "*" : "") + a->text();
    EXPECT_EQ(titles.join("|").toStdString(),
              "Camera|*Desk Camera|USB Camera|Microphone|None (no microphone)|*Headset|Save To|*" +
                  RecordingsFolder::displayPath(RecordingsFolder::defaultFolder()) +
                  "|Choose Recordings Folder…||Edit Teleprompter Script…|Refresh Devices");
    // Section headings count as actions too: index 0 is the heading Camera, 1 is Desk Camera and 2
    // is USB Camera.
    menu->actions()[2]->trigger();
    EXPECT_EQ(camera, "cam-2");
    EXPECT_EQ(calls, std::vector<std::string>{"configure with audio"});

    // Two different reasons to lock: a take that is paused, and the third flag on its own with no
    // recording running. Either must be enough.
    for (TakeFlags busy : {TakeFlags{true, true, false}, TakeFlags{false, false, true}}) {
        rig.flags = busy;
        calls.clear();
        std::unique_ptr<QMenu> locked(room->makeCaptureOptionsMenu());
        for (QAction* a : locked->actions()) {
            // A separator has an empty title and would be compared with the script item below, so
            // it is left out.
            if (a->isSeparator()) continue;
            EXPECT_EQ(a->isEnabled(), a->text() == "Edit Teleprompter Script…") << a->text().toStdString();
        }
        // The actions themselves refuse too (a shortcut, a stale menu).
        room->refreshDevices();
        // Index 0 is cam-1 while cam-2 is selected, so a call that slipped through would be
        // visible in the selection.
        room->cameraSelectedFromMenu(0);
        room->microphoneNoneSelected();
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(camera, "cam-2");
        EXPECT_FALSE(room->microphoneDisabled());
    }
}

TEST_F(DevicesFixture, SaveToHasThreeItemsForAChosenFolder) {
    const std::string chosen = rig.folder / "Talks";
    fs::create_directories(chosen);
    chooser.answer = chosen;
    folders->chooseRecordingsFolder();
    EXPECT_EQ(rig.lastStatus(), "New recordings save to " + RecordingsFolder::displayPath(chosen));
    const auto entries = room->captureOptionsMenuEntries();
    std::vector<std::string> saveTo;
    // Set while the walk is below the Save To heading. The next entry that is not an item, be it a
    // heading or a separator, clears it, so the later items stay out of the result.
    bool in = false;
    for (const auto& e : entries) {
        if (e.kind != CaptureMenuEntry::Kind::item) in = e.title == "Save To";
        else if (in) saveTo.push_back((e.checked ? "*" : "") + e.title);
    }
    EXPECT_EQ(saveTo, (std::vector<std::string>{RecordingsFolder::displayPath(RecordingsFolder::defaultFolder()),
                                                "*" + RecordingsFolder::displayPath(chosen), "Choose Recordings Folder…"}));

    // Choosing the default folder in the dialog goes back to the default, no bookmark.
    chooser.answer = RecordingsFolder::defaultFolder() + "/";
    // The trailing slash makes the answer differ from the default path as text. It must still be
    // recognised as the same folder, or a bookmark would be stored for the default.
    folders->chooseRecordingsFolder();
    EXPECT_TRUE(folder->isDefault());
    EXPECT_FALSE(rig.defaults->hasObject(RecordingsFolder::kBookmarkKey));
}

TEST_F(DevicesFixture, AVanishedChosenFolderIsNeverMadeAgain) {
    const std::string chosen = rig.folder / "Removable";
    fs::create_directories(chosen);
    // Selected directly, without the dialog. The folder has to exist at this point, since the test
    // is about one that disappears afterwards.
    ASSERT_TRUE(folder->select(chosen));
    fs::remove(chosen);
    folders->showRecordingsFolder();
    // Creating the path again could put recordings on the wrong disk when a removable drive is
    // merely absent. The room reports the loss instead and opens nothing.
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(rig.lastStatus(), "Couldn't show " + RecordingsFolder::displayPath(chosen) + " · the folder is no longer there");

    folders->useDefaultRecordingsFolder();
    folders->showRecordingsFolder();
    EXPECT_TRUE(fs::is_directory(RecordingsFolder::defaultFolder())) << "the default folder is made on demand";
    EXPECT_EQ(desktop.opened, std::vector<std::string>{RecordingsFolder::defaultFolder()});
    // Nothing on the desktop could open it: the status line says so, with the folder.
    desktop.launcherAnswers = false;
    folders->showRecordingsFolder();
    EXPECT_EQ(rig.lastStatus(), "Couldn't show the folder " + RecordingsFolder::displayPath(RecordingsFolder::defaultFolder()) +
                                    " · no file manager or launcher is set up");

    // This path was not created, so the choice must fail. Only the beginning of the message is
    // compared, because the text after the colon gives a reason that may vary. The selection in
    // force, here the default, survives the failure.
    chooser.answer = rig.folder / "missing";
    folders->chooseRecordingsFolder();
    EXPECT_EQ(rig.lastStatus().rfind("Couldn't use missing: ", 0), 0u) << rig.lastStatus();
    EXPECT_TRUE(folder->isDefault());
}

TEST_F(DevicesFixture, MicrophoneNoneAndPrivacySettings) {
    room->microphoneNoneSelected();
    EXPECT_TRUE(room->microphoneDisabled());
    EXPECT_EQ(rig.lastStatus(), "Microphone off · the recording carries system audio only, or no audio at all");
    // The number of status lines is taken after the first choice, so that a repeated message would
    // show up as growth even if its text were the same.
    const size_t said = rig.statuses.size();
    room->microphoneNoneSelected();
    EXPECT_EQ(rig.statuses.size(), said) << "a second choice changes nothing";
    for (const auto& e : room->captureOptionsMenuEntries()) {
        if (e.action == CaptureMenuAction::selectMicrophone) {
            EXPECT_FALSE(e.checked);
        }
    }
    // Picking a device also ends the state of having no microphone; there is no separate step to
    // switch it back on.
    room->microphoneSelectedFromMenu(0);
    EXPECT_FALSE(room->microphoneDisabled());

    calls.clear();
    // The rule behind the rows: access not yet decided leads to a request, and access denied leads
    // to the settings panel of that device. A null call or an empty panel means that this path
    // must stay unused.
    struct Case {
        AuthorizationStatus camera, mic;
        const char* call;
        std::optional<SettingsPanel> panel;
    } cases[] = {
        {AuthorizationStatus::notDetermined, AuthorizationStatus::authorized, "ask camera", std::nullopt},
        {AuthorizationStatus::authorized, AuthorizationStatus::notDetermined, "ask microphone", std::nullopt},
        {AuthorizationStatus::denied, AuthorizationStatus::authorized, nullptr, SettingsPanel::camera},
        {AuthorizationStatus::authorized, AuthorizationStatus::denied, nullptr, SettingsPanel::microphone},
    };
    for (const auto& c : cases) {
        cameraAccess = c.camera;
        micAccess = c.mic;
        // Both logs are emptied for each row, so the exact comparisons below see this row alone.
        calls.clear();
        desktop.panels.clear();
        room->openPrivacySettings();
        EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(desktop.panels, c.panel ? std::vector<SettingsPanel>{*c.panel} : std::vector<SettingsPanel>{});
        EXPECT_EQ(room->captureOptionsMenuEntries().back().title, "Privacy Settings…");
    }
    // With both permissions granted the privacy entry is gone and the menu ends with the refresh
    // entry again.
    cameraAccess = micAccess = AuthorizationStatus::authorized;
    EXPECT_EQ(room->captureOptionsMenuEntries().back().title, "Refresh Devices");
}

}  // namespace
}  // namespace vantory
