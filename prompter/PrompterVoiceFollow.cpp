/*
 * Drives voice following: microphone buffers go to the transcriber, its transcripts come back
 * through `handle` to the aligner, and a changed position is announced through `onProgress`.
 * `isActive_` records that following is wanted, which can be true before recognition runs, while
 * authorisation is still being asked for. Timers and callbacks hold the object weakly and check on
 * arrival whether they still apply. Status changes go through `setStatus`, and failures end in
 * `fail`, which switches following off and keeps the reason.
 */
#include "prompter/PrompterVoiceFollow.h"

#include <algorithm>
#include <cmath>

#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/text/MandarinTransliterator.h"
#include "prompter/SpeechText.h"

namespace vantory {

namespace {
double uptime() { return HostClock::shared().now(); }
}  // namespace

// The aligner starts on an empty script so that `aligner_` is never null: `language()` and
// `aligner()` dereference it even before `setScript`.
PrompterVoiceFollow::PrompterVoiceFollow()
    : transcriber_(std::make_shared<OnDeviceTranscriber>()), aligner_(std::make_unique<ScriptAligner>("")) {}

std::shared_ptr<PrompterVoiceFollow> PrompterVoiceFollow::create() {
    // A Chinese script reads every character through the transliterator; building it now, off
    // the main thread, spares the first such script that wait.
    MandarinTransliterator::prewarmInBackground();
    // The object must be owned by a shared_ptr, since the timers rely on weak_from_this(). The
    // callbacks capture it weakly because it owns the transcriber, and a strong capture would form
    // a cycle.
    std::shared_ptr<PrompterVoiceFollow> follow(new PrompterVoiceFollow());
    std::weak_ptr<PrompterVoiceFollow> weak = follow;
    follow->transcriber_->onUpdate = [weak](const TranscriptUpdate& u) {
        if (auto self = weak.lock()) self->handle(u);
    };
    follow->transcriber_->onProblem = [weak](const TranscriberProblem& p) {
        if (auto self = weak.lock()) self->fail(p.message());
    };
    // While the recogniser starts again the position holds and the panel says it is starting.
    follow->transcriber_->onRetry = [weak](const Error&) {
        auto self = weak.lock();
        if (!self || !self->isActive_) return;
        // Makes checkHealth keep showing "starting" instead of returning to "listening" at the
        // next tick. The next transcript or a fresh startRecognition clears it.
        self->restarting_ = true;
        self->setStatus(Status::starting());
    };
    return follow;
}

// The transcriber is shared and may outlive this object, so its callbacks are detached.
PrompterVoiceFollow::~PrompterVoiceFollow() {
    transcriber_->onUpdate = nullptr;
    transcriber_->onProblem = nullptr;
    transcriber_->onRetry = nullptr;
}

std::string PrompterVoiceFollow::locale() const {
    return std::string(localeIdentifier(language() == ScriptLanguage::english ? ScriptLanguage::english
                                                                              : ScriptLanguage::chinese));
}

// Repeats are dropped here, so checkHealth may set a status at each tick and transcript without
// notifying the listener again.
void PrompterVoiceFollow::setStatus(Status status) {
    if (status == status_) return;
    status_ = std::move(status);
    if (onStatusChange) onStatusChange(status_);
}

// An unchanged script keeps its aligner and so the reading position. The new aligner must exist
// before recognition restarts, because the language comes from it. While authorisation is pending
// nothing is running, and the later start picks up the new script.
void PrompterVoiceFollow::setScript(const std::string& script) {
    if (script == script_) return;
    script_ = script;
    aligner_ = std::make_unique<ScriptAligner>(script_);
    if (isActive_ && transcriber_->isRunning()) startRecognition();
}

std::optional<std::string> PrompterVoiceFollow::readinessProblem() const {
    if (microphoneProblem) {
        if (auto sentence = microphoneProblem()) return sentence;
    }
    if (auto p = OnDeviceTranscriber::problem(locale())) return p->message();
    return std::nullopt;
}

void PrompterVoiceFollow::prepare() {
    if (SpeechRecognitionService::shared().authorizationStatus() != SpeechAuthorization::notDetermined) {
        auto problem = readinessProblem();
        setStatus(problem ? Status::unavailable(*problem) : Status::idle());
        return;
    }
    setStatus(Status::starting());
    std::weak_ptr<PrompterVoiceFollow> weak = weak_from_this();
    // The callback ignores its argument and asks readinessProblem again, directly or through
    // startRecognition. `isActive_` is read when the answer arrives, so a stop() in the meantime
    // keeps recognition off.
    OnDeviceTranscriber::requestAuthorization([weak](SpeechAuthorization) {
        auto self = weak.lock();
        if (!self) return;
        if (self->isActive_) {
            self->startRecognition();
        } else {
            auto problem = self->readinessProblem();
            self->setStatus(problem ? Status::unavailable(*problem) : Status::idle());
        }
    });
}

// True can also mean that the authorisation answer is still awaited; a failure after that shows
// only as a status. `isActive_` is set before prepare() so that its callback goes on to start
// recognition.
bool PrompterVoiceFollow::start() {
    if (isActive_) return true;
    isActive_ = true;
    if (SpeechRecognitionService::shared().authorizationStatus() == SpeechAuthorization::notDetermined) {
        prepare();
        return true;
    }
    return startRecognition();
}

bool PrompterVoiceFollow::startRecognition() {
    if (auto problem = readinessProblem()) {
        fail(*problem);
        return false;
    }
    // The recogniser listens for the script as it is said: numbers and abbreviations in words.
    const SpokenScript spoken = SpeechText::spokenScript(script_, language());
    auto phrases = SpeechText::contextualPhrases(spoken.text, language(), phraseLimit);
    if (auto problem = transcriber_->start(locale(), phrases, spoken.text, spoken.variants)) {
        fail(problem->message());
        return false;
    }
    // Timing from an earlier run must not leak into this one: an old `lastWordEnd_` would yield
    // unwritten words, and an old `offScriptSince_` an immediate off-script status.
    aligner_->clearTranscript();
    restarting_ = false;
    lastWordEnd_.reset();
    secondsPerWord_ = defaultSecondsPerWord;
    startedAt_ = uptime();
    offScriptSince_.reset();
    setStatus(Status::listening());
    startWatchdog();
    return true;
}

// A new generation retires the previous chain of ticks: after a restart `watchdog_` is 2, and the
// pending tick of 1 ends itself. The counter is raised before use, so 0 matches no tick.
void PrompterVoiceFollow::startWatchdog() {
    watchdog_ = ++watchdogGeneration_;
    scheduleTick(watchdog_);
}

void PrompterVoiceFollow::scheduleTick(uint64_t generation) {
    std::weak_ptr<PrompterVoiceFollow> weak = weak_from_this();
    MainQueue::shared()->asyncAfter(watchdogInterval, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->watchdog_ != generation) return;
        self->checkHealth();
        // Tested again because checkHealth may call `onStatusChange`, whose handler can stop or
        // restart following.
        if (self->watchdog_ == generation) self->scheduleTick(generation);
    });
}

