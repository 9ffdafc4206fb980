#pragma once
#include <string>
#include <vector>

namespace vantory {

struct AlertRequest {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
};

// Shows a modal alert and says which button was pressed (its index, -1 when closed otherwise).
// The shell holds one; tests hand in one that records what it was asked to show.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual int present(const AlertRequest& request) = 0;
};

// A plain-text QMessageBox over the active window, after bringing the application forward.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int present(const AlertRequest& request) override;
};

}  // namespace vantory
