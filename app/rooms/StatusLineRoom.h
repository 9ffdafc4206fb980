#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantory {

class ElidingLabel;
class UserDefaults;

// The window's one status line. Main thread.
class StatusLineRoom {
public:
    explicit StatusLineRoom(ElidingLabel& label) : label_(label) {}
    ~StatusLineRoom();
    StatusLineRoom(const StatusLineRoom&) = delete;
    StatusLineRoom& operator=(const StatusLineRoom&) = delete;

    void setText(const std::string& text);
    std::string text() const;
    // Told every sentence written here, after the label shows it (reports and tests).
    void addObserver(std::function<void(const std::string&)> observer);

    // Says, once for each run of failed writes of `defaults`, that settings cannot be saved and
    // why: without it every change would be lost at quit without a word.
    void sayWhenSettingsCannotBeSaved(UserDefaults& defaults);
    static std::string settingsCannotBeSaved(const std::string& reason);

private:
    ElidingLabel& label_;
    std::vector<std::function<void(const std::string&)>> observers_;
    UserDefaults* watchedDefaults_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantory
