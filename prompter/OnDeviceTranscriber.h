#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Lock.h"
#include "platform/core/SampleBuffer.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/RecognitionAudioConverter.h"
#include "prompter/TranscriptUpdate.h"

namespace vantory {

// Why recognition cannot run, or why it gave up.
struct TranscriberProblem {
    enum class Kind { unsupportedLanguage, onDeviceModelMissing, failed, notDetermined, denied, restricted, unavailable };
    Kind kind = Kind::unavailable;
    std::string detail;  // the language's name, or the error's description for `failed`

    static TranscriberProblem unsupportedLanguage(std::string name) { return {Kind::unsupportedLanguage, std::move(name)}; }
    static TranscriberProblem onDeviceModelMissing(std::string name) { return {Kind::onDeviceModelMissing, std::move(name)}; }
    static TranscriberProblem failed(std::string description) { return {Kind::failed, std::move(description)}; }
    static TranscriberProblem notDetermined() { return {Kind::notDetermined, {}}; }
    static TranscriberProblem denied() { return {Kind::denied, {}}; }
    static TranscriberProblem restricted() { return {Kind::restricted, {}}; }
    static TranscriberProblem unavailable() { return {Kind::unavailable, {}}; }

    std::string message() const;
    bool operator==(const TranscriberProblem&) const = default;
};

// Microphone audio to a running transcript, on this computer only. Works in numbered streams
// that roll over before a recogniser stream grows too long. Main thread except `append`.
class OnDeviceTranscriber : public std::enable_shared_from_this<OnDeviceTranscriber> {
public:
    std::function<void(const TranscriptUpdate&)> onUpdate;
    std::function<void(const TranscriberProblem&)> onProblem;
    // A stream failed and a new one begins shortly (the recogniser restarts).
    std::function<void(const Error&)> onRetry;

    static constexpr double softStreamLimit = 45;
    static constexpr double hardStreamLimit = 58;
    static constexpr double quietBeforeRollover = 0.8;
    static constexpr size_t maxContextualStrings = 100;
    static constexpr double retryDelay = 0.3;
    static constexpr double failureWindow = 15;
    static constexpr int failureLimit = 5;
    // Audio that stops (not silence: no buffers) for this long ends the stream, so the words
    // the recogniser still held open come out in its final result.
    static constexpr double audioEndFlush = 1.0;
    // A result that has not changed for this long, while the audio held speech for the second
    // figure of it, is a recogniser that lost its way (it can hold on to one path for the rest of
    // a stream): a new stream hears the reader again. Little of a reading under noise counts as
    // speech (a fifth of it at 10 dB), so little is asked for.
    static constexpr double stalledResults = 4;
    static constexpr double stalledSpeech = 0.5;

    // The audio's speech, measured apart from the recogniser: 10 ms frames are speech when
    // well above the noise floor and not far below the loudest recent speech; a quiet spell is
    // this long at least; this much of the audio is kept.
    static constexpr double speechFrame = 0.01;
    static constexpr double speechAboveFloorDb = 12;
    static constexpr double speechBelowPeakDb = 35;
    static constexpr double quietSpell = 0.2;
    static constexpr double speechHistory = 10;

    // Owners create it through make_shared: scheduled work holds it weakly.
    OnDeviceTranscriber();
    ~OnDeviceTranscriber();
    OnDeviceTranscriber(const OnDeviceTranscriber&) = delete;
    OnDeviceTranscriber& operator=(const OnDeviceTranscriber&) = delete;

    // The problem that keeps recognition for `locale` from running, or none when it is ready.
    static std::optional<TranscriberProblem> problem(const std::string& locale);
    // The completion runs on the main queue.
    static void requestAuthorization(std::function<void(SpeechAuthorization)> completion);

    // `modelText` is the longer text the speech is read from (the script); the recogniser builds
    // its language model from it and the phrases.
    // `modelVariants` are more sentences for that model: the text said another way.
    std::optional<TranscriberProblem> start(const std::string& locale, const std::vector<std::string>& contextualStrings,
                                            const std::string& modelText = {},
                                            const std::vector<std::string>& modelVariants = {});
    void stop();
    // Any thread (the capture queue).
    void append(const SampleBufferRef& buffer);

    bool isRunning() const;
    std::optional<double> secondsSinceLastAudio() const;

    // Seconds of speech in the audio after `time` (the capture clock, as word times are) that
    // the reader said in one run, beginning at most `leadIn` seconds later, and after which
    // the audio has been quiet for a spell up to now; 0 when there is none or it goes on.
    // What a recogniser that wrote nothing for the last words still heard.
    double speechAfter(double time, double leadIn = 0.4) const;

    int streamID() const;
    const std::vector<std::string>& contextualStrings() const { return contextualStrings_; }

private:
    void beginStream();
    void checkAudioEnd();
    void measureSpeechLocked(const float* samples, int64_t count, double rate, double start);
    bool speechAmongLastLocked(size_t from, size_t to) const;  // a speech frame among the last `from` but `to`
    bool audioQuietLocked() const;   // no speech for a quiet spell
    bool speechEndedLocked() const;  // and speech shortly before it
    double speechWithinLocked(double seconds) const;  // seconds of speech in the last `seconds`
    void handle(int stream, const std::optional<RecognitionResult>& result, const std::optional<Error>& error);

    mutable Lock lock_{"OnDeviceTranscriber"};
    // Guarded by lock_:
    bool running_ = false;
    std::shared_ptr<RecognitionStream> request_;
    int streamID_ = 0;
    double streamAudioSeconds_ = 0;
    std::map<int, double> streamStartTimes_;
    bool rolloverRequested_ = false;
    std::optional<double> lastAudioArrival_;
    double lastResultArrival_ = 0;
    bool audioEndCheckPending_ = false;
    RecognitionAudioConverter converter_;
    struct SpeechFrame {
        double end = 0;  // capture clock
        bool speech = false;
    };
    std::deque<SpeechFrame> speechFrames_;
    double partialEnergy_ = 0;  // of the frame still being filled
    int64_t partialSamples_ = 0;
    double floorDb_ = 0, peakDb_ = 0;
    bool levelsKnown_ = false;
    // Main thread only:
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::map<int, std::shared_ptr<RecognitionStream>> tasks_;
    std::vector<std::string> contextualStrings_;
    std::string modelText_;
    std::vector<std::string> modelVariants_;
    std::vector<double> recentFailures_;
};

}  // namespace vantory
