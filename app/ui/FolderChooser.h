#pragma once
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace vantory {

// Asks the user for a folder. `done` gets the chosen path, or nothing when cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual void chooseFolder(QWidget* window, const std::string& startPath,
                              std::function<void(std::optional<std::string>)> done) = 0;
};

// A directory dialog: window-modal on `window` when it is shown, free-standing otherwise.
class FileDialogFolderChooser final : public FolderChooser {
public:
    void chooseFolder(QWidget* window, const std::string& startPath,
                      std::function<void(std::optional<std::string>)> done) override;
};

}  // namespace vantory
