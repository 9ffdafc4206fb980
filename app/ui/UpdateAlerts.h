#pragma once
#include "app/logic/UpdateCheckRules.h"

class QWidget;

namespace vantory {

// The update checker's alerts as modal message boxes in plain text (feed notes come from
// outside and are never read as markup), brought to the front.
class UpdateAlerts : public UpdatePresenter {
public:
    void showMessage(const std::string& message, const std::string& informative) override;
    UpdateAlertChoice askAboutUpdate(const std::string& message, const std::string& informative) override;
    bool openDownload(const std::string& url) override;
};

// "About Vantory": name and version in a plain-text box.
void showAboutBox(QWidget* parent, const std::string& version);

}  // namespace vantory
