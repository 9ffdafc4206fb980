#pragma once
#include <optional>
#include <string>

#include "platform/core/Result.h"

namespace vantory {

// What the recording card's owner does to a take's file on the desktop. Tests hand in their own.
class FileActions {
public:
    virtual ~FileActions() = default;
    // Into the freedesktop Trash; a file already gone counts as moved.
    virtual Status moveToTrash(const std::string& path) = 0;
    // Shows the file selected in the file manager, or opens its folder.
    virtual void reveal(const std::string& path) = 0;
    // Opens a folder in the file manager.
    virtual void openFolder(const std::string& path) = 0;
};

class DesktopFileActions final : public FileActions {
public:
    Status moveToTrash(const std::string& path) override;
    void reveal(const std::string& path) override;
    void openFolder(const std::string& path) override;
};

}  // namespace vantory
