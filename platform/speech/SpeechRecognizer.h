#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

enum class SpeechAuthorization { notDetermined, denied, restricted, authorized };

// One recognised word: offsets in seconds from the first sample of its stream.
struct RecognizedSegment {
    std::string text;
    double offset = 0;
    double duration = 0;
    bool operator==(const RecognizedSegment&) const = default;
};

// The best transcription of a stream so far.
struct RecognitionResult {
    std::string text;
    bool isFinal = false;
    std::vector<RecognizedSegment> segments;
};

struct RecognitionOptions {
    // Phrases the speaker is likely to say; the recogniser favours them.
    std::vector<std::string> contextualStrings;
    // Longer text the speech is taken from (a script). Its words and word order join the
    // phrases in the model; may be empty.
    std::string modelText;
    // More sentences for the model that are not read in a run with the text: the same text
    // said another way (a number in other words); may be empty.
    std::vector<std::string> modelVariants;
};

// One recognition stream: audio in, partial results and one final result out. Results and
// errors reach the handler on the main queue, in order; none arrive after cancel().
class RecognitionStream {
public:
    // Handler arguments: a result, or an error (then the stream is over).
    using Handler = std::function<void(const std::optional<RecognitionResult>&, const std::optional<Error>&)>;
    virtual ~RecognitionStream() = default;
    // 16 kHz mono samples in [-1, 1]. Never blocks: when the recogniser falls behind, its
    // oldest queued audio is dropped.
    virtual void append(const float* samples, size_t count) = 0;
    // No more audio: the stream ends with its final result.
    virtual void endAudio() = 0;
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual const std::string& locale() const = 0;
    // Whether a model for the language is installed on this computer.
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual bool isAvailable() const = 0;
    virtual std::shared_ptr<RecognitionStream> startStream(const RecognitionOptions& options,
                                                           RecognitionStream::Handler handler) = 0;
};

// The process's speech recognition: authorisation and recognisers per locale. Pocketsphinx
// unless a test installed another.
class SpeechRecognitionService {
public:
    virtual ~SpeechRecognitionService() = default;
    virtual SpeechAuthorization authorizationStatus() = 0;
    // The completion runs on the main queue.
    virtual void requestAuthorization(std::function<void(SpeechAuthorization)> completion) = 0;
    // None when the language cannot be recognised at all.
    virtual std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& locale) = 0;

    static SpeechRecognitionService& shared();
    static void installForTesting(std::shared_ptr<SpeechRecognitionService> service);  // nullptr restores
    // Replaces the real authorisation answer (tests and diagnostics); nullopt restores it.
    // The environment variable VANTORY_SPEECH_AUTHORIZATION (not_determined, denied, restricted,
    // authorized) does the same for a whole process.
    static void overrideAuthorization(std::optional<SpeechAuthorization> status);
    static std::optional<SpeechAuthorization> authorizationOverride();
};

const char* authorizationWord(SpeechAuthorization status);

}  // namespace vantory
