/*
 * Thin adapters forward calls to the delegate's controls, state and services, and the take,
 * quality-check and card rooms are built on top of them. A click on the record or pause button
 * goes to the take room, which shows its state through the view adapter; a recording that ends by
 * itself is offered to the quality check first and to the take room after it. The rooms share the
 * delegate's shell state, such as whether a take is starting or stopping. The constructor leaves
 * the button connections and the close filter to windowBuilt, which must follow once the controls
 * exist.
 */
#include "app/rooms/TakeWiring.h"

#include "app/rooms/HotKeysRoom.h"
#include "app/rooms/StartupRoom.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/EngineWiringRoom.h"
#include "app/rooms/RecorderTakeAdapter.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TeleprompterRoom.h"
#include "prompter/ui/TeleprompterController.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "app/ui/RecordingCardView.h"
#include "engine/Recorder.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {

// The window's controls as the take drives them.
class WindowTakeView final : public TakeView {
public:
    explicit WindowTakeView(AppDelegate& d) : d_(d) {}
    void setRecordButtonEnabled(bool enabled) override { c().recordButton->setEnabled(enabled); }
    bool isRecordButtonEnabled() const override { return d_.controls().recordButton->isEnabled(); }
    void setRecordingAppearance(bool recording) override { c().recordButton->setRecordingAppearance(recording); }
    void setPausedAppearance(bool paused) override { c().recordButton->setPausedAppearance(paused); }
    void setPauseButton(bool shown, const std::string& title, const std::string& toolTip) override {
        // The window is told as well as the button itself, and this step is skipped while the
        // delegate has no window.
        if (d_.window()) d_.window()->setPauseButtonShown(shown);
        c().pauseButton->setVisible(shown);
        c().pauseButton->setText(QString::fromStdString(title));
        c().pauseButton->setToolTip(QString::fromStdString(toolTip));
    }
    void setPausedBadgeVisible(bool visible) override {
        c().pausedBadge->setVisible(visible);
        // Raised on showing, so that sibling widgets stacked later do not cover the badge.
        if (visible) c().pausedBadge->raise();
    }
    void showCountdown(int count) override {
        c().countdownLabel->setText(QString::number(count));
        c().countdownLabel->show();
        c().countdownLabel->raise();
        // The label must take the size of its new text before it is centred, or the old size would
        // shift it. On an 800 by 600 stage a 100 by 80 label moves to (399 - 49, 299 - 39), which
        // is (350, 260).
        c().countdownLabel->adjustSize();
        if (QWidget* stage = c().countdownLabel->parentWidget()) {
            c().countdownLabel->move(stage->rect().center() - c().countdownLabel->rect().center());
        }
    }
    void hideCountdown() override { c().countdownLabel->hide(); }
    void setStatusText(const std::string& text) override { d_.statusLine().setText(text); }
    // Builds two forms of one sentence: the joined plain text for the status line and the styled
    // pieces for the label. Runs "Saved " and "clip" give the text "Saved clip" and two drawn
    // runs, so spaces between pieces must be part of the runs.
    void setStatusRuns(const std::vector<StatusRun>& runs) override {
        std::string text;
        std::vector<ElidingLabel::Run> drawn;
        for (const StatusRun& run : runs) {
            text += run.text;
            const QFont::Weight weight = run.weight == StatusRun::Weight::bold     ? QFont::Bold
                                         : run.weight == StatusRun::Weight::medium ? QFont::Medium
                                                                                   : QFont::Normal;
            drawn.push_back({QString::fromStdString(run.text), run.color == StatusRun::Color::secondary,
                             static_cast<double>(run.sizeDelta), weight});
        }
        d_.statusLine().setText(text);
        c().statusLabel->setRuns(drawn);
    }
    void setMeterInputAvailable(bool) override {}  // the availability room sets the meter

private:
    MainWindowControls& c() { return d_.controls(); }
    AppDelegate& d_;
};

