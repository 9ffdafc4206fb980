/*
 * Turns key presses into the record and pause actions by three routes: global hot keys, window
 * shortcuts, and a plain Space caught by an application-wide event filter. The first two meet in
 * fire, where dedup_ can drop a press that has already been acted on. Space goes its own way:
 * spacePauseDecision collects the facts, SpacePause::decide judges them and eventFilter applies
 * the verdict. spacePauseReport sends made-up key presses through that same decision without
 * running an action.
 */
#include "app/rooms/HotKeysRoom.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "app/services/GlobalHotKey.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {

constexpr uint32_t kKeysymR = 'r', kKeysymP = 'p';
constexpr uint32_t kCtrlAlt = GlobalHotKeyService::control | GlobalHotKeyService::alt;

// A read-only field does not count as typing, so Space can still pause a take while one has the
// focus.
bool isEditableText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<QTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return !e->isReadOnly();
    return false;
}

// Caps Lock and NumLock are no modifiers for Space, nor is the keypad flag.
constexpr Qt::KeyboardModifiers kCommandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;

}  // namespace

HotKeysRoom::HotKeysRoom(std::shared_ptr<GlobalHotKeyService> service, Collaborators collaborators)
    : service_(std::move(service)), c_(std::move(collaborators)) {
    requireMainThread("HotKeysRoom");
}

HotKeysRoom::~HotKeysRoom() {
    // qApp is null once the application object is gone, and there is then no filter left to
    // remove.
    if (spaceInstalled_ && qApp) qApp->removeEventFilter(this);
}

void HotKeysRoom::installGlobalHotKeys() {
    requireMainThread("HotKeysRoom::installGlobalHotKeys");
    // A key that could not be registered stays null, which is what shortcutIsGlobal and
    // pauseHotKeyRegistered test.
    if (service_) {
        recordKey_ = GlobalHotKey::create(service_, kKeysymR, kCtrlAlt, [this] { fire(Command::record, KeyPressDeduplicator::Source::globalHotKey); });
        pauseKey_ = GlobalHotKey::create(service_, kKeysymP, kCtrlAlt, [this] { fire(Command::pause, KeyPressDeduplicator::Source::globalHotKey); });
    }
    // Reported without a service too, so the shell learns that neither key is global.
    if (c_.registrationChanged) c_.registrationChanged(shortcutIsGlobal(), pauseHotKeyRegistered());
}

void HotKeysRoom::installSpacePause() {
    requireMainThread("HotKeysRoom::installSpacePause");
    if (spaceInstalled_) return;
    qApp->installEventFilter(this);
    spaceInstalled_ = true;
}

void HotKeysRoom::windowShortcut(Command command) {
    requireMainThread("HotKeysRoom::windowShortcut");
    fire(command, KeyPressDeduplicator::Source::windowShortcut);
}

void HotKeysRoom::fire(Command command, KeyPressDeduplicator::Source source) {
    requireMainThread("HotKeysRoom::fire");
    // The command is part of the question, so record and pause presses are told apart; the source
    // and the time let one key press that arrives by both routes be recognised.
    if (!dedup_.accept(static_cast<int>(command), source, HostClock::shared().now())) return;
    const auto& action = command == Command::record ? c_.toggleRecording : c_.togglePause;
    if (action) action();
}

// A window belongs if it is the main window, has it as transient parent, or is the top-level
// window of a widget parented inside it. Until the main window has a native handle, nothing
// belongs.
bool HotKeysRoom::windowBelongs(QWindow* window) const {
    if (!window) return false;
    QWidget* main = c_.mainWindow ? c_.mainWindow() : nullptr;
    if (!main || !main->windowHandle()) return false;
    QWindow* mainHandle = main->windowHandle();
    if (window == mainHandle || window->transientParent() == mainHandle) return true;
    // A child window made as a tool window of the main window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // window() climbs from the parent to its top-level widget, so a panel parented to a
        // control deep inside the main window counts as well.
        if (top->windowHandle() == window) return top->parentWidget() && top->parentWidget()->window() == main;
    }
    return false;
}

