#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "prompter/PrompterFollowScroller.h"
#include "prompter/PrompterPlayback.h"
#include "prompter/PrompterScript.h"
#include "prompter/PrompterVoiceFollow.h"
#include "prompter/ui/PrompterFollowControls.h"
#include "prompter/ui/PrompterPanelWidgets.h"
#include "prompter/ui/PrompterTextGeometry.h"

class QLabel;
class QToolButton;
class QWidget;

namespace vantory {

class UserDefaults;
class X11Display;

// The panel's fixed colours.
struct TeleprompterBackdrop {
    QColor background{0, 0, 0, int(0.58 * 255)};
    QColor editingBackground{0, 0, 0, int(0.8 * 255)};
    QColor border{255, 255, 255, int(0.1 * 255)};
    QColor text{255, 255, 255};
    QColor controlTint{255, 255, 255, int(0.8 * 255)};
    static const TeleprompterBackdrop& standard();
};

// The teleprompter: a frameless script panel over the main window's stage that stays out of
// display capture, its editing and script file, set-speed scrolling and voice follow. Created,
// used and destroyed on the main thread; lives for the whole run.
class TeleprompterController final : public QObject {
public:
    TeleprompterController(bool persistsScript, bool capturable, UserDefaults* defaults = nullptr,
                           std::optional<PrompterScriptStore> store = std::nullopt);
    ~TeleprompterController() override;

    std::function<void(bool)> onVisibilityChanged;
    std::function<void(const std::string&)> onStatusMessage;

    // --- panel (construction, window, placement) ---
    void attach(QWidget* hostWindow, QWidget* stageView);
    bool isVisible() const;
    void show();
    void hide();
    void stageGeometryChanged();
    void scrollViewFrameChanged();
    void fontSliderChanged();
    void syncOverlayFrame();
    void applyBackdrop();
    void updateReadingInset();
    void restyleScript();

    // --- editing and storage ---
    void beginEditing();
    void commitEditing();
    void setRecordingLocked(bool locked);
    // A click on the script (at a point of the text view's viewport, when known).
    void overlayClicked(std::optional<QPoint> at = std::nullopt);
    void applyScript();
    void updatePlaceholder();
    // Where the menu bar's Edit commands go: the script while it is being edited, else nothing.
    QWidget* editCommandTarget() const;
    // While editing: the panel takes the key again and the text its focus (after a menu).
    void focusEditor();
    static int estimatedWordCount(const std::string& text) { return PrompterScript::estimatedWordCount(text); }

    // --- playback and follow mode ---
    void startScrolling();
    void stopScrolling();
    bool needsSpeechPermission() const;
    void requestSpeechPermission(std::function<void()> then);
    void adoptFollowVoiceDefault();
    static bool storedFollowVoice(const UserDefaults& defaults);
    static bool followVoiceSwitchedOff(const UserDefaults& defaults);
    void togglePlay();
    void scrollToTop();
    void speedSliderChanged();
    void setFollowVoice(bool on);
    void advanceScroll();
    bool isPlaying() const { return scrollTimer && scrollTimer->isActive(); }

    // --- diagnostics ---
    struct Pace {
        double documentHeight = 0, visibleHeight = 0;
        int units = 0;
        double secondsToEnd = 0, charactersPerMinute = 0;
    };
    Pace paceDiagnostics() const;
    std::optional<double> setFollowVoiceForDiagnostics(bool on, std::optional<double> spokenFraction);
    std::string followGeometryDiagnostics() const;
    std::string followVoiceDiagnostics() const;

    // Fields the shell and the reports read.
    std::string script;
    bool isEditing = false;
    QPointer<QWidget> hostWindow, stageView;
    QPointer<TeleprompterOverlayWindow> overlayWindow;
    QPointer<TeleprompterContainerView> containerView;
    QPointer<FadingClipView> fadingView;
    QPointer<PrompterTextView> textView;  // also the scroll view: QTextEdit scrolls itself
    QPointer<QToolButton> playButton;
    QPointer<PrompterSlider> speedSlider, fontSlider;
    QPointer<QLabel> editHintLabel, placeholderLabel;
    QPointer<QWidget> controlBar;
    bool clickRecognizerEnabled = true;
    QPointer<QTimer> scrollTimer;
    PrompterPlayback playback;
    int wordCount = 1;
    bool recordingLocked = false;
    double fontSize = PrompterSettings::defaultFontSize;
    double wordsPerMinute = PrompterSettings::defaultWordsPerMinute;
    const bool persistsScript;
    const bool capturable;
    QList<QWidget*> tintedControls;
    const std::shared_ptr<PrompterVoiceFollow> voiceFollow;
    PrompterFollowControls* const followControls;
    PrompterFollowScroller followScroller;
    bool followVoiceEnabled = false;
    bool followFallback = false;
    QList<QWidget*> speedControls;

    QTextEdit* scrollView() const { return textView; }
    PrompterScrollGeometry* geometry() const { return followScroller.geometry(); }
    // 0 for hidden from capture, 1 for read-only (visible to capture).
    int sharingType() const { return capturable ? 1 : 0; }
    // Whether the panel window is transient for the host window.
    bool isChildOfHost() const;
    // Whether display capture was told to leave the panel out.
    bool isMarkedForCapture() const { return marked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    QWidget* makeContentView();
    QWidget* makeControlBar();
    QToolButton* iconButton(const QString& symbol, const QString& tooltip, void (TeleprompterController::*action)(),
                            int width);
    QLabel* sliderIcon(const QString& symbol, const QString& tooltip);
    void setSymbol(QWidget* w, const QString& symbol);
    void markPanel();
    void applyScriptAttributes();
    void updateSpeedTooltip();
    void updatePlayAvailability();
    void wireFollowVoice();
    void followStatusChanged(const PrompterVoiceFollow::Status& status);
    void mirrorFollowMode();
    void reportSaveFailure(const Error& error);
    void setClickOutsideWatch(bool on);
    // The key leaves the panel for the main window's menu bar or one of its menus.
    bool menuTakesKey() const;
    static bool isMenu(const QWidget* w);
    double currentOffset() const;
    double uptime() const;

    UserDefaults& defaults_;
    PrompterScriptStore store_;
    std::optional<std::string> pendingStatus_;
    QString textAtEditingStart_;
    std::shared_ptr<TextEditScrollGeometry> textGeometry_;
    std::shared_ptr<X11Display> display_;
    bool marked_ = false;
    bool shown_ = false;
    bool hiddenWithHost_ = false;
    bool watchingClicks_ = false;
};

}  // namespace vantory
