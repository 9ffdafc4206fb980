// The application in a Wayland session whose WAYLAND_DISPLAY names no server: it runs on the X
// display beside it (XWayland's place, here the test environment's Xvfb), or, with none, says why
// and ends.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/VantoryApp.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/CompositionWiring.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/Controls.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ScreenPickerDialog.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/ChildProcess.h"
#include "tests/X11TestWindows.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// A relative display name is looked up in XDG_RUNTIME_DIR, which Program points at a fresh folder,
// so no socket of this name is there.
constexpr const char* kNoServer = "vantory-no-such-wayland-server";
// Compared in full with both the status line and the picker's note, so the two places must use
// identical wording, curly quotes included.
const std::string kCaptureSentence =
    "Displays and Wayland windows can be recorded only in an X11 session (\u201cGNOME on Xorg\u201d).";

// The program itself, started with private folders and `env` on top (a null value unsets).
struct Program {
    // Stays -1 when the pipe or the fork fails, which the tests check before going on, and returns
    // to -1 once the child has been reaped, so a number the system may reuse is never signalled.
    pid_t pid = -1;
    int stderrFd = -1;
    test::TempFolder root;

    explicit Program(const std::vector<std::pair<const char*, const char*>>& env) {
        for (const char* d : {"run", "home/.config", "home/.local/share", "home/Videos"}) fs::create_directories(root / d);
        // The runtime folder must belong to its owner alone; Qt warns on stderr otherwise, and one
        // test compares the whole of stderr.
        fs::permissions(root / "run", fs::perms::owner_all);
        int err[2];
        if (pipe(err) != 0) return;
        pid = fork();
        if (pid == 0) {
            const std::string home = root / "home";
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
            // Applied last, so a test's own values win over the private folders set above.
            for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
            // After the copy to descriptor 2 both pipe ends are closed, leaving stderr as the
            // child's only write end; the reader then sees the end of the data when the program
            // ends.
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(VANTORY_EXECUTABLE, VANTORY_EXECUTABLE, static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and buffered output
            // copied from the test process.
            _exit(127);
        }
        // While the parent held this write end, reading to the end would never finish.
        close(err[1]);
        stderrFd = err[0];
    }
    ~Program() {
        // Signal 0 only asks whether the process exists. One that has ended but was not reaped
        // still counts, so the wait below collects it too.
        if (pid > 0 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (stderrFd >= 0) close(stderrFd);
    }
    // The exit status (128 + signal when killed), or nothing while it still runs after `seconds`.
    std::optional<int> waitExit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The body runs at least once, so waitExit(0) is a single check that does not block.
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A program killed by SIGKILL (9), for example, gives 137, which stays distinct
                // from the small exit codes expected here.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    // Works once per program: the member is cleared so the destructor leaves the descriptor alone,
    // and a second call would pass -1.
    std::string errors() {
        const int fd = stderrFd;
        stderrFd = -1;
        return testing::readToEnd(fd);
    }
};

TEST(WaylandSession, WithoutAnX11DisplayTheProgramSaysWhyAndEnds) {
    // QT_QPA_PLATFORM is unset so that a platform forced by the test environment does not decide
    // the outcome.
    Program program({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", kNoServer}, {"DISPLAY", nullptr},
                     {"QT_QPA_PLATFORM", nullptr}});
    ASSERT_GT(program.pid, 0);
    const auto status = program.waitExit(30);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1) << "an exit status, not a crash";
    EXPECT_EQ(program.errors(),
              "Vantory needs an X11 display, and this Wayland session has none (DISPLAY is not set): turn on "
              "XWayland or log in with \u201cGNOME on Xorg\u201d, then start Vantory again.\n");
}

TEST(WaylandSession, WithAnX11DisplayTheProgramShowsItsWindowThereAndQuitsCleanly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
    Program program({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", kNoServer}, {"QT_QPA_PLATFORM", nullptr}});
    ASSERT_GT(program.pid, 0);
    bool shown = false;
    // Polls for at least 30 s (1500 times 20 ms) but stops early once the program has ended.
    for (int i = 0; i < 1500 && !shown && !program.waitExit(0); ++i) {
        shown = testing::windowClassOfProcess(program.pid).has_value();
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Must stop the test before the kill below: after an early exit pid is -1, and kill with -1
    // signals every process it may reach.
    ASSERT_TRUE(shown) << program.errors();
    kill(program.pid, SIGTERM);
    // An unhandled SIGTERM would give 143 (128 + 15), so 0 shows that the program shut itself
    // down.
    EXPECT_EQ(program.waitExit(30), 0);
}

// Inside, on the xcb platform it chose: the first switch to Screen + Camera says what can be
// recorded, and the picker's Displays tab lists nothing and says why in one line.
void waylandSessionWindowsInChild() {
    // The environment has to be in place before the window system is chosen, and the choice made
    // before QApplication exists, since Qt loads its platform plugin there.
    unsetenv("QT_QPA_PLATFORM");
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("WAYLAND_DISPLAY", kNoServer, 1);
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    // Each failed step leaves with its own code, 2 to 10, so the exit status the parent reports
    // tells how far the child came.
    if (!VantoryApp::chooseWindowSystem()) _exit(2);
    test::ensureQApplication();
    if (QGuiApplication::platformName() != "xcb") _exit(3);
    QApplication::setQuitOnLastWindowClosed(false);
    MainQueue::install(std::make_shared<QtMainQueue>());
    addSystemCaptureDevices();
    testing::X11TestWindows others;
    // Gives the picker at least one foreign window to list, which the count check further down
    // relies on.
    others.create(60, 60, 480, 300, 0x3070C0, "notes", "Notes");
    auto delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
    delegate->authorization = std::make_shared<FixedCaptureAuthorization>();
    delegate->applicationDidFinishLaunching();
    if (!QTest::qWaitFor([&] { return delegate->state().cameraSessionReady; }, 20000)) _exit(4);
    QTest::qWait(500);

    QTest::mouseClick(delegate->controls().modeControl->segment(1), Qt::LeftButton);
    // Printed before the check, so a failure shows the actual text; the parent also matches this
    // line.
    std::fprintf(stderr, "STATUS %s\n", delegate->statusLine().text().c_str());
    if (delegate->statusLine().text() != kCaptureSentence) _exit(5);
    QTest::qWait(300);
    const char* shots = std::getenv("VANTORY_SCREENSHOT_DIR");
    QMainWindow* window = delegate->window();
    if (shots) window->screen()->grabWindow(window->winId()).save(QString(shots) + "/wayland-main-window.png");

    delegate->chooseScreenSource();
    ScreenPickerDialog* picker = delegate->composition().screenPicker();
    if (!picker || !QTest::qWaitFor([&] { return picker->isVisible(); }, 5000)) _exit(6);
    if (picker->windows()->count() < 1) _exit(7);  // X11 windows can still be picked
    QTest::qWait(300);
    if (shots) picker->screen()->grabWindow(picker->winId()).save(QString(shots) + "/wayland-picker-windows.png");
    // A widget on a tab page that is not current does not count as visible, so the tab is switched
    // before the note is checked.
    picker->findChild<QTabWidget*>("screenPickerTabs")->setCurrentIndex(2);
    QTest::qWait(300);
    std::fprintf(stderr, "PICKER %s\n", picker->displaysNote()->text().toStdString().c_str());
    if (!picker->displaysNote()->isVisible() || picker->displaysNote()->text().toStdString() != kCaptureSentence) _exit(8);
    if (picker->displays()->count() != 0) _exit(9);
    if (shots) picker->screen()->grabWindow(picker->winId()).save(QString(shots) + "/wayland-picker.png");
    picker->reject();
    // Leaves the mode and enters it again: the second switch must not repeat the sentence.
    QTest::mouseClick(delegate->controls().modeControl->segment(0), Qt::LeftButton);
    QTest::mouseClick(delegate->controls().modeControl->segment(1), Qt::LeftButton);
    if (delegate->statusLine().text() == kCaptureSentence) _exit(10);  // said once
    std::fprintf(stderr, "WAYLAND_OK\n");
    std::fflush(stderr);
    // Ends without running destructors, so the delegate and the windows are not taken down here.
    _exit(0);
}

TEST(WaylandSessionDeathTest, OnXWaylandTheStatusLineAndThePickerSayWhatCanBeRecorded) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
    // The pattern fixes the order of the three messages. In POSIX expressions a dot also matches a
    // line break, so the last .* reaches WAYLAND_OK on the following line.
    EXPECT_EXIT(waylandSessionWindowsInChild(), ::testing::ExitedWithCode(0),
                "STATUS Displays and Wayland windows.*\nPICKER Displays and Wayland windows.*WAYLAND_OK");
}

}  // namespace
}  // namespace vantory