SpacePause::Decision HotKeysRoom::spacePauseDecision(const QKeyEvent& event, QWindow* window, QWidget* focus,
                                                     std::optional<bool> recording) const {
    SpacePause::Facts f;
    // A given value wins over the live state, which lets the report judge an idle case while a
    // take is running.
    f.recording = recording ? *recording : (c_.isRecording && c_.isRecording());
    f.isSpace = event.key() == Qt::Key_Space;
    f.windowBelongs = windowBelongs(window);
    f.qualityCheckRunning = c_.qualityCheckRunning && c_.qualityCheckRunning();
    f.typing = window && isEditableText(focus);
    f.commandModifiers = (event.modifiers() & kCommandModifiers) != 0;
    f.isAutoRepeat = event.isAutoRepeat();
    return SpacePause::decide(f);
}

bool HotKeysRoom::eventFilter(QObject* watched, QEvent* event) {
    // Judged once, where the key press reaches the window, before any widget sees it.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    requireMainThread("HotKeysRoom::eventFilter");
    auto* window = static_cast<QWindow*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // Focus held in another window says nothing about this key press, so it must not count as
    // typing here.
    if (focus && focus->window()->windowHandle() != window) focus = nullptr;
    switch (spacePauseDecision(*static_cast<QKeyEvent*>(event), window, focus)) {
        case SpacePause::Decision::pass: return false;
        // Returning true stops the event, so the Space that pauses a take does not also press a
        // focused button.
        case SpacePause::Decision::toggle:
            if (c_.togglePause) c_.togglePause();
            return true;
        // Eaten without an action: for a held Space the first press toggles, and its repeats must
        // neither toggle again nor reach a widget.
        case SpacePause::Decision::swallow: return true;
    }
    return false;
}

std::string HotKeysRoom::spacePauseReport(std::optional<bool> reportRecording) const {
    using D = SpacePause::Decision;
    QWidget* main = c_.mainWindow ? c_.mainWindow() : nullptr;
    QWindow* window = main ? main->windowHandle() : nullptr;
    // An unset state is judged as "not recording"; the live take is not consulted.
    const bool recording = reportRecording.value_or(false);
    const bool quality = c_.qualityCheckRunning && c_.qualityCheckRunning();
    // Space is expected to act only in a take without a quality check. With recording true and no
    // check, "main" expects toggle and "held" swallow; with a check running, both expect pass.
    const bool takes = recording && !quality;

    const QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    const QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    const QKeyEvent command(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, " ");
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    auto judge = [&](const QKeyEvent& e, QWindow* w, QWidget* focus, std::optional<bool> rec) {
        return spacePauseDecision(e, w, focus, rec);
    };
    std::vector<SpacePause::ReportItem> items = {
        {"main", true, judge(space, window, nullptr, recording), takes ? D::toggle : D::pass},
        {"held", true, judge(held, window, nullptr, recording), takes ? D::swallow : D::pass},
        {"command_space", true, judge(command, window, nullptr, recording), D::pass},
        {"other_key", true, judge(other, window, nullptr, recording), D::pass},
        {"other_app_window", true, judge(space, nullptr, nullptr, recording), D::pass},
        // No take: a plain Space in the main window must pass.
        {"idle", true, judge(space, window, nullptr, false), D::pass},
    };
    // Typing: a take runs, but the focus is an editable field of the main window.
    if (main) {
        // The field is a hidden child of the main window for this one judgement and leaves it at
        // the end of the block. Recording is forced to true, as without a take Space would pass
        // whatever had the focus.
        QLineEdit field(main);
        field.hide();
        items.push_back({"typing", true, judge(space, window, &field, true), D::pass});
    } else {
        items.push_back({"typing", false, D::pass, D::pass});
    }
    return SpacePause::reportLine(items);
}

}  // namespace vantory
