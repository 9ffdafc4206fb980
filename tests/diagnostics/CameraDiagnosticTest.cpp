/*
 * Tests the camera diagnostic's flag parsing in process, and the whole command by running the
 * built program as a child. Those runs are judged from outside, by exit status, printed lines,
 * files in the output folder and what ffprobe reads from the movie. An environment variable
 * switches on the synthetic camera they record from. One take is killed partway to check that the
 * movie written so far still plays.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "diagnostics/CameraDiagnosticRunner.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

TEST(CameraDiagnostic, ReadsItsFlagsAnywhere) {
    using O = CameraDiagnosticRunner::Options;
    struct Case {
        Arguments args;
        std::optional<double> zoom;
    };
    // Zoom is held between 1 and 3, so 5 becomes 3 and 0.5 becomes 1. Text that is not a plain
    // number, a leading space or a missing value gives no zoom at all, and when the flag is
    // repeated the first one counts.
    const std::vector<Case> zooms = {
        {{"v", "--camera-diagnostic", "d", "--zoom", "5"}, 3.0},
        {{"v", "--camera-diagnostic", "d", "--zoom", "0.5"}, 1.0},
        {{"v", "--camera-diagnostic", "d", "--zoom", "2.5"}, 2.5},
        {{"v", "--camera-diagnostic", "d", "--zoom", "abc"}, std::nullopt},
        {{"v", "--camera-diagnostic", "d", "--zoom", " 2"}, std::nullopt},
        {{"v", "--camera-diagnostic", "d", "--zoom"}, std::nullopt},
        {{"v", "--zoom", "2", "--camera-diagnostic", "d", "--zoom", "3"}, 2.0},
    };
    for (const auto& c : zooms) EXPECT_EQ(CameraDiagnosticRunner::options(c.args).zoom, c.zoom) << c.args.back();
    O o = CameraDiagnosticRunner::options({"v", "--camera-diagnostic", "d", "--portrait", "--prores", "--legacy-camera"});
    EXPECT_TRUE(o.portrait);
    EXPECT_TRUE(o.proRes);
    EXPECT_TRUE(o.legacyCamera);
    EXPECT_FALSE(CameraDiagnosticRunner::options({"v", "--camera-diagnostic", "d"}).legacyCamera);
}

struct ProgramRun {
    // Stays at -1 when the command could not be started or did not exit normally, so it cannot be
    // mistaken for an exit code.
    int status = -1;
    std::string output;
};
// Runs the command through the shell and joins its error output to its standard output, so failure
// messages can be checked too. Output is read to its end before pclose, which waits for the
// command and returns its status.
ProgramRun runProgram(const std::string& command) {
    ProgramRun r;
    std::array<char, 4096> buffer{};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) r.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(CameraDiagnostic, RecordsATakeWithThreePairsOnTheSyntheticCamera) {
    test::TempFolder folder;
    // Neither of these two levels is created here, so the program has to make both.
    const std::string dir = folder / "new/diagnostic";
    // Under a comma-decimal locale "2.5" is still two and a half; a trailing slash names the same folder.
    ProgramRun ok = runProgram("LC_ALL=de_DE.UTF-8 VANTORY_SYNTHETIC_DEVICES=1 '" VANTORY_EXECUTABLE "' --camera-diagnostic '" + dir +
                               "/' --zoom 2.5");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find("CAMERA_DIAGNOSTIC_OK policy=native pairs=3 directory=" + dir + "\n"), std::string::npos) << ok.output;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::filesystem::exists(dir + "/frame-" + std::to_string(i) + "-source.png"));
        EXPECT_TRUE(std::filesystem::exists(dir + "/frame-" + std::to_string(i) + "-preencode.png"));
    }
    QFile json(QString::fromStdString(dir + "/frames.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonArray records = QJsonDocument::fromJson(json.readAll()).array();
    ASSERT_EQ(records.size(), 3);
    // 2560 x 1440 over the 1920 x 1080 format at zoom 2.5 records 768 x 432.
    EXPECT_EQ(records[0].toObject()["output_width"].toInt(), 768);
    // Zoom reduces the recorded size and leaves the camera format alone: 1920 / 2.5 = 768.
    EXPECT_EQ(records[0].toObject()["active_format_width"].toInt(), 1920);
    // These options make ffprobe print just the number of seconds. The status is checked before
    // parsing, since stod throws on text that is no number.
    ProgramRun probe = runProgram("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir + "/recording.mov'");
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NEAR(std::stod(probe.output), 8.0, 0.6);
}

TEST(CameraDiagnostic, AKilledTakeKeepsWhatWasWritten) {
    test::TempFolder folder;
    const std::string dir = folder / "killed";
    // Forked by hand because the test needs the child's process id to kill it, which popen does
    // not give.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner. If the program cannot be started, it
    // leaves at once with 127.
    if (child == 0) {
        ::setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
        ::execl(VANTORY_EXECUTABLE, VANTORY_EXECUTABLE, "--camera-diagnostic", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The last snapshot is taken 6 s into the take, after several finished fragments. The wait
    // guards against a diagnostic that never gets there: on a loaded machine its pictures reach
    // the disk long after they were taken.
    bool midway = false;
    // Gives up after 1800 waits of 50 ms, about 90 seconds.
    for (int i = 0; i < 1800 && !midway; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        midway = std::filesystem::exists(dir + "/frame-2-source.png");
    }
    ::kill(child, SIGKILL);
    // The child is killed and collected before the assertions, so a failed wait leaves no process
    // behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(midway) << "the diagnostic never got halfway";
    // A child that had already exited by itself, even with an error, would fail here.
    ASSERT_TRUE(WIFSIGNALED(status));

    // Counting makes ffprobe decode the video, so the number is of frames that can really be read
    // and not one taken from a header.
    ProgramRun probe = runProgram("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                                  "-of csv=p=0 '" + dir + "/recording.mov'");
    ASSERT_EQ(probe.status, 0) << probe.output;
    // Six seconds were taken; all but the open fragment and the encoder's delay play.
    EXPECT_GE(std::stoi(probe.output), 110);
}

TEST(CameraDiagnostic, FailsWithoutABuiltInCamera) {
    test::TempFolder folder;
    // Removes the variable in case the test's own environment has it set.
    ProgramRun failed = runProgram("env -u VANTORY_SYNTHETIC_DEVICES '" VANTORY_EXECUTABLE "' --camera-diagnostic '" + folder.path + "/x'");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("CAMERA_DIAGNOSTIC_FAILED Built-in camera unavailable."), std::string::npos) << failed.output;
}

}  // namespace
}  // namespace vantory
