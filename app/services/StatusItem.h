#pragma once
#include <QObject>
#include <functional>
#include <memory>

#include "app/logic/StatusItemModel.h"

class QMenu;
class QSystemTrayIcon;

namespace vantory {

// The item shown while a take runs. Its model always exists; a tray icon shows it where the
// desktop has a tray, with the clock in the tooltip since a tray icon has no title. The menu's
// items are updated in place, and it asks for a fresh model when it is about to show. Main
// thread only.
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void update(const StatusItemModel& model);
    const StatusItemModel& model() const { return model_; }
    bool hasTrayIcon() const { return tray_ != nullptr; }
    QMenu* menu() const { return menu_.get(); }

    std::function<void(StatusMenuItem::Action)> onAction;
    // Called just before the menu shows, so it is validated against the recorder's state then.
    std::function<void()> onMenuAboutToShow;

private:
    void updateMenu();

    StatusItemModel model_;
    QSystemTrayIcon* tray_ = nullptr;
    bool iconPaused_ = false;  // what the tray icon shows
    std::unique_ptr<QMenu> menu_;
};

}  // namespace vantory
