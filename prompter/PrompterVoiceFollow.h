#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/SampleBuffer.h"
#include "prompter/OnDeviceTranscriber.h"
#include "prompter/ScriptAligner.h"
#include "prompter/ScriptLanguage.h"

namespace vantory {

// Follow-voice mode: keeps recognition running in the script's language, feeds every
// transcript to the aligner and keeps a status that a 0.5 s watchdog refreshes. Main thread
// except `append`.
class PrompterVoiceFollow : public std::enable_shared_from_this<PrompterVoiceFollow> {
public:
    struct Status {
        enum class Kind { unavailable, idle, starting, listening, offScript, noAudio };
        Kind kind = Kind::idle;
        std::string message;  // why, for `unavailable`

        static Status unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
        static Status idle() { return {Kind::idle, {}}; }
        static Status starting() { return {Kind::starting, {}}; }
        static Status listening() { return {Kind::listening, {}}; }
        static Status offScript() { return {Kind::offScript, {}}; }
        static Status noAudio() { return {Kind::noAudio, {}}; }
        bool operator==(const Status& o) const { return kind == o.kind && (kind != Kind::unavailable || message == o.message); }
    };

    static constexpr double watchdogInterval = 0.5;
    static constexpr double silenceLimit = 2.0;
    static constexpr double offScriptLimit = 1.2;
    static constexpr int phraseLimit = 100;
    // No new transcript for this long counts as the reader falling silent.
    static constexpr double silenceBeforeFinish = 0.6;
    // A shorter pause ends a sentence whose last word or two came back misheard.
    static constexpr double pauseBeforeSentenceEnd = 0.35;
    // Speech the recogniser wrote nothing for counts as words at the reader's pace, once it
    // lasts as long as a short word.
    static constexpr double shortestUnwrittenWord = 0.12;
    static constexpr double defaultSecondsPerWord = 0.4;

    std::function<void(const Status&)> onStatusChange;
    std::function<void()> onProgress;
    std::function<std::optional<std::string>()> microphoneProblem;

    // Through create(): the transcriber's callbacks and the watchdog hold the driver weakly.
    static std::shared_ptr<PrompterVoiceFollow> create();
    ~PrompterVoiceFollow();

    void setScript(const std::string& script);
    void prepare();
    bool start();
    void stop();
    // The capture queue: every microphone buffer.
    void append(const SampleBufferRef& buffer);
    void rewind();
    void reposition(int toCharacterOffset);
    // For the prompter report: the aligner takes the text and the dimming follows, without
    // following being active, off-script timing or a health check.
    void ingestForDiagnostics(int streamID, const std::string& text);

    ScriptLanguage language() const { return aligner_->language(); }
    const Status& status() const { return status_; }
    bool isActive() const { return isActive_; }
    ScriptAligner& aligner() { return *aligner_; }
    const std::string& script() const { return script_; }
    OnDeviceTranscriber& transcriber() { return *transcriber_; }

private:
    PrompterVoiceFollow();
    void setStatus(Status status);
    bool startRecognition();
    std::optional<std::string> readinessProblem() const;
    void checkHealth();
    void handle(const TranscriptUpdate& update);
    // Words said after the last heard one that the recogniser wrote nothing for.
    int unwrittenWords() const;
    void fail(const std::string& message);
    void startWatchdog();
    void scheduleTick(uint64_t generation);
    std::string locale() const;

    Status status_ = Status::idle();
    bool isActive_ = false;
    const std::shared_ptr<OnDeviceTranscriber> transcriber_;
    std::unique_ptr<ScriptAligner> aligner_;
    std::string script_;
    uint64_t watchdog_ = 0;  // the live timer's generation; 0 when none runs
    uint64_t watchdogGeneration_ = 0;
    double startedAt_ = 0;
    std::optional<double> offScriptSince_;
    uint64_t updatesHeard_ = 0;
    bool restarting_ = false;  // the recogniser failed and starts again
    std::optional<double> lastWordEnd_;  // the capture clock
    double secondsPerWord_ = defaultSecondsPerWord;
};

}  // namespace vantory
