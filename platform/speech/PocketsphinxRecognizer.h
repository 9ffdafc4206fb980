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
class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    static constexpr double maxQueuedSeconds = 8.0;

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
    };
    Statistics statistics() const;

    struct Engine;

private:
    std::string locale_;
    std::optional<SpeechModelPaths> model_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace vantory
