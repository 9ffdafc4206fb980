#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/services/SingleRunningCopy.h"
#include "tests/X11TestWindows.h"
#include "tests/app/HotKeyTestLock.h"

using namespace vantory;
namespace fs = std::filesystem;

namespace {

// Real copies of the application, each with the same private folders (one user), started
// without a display of their own so they cost little.
class Copies {
public:
    Copies() {
        char tmpl[] = "/tmp/vantory-copies-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        for (const char* d : {"run", "home", "home/.config", "home/.local/share", "home/Videos"}) fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    ~Copies() {
        for (pid_t p : pids_) {
            if (::kill(p, 0) == 0) ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        fs::remove_all(root_);
    }
    // Copies started from now on grab the global hot keys on the test display.
    void useHotKeys() { withHotKeys_ = true; }
    // Copies started from now on show their windows on the test display.
    void useDisplay() { onDisplay_ = true; }
    std::string socketPath() const { return (root_ / "run" / "vantory-single-copy").string(); }
    fs::path root() const { return root_; }

    pid_t start(const std::string& executable = VANTORY_EXECUTABLE, const std::vector<std::string>& extraEnv = {}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string run = (root_ / "run").string(), home = (root_ / "home").string();
            setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
            setenv("QT_QPA_PLATFORM", onDisplay_ ? "xcb" : "offscreen", 1);
            // Without a display the copies grab no hot keys, which tests beside them use.
            if (!withHotKeys_) unsetenv("DISPLAY");
            for (const auto& e : extraEnv) putenv(strdup(e.c_str()));
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pids_.push_back(pid);
        return pid;
    }

    // The copy's exit status, or nothing while it still runs after `seconds`.
    std::optional<int> waitExit(pid_t pid, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    bool running(pid_t pid) { return !waitExit(pid, 0).has_value(); }

    // Until a copy answers on the socket (it has launched).
    bool waitListening(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            QLocalSocket s;
            s.connectToServer(QString::fromStdString(socketPath()));
            if (s.waitForConnected(200)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // What the running copy answers a launch whose executable was modified at `executableTime`.
    SingleRunningCopy::Claim probe(double executableTime) {
        // Spoken by hand: a claim could take the name over.
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(socketPath()));
        if (!s.waitForConnected(2000)) return SingleRunningCopy::Claim::running;
        s.write(QByteArray("{\"launchTime\": 1, \"executableTime\": ") + QByteArray::number(executableTime, 'f', 3) + "}\n");
        s.flush();
        while (!s.canReadLine() && s.waitForReadyRead(5000)) {
        }
        const QByteArray line = s.readLine();
        return line.contains("\"activate\"") ? SingleRunningCopy::Claim::handedOver : SingleRunningCopy::Claim::replacedOlder;
    }

private:
    fs::path root_;
    std::vector<pid_t> pids_;
    bool withHotKeys_ = false;
    bool onDisplay_ = false;
};

void ensureCore() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

}  // namespace

TEST(StartupProcess, ASecondLaunchActivatesTheFirstAndEnds) {
    ensureCore();
    Copies copies;
    const pid_t first = copies.start();
    ASSERT_TRUE(copies.waitListening(30));
    const pid_t second = copies.start();
    EXPECT_EQ(copies.waitExit(second, 30), 0);
    EXPECT_TRUE(copies.running(first));
    // The first copy says "activate" to a launch of the same build.
    EXPECT_EQ(copies.probe(0), SingleRunningCopy::Claim::handedOver);
    EXPECT_TRUE(copies.running(first));
}

TEST(StartupProcess, ANewerExecutableReplacesAnOlderCopy) {
    ensureCore();
    Copies copies;
    const fs::path exe = copies.root() / "vantory";
    fs::copy_file(VANTORY_EXECUTABLE, exe);
    fs::permissions(exe, fs::perms::owner_all);
    // Built "yesterday": older than the first copy's launch.
    const auto yesterday = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(exe, yesterday);
    const pid_t old = copies.start(exe.string());
    ASSERT_TRUE(copies.waitListening(30));
    // An update lands on disk while the old copy runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::last_write_time(exe, fs::file_time_type::clock::now());
    const pid_t fresh = copies.start(exe.string());
    EXPECT_EQ(copies.waitExit(old, 30), 0);
    EXPECT_TRUE(copies.running(fresh));
    ASSERT_TRUE(copies.waitListening(30));
    EXPECT_EQ(copies.probe(0), SingleRunningCopy::Claim::handedOver);
}

TEST(StartupProcess, CopiesLaunchedAtOnceLeaveExactlyOne) {
    ensureCore();
    Copies copies;
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) pids.push_back(copies.start());
    // Every copy but one hands over and ends with status 0.
    std::map<pid_t, int> ended;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ended.size() < 2 && std::chrono::steady_clock::now() < end) {
        for (pid_t p : pids) {
            if (ended.count(p)) continue;
            if (auto status = copies.waitExit(p, 0)) ended[p] = *status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(ended.size(), 2u);
    for (auto [pid, status] : ended) {
        EXPECT_EQ(status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (pid_t p : pids) {
        if (!ended.count(p)) {
            EXPECT_TRUE(copies.running(p));
        }
    }
    EXPECT_TRUE(copies.waitListening(10));
}

TEST(StartupProcess, SigtermAndSigintQuitNormally) {
    ensureCore();
    for (int signal : {SIGTERM, SIGINT}) {
        Copies copies;
        const pid_t copy = copies.start();
        ASSERT_TRUE(copies.waitListening(30));
        ::kill(copy, signal);
        EXPECT_EQ(copies.waitExit(copy, 30), 0) << signal;
    }
}

namespace {

// The takes saved in the copies' recordings folder, with their lengths in seconds.
std::vector<std::pair<std::string, double>> savedTakes(const fs::path& home) {
    std::vector<std::pair<std::string, double>> takes;
    const fs::path folder = home / "Videos" / "Vantory";
    if (!fs::exists(folder)) return takes;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".mov") continue;
        const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + e.path().string() + "'";
        double seconds = -1;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            ::pclose(p);
        }
        takes.emplace_back(e.path().filename().string(), seconds);
    }
    return takes;
}

void key(const std::string& keys) { ASSERT_EQ(std::system(("xdotool " + keys).c_str()), 0); }

}  // namespace

TEST(StartupProcess, CtrlAltRTogglesOnceFromAnotherWindowAndFromOurs) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
    ensureCore();
    vantory::testing::HotKeyTestLock lock;
    Copies copies;
    copies.useHotKeys();
    copies.useDisplay();  // a real window of ours that can take the keyboard focus
    const pid_t copy = copies.start();
    ASSERT_TRUE(copies.waitListening(30));
    key("search --sync --name '^Vantory$'");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the preview starts

