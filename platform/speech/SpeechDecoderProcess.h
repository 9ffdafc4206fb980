#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

// The pocketsphinx decoder in a process of its own (vantory-speech-decoder), so that the
// library's own aborts end that process and not the application. One thread uses it. A call
// whose process died or stopped answering gives nothing; the next prepare starts a new one.
class SpeechDecoderProcess {
public:
    struct Word {
        std::string text;
        int firstFrame = 0;
        int lastFrame = 0;
    };
    struct Hypothesis {
        std::string text;
        std::vector<Word> words;
    };

    SpeechDecoderProcess() = default;
    ~SpeechDecoderProcess();
    SpeechDecoderProcess(const SpeechDecoderProcess&) = delete;
    SpeechDecoderProcess& operator=(const SpeechDecoderProcess&) = delete;

    // Loads a decoder for the models; `suppressor` is "none", "speex" or "webrtc".
    std::optional<Error> prepare(const std::string& acousticModel, const std::string& languageModel,
                                 const std::string& dictionary, const std::string& suppressor);
    bool startUtterance();
    // The CPU seconds the process spent on the samples.
    std::optional<double> process(const int16_t* samples, size_t count);
    std::optional<Hypothesis> hypothesis();
    std::optional<Hypothesis> endUtterance();

    bool isRunning() const { return pid_ > 0; }
    // How many decoder processes were started.
    int started() const { return started_; }
    void abortForTesting();

    // VANTORY_SPEECH_DECODER, else vantory-speech-decoder beside the running program or in
    // libexec/vantory beside its bin folder (an installed copy), else the one this build made.
    static std::string executablePath();

private:
    bool spawn();
    void end();
    std::optional<std::string> request(char type, const std::string& payload, char expected, double timeoutSeconds);
    std::optional<Hypothesis> parse(const std::string& reply) const;

    pid_t pid_ = -1;
    int socket_ = -1;
    int started_ = 0;
};

}  // namespace vantory
