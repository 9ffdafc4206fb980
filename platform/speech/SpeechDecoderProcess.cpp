/*
 * Runs the speech decoder as a child process and talks to it over a socket pair, one request and
 * one reply at a time. prepare spawns the child if there is none, and the utterance calls then go
 * through request, which sends a frame and reads the answer before a deadline. A timeout, a closed
 * socket or an unexpected reply type ends the child, so a late answer can never be taken for the
 * next one. After that, requests return nothing until prepare spawns again. socket_ and pid_ have
 * no lock, so one thread must make all the calls.
 */
#include "platform/speech/SpeechDecoderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/HostClock.h"
#include "platform/speech/SpeechDecoderProtocol.h"

extern char** environ;

namespace vantory {

namespace P = SpeechDecoderProtocol;

SpeechDecoderProcess::~SpeechDecoderProcess() { end(); }

// The environment comes first, then the places beside the running program: for /opt/app/bin/x
// these are /opt/app/bin and /opt/app/libexec/vantory. An empty variable counts as unset.
std::string SpeechDecoderProcess::executablePath() {
    if (const char* env = std::getenv("VANTORY_SPEECH_DECODER"); env && *env) return env;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const auto& candidate : {self.parent_path() / "vantory-speech-decoder",
                                      self.parent_path().parent_path() / "libexec" / "vantory" / "vantory-speech-decoder"}) {
            if (std::filesystem::exists(candidate, ec)) return candidate.string();
        }
    }
#ifdef VANTORY_SPEECH_DECODER_PATH
    return VANTORY_SPEECH_DECODER_PATH;
#else
    // A name without a slash makes posix_spawnp search PATH.
    return "vantory-speech-decoder";
#endif
}

// Returns 0 or an errno value. The members change only after success, so a failed start leaves no
// process recorded.
int SpeechDecoderProcess::spawn() {
    end();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the child keeps the socket only as
    // its standard input and output.
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = executablePath();
    // The decoder ends itself when this process has already gone by the time it starts.
    const std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(parent.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. If this end stayed open here, a read would not see the end of
    // the stream when the child exits.
    close(pair[1]);
    if (rc != 0) {
        close(pair[0]);
        return rc;
    }
    pid_ = pid;
    socket_ = pair[0];
    ++started_;
    return 0;
}

bool SpeechDecoderProcess::sendWithin(const std::string& frame, double deadline) {
    // A decoder that stops reading must not hold this thread: a request larger than the socket's
    // buffer waits only until the deadline.
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a dead decoder into an error; otherwise SIGPIPE could end
        // this whole process.
        const ssize_t n = ::send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        const double left = deadline - HostClock::shared().now();
        if (left <= 0) return false;
        pollfd p{socket_, POLLOUT, 0};
        // The extra millisecond rounds up: with 0.4 ms left, poll waits 1 ms instead of 0, which
        // would spin. A timeout is not handled here, as the next pass checks the deadline.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) return false;
    }
    return true;
}

void SpeechDecoderProcess::end() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
        // SIGKILL cannot be caught or ignored, so a stalled decoder goes too, and waitpid then
        // reaps it so that no zombie remains.
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

