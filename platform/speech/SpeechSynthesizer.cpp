/*
 * Produces speech samples by running espeak-ng, and sox when another rate is wanted, as child
 * processes. A voice is picked from espeak-ng's own listing, the text is spoken into a WAV file in
 * a temporary folder, and that file or its resampled copy is parsed into mono floats. runProgram
 * carries each of these launches, and a failure in speaking, resampling or parsing is passed up as
 * an Error.
 */
#include "platform/speech/SpeechSynthesizer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Files.h"
#include "platform/core/HostClock.h"

extern char** environ;

namespace vantory {

namespace fs = std::filesystem;

Result<std::string> runProgram(const std::vector<std::string>& arguments, double timeoutSeconds) {
    if (arguments.empty()) return Error("No program to run.");
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 makes as
    // its standard output stays open across the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return Error(std::string("Cannot make a pipe: ") + std::strerror(errno), errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pointers borrow from `arguments`, and the list must end in a null pointer.
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns its error number instead of setting
    // errno, hence `rc` in the message.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read end would never report end of file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return Error(arguments[0] + " cannot be started: " + std::strerror(rc), rc);
    }
    std::string output;
    const double deadline = HostClock::shared().now() + timeoutSeconds;
    bool open = true;
    int status = 0;
    bool exited = false;
    while (!exited) {
        double left = deadline - HostClock::shared().now();
        if (left <= 0) {
            // After the kill, a blocking waitpid reaps the child so that no zombie is left.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(out[0]);
            return Error(arguments[0] + " did not finish within " + std::to_string(static_cast<int>(timeoutSeconds)) +
                         " s.");
        }
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            // Waits in short slices so that the exit check and deadline get their turn: 10 s left
            // gives 51 ms. The added 1 keeps the last fraction of a millisecond from becoming a
            // busy loop.
            int ready = poll(&p, 1, static_cast<int>(std::min(left, 0.05) * 1000) + 1);
            if (ready > 0) {
                char buf[4096];
                ssize_t n = read(out[0], buf, sizeof buf);
                if (n > 0) {
                    output.append(buf, static_cast<size_t>(n));
                } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    // End of output is not the end of the program: it may close its output and run
                    // on, so the loop then just sleeps between exit checks.
                    open = false;
                }
            }
        } else {
            usleep(5000);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    // A pass reads at most 4096 bytes before checking for exit, so a finished child can leave
    // output in the pipe. This collects the rest.
    if (open) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error(arguments[0] + " failed.");
    return output;
}

// For "en_US" the language is "en" and the wanted name "en-us"; for "zh-CN" they are "zh" and
// "cmn". An exact match in the listing's second column wins at once, otherwise the first row whose
// name starts with the language is used. A listing that fails gives nullopt, just as a missing
// voice does.
std::optional<std::string> synthesizerVoice(const std::string& locale, double timeoutSeconds) {
    std::string l;
    for (char c : locale) l += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string language = l.substr(0, l.find('-'));
    std::string wanted = language == "zh" ? "cmn" : l;
    auto listing = runProgram({"espeak-ng", "--voices=" + language}, timeoutSeconds);
    if (!listing) return std::nullopt;
    std::istringstream in(*listing);
    std::string line;
    std::optional<std::string> sameLanguage;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string priority, name;
        fields >> priority >> name;
        if (name == wanted) return name;
        // Rows with " mb/" are MBROLA voices, which need separately installed voice data, so they
        // are not taken as a substitute.
        if (!sameLanguage && name.rfind(language, 0) == 0 && line.find(" mb/") == std::string::npos) sameLanguage = name;
    }
    return sameLanguage;
}

