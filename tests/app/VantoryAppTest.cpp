/*
 * Checks how a command line selects a diagnostic row, a self-test recording or a layout report,
 * and how a runner's result becomes the exit status. The parsing tests hand argument vectors
 * straight to VantoryApp's functions and run no row. The exit tests go through runMain in a child
 * process, because the entry has to end the process it runs in.
 */
#include <gtest/gtest.h>

#include "app/VantoryApp.h"

using namespace vantory;

namespace {

// The real table's options and counts, with runners that only say which row ran.
std::vector<DiagnosticCommand> fakeTable() {
    // Each count includes the program name and the option itself, so 2 means the option alone is
    // enough and 4 asks for two more arguments: "--touch-up-still in.png" makes three and falls
    // through to launch.
    const std::pair<const char*, size_t> rows[] = {
        {"--camera-diagnostic", 3}, {"--self-test", 3},     {"--touch-up-bench", 2},     {"--touch-up-still", 4},
        {"--aligner-test", 2},      {"--speech-report", 2}, {"--voice-follow-probe", 2}, {"--save-flow-check", 2},
        {"--device-report", 2},     {"--screen-window-test", 4},
    };
    std::vector<DiagnosticCommand> table;
    for (auto [option, needs] : rows) table.push_back({option, needs, [](const Arguments&) { return 0; }});
    return table;
}

// A null match reads as "launch", which is no row's option, so both outcomes compare as plain
// strings.
std::string matched(const Arguments& args, const std::vector<DiagnosticCommand>& table) {
    const DiagnosticCommand* c = VantoryApp::match(args, table);
    return c ? c->option : "launch";
}

}  // namespace

TEST(VantoryApp, OptionsMatchOnlyAtPositionOneWithEnoughArguments) {
    const auto table = fakeTable();
    struct Case {
        Arguments args;
        std::string expected;
    };
    // Only the number of arguments counts, not their kind: "--prores" fills the third place of
    // --self-test, and extra arguments do no harm. Case has to agree exactly.
    const Case cases[] = {
        {{"vantory"}, "launch"},
        {{"vantory", "--self-test"}, "launch"},
        {{"vantory", "--camera-diagnostic"}, "launch"},
        {{"vantory", "--touch-up-still", "in.png"}, "launch"},
        {{"vantory", "--touch-up-still", "in.png", "out.png"}, "--touch-up-still"},
        {{"vantory", "--self-test", "--prores"}, "--self-test"},
        {{"vantory", "--touch-up-bench"}, "--touch-up-bench"},
        {{"vantory", "--device-report", "extra", "args"}, "--device-report"},
        {{"vantory", "--Self-Test", "out.mov"}, "launch"},
        {{"vantory", "out.mov", "--self-test"}, "launch"},
        {{"vantory", "--unknown"}, "launch"},
        {{"vantory", "--screen-window-test", "org.example"}, "launch"},
        {{"vantory", "--screen-window-test", "org.example", "out.png"}, "--screen-window-test"},
    };
    for (const Case& c : cases) {
        // Names the failing command line, since all cases share one assertion.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(matched(c.args, table), c.expected) << joined;
    }
}

TEST(VantoryApp, TooFewArgumentsPassesOnToLaterRows) {
    // Both rows carry the same option, so the test compares addresses within the table. Three
    // arguments miss the first row's 4 and reach the second; four satisfy both and the earlier row
    // wins. A row that needs more must therefore stand before one that needs less.
    std::vector<DiagnosticCommand> table = {
        {"--x", 4, [](const Arguments&) { return 0; }},
        {"--x", 2, [](const Arguments&) { return 0; }},
    };
    EXPECT_EQ(VantoryApp::match({"v", "--x", "a"}, table), &table[1]);
    EXPECT_EQ(VantoryApp::match({"v", "--x", "a", "b"}, table), &table[0]);
}

