/*
 * Starts the built program with its window capture command on a real X display and checks the exit
 * status, both output streams and the picture it writes. The fixture supplies coloured test
 * windows and a scratch folder in which the program runs. The colours let single pixels tell which
 * window was captured and whether something on top of it leaked in. A separate test without
 * windows checks the limit for comparing two aspect ratios.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostics/ScreenWindowDiagnostic.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;
using vantory::testing::X11TestWindows;

struct ProcessRun {
    int status = -1;
    std::string out, err;
};

fs::path vantoryBinary() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = 0;
    return fs::path(buf).parent_path().parent_path().parent_path() / "vantory";  // build/tests/diagnostics/…
}

// A file that is missing and one that is empty both give an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// `shellPrefix` runs before the program in the same shell ("ulimit -f 1;").
ProcessRun runVantory(const std::string& args, const fs::path& dir, const std::string& shellPrefix = "") {
    // The program starts inside dir, so a relative picture path lands there. exec replaces the
    // shell with the program, so the status is the program's own and limits or ignored signals set
    // by shellPrefix still apply to it.
    const std::string cmd = "cd '" + dir.string() + "' && " + shellPrefix + "exec '" + vantoryBinary().string() + "' " + args + " >'" +
                            (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    ProcessRun r;
    int raw = std::system(cmd.c_str());
    // A program ended by a signal gives -1 and so differs from its own failure status 1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "out.txt");
    r.err = slurp(dir / "err.txt");
    return r;
}

class ScreenWindowDiagnosticTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a display.
        ASSERT_TRUE(windows_.ok()) << "needs an X display";
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("vantory-window-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    X11TestWindows windows_;
    fs::path dir_;
};

TEST_F(ScreenWindowDiagnosticTest, TallWindowIsCapturedWholeWithItsRatioEvenWhenCovered) {
    // Red above, blue below; a larger window of the same class is covered by a green stranger.
    // A later window of the same size loses to the first one listed.
    windows_.create(1200, 40, 100, 100, 0xFFFF00, "tallapp", "TallApp");
    // At 300x900 this beats the 100x100 window created before it, so size counts before order. The
    // two rivals are yellow, a colour that none of the pixel checks accept.
    auto tall = windows_.create(100, 50, 300, 900, 0xFF0000, "tallapp", "TallApp");
    windows_.child(tall, 0, 450, 300, 450, 0x0000FF);
    windows_.create(1500, 50, 300, 900, 0xFFFF00, "tallapp", "TallApp");
    // Spans x 50 to 550 and y 0 to 1000, while the tall window spans 100 to 400 and 50 to 950, so
    // the tall window is hidden completely.
    windows_.create(50, 0, 500, 1000, 0x00FF00, "cover", "Cover");

    // Instance and class both name the application; a relative path lands in the current folder.
    for (const char* id : {"TallApp", "tallapp"}) {
        SCOPED_TRACE(id);
        ProcessRun r = runVantory(std::string("--screen-window-test ") + id + " shot.png", dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("SCREEN_WINDOW_TEST_OK bundle=") + id +
                             " window_points=300x900 configured=300x900 buffer=300x900 path=shot.png\n");
        EXPECT_EQ(r.err, "");
        QImage png(QString::fromStdString((dir_ / "shot.png").string()));
        ASSERT_EQ(png.size(), QSize(300, 900));
        // The mask drops the alpha byte. The blue child starts at row 450, so row 10 must be red
        // and row 890 blue.
        EXPECT_EQ(png.pixel(150, 10) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(png.pixel(150, 890) & 0xFFFFFF, 0x0000FFu);
        EXPECT_EQ(png.pixel(5, 440) & 0xFFFFFF, 0xFF0000u);  // the covered part is there, not the cover
        // Without this the second name could pass on the picture left by the first.
        fs::remove(dir_ / "shot.png");
    }
}

TEST_F(ScreenWindowDiagnosticTest, UnknownApplicationFailsWithItsSentenceAndWritesNothing) {
    windows_.create(10, 10, 200, 100, 0xFF0000, "someapp", "SomeApp");
    ProcessRun r = runVantory("--screen-window-test NoSuchApp missing.png", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "SCREEN_WINDOW_TEST_FAILED No on-screen window found for NoSuchApp\n");
    EXPECT_FALSE(fs::exists(dir_ / "missing.png"));
}

// A disk that cannot hold the picture fails the command, and an older picture stays whole.
TEST_F(ScreenWindowDiagnosticTest, AFullDiskFailsAndKeepsTheOlderPicture) {
    windows_.create(10, 10, 300, 200, 0xFF0000, "fullapp", "FullApp");
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the program starts.
    std::ofstream(dir_ / "shot.png") << "an older picture";
    // Going over the file size limit normally kills a process with SIGXFSZ. An ignored signal
    // stays ignored across exec, so the write fails with "File too large" instead and the program
    // can report it.
    ProcessRun r = runVantory("--screen-window-test FullApp shot.png", dir_, "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("SCREEN_WINDOW_TEST_FAILED ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "shot.png"), "an older picture");
    for (const auto& entry : fs::directory_iterator(dir_)) {
        // The picture and the two output files belong here, so only a name starting with a dot
        // counts as a leftover.
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary is left: " << entry.path();
    }
}

TEST(ScreenWindowDiagnosticRatioTest, DifferenceOfTwoThousandthsFails) {
    // 1.5 and 1.5019 are 0.0019 apart and match. 1.5 and 1.502 are 0.002 apart and do not, so the
    // limit itself is already a failure, in both directions.
    struct Case {
        double source, output;
        bool matches;
    } cases[] = {{1.0 / 3.0, 1.0 / 3.0, true}, {1.5, 1.5019, true}, {1.5, 1.4981, true},
                 {1.5, 1.502, false},          {1.5, 1.498, false},  {0.5, 0.6, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenWindowDiagnostic::surfaceRatioMatches(c.source, c.output), c.matches) << c.source << " " << c.output;
    }
}

}  // namespace
}  // namespace vantory
