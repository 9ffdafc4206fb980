#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vantory {

class ElidingLabel;

// The window's one status line. Main thread.
class StatusLineRoom {
public:
    explicit StatusLineRoom(ElidingLabel& label) : label_(label) {}
    void setText(const std::string& text);
    std::string text() const;
    // Told every sentence written here, after the label shows it (reports and tests).
    void addObserver(std::function<void(const std::string&)> observer);

private:
    ElidingLabel& label_;
    std::vector<std::function<void(const std::string&)>> observers_;
};

}  // namespace vantory