TEST(VantoryApp, SelfTestReadsPositionTwoAndTheFlagAnywhere) {
    struct Case {
        Arguments args;
        std::string path;
        VideoRecordingFormat format;
    };
    // Position two is taken as the path whatever it holds, so a lone "--prores" is both path and
    // format switch. The flag counts even at position zero, but only in this exact spelling;
    // "--ProRes" leaves h264.
    const Case cases[] = {
        {{"v", "--self-test", "out.mov"}, "out.mov", VideoRecordingFormat::h264},
        {{"v", "--self-test", "out.mov", "--prores"}, "out.mov", VideoRecordingFormat::proRes422},
        {{"v", "--self-test", "--prores"}, "--prores", VideoRecordingFormat::proRes422},
        {{"--prores", "--self-test", "out.mov"}, "out.mov", VideoRecordingFormat::proRes422},
        {{"v", "--self-test", "out.mov", "--ProRes"}, "out.mov", VideoRecordingFormat::h264},
    };
    for (const Case& c : cases) {
        auto r = VantoryApp::selfTestRequest(c.args);
        EXPECT_EQ(r.outputPath, c.path);
        EXPECT_EQ(r.format, c.format) << c.path;
    }
}

TEST(VantoryApp, LayoutReportModeNeedsItsPathAndReadsFlagsAnywhere) {
    // In both command lines nothing follows --layout-report, so there is no path and the result is
    // empty.
    EXPECT_FALSE(VantoryApp::layoutReportRequest({"v", "--layout-report"}));
    EXPECT_FALSE(VantoryApp::layoutReportRequest({"v", "--min-size", "--layout-report"}));

    auto r = VantoryApp::layoutReportRequest({"v", "--layout-report", "/tmp/report", "--min-size"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outputPath, "/tmp/report");
    EXPECT_TRUE(r->minimumSize);
    EXPECT_FALSE(r->screenMode);

    // The word after the option becomes the path even when it is a flag, and still switches that
    // flag on.
    auto flagsFirst = VantoryApp::layoutReportRequest({"v", "--layout-report", "--screen-mode"});
    ASSERT_TRUE(flagsFirst);
    EXPECT_EQ(flagsFirst->outputPath, "--screen-mode");
    EXPECT_TRUE(flagsFirst->screenMode);

    EXPECT_TRUE(VantoryApp::isCapturablePrompter({"v", "--layout-report", "out", "--capturable-prompter"}));
    EXPECT_FALSE(VantoryApp::isCapturablePrompter({"v", "--capturable"}));
}

namespace {

// Takes the arguments by value because argv needs writable character pointers; they stay valid as
// long as args is left unchanged. The closing null follows the C convention for argv and is not
// counted in argc.
[[noreturn]] void runMain(Arguments args, std::vector<DiagnosticCommand> table) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    VantoryApp::main(static_cast<int>(args.size()), argv.data(), table);
    // 99 differs from every status the tests expect, so an entry that returns shows up as a
    // mismatch.
    std::_Exit(99);  // the entry must have ended the process
}

}  // namespace

TEST(VantoryAppExitTest, RunnerStatusBecomesTheExitStatusUnchanged) {
    for (int status : {0, 1, 2}) {
        std::vector<DiagnosticCommand> table = {
            {"--report", 3, [status](const Arguments& a) { return a[2] == "arg" ? status : 77; }},
        };
        EXPECT_EXIT(runMain({"v", "--report", "arg"}, table), ::testing::ExitedWithCode(status), "") << status;
    }
}

TEST(VantoryAppExitTest, RunnerThatEndsTheProcessItselfExitsWithZeroWhenItReturns) {
    std::vector<DiagnosticCommand> table = {
        {"--probe", 2, [](const Arguments&) { return 1; }, DiagnosticCommand::End::runnerExits},
    };
    EXPECT_EXIT(runMain({"v", "--probe"}, table), ::testing::ExitedWithCode(0), "");
}
