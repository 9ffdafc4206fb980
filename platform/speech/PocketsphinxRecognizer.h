#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechRecognizer.h"

namespace vantory {

// A recogniser over one pocketsphinx decoder, which one thread of its own owns. Streams are
// decoded one after another in the order they were started: a stream's final result always
// comes before the next stream's first partial. Audio waits in a bounded queue (at most
// `maxQueuedSeconds`); past that the oldest audio is dropped.
// The decoder runs in a process of its own (SpeechDecoderProcess): when it ends, the stream it
// decoded fails with `decoderLostMessage` and the next stream starts a new one.
class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    static constexpr double maxQueuedSeconds = 8.0;
    static constexpr const char* errorDomain = "Vantory.SpeechRecognizer";
    static constexpr const char* decoderLostMessage = "The speech recognizer stopped unexpectedly.";
    // The noise suppressor the decoder cleans its input with (VANTORY_SPEECH_SUPPRESSOR
    // overrides it: "none", "speex", "webrtc"). The recording never passes through it.
    // speexdsp's preprocessor measured better than WebRTC's noise suppression on babble and
    // white noise at 10 and 0 dB (scripts/voice-lag-bench.sh noise).
    static constexpr const char* defaultSuppressor = "speex";

    PocketsphinxRecognizer(std::string locale, std::optional<SpeechModelPaths> model);
    ~PocketsphinxRecognizer() override;

    const std::string& locale() const override { return locale_; }
    bool supportsOnDeviceRecognition() const override { return model_.has_value(); }
    bool isAvailable() const override;
    std::shared_ptr<RecognitionStream> startStream(const RecognitionOptions& options,
                                                   RecognitionStream::Handler handler) override;

    struct Statistics {
        double modelBuildSeconds = 0;   // the last language model and dictionary, decoder included
        double decodedSeconds = 0;      // audio decoded so far
        double decodingCpuSeconds = 0;  // thread CPU time spent decoding it
        int64_t droppedSamples = 0;     // audio dropped because the queue was full
        int decoderStarts = 0;          // decoder processes started
        int decoderLosses = 0;          // decoder processes that ended while in use
    };
    Statistics statistics() const;
    // Makes the decoder process abort at its next chunk of audio, as the library's own
    // assertions do.
    void abortDecoderForTesting();

    struct Engine;

private:
    std::string locale_;
    std::optional<SpeechModelPaths> model_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace vantory
