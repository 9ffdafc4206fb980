#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/KeyPressDeduplicator.h"
#include "app/logic/SpacePause.h"

class QKeyEvent;
class QWidget;
class QWindow;

namespace vantory {

class GlobalHotKey;
class GlobalHotKeyService;

// Ctrl+Alt+R and Ctrl+Alt+P from any application, and Space to pause and resume a take while
// Vantory is in front. Both are installed at launch and live until the process ends.
//
// Created, used and destroyed on the main thread.
class HotKeysRoom : public QObject {
public:
    enum class Command { record = 1, pause = 2 };

    struct Collaborators {
        std::function<void()> toggleRecording, togglePause;
        // A paused take counts as recording.
        std::function<bool()> isRecording;
        std::function<bool()> qualityCheckRunning;
        // The main window, once it exists; its child windows (the teleprompter panel) belong too.
        std::function<QWidget*()> mainWindow;
        // After the hot keys were installed: whether each one works from any application.
        std::function<void(bool recordIsGlobal, bool pauseIsGlobal)> registrationChanged;
    };

    // `service` may be null (no X display, a Wayland session): the hot keys are then not
    // registered and only the menu shortcuts work.
    HotKeysRoom(std::shared_ptr<GlobalHotKeyService> service, Collaborators collaborators);
    ~HotKeysRoom() override;

    void installGlobalHotKeys();
    void installSpacePause();

    // Ctrl+Alt+R's registration worked ("from any app"), and Ctrl+Alt+P's.
    bool shortcutIsGlobal() const { return recordKey_ != nullptr; }
    bool pauseHotKeyRegistered() const { return pauseKey_ != nullptr; }

    // The in-window shortcut of a command (the menu items): a press the global grab already
    // acted on is not acted on again.
    void windowShortcut(Command command);

    // The Space decision for a key press in `window` with `focus` holding the keyboard focus.
    // `recording` replaces the take's state when given.
    SpacePause::Decision spacePauseDecision(const QKeyEvent& event, QWindow* window, QWidget* focus,
                                            std::optional<bool> recording = std::nullopt) const;
    // The self-check line of the layout report, from synthetic key presses judged for real.
    // `reportRecording`: the report's recording state, when it sets one.
    std::string spacePauseReport(std::optional<bool> reportRecording) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire(Command command, KeyPressDeduplicator::Source source);
    bool windowBelongs(QWindow* window) const;

    std::shared_ptr<GlobalHotKeyService> service_;
    Collaborators c_;
    std::unique_ptr<GlobalHotKey> recordKey_, pauseKey_;
    KeyPressDeduplicator dedup_;
    bool spaceInstalled_ = false;
};

}  // namespace vantory
