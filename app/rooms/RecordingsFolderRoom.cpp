/*
 * Carries out the recordings-folder commands and reports each outcome on the status line. The
 * dialog's answer passes through folderChosen, which either selects the path or, when it is the
 * default folder under another spelling, takes the same route as the reset command. The folder
 * object holds the choice; this room keeps no copy and asks it again for each command.
 */
#include "app/rooms/RecordingsFolderRoom.h"

#include "app/logic/TakeTexts.h"

#include "engine/RecordingsFolder.h"

#include <filesystem>
#include <system_error>

#include "app/services/DesktopServices.h"
#include "app/ui/FolderChooser.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace fs = std::filesystem;

namespace {
// Brings two spellings of a folder to one form for comparison: links in the existing part are
// resolved, and dots and trailing slashes removed, so /home/u/./Videos/ becomes /home/u/Videos if
// no links are involved. If the file system can't be asked, the path is tidied as text only. A
// lone / is kept.
std::string standardized(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) p = fs::path(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}
}  // namespace

RecordingsFolderRoom::RecordingsFolderRoom(RecordingsFolder& folder, DesktopServices& desktop, FolderChooser& chooser,
                                           CompositionLinks links, std::function<QWidget*()> mainWindow)
    : folder_(folder), desktop_(desktop), chooser_(chooser), links_(std::move(links)), mainWindow_(std::move(mainWindow)) {
    requireMainThread("RecordingsFolderRoom");
}

void RecordingsFolderRoom::chooseRecordingsFolder() {
    requireMainThread("chooseRecordingsFolder");
    std::weak_ptr<bool> alive = alive_;
    chooser_.chooseFolder(mainWindow_ ? mainWindow_() : nullptr, folder_.current()->url(),
                          [this, alive](std::optional<std::string> path) {
                              // A cancelled dialog gives no path, and an empty one is treated
                              // alike: the current folder stays and nothing is said.
                              if (alive.expired() || !path || path->empty()) return;
                              folderChosen(*path);
                          });
}

void RecordingsFolderRoom::folderChosen(const std::string& path) {
    requireMainThread("folderChosen");
    if (standardized(path) == standardized(RecordingsFolder::defaultFolder())) {
        useDefaultRecordingsFolder();
        return;
    }
    Status selected = folder_.select(path);
    if (!selected) {
        // The standardized path is used for the name because filename() is empty after a trailing
        // slash: /media/disk/Takes/ must still give Takes.
        links_.status("Couldn't use " + fs::path(standardized(path)).filename().string() + ": " + selected.error().message);
        return;
    }
    links_.status("New recordings save to " + folder_.displayPath());
}

void RecordingsFolderRoom::useDefaultRecordingsFolder() {
    requireMainThread("useDefaultRecordingsFolder");
    folder_.resetToDefault();
    links_.status("New recordings save to " + folder_.displayPath());
}

void RecordingsFolderRoom::showRecordingsFolder() {
    requireMainThread("showRecordingsFolder");
    const std::string path = folder_.current()->url();
    std::error_code ec;
    // create_directories does nothing when the folder is already there, so this branch can run on
    // each call.
    if (folder_.isDefault()) {
        fs::create_directories(path, ec);  // a failure is ignored: the file manager says what it can
    } else if (!fs::is_directory(path, ec)) {
        // A chosen folder that has gone (an unplugged disk) is not made again at its old path.
        links_.status("Couldn't show " + folder_.displayPath() + " · the folder is no longer there");
        return;
    }
    // Reached when the folder exists or is the default; a refused opening is told on the status
    // line.
    if (!desktop_.openFolder(path)) links_.status(folderNotShownText(folder_.displayPath()));
}

}  // namespace vantory