void PrompterVoiceFollow::stop() {
    isActive_ = false;
    watchdog_ = 0;
    transcriber_->stop();
    offScriptSince_.reset();
    // An unavailable status stays, so the reason for a failure is not wiped by a later stop.
    if (status_.kind != Status::Kind::unavailable) setStatus(Status::idle());
}

void PrompterVoiceFollow::fail(const std::string& message) {
    isActive_ = false;
    watchdog_ = 0;
    transcriber_->stop();
    setStatus(Status::unavailable(message));
}

// Touches only `transcriber_`, a pointer fixed at construction, and none of the main-thread state.
void PrompterVoiceFollow::append(const SampleBufferRef& buffer) { transcriber_->append(buffer); }

// Announced even if the position is unchanged, unlike in `handle`, so the view can return to it.
void PrompterVoiceFollow::rewind() {
    aligner_->rewind();
    if (onProgress) onProgress();
}

void PrompterVoiceFollow::reposition(int toCharacterOffset) {
    aligner_->reposition(toCharacterOffset);
    if (onProgress) onProgress();
}

void PrompterVoiceFollow::ingestForDiagnostics(int streamID, const std::string& text) {
    const int before = aligner_->position();
    aligner_->ingest(streamID, text);
    if (aligner_->position() != before && onProgress) onProgress();
}

