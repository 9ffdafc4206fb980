#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/rooms/CompositionLinks.h"

class QWidget;

namespace vantory {

class DesktopServices;
class FolderChooser;
class RecordingsFolder;

// The recordings-folder commands: choose a folder, go back to the default, show the folder.
// A chosen folder that has vanished is never created again; only the default folder is made on
// demand. Main thread.
class RecordingsFolderRoom {
public:
    RecordingsFolderRoom(RecordingsFolder& folder, DesktopServices& desktop, FolderChooser& chooser,
                         CompositionLinks links, std::function<QWidget*()> mainWindow);

    void chooseRecordingsFolder();
    void useDefaultRecordingsFolder();
    void showRecordingsFolder();
    // The folder dialog's answer (also what tests drive).
    void folderChosen(const std::string& path);

    RecordingsFolder& recordingsFolder() { return folder_; }

private:
    RecordingsFolder& folder_;
    DesktopServices& desktop_;
    FolderChooser& chooser_;
    CompositionLinks links_;
    std::function<QWidget*()> mainWindow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantory
