/*
 * Builds the rooms and services used around launch and hangs them on the delegate's hooks. The
 * constructor only prepares them; install() connects them, after which the delegate's calls drive
 * the menu, hot keys, update check and first window. The first window depends on the camera and
 * microphone permissions: with both granted the main interface opens, otherwise onboarding does
 * and hands over when it is done. Menu, window, last-window and single-copy quits all meet in
 * requestQuit().
 */
#include "app/rooms/StartupRoom.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <cstdio>

#include "app/logic/OnboardingRows.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/HotKeysRoom.h"
#include "app/rooms/MenusRoom.h"
#include "app/rooms/PermissionOnboardingController.h"
#include "app/rooms/SingleCopyRoom.h"
#include "app/rooms/TakeWiring.h"
#include "app/rooms/TerminationRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/services/GlobalHotKey.h"
#include "app/services/SettingsPanels.h"
#include "app/services/UpdateChecker.h"
#include "app/ui/Controls.h"
#include "app/ui/MainWindow.h"
#include "app/ui/OnboardingWindow.h"
#include "app/ui/UpdateAlerts.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/OnDeviceTranscriber.h"
#include "prompter/PrompterScript.h"
#include "prompter/ui/TeleprompterController.h"

namespace vantory {

namespace {

// There is no default case: a value outside the listed ones falls through to other.
PermissionState fromCapture(AuthorizationStatus s) {
    switch (s) {
        case AuthorizationStatus::notDetermined: return PermissionState::notDetermined;
        case AuthorizationStatus::restricted: return PermissionState::restricted;
        case AuthorizationStatus::denied: return PermissionState::denied;
        case AuthorizationStatus::authorized: return PermissionState::authorized;
    }
    return PermissionState::other;
}

PermissionState fromSpeech(SpeechAuthorization s) {
    switch (s) {
        case SpeechAuthorization::notDetermined: return PermissionState::notDetermined;
        case SpeechAuthorization::restricted: return PermissionState::restricted;
        case SpeechAuthorization::denied: return PermissionState::denied;
        case SpeechAuthorization::authorized: return PermissionState::authorized;
    }
    return PermissionState::other;
}

// Everything but the camera becomes audio, speech included, so callers must deal with speech
// before they come here.
CaptureMediaKind mediaKind(PermissionKind k) {
    return k == PermissionKind::camera ? CaptureMediaKind::video : CaptureMediaKind::audio;
}


// A failed connection is not fatal: the reason goes to stderr and a null service is returned, the
// same value a layout report gets in the constructor.
std::shared_ptr<GlobalHotKeyService> connectHotKeys() {
    auto s = GlobalHotKeyService::connect();
    if (!s) {
        std::fprintf(stderr, "Vantory: %s The shortcuts work while Vantory is in front.\n", s.error().message.c_str());
        return nullptr;
    }
    return *s;
}

// show() alone doesn't lift a window that is already visible but covered; raise() restacks it and
// activateWindow() asks for the keyboard focus.
void bringToFront(QWidget* w) {
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

StartupRoom::StartupRoom(AppDelegate& delegate) : d_(delegate) {
    requireMainThread("StartupRoom");
    // The take exists from the recorder on; no key or signal is served before that.
    take.toggleRecording = [this] {
        if (d_.recorder()) d_.toggleRecording();
    };
    take.togglePause = [this] {
        if (d_.recorder()) d_.togglePause();
    };
    take.captureQualityCheck = [this] {
        if (d_.recorder()) d_.captureQualityCheck();
    };
    // Without a recorder there is no take to finish, so the answer is true and takeWiring() is not
    // touched.
    take.finishTakeBeforeQuit = [this](double limit) { return !d_.recorder() || d_.takeWiring().finishTakeBeforeQuit(limit); };
    alerts_ = std::make_unique<UpdateAlerts>();
    updateChecker_ = std::make_unique<UpdateChecker>(UserDefaults::standard(), *alerts_, UpdateChecker::defaultOptions());

    TerminationRoom::Collaborators quit;
    // The hook is looked up when quitting, not copied now, so one assigned to take later is the
    // one used. An empty hook counts as finished.
    quit.finishTakeBeforeQuit = [this](double limit) { return take.finishTakeBeforeQuit ? take.finishTakeBeforeQuit(limit) : true; };
    quit.quit = [] { QApplication::quit(); };
    termination_ = std::make_unique<TerminationRoom>(std::move(quit));

    // Lets an unset hook be skipped. The callers pass the member of take at the moment of the
    // press, so a later replacement takes effect.
    auto run = [](const std::function<void()>& f) {
        if (f) f();
    };
    MenusRoom::Actions actions;
    actions.about = [this] { showAboutBox(d_.window(), UpdateChecker::currentVersion()); };
    actions.checkForUpdates = [this] { checkForUpdates(); };
    actions.quit = [this] { requestQuit(); };
    actions.showRecordingsFolder = [this] { d_.showRecordingsFolder(); };
    actions.chooseRecordingsFolder = [this] { d_.chooseRecordingsFolder(); };
    // Record and pause go through the hot-key room instead of straight to take. hotKeys_ is still
    // null while this is written; it is filled further down and looked up only when the action
    // runs.
    actions.toggleRecording = [this] { hotKeys_->windowShortcut(HotKeysRoom::Command::record); };
    actions.togglePause = [this] { hotKeys_->windowShortcut(HotKeysRoom::Command::pause); };
    actions.refreshDevices = [this] { d_.refreshDevices(); };
    actions.captureQualityCheck = [this, run] { run(take.captureQualityCheck); };
    // The script being edited lies in the panel, a window of its own that the menu bar's press
    // has just taken the key from.
    actions.editTarget = [this] { return d_.teleprompter().editCommandTarget(); };
    menus_ = std::make_unique<MenusRoom>(std::move(actions), [this] {
        // The layout report's take stands in for the recorder's while it is set.
        const TakeSnapshot t = d_.state().reportRecordingState.value_or(d_.readTake());
        RecordingMenuFacts f;
        f.recording = t.recording;
        f.paused = t.paused;
        // The button's own state is passed on, so the menu's facts agree with what the window
        // offers.
        f.recordButtonEnabled = d_.controls().recordButton->isEnabled();
        f.qualityCheckRunning = d_.state().qualityCheckRunning;
        return f;
    });

    HotKeysRoom::Collaborators keys;
    keys.toggleRecording = [this, run] { run(take.toggleRecording); };
    keys.togglePause = [this, run] { run(take.togglePause); };
    keys.isRecording = [this] {
        // The layout report's state comes before the real take here too, as in the menu facts.
        if (auto r = d_.state().reportRecordingState) return r->recording;
        return d_.readTake().recording;
    };
    keys.qualityCheckRunning = [this] { return d_.state().qualityCheckRunning; };
    keys.mainWindow = [this]() -> QWidget* { return d_.window(); };
    // Only the record key's registration is used directly; the pause key's is ignored. The flag is
    // set before refreshTitle(), so the refresh sees the new value, and the pause texts need the
    // take wiring, hence the recorder check.
    keys.registrationChanged = [this](bool record, bool) {
        d_.controls().recordButton->shortcutIsGlobal = record;
        d_.controls().recordButton->refreshTitle();
        // The pause button's tooltip names Ctrl+Alt+P only when it works from any app.
        if (d_.recorder()) d_.takeWiring().take().updatePauseAffordances();
    };
    // A layout report gets no hot-key service, so it never connects to one.
    hotKeys_ = std::make_unique<HotKeysRoom>(d_.isLayoutReport() ? nullptr : connectHotKeys(), std::move(keys));

    SingleCopyRoom::Collaborators copy;
    copy.isRecording = [this] { return d_.readTake().recording; };
    copy.activate = [this] { activateCurrentWindow(); };
    copy.quit = [this] { requestQuit(); };
    singleCopy_ = std::make_unique<SingleCopyRoom>(std::make_unique<SingleRunningCopy>(), std::move(copy));
}

StartupRoom::~StartupRoom() {
    // The delegate's pointer is cleared only if it still names this room; another StartupRoom
    // installed since then is left in place.
    if (d_.startup == this) d_.startup = nullptr;
}

// Must run once for each room: the chained steps add to what is there, so a second call would run
// them twice. It also has to come before the delegate fires these hooks, or the steps are missed.
void StartupRoom::install() {
    requireMainThread("StartupRoom::install");
    d_.startup = this;
    auto& h = d_.hooks;
    // Puts a step behind whatever a hook already held: with A set before, the hook runs A and then
    // the new step, both on the same arguments. Results are dropped, so hooks whose return value
    // matters are assigned outright instead.
    auto chain = [](auto& hook, auto mine) {
        auto previous = hook;
        hook = [previous, mine](auto&... args) {
            if (previous) previous(args...);
            mine(args...);
        };
    };
    h.activateExistingInstance = [this] { return activateExistingInstance(); };
    chain(h.buildMainMenu, [this](AppDelegate&) { buildMainMenu(); });
    h.showOnboarding = [this](AppDelegate&) {
        showInitialInterface();
        return true;
    };
    chain(h.installGlobalHotKeys, [this](AppDelegate&) { installGlobalHotKeys(); });
    chain(h.installSpacePause, [this](AppDelegate&) { installSpacePause(); });
    chain(h.checkForUpdatesAutomatically, [this](AppDelegate&) { updateChecker_->checkAutomatically(); });
    chain(h.windowBuilt, [this](AppDelegate& d, MainWindow& window) {
        // No menu bar means no change of size. With a bar 24 high, a window 700 high becomes 724,
        // and its minimum is kMinimumHeight plus 24.
        if (QMenuBar* bar = menus_->menuBar()) {
            window.setMenuBar(bar);
            // The bar sits inside the window here: the content below it keeps its own size.
            const int barHeight = bar->sizeHint().height();
            window.setMinimumSize(window.minimumWidth(), MainWindow::kMinimumHeight + barHeight);
            window.resize(window.width(), window.height() + barHeight);
        }
        // The inputs are ignored because the menus fetch their own facts. Both kinds of rule are
        // followed, and the call after them sets the first state without waiting for a change.
        d.availability().addRecordRule([this](const AvailabilityInputs&) { menus_->revalidate(); });
        d.availability().addRule([this](const AvailabilityInputs&) { menus_->revalidate(); });
        menus_->revalidate();
    });
    chain(h.didBecomeActive, [this] { applicationDidBecomeActive(); });
    // Closing the main window quits, whatever other window (the player) is still open.
    chain(h.mainWindowClosed, [this] { requestQuit(); });
    // Closing the last window is a quit like any other: a running take is finished first.
    QApplication::setQuitOnLastWindowClosed(false);
    // Needed because setQuitOnLastWindowClosed(false) has switched off Qt's own quit; without this
    // connection the application would run on with no window.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [this] { requestQuit(); });
    termination_->installSignalHandlers();
}

// True tells the caller to stop the launch. The quit is queued because QCoreApplication::quit()
// has no effect before the event loop runs; a queued call waits for it.
bool StartupRoom::activateExistingInstance() {
    requireMainThread("StartupRoom::activateExistingInstance");
    if (!singleCopy_->activateExistingInstance()) return false;
    // The running copy came to the front: this one ends quietly, without a window.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

void StartupRoom::buildMainMenu() { menus_->buildMainMenu(); }

void StartupRoom::showInitialInterface() {
    requireMainThread("StartupRoom::showInitialInterface");
    // The cached answers are read after one refresh off the main thread, so the launch never
    // waits on a device.
    std::weak_ptr<int> life = life_;
    // The room may be gone by the time the refresh answers, so the weak life_ is checked before
    // this is used.
    d_.authorization->refresh([this, life] {
        if (!life.lock()) return;
        const bool camera = d_.authorization->status(CaptureMediaKind::video) == AuthorizationStatus::authorized;
        const bool microphone = d_.authorization->status(CaptureMediaKind::audio) == AuthorizationStatus::authorized;
        // Only authorized counts: with the camera granted and the microphone still undecided,
        // onboarding is shown. Speech is not asked about here, so it never holds back the main
        // window.
        if (camera && microphone) {
            d_.enterMainInterface();
        } else {
            showOnboarding();
        }
    });
}

// Speech is answered first because it has its own service and doesn't need the capture one. For
// camera and microphone, a null service reads as not determined.
PermissionState StartupRoom::permissionState(const CaptureAuthorizationService* authorization, PermissionKind kind) {
    if (kind == PermissionKind::speech) return fromSpeech(SpeechRecognitionService::shared().authorizationStatus());
    if (!authorization) return PermissionState::notDetermined;
    return fromCapture(authorization->status(mediaKind(kind)));
}

// Speech would come out as microphone, so showOnboarding filters it out before calling.
const char* StartupRoom::settingsPanelName(PermissionKind kind) {
    return kind == PermissionKind::camera ? "camera" : "microphone";
}

// Gives the onboarding controller its view of permissions as callbacks, so it depends on neither
// the delegate nor the system services directly. The window is brought forward only after
// onboarding_ owns the controller.
void StartupRoom::showOnboarding() {
    PermissionOnboardingController::Services s;
    s.status = [this](PermissionKind k) {
        return permissionState(d_.authorization.get(), k);
    };
    // The granted or refused value is dropped: answered() only says that an answer is in, and the
    // status callback above gives the state.
    s.request = [this](PermissionKind k, std::function<void()> answered) {
        if (k == PermissionKind::speech) {
            OnDeviceTranscriber::requestAuthorization([answered](SpeechAuthorization) { answered(); });
        } else {
            d_.authorization->request(mediaKind(k), [answered](bool) { answered(); });
        }
    };
    s.settingsPanelExists = [](PermissionKind k) { return k != PermissionKind::speech && SettingsPanels::exists(settingsPanelName(k)); };
    s.openSettings = [](PermissionKind k) {
        if (k != PermissionKind::speech) SettingsPanels::open(settingsPanelName(k));
    };
    s.followVoiceSwitchedOff = [] { return PrompterSettings::followVoiceSwitchedOff(UserDefaults::standard()); };
    // onboarding_ is still null while the controller is being constructed and again after
    // onboardingAuthorized, hence the check.
    s.bringToFront = [this] {
        if (onboarding_) bringToFront(onboarding_->window());
    };
    onboarding_ = std::make_unique<PermissionOnboardingController>(std::move(s), [this] { onboardingAuthorized(); });
    bringToFront(onboarding_->window());
}

void StartupRoom::onboardingAuthorized() {
    requireMainThread("StartupRoom::onboardingAuthorized");
    // The main window first, so the application never has no window in between.
    d_.enterMainInterface();
    // The window is hidden before its controller is destroyed. An empty onboarding_ is also what
    // tells the later activation code that there is nothing left to refresh.
    if (onboarding_) {
        onboarding_->window()->hide();
        onboarding_.reset();
    }
}

void StartupRoom::installGlobalHotKeys() { hotKeys_->installGlobalHotKeys(); }
void StartupRoom::installSpacePause() { hotKeys_->installSpacePause(); }
void StartupRoom::checkForUpdates() { updateChecker_->checkManually(); }

void StartupRoom::applicationDidBecomeActive() {
    requireMainThread("StartupRoom::applicationDidBecomeActive");
    // Coming back to the application matters here only while onboarding is open, for instance
    // after a permission was changed in the system settings.
    if (!onboarding_) return;
    onboarding_->refresh();
    // The delegate refreshes the cached answers; onboarding reads them again once they are in.
    std::weak_ptr<int> life = life_;
    d_.authorization->refresh([this, life] {
        // Two things may have changed while the refresh ran: the room may be gone, or onboarding
        // may have finished. Each is checked, the room first, because onboarding_ is its member.
        if (life.lock() && onboarding_) onboarding_->refresh();
    });
}

void StartupRoom::requestQuit() { termination_->requestQuit(); }

std::string StartupRoom::spacePauseReport() const {
    std::optional<bool> recording;
    if (auto r = d_.state().reportRecordingState) recording = r->recording;
    return hotKeys_->spacePauseReport(recording);
}

// The main window wins over onboarding. While the first permission refresh is still running
// neither may exist, and the request then does nothing.
void StartupRoom::activateCurrentWindow() {
    if (d_.window()) {
        d_.showMainWindow();
    } else if (onboarding_) {
        bringToFront(onboarding_->window());
    }
}

}  // namespace vantory
