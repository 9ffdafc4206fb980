// Construction, the panel window, its placement over the stage and its hiding from capture.
#include "prompter/ui/TeleprompterController.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

#include "platform/capture/X11Display.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/SpeechRecognizer.h"

namespace vantory {

const TeleprompterBackdrop& TeleprompterBackdrop::standard() {
    static const TeleprompterBackdrop colours;
    return colours;
}

TeleprompterController::TeleprompterController(bool persists, bool capturableFlag, UserDefaults* defaults,
                                               std::optional<PrompterScriptStore> store)
    : persistsScript(persists),
      capturable(capturableFlag),
      voiceFollow(PrompterVoiceFollow::create()),
      followControls(new PrompterFollowControls(this)),
      defaults_(defaults ? *defaults : UserDefaults::standard()),
      store_(store ? std::move(*store) : PrompterScriptStore()) {
    followVoiceEnabled = storedFollowVoice(defaults_);
    fontSize = PrompterSettings::fontSize(defaults_);
    wordsPerMinute = PrompterSettings::wordsPerMinute(defaults_);
    if (persistsScript) {
        auto loaded = store_.load();
        script = std::move(loaded.text);
        pendingStatus_ = std::move(loaded.problem);
    }
    wireFollowVoice();
}

TeleprompterController::~TeleprompterController() {
    setClickOutsideWatch(false);
    if (scrollTimer) scrollTimer->stop();
    voiceFollow->onProgress = nullptr;
    voiceFollow->onStatusChange = nullptr;
    // The views send events while they are destroyed; none may reach this half-destroyed
    // filter, which would read the text view in the middle of its own destructor.
    if (textView) textView->viewport()->removeEventFilter(this);
    if (overlayWindow) overlayWindow->removeEventFilter(this);
    delete overlayWindow.data();
}

double TeleprompterController::uptime() const { return HostClock::shared().now(); }

void TeleprompterController::attach(QWidget* host, QWidget* stage) {
    if (hostWindow) hostWindow->removeEventFilter(this);
    if (stageView) stageView->removeEventFilter(this);
    hostWindow = host;
    stageView = stage;
    if (host) host->installEventFilter(this);
    if (stage) stage->installEventFilter(this);
}

bool TeleprompterController::isVisible() const { return overlayWindow && shown_; }

bool TeleprompterController::isChildOfHost() const {
    if (!overlayWindow || !hostWindow) return !overlayWindow && !hostWindow;
    QWindow* panel = overlayWindow->windowHandle();
    return panel && hostWindow->windowHandle() && panel->transientParent() == hostWindow->windowHandle();
}

void TeleprompterController::makeWindow() {
    auto* window = new TeleprompterOverlayWindow();
    window->resize(640, 180);
    overlayWindow = window;
    window->onResignKey = [this] {
        // Focus moving to another of our windows (the main window) ends an edit, unless it goes
        // there for the menu bar: Edit → Paste must find the edit still open.
        if (isEditing && !menuTakesKey()) commitEditing();
    };
    window->installEventFilter(this);
    makeContentView();
}

void TeleprompterController::show() {
    if (!hostWindow) return;
    if (!overlayWindow) makeWindow();
    applyScript();
    syncOverlayFrame();
    overlayWindow->winId();
    if (QWindow* panel = overlayWindow->windowHandle()) {
        hostWindow->winId();
        if (panel->transientParent() != hostWindow->windowHandle()) panel->setTransientParent(hostWindow->windowHandle());
    }
    shown_ = true;
    hiddenWithHost_ = false;
    if (!hostWindow->isMinimized()) {
        overlayWindow->show();
        overlayWindow->raise();
    } else {
        hiddenWithHost_ = true;
    }
    markPanel();
    if (onVisibilityChanged) onVisibilityChanged(true);
    if (pendingStatus_ && onStatusMessage) {
        onStatusMessage(*pendingStatus_);
        pendingStatus_.reset();
    }
}

void TeleprompterController::hide() {
    commitEditing();
    stopScrolling();
    if (overlayWindow) {
        if (QWindow* panel = overlayWindow->windowHandle()) panel->setTransientParent(nullptr);
        overlayWindow->hide();
    }
    shown_ = false;
    hiddenWithHost_ = false;
    if (onVisibilityChanged) onVisibilityChanged(false);
}

void TeleprompterController::markPanel() {
    // Display capture repaints the marked panel's rectangle from the main window beneath it.
    if (capturable || marked_ || !overlayWindow || !hostWindow) return;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;  // no X server (the offscreen platform): nothing to mark
    if (!display_) {
        auto connected = X11Display::connect();
        if (!connected) return;
        display_ = *connected;
    }
    display_->markPrompterPanel(static_cast<xcb_window_t>(overlayWindow->winId()),
                                static_cast<xcb_window_t>(hostWindow->winId()));
    marked_ = true;
}

void TeleprompterController::stageGeometryChanged() { syncOverlayFrame(); }

void TeleprompterController::syncOverlayFrame() {
    if (!stageView || !hostWindow || !overlayWindow) return;
    const QPoint origin = stageView->mapToGlobal(QPoint(0, 0));
    const QRect r(origin, stageView->size());
    double height = r.height() * 0.42;
    if (height <= 120) height = 120;
    else if (height > 240) height = 240;
    // A strip 14 pt inside the stage's left, right and top edges.
    overlayWindow->setGeometry(r.x() + 14, r.y() + 14, r.width() - 28, static_cast<int>(std::lround(height)));
}

bool TeleprompterController::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == stageView.data() && (type == QEvent::Resize || type == QEvent::Move)) {
        stageGeometryChanged();
    } else if (watched == hostWindow.data()) {
        if (type == QEvent::Move || type == QEvent::Resize) {
            stageGeometryChanged();
        } else if (type == QEvent::WindowStateChange && overlayWindow && shown_) {
            // The panel goes down and comes back with the main window.
            if (hostWindow->isMinimized()) {
                overlayWindow->hide();
                hiddenWithHost_ = true;
            } else if (hiddenWithHost_) {
                hiddenWithHost_ = false;
                syncOverlayFrame();
                overlayWindow->show();
                overlayWindow->raise();
            }
        } else if (type == QEvent::Hide && overlayWindow && shown_ && !hiddenWithHost_) {
            overlayWindow->hide();
            hiddenWithHost_ = true;
        } else if (type == QEvent::Show && hiddenWithHost_ && shown_ && !hostWindow->isMinimized()) {
            hiddenWithHost_ = false;
            syncOverlayFrame();
            overlayWindow->show();
        }
    } else if (textView && watched == textView->viewport()) {
        if (type == QEvent::MouseButtonRelease && !isEditing) {
            overlayClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (type == QEvent::Resize) {
            scrollViewFrameChanged();
        }
    }
    if (watchingClicks_ && isEditing && overlayWindow) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (type == QEvent::MouseButtonPress && w && w->window() != overlayWindow.data() && !isMenu(w)) {
            // A click outside the panel ends the edit; the click goes on to its target. The menu
            // bar and its menus are not outside.
            QMetaObject::invokeMethod(this, [this] { commitEditing(); }, Qt::QueuedConnection);
        } else if (type == QEvent::Hide && w && w->isWindow() && qobject_cast<QMenu*>(w)) {
            // Back from a menu (a command chosen or not): the panel takes the key again.
            QMetaObject::invokeMethod(this, [this] { focusEditor(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TeleprompterController::isMenu(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w)) return true;
    }
    return false;
}

bool TeleprompterController::menuTakesKey() const {
    if (qobject_cast<QMenu*>(QApplication::activePopupWidget())) return true;
    if (!hostWindow) return false;
    // The press on the bar reaches us just after the window manager has moved the key.
    for (const QMenuBar* bar : hostWindow->findChildren<QMenuBar*>()) {
        if (bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(QCursor::pos()))) return true;
    }
    return false;
}

void TeleprompterController::focusEditor() {
    if (!isEditing || !overlayWindow || !textView || QApplication::activePopupWidget()) return;
    if (!overlayWindow->isActiveWindow()) overlayWindow->activateWindow();
    textView->setFocus(Qt::OtherFocusReason);
}

QWidget* TeleprompterController::editCommandTarget() const { return isEditing ? textView.data() : nullptr; }

void TeleprompterController::setClickOutsideWatch(bool on) {
    if (on == watchingClicks_ || !qApp) return;
    watchingClicks_ = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

}  // namespace vantory