void PrompterVoiceFollow::handle(const TranscriptUpdate& update) {
    if (!isActive_) return;
    restarting_ = false;
    const int before = aligner_->position();
    auto step = aligner_->ingest(update.streamID, update.text);
    if (step.outcome == ScriptAligner::Outcome::offScript) {
        // Keeps the time of the first off-script transcript in a row. With the first at 10.0 s,
        // the status can change once 11.2 s has passed; any other outcome starts the count over.
        if (!offScriptSince_) offScriptSince_ = uptime();
    } else {
        offScriptSince_.reset();
    }
    if (aligner_->position() != before && onProgress) onProgress();
    checkHealth();
    if (!update.words.empty()) {
        const auto& last = update.words.back();
        lastWordEnd_ = last.start + last.duration;
        // The reader's pace over the last few words.
        const size_t n = std::min<size_t>(update.words.size(), 10);
        const double span = lastWordEnd_.value() - update.words[update.words.size() - n].start;
        // Ten words spanning 3.5 s give 0.35 s per word, pauses included. Fewer than four words
        // say too little, so the earlier pace stays.
        if (n >= 4 && span > 0) secondsPerWord_ = span / double(n);
    }
    // When no further words come, the reader may have ended a sentence, or the script, with
    // words the recogniser did not give back right.
    const uint64_t heard = ++updatesHeard_;
    std::weak_ptr<PrompterVoiceFollow> weak = weak_from_this();
    auto afterPause = [weak, heard](bool silence) {
        auto self = weak.lock();
        if (!self || !self->isActive_ || self->updatesHeard_ != heard) return;
        const bool moved =
            silence ? self->aligner_->finishAtSilence(self->unwrittenWords()) : self->aligner_->finishSentenceAtPause();
        if (moved && self->onProgress) self->onProgress();
    };
    MainQueue::shared()->asyncAfter(pauseBeforeSentenceEnd, [afterPause] { afterPause(false); });
    MainQueue::shared()->asyncAfter(silenceBeforeFinish, [afterPause] { afterPause(true); });
}

int PrompterVoiceFollow::unwrittenWords() const {
    if (!lastWordEnd_) return 0;
    const double speech = transcriber_->speechAfter(*lastWordEnd_);
    if (speech < shortestUnwrittenWord) return 0;
    // At 0.4 s per word, 0.9 s of speech gives 2 words; 0.15 s rounds to 0 but counts as 1, having
    // passed the shortest length.
    return std::max(1, static_cast<int>(std::lround(speech / secondsPerWord_)));
}

// The order sets the priority: missing audio hides the other states, and a restart hides
// off-script. Before the first buffer, silence is measured from `startedAt_`, so a microphone that
// delivers nothing is noticed too.
void PrompterVoiceFollow::checkHealth() {
    if (!isActive_ || !transcriber_->isRunning()) return;
    const double now = uptime();
    auto sinceAudio = transcriber_->secondsSinceLastAudio();
    const double silence = sinceAudio ? *sinceAudio : now - startedAt_;
    if (silence > silenceLimit) {
        setStatus(Status::noAudio());
    } else if (restarting_) {
        setStatus(Status::starting());
    } else if (offScriptSince_ && now - *offScriptSince_ > offScriptLimit) {
        setStatus(Status::offScript());
    } else {
        setStatus(Status::listening());
    }
}

}  // namespace vantory
