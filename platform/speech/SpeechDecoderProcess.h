#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

// The pocketsphinx decoder in a process of its own (vantory-speech-decoder), so that the
// library's own aborts end that process and not the application. One thread uses it, and the
// process ends when that thread does (or the program, however it ends). A call whose process
// died or stopped answering within its deadline gives nothing, and the process is killed and
// reaped; the next prepare starts a new one.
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

    // Loading a model reads a few megabytes; decoding a chunk takes milliseconds. A process that
    // takes longer than these is taken for stuck.
    static constexpr double defaultPrepareTimeout = 30;
    static constexpr double defaultStepTimeout = 10;

    explicit SpeechDecoderProcess(double prepareTimeout = defaultPrepareTimeout, double stepTimeout = defaultStepTimeout)
        : prepareTimeout_(prepareTimeout), stepTimeout_(stepTimeout) {}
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
    pid_t pid() const { return pid_; }
    // How many decoder processes were started.
    int started() const { return started_; }
    void abortForTesting();

    // VANTORY_SPEECH_DECODER, else vantory-speech-decoder beside the running program or in
    // libexec/vantory beside its bin folder (an installed copy), else the one this build made.
    static std::string executablePath();

private:
    // 0, or why the program could not be started.
    int spawn();
    bool sendWithin(const std::string& frame, double deadline);
    void end();
    std::optional<std::string> request(char type, const std::string& payload, char expected, double timeoutSeconds);
    std::optional<Hypothesis> parse(const std::string& reply) const;

    double prepareTimeout_;
    double stepTimeout_;
    pid_t pid_ = -1;
    int socket_ = -1;
    int started_ = 0;
};

}  // namespace vantory
