/*
 * Turns live audio into timed transcript updates through a chain of recognition streams. append()
 * converts and feeds the audio and decides when a stream should end; beginStream() swaps in the
 * next one on the main queue; handle() passes results on and restarts after a final result or an
 * error. The state that append() shares with the rest is guarded by lock_, and methods ending in
 * "Locked" expect the caller to hold it. Stream ids grow by one per stream and tell late results
 * and stale timers from current ones.
 */
#include "prompter/OnDeviceTranscriber.h"

#include <algorithm>
#include <cmath>

#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/speech/SpeechModel.h"

namespace vantory {

std::string TranscriberProblem::message() const {
    switch (kind) {
        case Kind::unsupportedLanguage: return "This computer cannot recognize " + detail + ".";
        case Kind::onDeviceModelMissing:
            return "On-device recognition for " + detail + " is not installed. Install a speech model for " + detail +
                   ", then try again. Vantory never sends audio off this computer.";
        case Kind::failed: return "Speech recognition stopped: " + detail;
        case Kind::notDetermined: return "Speech recognition permission has not been granted yet.";
        case Kind::denied:
            return "Speech recognition is off for Vantory. Turn it on in Settings → Privacy → Speech Recognition.";
        case Kind::restricted: return "Speech recognition is restricted on this computer.";
        case Kind::unavailable: return "Speech recognition is unavailable right now. Try again in a moment.";
    }
    return {};
}

OnDeviceTranscriber::OnDeviceTranscriber() = default;

// Does not go through stop(), which insists on the main thread. Callbacks hold only weak pointers,
// which no longer lock at this point, so none can reach handle().
OnDeviceTranscriber::~OnDeviceTranscriber() {
    std::shared_ptr<RecognitionStream> request;
    {
        std::lock_guard<Lock> g(lock_);
        request = std::move(request_);
    }
    if (request) request->endAudio();
    for (auto& [id, task] : tasks_) task->cancel();
}

// Checks run from the most general to the most specific, and the first obstacle is the one
// reported. The recognizer made here serves only for asking; start() makes its own.
std::optional<TranscriberProblem> OnDeviceTranscriber::problem(const std::string& locale) {
    auto& service = SpeechRecognitionService::shared();
    switch (service.authorizationStatus()) {
        case SpeechAuthorization::notDetermined: return TranscriberProblem::notDetermined();
        case SpeechAuthorization::denied: return TranscriberProblem::denied();
        case SpeechAuthorization::restricted: return TranscriberProblem::restricted();
        case SpeechAuthorization::authorized: break;
    }
    std::string name = localeDisplayName(locale);
    auto recognizer = service.makeRecognizer(locale);
    if (!recognizer) return TranscriberProblem::unsupportedLanguage(name);
    if (!recognizer->supportsOnDeviceRecognition()) return TranscriberProblem::onDeviceModelMissing(name);
    if (!recognizer->isAvailable()) return TranscriberProblem::unavailable();
    return std::nullopt;
}

void OnDeviceTranscriber::requestAuthorization(std::function<void(SpeechAuthorization)> completion) {
    SpeechRecognitionService::shared().requestAuthorization(std::move(completion));
}

std::optional<TranscriberProblem> OnDeviceTranscriber::start(const std::string& locale,
                                                             const std::vector<std::string>& contextualStrings,
                                                             const std::string& modelText,
                                                             const std::vector<std::string>& modelVariants) {
    requireMainThread("OnDeviceTranscriber::start");
    // Comes before the checks, so a start that fails still ends the previous run.
    stop();
    if (auto p = problem(locale)) return p;
    recognizer_ = SpeechRecognitionService::shared().makeRecognizer(locale);
    if (!recognizer_) return TranscriberProblem::unsupportedLanguage(localeDisplayName(locale));
    // Keeps the first maxContextualStrings entries, so the caller should put the important ones
    // first.
    contextualStrings_.assign(contextualStrings.begin(),
                              contextualStrings.begin() +
                                  static_cast<long>(std::min(contextualStrings.size(), maxContextualStrings)));
    modelText_ = modelText;
    modelVariants_ = modelVariants;
    recentFailures_.clear();
    {
        std::lock_guard<Lock> g(lock_);
        running_ = true;
        // Makes secondsSinceLastAudio() report nothing until this run has heard audio; stop()
        // leaves the old value in place.
        lastAudioArrival_.reset();
        lastResultArrival_ = HostClock::shared().now();
    }
    beginStream();
    return std::nullopt;
}

void OnDeviceTranscriber::beginStream() {
    if (!recognizer_) return;
    RecognitionOptions options;
    options.contextualStrings = contextualStrings_;
    options.modelText = modelText_;
    options.modelVariants = modelVariants_;
    // Only the main thread changes the stream id, so the next one is known before the stream is.
    int id = streamID() + 1;
    std::weak_ptr<OnDeviceTranscriber> weak = weak_from_this();
    // The id travels with the callback, so handle() can tell which stream a result belongs to
    // after a newer one has begun. The weak pointer keeps a stream held in tasks_ from keeping its
    // owner alive.
    auto stream = recognizer_->startStream(options, [weak, id](const auto& result, const auto& error) {
        if (auto self = weak.lock()) self->handle(id, result, error);
    });
    std::shared_ptr<RecognitionStream> previous;
    {
        std::lock_guard<Lock> g(lock_);
        // Id, stream and counters change under one lock, so append() cannot feed one stream while
        // counting for another.
        streamID_ = id;
        previous = std::exchange(request_, stream);
        streamAudioSeconds_ = 0;
        rolloverRequested_ = false;
        // The new stream's time to write its first result starts now.
        lastResultArrival_ = HostClock::shared().now();
    }
    // The previous stream may still deliver results; they keep its id.
    if (previous) previous->endAudio();
    // Stays until the stream's final result or error arrives in handle(), so old and new streams
    // can overlap here.
    tasks_[id] = stream;
}

// Feeds one buffer and decides whether the stream should be replaced. The replacement is posted to
// the main queue, and until it happens the audio keeps going to the current stream.
void OnDeviceTranscriber::append(const SampleBufferRef& buffer) {
    bool rollover = false;
    bool checkEnd = false;
    {
        std::lock_guard<Lock> g(lock_);
        if (!running_ || !request_ || !buffer) return;
        const double now = HostClock::shared().now();
        auto pcm = converter_.convert(buffer);
        // Only audio that converts counts as heard: a converter that always fails is silence.
        if (!pcm || pcm->frameCount <= 0) return;
        lastAudioArrival_ = now;
        const MediaTime pts = buffer->presentationTime();
        const double bufferStart = pts.isValid() ? pts.seconds() : now;
        // The first buffer of a stream fixes its start on the clock. handle() adds it to the
        // segment offsets: a start of 100.0 and an offset of 2.5 give a word at 102.5.
        if (!streamStartTimes_.count(streamID_)) streamStartTimes_[streamID_] = bufferStart;
        measureSpeechLocked(pcm->floatPlane(), pcm->frameCount, pcm->format.sampleRate, bufferStart);
        request_->append(pcm->floatPlane(), static_cast<size_t>(pcm->frameCount));
        streamAudioSeconds_ += static_cast<double>(pcm->frameCount) / pcm->format.sampleRate;
        // Past the soft limit a stream ends in a pause, so that no sentence is cut in two: the
        // reader stops between sentences, or no new result comes for a while and the audio
        // holds no speech either (a recogniser that is slow to write a hard word is quiet too,
        // and ending its stream then loses the words being said).
        const double sinceResult = now - lastResultArrival_;
        const bool pauseAfterSoftLimit = streamAudioSeconds_ >= softStreamLimit && audioQuietLocked() &&
                                         (speechEndedLocked() || sinceResult >= quietBeforeRollover);
        // Speech was heard but nothing was written for it, so the stream is taken to be stuck and
        // replaced without waiting for a pause.
        const bool stalled = sinceResult >= stalledResults && speechWithinLocked(stalledResults) >= stalledSpeech;
        // The flag stays set until beginStream() clears it; otherwise every buffer arriving in
        // between would post another rollover.
        if (!rolloverRequested_ && (streamAudioSeconds_ >= hardStreamLimit || pauseAfterSoftLimit || stalled)) {
            rolloverRequested_ = true;
            rollover = true;
        }
        // Keeps a single end check pending, however many buffers arrive.
        checkEnd = !std::exchange(audioEndCheckPending_, true);
    }
    std::weak_ptr<OnDeviceTranscriber> weak = weak_from_this();
    if (rollover) {
        MainQueue::shared()->async([weak] {
            if (auto self = weak.lock(); self && self->isRunning()) self->beginStream();
        });
    }
    if (checkEnd) {
        MainQueue::shared()->asyncAfter(audioEndFlush, [weak] {
            if (auto self = weak.lock()) self->checkAudioEnd();
        });
    }
}

// Cuts the audio into short frames, takes the level of each and marks it as speech or not against
// a floor and a peak that adapt to the sound.
void OnDeviceTranscriber::measureSpeechLocked(const float* samples, int64_t count, double rate, double start) {
    const auto frame = std::max<int64_t>(1, static_cast<int64_t>(std::lround(rate * speechFrame)));
    // A frame may span buffers: a source gives them in whatever lengths it has, often shorter
    // than a frame.
    for (int64_t i = 0; i < count; ++i) {
        // Energy and sample count carry over to the next call when a buffer ends inside a frame.
        partialEnergy_ += double(samples[i]) * samples[i];
        if (++partialSamples_ < frame) continue;
        // The small constant keeps the logarithm finite: digital silence comes out at -120 dB.
        const double db = 10 * std::log10(partialEnergy_ / double(partialSamples_) + 1e-12);
        partialEnergy_ = 0;
        partialSamples_ = 0;
        if (!levelsKnown_) {
            // The first frame sets both levels, so adaptation starts from the real sound.
            floorDb_ = peakDb_ = db;
            levelsKnown_ = true;
        }
        // The floor follows the quietest frames at once and rises slowly (5 dB a second), the
        // peak follows the loudest and falls slowly (2 dB a second).
        floorDb_ = std::min(db, floorDb_ + 0.05);
        peakDb_ = std::max(db, peakDb_ - 0.02);
        // A frame must stand out from the background and also come near the loudest recent level.
        // A steady noise stops counting once the floor has risen close to it.
        const bool speech = db > floorDb_ + speechAboveFloorDb && db > peakDb_ - speechBelowPeakDb;
        // Stamped with the time its last sample ends: start 10.0, i = 159 and rate 16000 give
        // 10.01. Readers subtract speechFrame to get its beginning.
        speechFrames_.push_back({start + double(i + 1) / rate, speech});
    }
    const auto kept = static_cast<size_t>(speechHistory / speechFrame);
    while (speechFrames_.size() > kept) speechFrames_.pop_front();
}

// Looks at the last `from` frames without the last `to`. With 100 frames, from 30 and to 10, it
// checks indices 70 to 89. A shorter history is searched from its beginning, and an empty one
// gives false.
bool OnDeviceTranscriber::speechAmongLastLocked(size_t from, size_t to) const {
    const size_t n = speechFrames_.size();
    for (size_t k = n > from ? n - from : 0; k + to < n; ++k) {
        if (speechFrames_[k].speech) return true;
    }
    return false;
}

// Also true when there are no frames yet.
bool OnDeviceTranscriber::audioQuietLocked() const {
    return !speechAmongLastLocked(static_cast<size_t>(std::lround(quietSpell / speechFrame)), 0);
}

// Seconds of speech in the latest stretch of audio. The window is counted back from the end of the
// last frame, not from the clock, so a gap in delivery does not shrink it.
double OnDeviceTranscriber::speechWithinLocked(double seconds) const {
    if (speechFrames_.empty()) return 0;
    const double from = speechFrames_.back().end - seconds;
    double speech = 0;
    for (auto it = speechFrames_.rbegin(); it != speechFrames_.rend() && it->end > from; ++it) speech += it->speech ? speechFrame : 0;
    return speech;
}

bool OnDeviceTranscriber::speechEndedLocked() const {
    // Speech just before the quiet spell that ends the audio.
    const auto spell = static_cast<size_t>(std::lround(quietSpell / speechFrame));
    // Covers the two spells before the latest one. It says nothing about the latest spell itself,
    // which append() tests with audioQuietLocked().
    return speechAmongLastLocked(3 * spell, spell);
}

// Length of the first finished run of speech after `time`; 0 when none begins within the lead-in
// or the speaker is not done. A run from 10.2 to 11.0 followed by a full quiet spell gives 0.8.
// Shorter pauses inside the run count towards it. The 1e-9 margins absorb rounding in the frame
// times.
double OnDeviceTranscriber::speechAfter(double time, double leadIn) const {
    std::lock_guard<Lock> g(lock_);
    const auto spell = static_cast<int>(std::lround(quietSpell / speechFrame));
    // The run: from the first speech frame after `time` (within the lead-in) to the last one
    // before a quiet spell; the audio must stay quiet from there to its end.
    size_t i = 0;
    while (i < speechFrames_.size() && speechFrames_[i].end - speechFrame < time - 1e-9) ++i;
    size_t first = i;
    while (first < speechFrames_.size() && !speechFrames_[first].speech) ++first;
    if (first >= speechFrames_.size() || speechFrames_[first].end - speechFrame > time + leadIn + 1e-9) return 0;
    size_t last = first;
    int quiet = 0;
    for (size_t k = first; k < speechFrames_.size(); ++k) {
        if (speechFrames_[k].speech) {
            if (quiet >= spell) return 0;  // more speech after the spell: still talking
            last = k;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    // The audio ends before the quiet has lasted a full spell, so speech may yet go on.
    if (quiet < spell) return 0;
    return speechFrames_[last].end - std::max(time, speechFrames_[first].end - speechFrame);
}

// Ends a stream whose audio has stopped arriving, since append() is then no longer called to do
// it. If audio came in after the check was posted, it waits just for the time still left.
void OnDeviceTranscriber::checkAudioEnd() {
    bool flush = false;
    double wait = 0;
    {
        std::lock_guard<Lock> g(lock_);
        // Cleared before any return, so that the next append() can post a new check.
        audioEndCheckPending_ = false;
        if (!running_ || !request_ || !lastAudioArrival_) return;
        const double idle = HostClock::shared().now() - *lastAudioArrival_;
        if (idle < audioEndFlush) {
            audioEndCheckPending_ = true;
            wait = audioEndFlush - idle;
        } else if (streamAudioSeconds_ > 0 && !rolloverRequested_) {
            rolloverRequested_ = true;
            flush = true;
        }
    }
    if (flush) {
        beginStream();
    } else if (wait > 0) {
        std::weak_ptr<OnDeviceTranscriber> weak = weak_from_this();
        MainQueue::shared()->asyncAfter(wait, [weak] {
            if (auto self = weak.lock()) self->checkAudioEnd();
        });
    }
}

// Handles results of the current stream and of those already replaced. Both reach onUpdate under
// their own id, but only the current stream's end starts a retry or a successor. tasks_ and
// recentFailures_ are used without the lock, so this belongs on the main thread, like start() and
// stop().
void OnDeviceTranscriber::handle(int stream, const std::optional<RecognitionResult>& result,
                                 const std::optional<Error>& error) {
    if (!isRunning()) return;
    const double now = HostClock::shared().now();
    if (result) {
        // Stands in when the stream has no recorded start because no audio was fed to it.
        double start = now;
        {
            std::lock_guard<Lock> g(lock_);
            lastResultArrival_ = now;
            if (auto it = streamStartTimes_.find(stream); it != streamStartTimes_.end()) start = it->second;
        }
        TranscriptUpdate update;
        update.streamID = stream;
        update.text = result->text;
        update.isFinal = result->isFinal;
        for (const auto& s : result->segments) update.words.push_back({s.text, start + s.offset, s.duration});
        // Text shows that recognition works, so earlier failures no longer count towards the
        // limit.
        if (!update.text.empty()) recentFailures_.clear();
        // Called with lock_ released, so the callback may use methods such as isRunning().
        if (onUpdate) onUpdate(update);
        if (!result->isFinal && !error) return;
    }
    if (!result && !error) return;
    tasks_.erase(stream);
    int current = 0;
    {
        std::lock_guard<Lock> g(lock_);
        streamStartTimes_.erase(stream);
        current = streamID_;
    }
    // A replaced stream has finished; its successor is already running.
    if (stream != current) return;
    if (error) {
        // Only failures inside failureWindow count, this one included. With a limit of 3, the
        // first two would be retried and the third would end the run.
        recentFailures_.erase(std::remove_if(recentFailures_.begin(), recentFailures_.end(),
                                             [&](double t) { return now - t >= failureWindow; }),
                              recentFailures_.end());
        recentFailures_.push_back(now);
        if (static_cast<int>(recentFailures_.size()) < failureLimit) {
            if (onRetry) onRetry(*error);
            std::weak_ptr<OnDeviceTranscriber> weak = weak_from_this();
            MainQueue::shared()->asyncAfter(retryDelay, [weak, stream] {
                auto self = weak.lock();
                // The run may have stopped or another stream begun during the delay. Ids are not
                // reused, so an old one cannot match again.
                if (self && self->isRunning() && self->streamID() == stream) self->beginStream();
            });
        } else {
            // Stopped before the report, so onProblem already finds isRunning() false and can call
            // start().
            stop();
            if (onProblem) onProblem(TranscriberProblem::failed(error->message));
        }
        return;
    }
    // The current stream ended normally, so listening goes on in a new one.
    beginStream();
}

// Ends the run and forgets the audio history, so the next run learns its noise levels afresh.
// start() calls it even when nothing is running.
void OnDeviceTranscriber::stop() {
    requireMainThread("OnDeviceTranscriber::stop");
    std::shared_ptr<RecognitionStream> request;
    {
        std::lock_guard<Lock> g(lock_);
        // Set before the streams are ended and cancelled, so whatever they still deliver is
        // dropped by handle().
        running_ = false;
        request = std::move(request_);
        request_.reset();
        converter_ = RecognitionAudioConverter();
        speechFrames_.clear();
        partialEnergy_ = 0;
        partialSamples_ = 0;
        levelsKnown_ = false;
        streamStartTimes_.clear();
    }
    if (request) request->endAudio();
    // Moved to a local first, so the loop walks a map that no callback can change.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& [id, task] : tasks) task->cancel();
    recognizer_.reset();
}

bool OnDeviceTranscriber::isRunning() const {
    std::lock_guard<Lock> g(lock_);
    return running_;
}

// Counts only audio that converted to at least one frame, as append() records no other arrival.
std::optional<double> OnDeviceTranscriber::secondsSinceLastAudio() const {
    std::lock_guard<Lock> g(lock_);
    if (!lastAudioArrival_) return std::nullopt;
    return HostClock::shared().now() - *lastAudioArrival_;
}

int OnDeviceTranscriber::streamID() const {
    std::lock_guard<Lock> g(lock_);
    return streamID_;
}

}  // namespace vantory
