#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/MainQueue.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/SpeechDecoderProcess.h"
#include "platform/speech/SpeechModel.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

// 'Z' for a process that has ended and waits to be reaped, 0 when none is left.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? 0 : line[paren + 2];
}

bool endsWithin(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const char state = processState(pid);
        if (state == 0 || state == 'Z' || state == 'X') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A decoder that loaded no model answers and waits for the next request.
pid_t startIdleDecoder(SpeechDecoderProcess& decoder) {
    const auto error = decoder.prepare("/nonexistent-model", "/nonexistent.lm", "/nonexistent.dict", "none");
    EXPECT_TRUE(error);
    EXPECT_TRUE(decoder.isRunning()) << (error ? error->message : "");
    return decoder.pid();
}

// A decoder that stops reading (stuck, or stopped) is given up at the request's deadline, even
// in the middle of a request larger than the socket holds, and is killed and reaped.
TEST(SpeechDecoderProcessTest, AStuckDecoderIsGivenUpAtTheDeadlineEvenMidRequest) {
    SpeechDecoderProcess decoder(0.5, 0.5);
    const pid_t pid = startIdleDecoder(decoder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const std::vector<int16_t> audio(1 << 20);  // 2 MB: far more than a socket buffer
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.process(audio.data(), audio.size()));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 3.0);
    EXPECT_FALSE(decoder.isRunning());
    EXPECT_EQ(processState(pid), 0) << "killed and reaped, no zombie";
}

// Killed while its decoder is stuck, the program leaves no decoder behind.
TEST(SpeechDecoderProcessTest, TheDecoderEndsWithTheProgramThatStartedItHoweverThatEnds) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t program = fork();
    if (program == 0) {
        close(pipeFds[0]);
        SpeechDecoderProcess decoder;
        const pid_t pid = startIdleDecoder(decoder);
        (void)!write(pipeFds[1], &pid, sizeof pid);
        pause();
        _exit(0);
    }
    close(pipeFds[1]);
    pid_t decoderPid = -1;
    ASSERT_EQ(read(pipeFds[0], &decoderPid, sizeof decoderPid), static_cast<ssize_t>(sizeof decoderPid));
    close(pipeFds[0]);
    ASSERT_GT(decoderPid, 0);
    ASSERT_EQ(kill(decoderPid, SIGSTOP), 0);  // stuck: it will never read the end of its input
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    const bool ended = endsWithin(decoderPid, 5);
    if (!ended) kill(decoderPid, SIGKILL);
    EXPECT_TRUE(ended) << "an orphaned decoder is left running";
}

// Without its decoder program, a stream fails at once and says which program it could not
// start and why, rather than that a decoder stopped.
TEST(SpeechDecoderProcessTest, AMissingDecoderProgramFailsTheStreamSayingWhatIsMissing) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    auto model = findSpeechModel("en-US", speechModelFolders());
    if (!model) GTEST_SKIP() << "no English speech model installed";
    test::TempFolder folder;
    const std::string missing = folder / "vantory-speech-decoder";
    setenv("VANTORY_SPEECH_DECODER", missing.c_str(), 1);
    std::optional<Error> failure;
    {
        PocketsphinxRecognizer recognizer("en-US", model);
        RecognitionOptions options;
        options.modelText = "hello world";
        auto stream = recognizer.startStream(options, [&](const auto&, const auto& error) { failure = error; });
        EXPECT_TRUE(queue->runUntil([&] { return failure.has_value(); }, 10));
        EXPECT_EQ(recognizer.statistics().decoderStarts, 0);
    }
    unsetenv("VANTORY_SPEECH_DECODER");
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find(missing), std::string::npos) << failure->message;
    EXPECT_NE(failure->message.find("No such file or directory"), std::string::npos) << failure->message;
}

}  // namespace
}  // namespace vantory
