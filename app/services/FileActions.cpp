/*
 * Forwards a take's file operations: trashing goes to RecordingsFolder and keeps only success or
 * the error, while revealing goes to the desktop services, which default to the real desktop when
 * none are given.
 */
#include "app/services/FileActions.h"

#include "app/services/DesktopServices.h"
#include "engine/RecordingsFolder.h"

namespace vantory {

DesktopFileActions::DesktopFileActions(std::shared_ptr<DesktopServices> desktop)
    : desktop_(desktop ? std::move(desktop) : std::make_shared<SystemDesktopServices>()) {}

Status DesktopFileActions::moveToTrash(const std::string& path) {
    auto moved = RecordingsFolder::moveToTrash(path);
    if (!moved) return moved.error();
    return Status::success();
}

void DesktopFileActions::reveal(const std::string& path, std::function<void()> failed) {
    desktop_->revealFile(path, std::move(failed));
}

}  // namespace vantory