namespace {

// Builds the number byte by byte, whatever the host's byte order: 44 AC 00 00 (hex) gives 44100.
// The top byte is widened to unsigned first because shifting it by 24 as an int could reach the
// sign bit.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Walks the RIFF chunks, taking the format from "fmt " and returning at the first "data" chunk;
// other chunks are skipped.
Result<SynthesizedSpeech> readWaveFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("The sound file " + path + " cannot be read.");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return Error("The sound file " + path + " is not a WAV file.");
    }
    size_t at = 12;
    int channels = 0;
    int bits = 0;
    SynthesizedSpeech speech;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        size_t size = le32(b + at + 4);
        size_t body = at + 8;
        // A chunk may declare more than the file holds. With 100 bytes in the file and a body at
        // 44, a declared 1000 becomes 56, which keeps the reads below inside the buffer.
        size = std::min(size, bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            if (le16(b + body) != 1) return Error("The sound file " + path + " is not plain PCM.");
            channels = le16(b + body + 2);
            speech.sampleRate = le32(b + body + 4);
            bits = le16(b + body + 14);
        } else if (id == "data") {
            // Also catches a "data" chunk that comes before any "fmt ", and keeps zero channels
            // out of the division below.
            if (channels <= 0 || bits != 16) return Error("The sound file " + path + " is not 16-bit PCM.");
            // Rounds down, so a partial last frame is dropped: 1001 bytes of stereo give 250
            // frames.
            size_t frames = size / (2 * static_cast<size_t>(channels));
            speech.samples.resize(frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
                    sum += static_cast<float>(static_cast<int16_t>(le16(b + body + 2 * (f * channels + c)))) / 32768.0f;
                }
                speech.samples[f] = sum / static_cast<float>(channels);
            }
            return speech;
        }
        // RIFF pads odd chunks to an even length: a body at 20 with size 5 puts the next header at
        // 26.
        at = body + size + (size & 1);
    }
    return Error("The sound file " + path + " has no sound.");
}

// The timeout applies to each program separately, so listing, speaking and resampling can together
// take about three times as long.
Result<SynthesizedSpeech> synthesizeSpeech(const std::string& text, const std::string& locale, double timeoutSeconds,
                                           std::optional<int> resampleTo, double wordsPerMinute) {
    // Without a voice for the locale espeak-ng reads with its default one.
    auto voice = synthesizerVoice(locale, timeoutSeconds);
    return synthesizeSpeechWithVoice(text, voice.value_or(""), timeoutSeconds, resampleTo, wordsPerMinute);
}

Result<SynthesizedSpeech> synthesizeSpeechWithVoice(const std::string& text, const std::string& voice, double timeoutSeconds,
                                                    std::optional<int> resampleTo, double wordsPerMinute) {
    // Must stay in scope until readWaveFile is done, since both WAV files lie in this folder.
    auto temporary = TemporaryFolder::make("vantory-voice");
    if (!temporary) return Error("Cannot create a temporary folder for speech.");
    fs::path folder(temporary->path());
    std::string spoken = (folder / "spoken.wav").string();
    std::vector<std::string> command = {"espeak-ng"};
    if (!voice.empty()) command.insert(command.end(), {"-v", voice});
    // The "--" ends the options, so a text starting with a dash is still spoken. The rate is cut
    // to a whole number: 175.9 becomes 175.
    command.insert(command.end(), {"-s", std::to_string(static_cast<int>(wordsPerMinute)), "-w", spoken, "--", text});
    auto said = runProgram(command, timeoutSeconds);
    if (!said) return said.error();
    std::string result = spoken;
    if (resampleTo) {
        result = (folder / "resampled.wav").string();
        // Asks for 16 bits because readWaveFile refuses other sample sizes.
        auto resampled = runProgram({"sox", spoken, "-r", std::to_string(*resampleTo), "-b", "16", result}, timeoutSeconds);
        if (!resampled) return resampled.error();
    }
    auto speech = readWaveFile(result);
    if (!speech) return speech.error();
    // readWaveFile knows nothing of voices and leaves this field empty.
    speech->voice = voice;
    return speech;
}

}  // namespace vantory