// Gives the reply's type byte followed by its payload, or nothing once the process has been ended.
// The deadline is shared by sending and receiving, so a slow send leaves less time for the answer.
std::optional<std::string> SpeechDecoderProcess::request(char type, const std::string& payload, char expected,
                                                         double timeoutSeconds) {
    if (pid_ <= 0) return std::nullopt;
    // The request and its one reply, header and payload, within the deadline.
    const double deadline = HostClock::shared().now() + timeoutSeconds;
    if (!sendWithin(P::frame(type, payload), deadline)) {
        end();
        return std::nullopt;
    }
    std::string frame;
    size_t wanted = 5;
    while (frame.size() < wanted) {
        const double left = deadline - HostClock::shared().now();
        if (left <= 0) {
            end();
            return std::nullopt;
        }
        pollfd p{socket_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            end();
            return std::nullopt;
        }
        char buffer[65536];
        // Reads no further than the part now wanted: first the 5 header bytes (type and length),
        // then the payload. A reply with 8 bytes of payload raises wanted from 5 to 13.
        const ssize_t n = read(socket_, buffer, std::min(sizeof buffer, wanted - frame.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            end();
            return std::nullopt;
        }
        frame.append(buffer, static_cast<size_t>(n));
        if (frame.size() == 5 && wanted == 5) {
            size_t at = 1;
            const uint32_t length = P::getU32(frame, at);
            // Checked before the payload is read, so a corrupt length cannot make the buffer grow
            // without limit.
            if (length > P::maximumPayload) {
                end();
                return std::nullopt;
            }
            wanted = 5 + length;
        }
    }
    // A failure is a proper answer: the two sides are still in step, so the process keeps running
    // and the caller gets the message.
    if (frame[0] == P::failure && expected != P::failure) return std::string(1, P::failure) + frame.substr(5);
    if (frame[0] != expected) {
        end();
        return std::nullopt;
    }
    return std::string(1, expected) + frame.substr(5);
}

std::optional<Error> SpeechDecoderProcess::prepare(const std::string& acousticModel, const std::string& languageModel,
                                                   const std::string& dictionary, const std::string& suppressor) {
    if (pid_ <= 0) {
        if (const int failure = spawn()) {
            return Error("Speech recognition could not start its decoder " + executablePath() + ": " + std::strerror(failure) + ".");
        }
    }
    // Four strings, each closed by a zero byte. The zeros are added as characters; as a string
    // literal, "\0" would add nothing.
    std::string payload = acousticModel + '\0' + languageModel + '\0' + dictionary + '\0' + suppressor + '\0';
    auto reply = request(P::prepare, payload, P::ok, prepareTimeout_);
    if (!reply) return Error("The speech decoder stopped while loading its model.");
    if ((*reply)[0] == P::failure) return Error(reply->substr(1));
    return std::nullopt;
}

bool SpeechDecoderProcess::startUtterance() {
    auto reply = request(P::startUtterance, {}, P::ok, stepTimeout_);
    return reply && (*reply)[0] == P::ok;
}

std::optional<double> SpeechDecoderProcess::process(const int16_t* samples, size_t count) {
    auto reply = request(P::audio, std::string(reinterpret_cast<const char*>(samples), count * sizeof(int16_t)), P::cpu,
                         stepTimeout_);
    if (!reply || (*reply)[0] != P::cpu || reply->size() != 1 + sizeof(double)) return std::nullopt;
    double cpu = 0;
    // Copied because the number starts at the second byte of the string, where a double may not be
    // aligned.
    std::memcpy(&cpu, reply->data() + 1, sizeof cpu);
    return cpu;
}

std::optional<SpeechDecoderProcess::Hypothesis> SpeechDecoderProcess::parse(const std::string& reply) const {
    if (reply.empty() || reply[0] != P::result) return std::nullopt;
    size_t at = 1;
    Hypothesis h;
    h.text = P::getText(reply, at);
    const uint32_t count = P::getU32(reply, at);
    // Stops once the position has passed the end of the reply, whatever the count says, and a word
    // is kept only if its last field ended inside it.
    for (uint32_t i = 0; i < count && at <= reply.size(); ++i) {
        Word w;
        w.text = P::getText(reply, at);
        w.firstFrame = static_cast<int>(P::getU32(reply, at));
        w.lastFrame = static_cast<int>(P::getU32(reply, at));
        if (at <= reply.size()) h.words.push_back(std::move(w));
    }
    return h;
}

std::optional<SpeechDecoderProcess::Hypothesis> SpeechDecoderProcess::hypothesis() {
    auto reply = request(P::hypothesis, {}, P::result, stepTimeout_);
    if (!reply) return std::nullopt;
    return parse(*reply);
}

// Closes the utterance and returns its last hypothesis, while hypothesis() leaves it open. A
// failure reply is not a result, so parse turns it into nothing.
std::optional<SpeechDecoderProcess::Hypothesis> SpeechDecoderProcess::endUtterance() {
    auto reply = request(P::endUtterance, {}, P::result, stepTimeout_);
    if (!reply) return std::nullopt;
    return parse(*reply);
}

void SpeechDecoderProcess::abortForTesting() {
    // Waits for no reply; the loss shows at the next request, which finds the socket closed.
    if (pid_ > 0) P::send(socket_, P::abortForTesting, {});
}

}  // namespace vantory
