/*
 * Checks the voice-follow probe and the speech report, both as direct calls to two static helpers
 * and through the built program. The program tests pass through runVantory, which sets the
 * environment, runs one shell command and hands back the exit status with standard output split
 * into lines. Expected text depends on the speech models found on the machine, so a test either
 * computes it from the same lookup or skips itself.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "diagnostics/VoiceFollowProbe.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace vantory {
namespace {

// The status stays -1 when the pipe cannot be opened or the program does not exit normally, so it
// can match none of the expected codes.
struct Output {
    int status = -1;
    std::vector<std::string> lines;
};

// The built program with `arguments`, under a deadline so that a stalled run fails.
Output runVantory(const std::string& environment, const std::string& arguments) {
    Output out;
    // The arguments are left unquoted so that the shell splits them, while the executable path is
    // quoted as one word. Standard error is discarded, so the line counts below cover standard
    // output only.
    std::string command = "env " + environment + " timeout 180 '" VANTORY_EXECUTABLE "' " + arguments + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int raw = pclose(p);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    return out;
}

TEST(VoiceFollowProbeTest, PassMarkAndHeardTail) {
    // The three results fit the smaller of 95 percent and the length less the second argument: 400
    // gives 380 rather than 397, 40 gives 37 rather than 38, and 124 gives 117.8, taken as 118,
    // rather than 122.
    EXPECT_EQ(VoiceFollowProbe::passMark(400, 3), 380);
    EXPECT_EQ(VoiceFollowProbe::passMark(40, 3), 37);
    EXPECT_EQ(VoiceFollowProbe::passMark(124, 2), 118);
    EXPECT_EQ(VoiceFollowProbe::tail("short text", 80), "short text");
    // The input has 81 characters, so exactly one leading letter is lost.
    EXPECT_EQ(VoiceFollowProbe::tail(std::string(70, 'a') + "0123456789b", 80), std::string(69, 'a') + "0123456789b");
    // The limit counts characters, not bytes: each of these takes three bytes in UTF-8, so a byte
    // limit of 3 would leave just the last one.
    EXPECT_EQ(VoiceFollowProbe::tail("大家好欢迎", 3), "好欢迎");
    EXPECT_EQ(VoiceFollowProbe::tail("", 80), "");
}

TEST(VoiceFollowProbeTest, SpeechReportPrintsThreeLinesAndExitsZero) {
    const bool english = findSpeechModel("en-US", speechModelFolders()).has_value();
    const bool chinese = findSpeechModel("zh-CN", speechModelFolders()).has_value();
    auto out = runVantory("-u VANTORY_SPEECH_AUTHORIZATION", "--speech-report");
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0], std::string("SPEECH_REPORT authorization=") + (english || chinese ? "authorized" : "restricted") +
                                " sandboxed=false");
    auto line = [](const char* locale, bool model) {
        std::string b = model ? "true" : "false";
        return std::string("SPEECH_LANGUAGE ") + locale + " recognizer=true on_device=" + b + " available=" + b;
    };
    EXPECT_EQ(out.lines[1], line("zh-CN", chinese));
    EXPECT_EQ(out.lines[2], line("en-US", english));

    out = runVantory("VANTORY_SPEECH_AUTHORIZATION=denied", "--speech-report");
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0], "SPEECH_REPORT authorization=denied sandboxed=false");
}

TEST(VoiceFollowProbeTest, UndecidedAuthorizationSkips) {
    for (const char* flag : {"", "--request-permission"}) {
        auto out = runVantory("VANTORY_SPEECH_AUTHORIZATION=not_determined", std::string("--voice-follow-probe ") + flag);
        EXPECT_EQ(out.status, 2) << flag;
        ASSERT_EQ(out.lines.size(), 1u) << flag;
        EXPECT_EQ(out.lines[0],
                  "VOICE_PROBE_SKIPPED authorization=not_determined · rerun with --request-permission, or allow Vantory "
                  "in Settings → Privacy → Speech Recognition");
    }
    auto out = runVantory("VANTORY_SPEECH_AUTHORIZATION=denied", "--voice-follow-probe");
    EXPECT_EQ(out.status, 2);
    ASSERT_EQ(out.lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(out.lines[0].rfind("VOICE_PROBE_SKIPPED authorization=denied ·", 0), 0u);
}

TEST(VoiceFollowProbeTest, ReadsTheEnglishFixtureToItsEnd) {
    if (!findSpeechModel("en-US", speechModelFolders())) GTEST_SKIP() << "no English speech model installed";
    if (!synthesizerVoice("en-US")) GTEST_SKIP() << "espeak-ng has no English voice";
    const bool chinese = findSpeechModel("zh-CN", speechModelFolders()).has_value();
    if (chinese) GTEST_SKIP() << "a Chinese model is installed; this run expects the English-only system";
    // Under a comma-decimal locale the numbers keep their point.
    auto out = runVantory("-u VANTORY_SPEECH_AUTHORIZATION -u LC_ALL LC_NUMERIC=de_DE.UTF-8", "--voice-follow-probe");
    std::string all;
    for (const auto& l : out.lines) all += l + "\n";
    ASSERT_EQ(out.lines.size(), 5u) << all;
    EXPECT_EQ(out.lines[0],
              "VOICE_PROBE zh unavailable: On-device recognition for Chinese (China) is not installed. Install a speech "
              "model for Chinese (China), then try again. Vantory never sends audio off this computer.");
    EXPECT_TRUE(std::regex_match(out.lines[1], std::regex(R"(VOICE_PROBE en synthesized=\d+\.\ds buffers=\d+ voice=en-us)")))
        << out.lines[1];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out.lines[2], m, std::regex(R"(VOICE_PROBE en end=(\d+)/124 updates=(\d+) passed=true)")))
        << all;
    // 118 is the pass mark for 124 characters checked in the first test.
    EXPECT_GE(std::stoi(m[1]), 118);
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_EQ(out.lines[3].rfind("VOICE_PROBE en heard_tail=", 0), 0u);
    EXPECT_LE(out.lines[3].size(), std::string("VOICE_PROBE en heard_tail=").size() + 80);
    // The unavailable Chinese case counts as the one failure, so the exit status is 1 although
    // English passed.
    EXPECT_EQ(out.lines[4], "VOICE_PROBE_FAILED cases=1");
    EXPECT_EQ(out.status, 1);
}

}  // namespace
}  // namespace vantory
