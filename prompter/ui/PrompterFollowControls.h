#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "prompter/PrompterVoiceFollow.h"
#include "prompter/ScriptLanguage.h"

class QLabel;
class QPushButton;

namespace vantory {

// The follow-voice switch of the prompter's control bar and the status label that goes with it.
// The toggle and the status panel are two widgets that the bar places apart; until placed, the
// controls own them.
class PrompterFollowControls : public QObject {
    Q_OBJECT
public:
    struct Title {
        QString text;
        QFont font;
        QColor color;
    };
    static constexpr int statusMaximumWidth = 110;

    explicit PrompterFollowControls(QObject* parent = nullptr);
    ~PrompterFollowControls() override;

    QPushButton* const toggle;
    QWidget* const panel;
    std::function<void(bool)> onToggle;
    QLabel* const statusLabel;

    void applyTint(const QColor& color);
    void update(const PrompterVoiceFollow::Status& status, ScriptLanguage language);
    void setOn(bool on);
    void toggleClicked();
    static Title title(const QColor& color);

    const QColor& tint() const { return tint_; }
    bool isOn() const { return isOn_; }
    // The label's whole text (it shows it cut with an ellipsis when too long).
    const QString& statusText() const { return statusText_; }

private:
    QColor tint_ = Qt::white;
    bool isOn_ = false;
    QString statusText_;
    QPointer<QWidget> toggleGuard_, panelGuard_;  // null once a bar that held them is gone
};

}  // namespace vantory