// Answers the take's questions without keeping copies: each getter asks the delegate again, so a
// changed checkbox or capture mode counts from the next call.
class ShellTakeEnvironment final : public TakeEnvironment {
public:
    explicit ShellTakeEnvironment(AppDelegate& d) : d_(d) {}
    bool microphoneDisabled() const override { return d_.state().microphoneDisabled; }
    MicrophoneAuthorization microphoneAuthorization() const override {
        return d_.captureSetup().authorization(CaptureMediaKind::audio);
    }
    bool selectedMicrophonePresent() const override { return d_.captureSetup().selectedMicrophonePresent(); }
    bool cameraSessionReady() const override { return d_.state().cameraSessionReady; }
    bool cameraOnlyMode() const override { return d_.state().currentCaptureMode == CaptureMode::cameraOnly; }
    bool systemAudioOn() const override { return d_.controls().systemAudioCheckbox->isChecked(); }
    bool pauseHotKeyRegistered() const override {
        // The startup room's hot keys give the answer once that room exists; until then the record
        // button's own flag stands in.
        if (d_.startup) return d_.startup->hotKeys().pauseHotKeyRegistered();
        return d_.controls().recordButton->shortcutIsGlobal;
    }
    void requestMicrophoneAccess() override {
        d_.authorization->request(CaptureMediaKind::audio, d_.captureSetup().accessRequestCompletion(false));
    }
    void updateConfigurationAvailability() override { d_.updateConfigurationAvailability(); }
    void updateRecordAvailability() override { d_.updateRecordAvailability(); }
    void showMainWindow() override { d_.showMainWindow(); }

private:
    AppDelegate& d_;
};

// The teleprompter panel as a take uses it.
class PanelTakeTeleprompter final : public TakeTeleprompter {
public:
    explicit PanelTakeTeleprompter(TeleprompterController& t) : t_(t) {}
    bool isVisible() const override { return t_.isVisible(); }
    bool needsSpeechPermission() const override { return t_.needsSpeechPermission(); }
    void requestSpeechPermission(std::function<void()> then) override { t_.requestSpeechPermission(std::move(then)); }
    void commitEditing() override { t_.commitEditing(); }
    void setRecordingLocked(bool locked) override { t_.setRecordingLocked(locked); }
    void startScrolling() override { t_.startScrolling(); }
    void stopScrolling() override { t_.stopScrolling(); }

private:
    TeleprompterController& t_;
};

// Closing the main window quits: a take is finished first and the player closes with it.
class CloseFilter final : public QObject {
public:
    explicit CloseFilter(TakeWiring& wiring) : wiring_(wiring) {}
    // The filter runs before the window handles its close event, so the take is finished while the
    // window is still there. Returning false lets the event go on, and the window then closes as
    // usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) wiring_.mainWindowClosing();
        return false;
    }

private:
    TakeWiring& wiring_;
};

}  // namespace

// Needs a delegate whose recorder already exists, since the recorder is dereferenced here. The
// adapters are made first because the rooms keep working through them, and the card room comes
// before the take room, which is given a reference to it.
TakeWiring::TakeWiring(AppDelegate& delegate, RecordingCardView& card)
    : delegate_(delegate), files_(delegate.desktopServices) {
    requireMainThread("TakeWiring::TakeWiring");
    recorder_ = std::make_unique<RecorderTakeAdapter>(delegate.recorder());
    view_ = std::make_unique<WindowTakeView>(delegate);
    environment_ = std::make_unique<ShellTakeEnvironment>(delegate);
    teleprompter_ = std::make_unique<PanelTakeTeleprompter>(delegate.teleprompterRoom().teleprompter());
    ShellState& state = delegate.state();
    card_ = std::make_unique<RecordingCardRoom>(
        card, delegate.recordingsFolder(), files_, [&delegate](const std::string& s) { delegate.statusLine().setText(s); },
        [&delegate] { return RecordingCardRoom::PlayerHost{delegate.window(), delegate.controls().recordButton}; });
    take_ = std::make_unique<TakeRoom>(*recorder_, *view_, *environment_, *teleprompter_, delegate.recordingsFolder(),
                                       *card_, state);
    qualityCheck_ = std::make_unique<QualityCheckRoom>(*recorder_, *view_, *environment_, state);
    // Busy covers the time before the recorder runs as well as the recording itself: the starting
    // flag bridges the gap in which isRecording is still false.
    card_->isTakeBusy = [&state, this] { return state.takeStarting || recorder_->isRecording(); };
    card_->onRecordAvailabilityChanged = [&delegate] { delegate.updateRecordAvailability(); };
    // For the quality check only the countdown is reported through this callback.
    qualityCheck_->isTakeBusy = [this] { return take_->isCountingDown(); };
    qualityCheck_->updateRecordAvailability = [&delegate] { delegate.updateRecordAvailability(); };
    card_->wire();

    // A start in progress, or a stop still saving, holds the record button.
    delegate.availability().addRecordRule([&delegate, &state](const AvailabilityInputs& in) {
        RecordAvailabilityInput r;
        r.qualityCheckRunning = in.qualityCheckRunning;
        r.takeStopping = state.takeStopping;
        r.recording = in.take.recording;
        r.cameraSessionReady = in.cameraSessionReady;
        // The inputs carry a plain yes or no, so an authorization that is not granted for whatever
        // reason is passed on as denied.
        r.microphoneReady = microphoneReady(in.microphoneDisabled,
                                            in.microphoneAuthorized ? MicrophoneAuthorization::authorized
                                                                    : MicrophoneAuthorization::denied,
                                            in.selectedMicrophonePresent);
        // A starting take disables the button whatever the other inputs say; a stopping one goes
        // through recordButtonEnabled as takeStopping.
        delegate.controls().recordButton->setEnabled(!state.takeStarting && recordButtonEnabled(r));
    });

    // A token for callbacks stored outside this object. life_ is the last member and so the first
    // destroyed; from then on lock() gives null and the callbacks return before they reach a room.
    std::weak_ptr<int> alive = life_;
    delegate.recorder()->onRecordingEnded = [this, alive](Result<RecordingOutcome> outcome) {
        if (!alive.lock()) return;
        // The quality check uses the same recorder, so it is asked first. True means the outcome
        // was its own, and the take room must not handle it a second time.
        if (qualityCheck_->takeEndedByItself(outcome)) return;
        take_->takeEndedByItself(outcome);
    };
    delegate.hooks.updateRecordingClock = [this, alive] {
        if (alive.lock()) take_->updateRecordingClock();
    };

    SoundLossRoom::Links sound;
    sound.status = [&delegate](const std::string& s) { delegate.statusLine().setText(s); };
    // These links use this without the token because the sound-loss room is owned here and
    // declared after the take room and the environment, so it is destroyed before them.
    sound.updateRecordingClock = [this] { take_->updateRecordingClock(); };
    sound.systemAudioOn = [this] { return environment_->systemAudioOn(); };
    soundLoss_ = std::make_unique<SoundLossRoom>(std::move(sound));
    auto& handlers = delegate.engineWiring().handlers();
    // Added to a list rather than assigned, so other listeners keep their place. The entry is not
    // removed later; the token turns it into a no-op.
    handlers.microphoneInterruption.push_back([this, alive](const std::optional<Error>& error, TakeSnapshot take) {
        if (alive.lock()) soundLoss_->sourceInterrupted(SoundSource::microphone, error, take);
    });
    handlers.systemAudioInterruption.push_back([this, alive](const std::optional<Error>& error, TakeSnapshot take) {
        if (alive.lock()) soundLoss_->sourceInterrupted(SoundSource::systemSound, error, take);
    });
}

