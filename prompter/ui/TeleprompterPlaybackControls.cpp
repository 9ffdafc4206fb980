// Playing at the set speed and following the voice: the tick, the speed slider, the follow
// switch and its stored default, and the speech permission.
#include <QTimer>
#include <QToolButton>

#include "platform/core/HostClock.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/ui/TeleprompterController.h"

namespace vantory {

namespace {
// Drives scrolling from one timer that serves two modes: steady movement at the set speed, or
// following the speaker's voice. startScrolling picks the mode, advanceScroll runs on each
// timeout, and stopScrolling ends both. If voice follow cannot start or drops out, followFallback
// sends the same timer down the set-speed path. scrollTimer doubles as the playing flag, so it has
// to be null whenever nothing runs. The follow switch is stored when the user changes it, whereas
// mirroring or adopting the stored value just updates the panel.
bool speechAuthorized() {
    return SpeechRecognitionService::shared().authorizationStatus() == SpeechAuthorization::authorized;
}
const char* const followTooltip = "Start or pause following your voice";
const char* const speedTooltip = "Start or pause scrolling";
}  // namespace

bool TeleprompterController::storedFollowVoice(const UserDefaults& defaults) {
    return PrompterSettings::storedFollowVoice(defaults, speechAuthorized());
}

bool TeleprompterController::followVoiceSwitchedOff(const UserDefaults& defaults) {
    return PrompterSettings::followVoiceSwitchedOff(defaults);
}

// The callbacks hold a QPointer to the controller, so a call that arrives after its destruction
// does nothing.
void TeleprompterController::wireFollowVoice() {
    voiceFollow->setScript(script);
    std::weak_ptr<PrompterVoiceFollow> weakFollow = voiceFollow;
    QPointer<TeleprompterController> self(this);
    voiceFollow->onProgress = [self] {
        if (self) self->followScroller.refreshDimming(*self->voiceFollow);
    };
    voiceFollow->onStatusChange = [self](const PrompterVoiceFollow::Status& status) {
        if (self) self->followStatusChanged(status);
    };
    followControls->onToggle = [self](bool on) {
        if (self) self->setFollowVoice(on);
    };
}

void TeleprompterController::mirrorFollowMode() {
    for (QWidget* w : speedControls) w->setHidden(followVoiceEnabled);
    followControls->setOn(followVoiceEnabled);
    followControls->update(voiceFollow->status(), voiceFollow->language());
    // With an empty script the tooltip is left alone, so the hint to write a script first stays in
    // place.
    if (playButton && !script.empty()) playButton->setToolTip(followVoiceEnabled ? followTooltip : speedTooltip);
}

void TeleprompterController::startScrolling() {
    if (!isVisible() || isEditing || script.empty() || scrollTimer) return;
    playback.start(currentOffset(), uptime());
    // Each start gives voice follow a new chance, even if the previous run ended in fallback.
    followFallback = false;
    if (followVoiceEnabled) {
        const bool started = voiceFollow->start();
        // Playing goes on either way. A message is shown when the status is unavailable; other
        // failures to start switch to the set speed without one.
        followFallback = !started;
        if (started) {
            followScroller.begin(*voiceFollow);
        } else if (voiceFollow->status().kind == PrompterVoiceFollow::Status::Kind::unavailable && onStatusMessage) {
            onStatusMessage("Follow voice is unavailable, so the script scrolls at the set speed. " +
                            voiceFollow->status().message);
        }
    }
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    // Integer division gives 16 ms. The tick is passed the clock time as well, so it need not rely
    // on timeouts being evenly spaced.
    timer->setInterval(1000 / 60);
    QPointer<TeleprompterController> self(this);
    connect(timer, &QTimer::timeout, this, [self] {
        if (self) self->advanceScroll();
    });
    timer->start();
    scrollTimer = timer;
    // Taken again because starting voice follow may have used up time since playback.start; the
    // cleared tick time keeps that gap out of the first step.
    playback.scrollStartedAt = uptime();
    playback.lastTickUptime.reset();
    if (playButton) {
        setSymbol(playButton, "pause.fill");
        playButton->setAccessibleName("Pause");
    }
}

void TeleprompterController::advanceScroll() {
    // While following, the scroller alone moves the text; the set-speed code below would compete
    // with it for the offset.
    if (followVoiceEnabled && !followFallback && scrollTimer) {
        followScroller.tick(*voiceFollow, uptime());
        return;
    }
    auto* g = textGeometry_.get();
    if (!g || !g->hasScrollView() || !g->hasTextView()) return;
    const double maxScroll = g->documentHeight() - g->visibleHeight();
    auto t = playback.tick(uptime(), g->scrollOffset(), maxScroll, wordsPerMinute, wordCount);
    if (!t.scroll) return;
    g->scrollTo(t.offset);
    // Read back rather than copied from t.offset, as scrolling can round or clamp the requested
    // value.
    playback.lastAppliedScrollY = g->scrollOffset();
    if (t.reachedEnd) stopScrolling();
}

void TeleprompterController::stopScrolling() {
    if (scrollTimer) {
        scrollTimer->stop();
        // advanceScroll can get here from inside the timer's own timeout, so the timer must not be
        // deleted on the spot. Clearing the pointer at once lets startScrolling run straight
        // afterwards, as setFollowVoice needs.
        scrollTimer->deleteLater();
        scrollTimer = nullptr;
    }
    playback.stop();
    voiceFollow->stop();
    if (playButton) {
        setSymbol(playButton, "play.fill");
        playButton->setAccessibleName("Play");
    }
}

void TeleprompterController::togglePlay() {
    if (scrollTimer) stopScrolling();
    else startScrolling();
}

// Does not stop a running timer: playback carries on from the top. Playback, view, follow scroller
// and voice follow are all reset, since each keeps its own place in the script.
void TeleprompterController::scrollToTop() {
    playback.resetToTop();
    if (textGeometry_) textGeometry_->scrollTo(0);
    followScroller.resetToTop();
    voiceFollow->rewind();
}

void TeleprompterController::speedSliderChanged() {
    if (!speedSlider) return;
    // advanceScroll reads this value on each set-speed tick, so a change takes effect while
    // playing.
    wordsPerMinute = prompterSpeedForSliderPosition(speedSlider->doubleValue());
    defaults_.setReal(PrompterSettings::wordsPerMinuteKey, wordsPerMinute);
    updateSpeedTooltip();
}

void TeleprompterController::updateSpeedTooltip() {
    if (speedSlider) speedSlider->setToolTip(QString::fromStdString(prompterSpeedTooltip(wordsPerMinute)));
}

void TeleprompterController::updatePlayAvailability() {
    if (!playButton) return;
    const bool available = !script.empty() && !isEditing;
    playButton->setEnabled(available);
    // Has to be set before setSymbol, which reads this property when it draws the icon.
    playButton->setProperty("prompterAlpha", available ? 1.0 : 0.35);
    setSymbol(playButton, playButton->property("prompterSymbol").toString());
    if (script.empty()) playButton->setToolTip("Write a script to start scrolling");
    else playButton->setToolTip(followVoiceEnabled ? followTooltip : speedTooltip);
}

void TeleprompterController::followStatusChanged(const PrompterVoiceFollow::Status& status) {
    using Kind = PrompterVoiceFollow::Status::Kind;
    followControls->update(status, voiceFollow->language());
    // Silence is reported without falling back, so the text waits for the voice instead of moving
    // off by itself.
    if (status.kind == Kind::noAudio) {
        if (onStatusMessage) onStatusMessage("Follow voice hears nothing from the microphone. Check the microphone in the record menu.");
        return;
    }
    if (status.kind != Kind::unavailable || !followVoiceEnabled) return;
    if (scrollTimer && !followFallback) {
        followFallback = true;
        // Takes over at the offset the voice had reached, with a new ramp, so the text continues
        // from where it is.
        playback.restartRamp(currentOffset(), uptime());
    }
    if (!onStatusMessage) return;
    if (followFallback && scrollTimer) {
        onStatusMessage("Follow voice is unavailable, so the script scrolls at the set speed. " + status.message);
    } else {
        onStatusMessage("Follow voice is unavailable. " + status.message);
    }
}

void TeleprompterController::setFollowVoice(bool on) {
    followVoiceEnabled = on;
    defaults_.setBool(PrompterSettings::followVoiceKey, on);
    for (QWidget* w : speedControls) w->setHidden(on);
    followControls->setOn(on);
    followControls->update(voiceFollow->status(), voiceFollow->language());
    if (playButton) playButton->setToolTip(on ? followTooltip : speedTooltip);
    if (!on) followScroller.clearDimming();
    else voiceFollow->prepare();
    // The mode is chosen in startScrolling, so a running scroll has to be restarted to change it.
    if (scrollTimer) {
        stopScrolling();
        startScrolling();
    }
}

void TeleprompterController::adoptFollowVoiceDefault() {
    const bool stored = storedFollowVoice(defaults_);
    // A running scroll keeps its mode, even if the stored value or the permission has changed
    // meanwhile.
    if (stored == followVoiceEnabled || scrollTimer) return;
    followVoiceEnabled = stored;
    mirrorFollowMode();
    if (playButton) playButton->setToolTip(followVoiceEnabled ? followTooltip : speedTooltip);
}

bool TeleprompterController::needsSpeechPermission() const {
    return isVisible() && followVoiceEnabled &&
           SpeechRecognitionService::shared().authorizationStatus() == SpeechAuthorization::notDetermined;
}

void TeleprompterController::requestSpeechPermission(std::function<void()> then) {
    QPointer<TeleprompterController> self(this);
    OnDeviceTranscriber::requestAuthorization([self, then = std::move(then)](SpeechAuthorization) {
        if (self) self->voiceFollow->prepare();
        // Runs whatever the answer was, and even if the controller is gone, so the caller's next
        // step is not lost.
        if (then) then();
    });
}

}  // namespace vantory