    // Focus on another window: one press starts, the next stops.
    vantory::testing::X11TestWindows other;
    ASSERT_TRUE(other.ok());
    const xcb_window_t w = other.create(0, 0, 200, 200, 0x336699, "other", "Other");
    key("windowfocus --sync " + std::to_string(w));
    key("key ctrl+alt+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    key("key ctrl+alt+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto takes = savedTakes(copies.root() / "home");
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_GT(takes[0].second, 1.5) << takes[0].first;

    // Focus on our own window: the grab and the window's shortcut see the same press, which
    // still toggles once.
    key("search --onlyvisible --name '^Vantory$' windowfocus --sync");
    key("key ctrl+alt+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    key("key ctrl+alt+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    takes = savedTakes(copies.root() / "home");
    ASSERT_EQ(takes.size(), 2u);
    for (const auto& [name, seconds] : takes) EXPECT_GT(seconds, 1.5) << name;
    ::kill(copy, SIGTERM);
    EXPECT_EQ(copies.waitExit(copy, 30), 0);
}

TEST(StartupProcess, SigtermDuringATakeFinishesTheMovieAndExitsWithZero) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
    ensureCore();
    vantory::testing::HotKeyTestLock lock;
    Copies copies;
    copies.useHotKeys();
    const pid_t copy = copies.start();
    ASSERT_TRUE(copies.waitListening(30));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    key("key ctrl+alt+r");  // starts a take from any application
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ::kill(copy, SIGTERM);
    EXPECT_EQ(copies.waitExit(copy, 30), 0);
    const auto takes = savedTakes(copies.root() / "home");
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_GT(takes[0].second, 1.5) << takes[0].first;  // a finished movie that ffprobe reads
}

TEST(StartupProcess, ARecordingCopyNeverQuitsForANewerExecutable) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
    ensureCore();
    vantory::testing::HotKeyTestLock lock;
    Copies copies;
    copies.useHotKeys();
    const fs::path exe = copies.root() / "vantory";
    fs::copy_file(VANTORY_EXECUTABLE, exe);
    fs::permissions(exe, fs::perms::owner_all);
    fs::last_write_time(exe, fs::file_time_type::clock::now() - std::chrono::hours(24));
    const pid_t old = copies.start(exe.string());
    ASSERT_TRUE(copies.waitListening(30));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    key("key ctrl+alt+r");  // the old copy records
    std::this_thread::sleep_for(std::chrono::seconds(1));
    fs::last_write_time(exe, fs::file_time_type::clock::now());
    const pid_t fresh = copies.start(exe.string());
    // The new copy hands over and ends; the recording one goes on and its take is whole.
    EXPECT_EQ(copies.waitExit(fresh, 30), 0);
    EXPECT_TRUE(copies.running(old));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    key("key ctrl+alt+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(old, SIGTERM);
    EXPECT_EQ(copies.waitExit(old, 30), 0);
    const auto takes = savedTakes(copies.root() / "home");
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_GT(takes[0].second, 1.5) << takes[0].first;
}
