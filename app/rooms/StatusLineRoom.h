#pragma once
#include <string>

namespace vantory {

class ElidingLabel;

// The window's one status line. Main thread.
class StatusLineRoom {
public:
    explicit StatusLineRoom(ElidingLabel& label) : label_(label) {}
    void setText(const std::string& text);
    std::string text() const;

private:
    ElidingLabel& label_;
};

}  // namespace vantory