// Only the recorder's callback is cleared here, if there still is a recorder. The clock hook and
// the interruption handlers stay installed and rely on the token.
TakeWiring::~TakeWiring() {
    if (delegate_.recorder()) delegate_.recorder()->onRecordingEnded = nullptr;
}

// Call it once: a second call would connect the buttons again, and one click would then toggle
// twice.
void TakeWiring::windowBuilt() {
    requireMainThread("TakeWiring::windowBuilt");
    auto& c = delegate_.controls();
    // The button is also the connection's context, so the connection ends with the button.
    QObject::connect(c.recordButton, &QPushButton::clicked, c.recordButton, [this] { take_->toggleRecording(); });
    QObject::connect(c.pauseButton, &QPushButton::clicked, c.pauseButton, [this] { take_->togglePause(); });
    c.pauseButton->hide();
    if (MainWindow* window = delegate_.window()) {
        window->setPauseButtonShown(false);
        // Qt does not take ownership of an event filter, so it is kept here; destroying it also
        // detaches it from the window.
        closeFilter_ = std::make_unique<CloseFilter>(*this);
        window->installEventFilter(closeFilter_.get());
    }
}

void TakeWiring::mainWindowClosing() {
    requireMainThread("TakeWiring::mainWindowClosing");
    // The result is not looked at: after a timeout the player is closed and the hook runs all the
    // same. This call blocks, for up to the default limit, before either of them.
    finishTakeBeforeQuit();
    card_->closePlayer();
    if (delegate_.hooks.mainWindowClosed) delegate_.hooks.mainWindowClosed();
}

bool TakeWiring::finishTakeBeforeQuit(double timeoutSeconds) {
    requireMainThread("TakeWiring::finishTakeBeforeQuit");
    // The main loop may already be ending (Quit), so the queue is pumped by hand.
    return take_->finishTakeBeforeQuit(timeoutSeconds, [](const std::function<bool()>& done, double timeout) {
        QElapsedTimer timer;
        timer.start();
        // done is asked before the clock, so a take that finishes during the last pass still
        // counts as finished. With a timeout of 15 the loop gives up once more than 15000 ms have
        // passed.
        while (!done()) {
            if (timer.elapsed() > static_cast<qint64>(timeout * 1000)) return false;
            // Takes up to about 20 ms of events and then asks done again, so the limit can be
            // overrun by a pass or by one slow handler. User input is handled too, so clicks can
            // arrive during the wait.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    });
}

}  // namespace vantory
