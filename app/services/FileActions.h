#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Result.h"

namespace vantory {

class DesktopServices;

// What the recording card's owner does to a take's file on the desktop. Tests hand in their own.
class FileActions {
public:
    virtual ~FileActions() = default;
    // Into the freedesktop Trash; a file already gone counts as moved.
    virtual Status moveToTrash(const std::string& path) = 0;
    // Shows the file selected in the file manager, or opens its folder; `failed` runs (on the
    // main thread, perhaps later) when neither could be done.
    virtual void reveal(const std::string& path, std::function<void()> failed) = 0;
};

// The Trash of the recordings folder, and the desktop's own file manager or launcher.
class DesktopFileActions final : public FileActions {
public:
    explicit DesktopFileActions(std::shared_ptr<DesktopServices> desktop = nullptr);
    Status moveToTrash(const std::string& path) override;
    void reveal(const std::string& path, std::function<void()> failed) override;

private:
    std::shared_ptr<DesktopServices> desktop_;
};

}  // namespace vantory
