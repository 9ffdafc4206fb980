#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
    // What the launch found (an interrupted take): shown once the start-up's own sentences have
    // settled (none for `kSettleSeconds`, or at most `kLongestWaitSeconds` on), so that they do
    // not hide it at once.
    void showAfterLaunch(const std::string& text);
    static constexpr double kSettleSeconds = 1.0;
    static constexpr double kLongestWaitSeconds = 8.0;
    std::string text() const;
    // Told every sentence written here, after the label shows it (reports and tests).
    void addObserver(std::function<void(const std::string&)> observer);

    // Says, once for each run of failed writes of `defaults`, that settings cannot be saved and
    // why: without it every change would be lost at quit without a word.
    void sayWhenSettingsCannotBeSaved(UserDefaults& defaults);
    static std::string settingsCannotBeSaved(const std::string& reason);

private:
    void show(const std::string& text);
    void showLaunchNoteWhenSettled();

    ElidingLabel& label_;
    std::vector<std::function<void(const std::string&)>> observers_;
    UserDefaults* watchedDefaults_ = nullptr;
    std::optional<std::string> launchNote_;
    std::chrono::steady_clock::time_point lastChange_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point noteSince_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantory
