// `cmake --install` into a temporary prefix: what lands there, and the installed program run
// from there with the checkout (and the build folder in it) hidden behind an empty folder. The
// Debian package: made as scripts/package.sh makes it, with what it holds and depends on.
#include <gtest/gtest.h>

#include <QImage>
#include <QLibraryInfo>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/AppIcon.h"
#include "tests/app/HotKeyTestLock.h"
#include "tests/X11TestWindows.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Ran {
    int status = -1;  // exit status, 128 + signal when killed, -1 when it did not end in time
    std::string out;
    std::string err;
};

// Runs `argv` with `env` on top of this process's environment (a null value unsets), for at
// most `seconds`.
Ran run(const std::vector<std::string>& argv, const std::vector<std::pair<const char*, const char*>>& env = {},
        double seconds = 120) {
    test::TempFolder logs;
    const std::string out = logs / "out", err = logs / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Ran r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.out = readFile(out);
            r.err = readFile(err);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// The key=value lines of the desktop entry's main group.
std::map<std::string, std::string> desktopEntry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(readFile(path));
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') main = line == "[Desktop Entry]";
        const auto eq = line.find('=');
        if (main && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Ran installed = run({VANTORY_CMAKE, "--install", VANTORY_BUILD_DIR, "--prefix", prefix.path});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    fs::path at(const std::string& relative) const { return fs::path(prefix.path) / relative; }

    // Runs `body` in a child whose view of the file system has an empty folder where the
    // checkout is (the build folder is inside it here, and hidden too when it is not); the
    // child's exit status is the body's. Skips where this machine allows no mount namespace.
    void withTheCheckoutHidden(const std::function<int()>& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
            for (const char* folder : {VANTORY_SOURCE_DIR, VANTORY_BUILD_DIR}) {
                if (fs::exists(folder) && mount("tmpfs", folder, "tmpfs", MS_RDONLY, "size=4k") != 0) _exit(78);
            }
            if (fs::exists(fs::path(VANTORY_SOURCE_DIR) / "CMakeLists.txt")) _exit(79);
            _exit(body());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace on this machine";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    test::TempFolder prefix;
};

TEST_F(InstallTest, ThePrefixHoldsTheProgramItsFilesTheIconsAndAValidDesktopEntry) {
    struct stat st{};
    ASSERT_EQ(stat(at("bin/vantory").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The speech decoder runs as a program of its own, among the program's helpers.
    ASSERT_EQ(stat(at("libexec/vantory/vantory-speech-decoder").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    for (const char* file : {"share/vantory/models/selfie_segmentation.onnx", "share/vantory/models/selfie_segmentation_landscape.onnx",
                             "share/vantory/models/blazeface_short_range.onnx", "share/vantory/models/LICENSE-Apache-2.0",
                             "share/vantory/models/NOTICE", "share/vantory/pictures/astronaut.png",
                             "share/doc/vantory/copyright", "share/doc/vantory/COPYING"}) {
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    }
    EXPECT_NE(readFile(at("share/doc/vantory/COPYING")).find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(readFile(at("share/doc/vantory/copyright")).find("License: GPL-3.0-or-later"), std::string::npos);

    // The icon files are the program's own drawing, at every size.
    EXPECT_EQ(readFile(at("share/icons/hicolor/scalable/apps/vantory.svg")), AppIcon::svg());
    for (int size : AppIcon::kInstalledSizes) {
        const std::string file = "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/vantory.png";
        const QImage png(QString::fromStdString(at(file).string()));
        ASSERT_FALSE(png.isNull()) << file;
        EXPECT_EQ(png.size(), QSize(size, size)) << file;
        EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), AppIcon::image(size).convertToFormat(QImage::Format_ARGB32))
            << file;
    }

    const fs::path entry = at("share/applications/vantory.desktop");
    const Ran valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << "desktop-file-validate (scripts/deps.sh installs it): " << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "") << "no warnings either";
    auto keys = desktopEntry(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Vantory");
    EXPECT_FALSE(keys["GenericName"].empty());
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_EQ(keys["Exec"], "vantory");
    EXPECT_EQ(keys["Icon"], AppIcon::kName);
    EXPECT_EQ(keys["Terminal"], "false");
    EXPECT_EQ(keys["Categories"], "AudioVideo;Video;Recorder;");
    EXPECT_EQ(keys["StartupWMClass"], "Vantory");
}

TEST_F(InstallTest, TheInstalledProgramRunsItsChecksWithTheCheckoutHidden) {
    test::TempFolder out;
    const std::string program = at("bin/vantory").string();
    withTheCheckoutHidden([&] {
        const Ran self = run({program, "--self-test", out / "self.mov"});
        std::fprintf(stderr, "self-test %d: %.200s\n", self.status, self.out.c_str());
        if (self.status != 0 || self.out.rfind("SELF_TEST_OK ", 0) != 0) return 1;
        const Ran report = run({program, "--layout-report", out / "layout.png"});
        std::fprintf(stderr, "layout report %d: %s\n", report.status, report.err.c_str());
        if (report.status != 0 || report.out.find("LAYOUT_REPORT size=(940.0, 780.0)") == std::string::npos) return 2;
        if (!QImage(QString::fromStdString(out / "layout.png")).size().isValid()) return 3;
        // Following a voice runs the installed speech decoder: the build's copy is hidden too.
        const Ran probe = run({program, "--voice-follow-probe"});
        std::fprintf(stderr, "voice follow probe %d: %s\n", probe.status, probe.out.c_str());
        if (probe.out.find("VOICE_PROBE en end=") != std::string::npos && probe.out.find(" passed=true") == std::string::npos) return 4;
        return 0;
    });
}

// Launched as the desktop does it, by the entry's Exec line with the prefix's bin folder on the
// path: the window the launcher waits for carries the class the entry names.
TEST_F(InstallTest, TheDesktopEntryStartsTheInstalledProgramWithTheWindowClassItNames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X server";
    auto keys = desktopEntry(at("share/applications/vantory.desktop"));
    const std::string path = at("bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    test::TempFolder home;
    for (const char* d : {"run", ".config", ".local/share", "Videos"}) fs::create_directories(home / d);
    fs::permissions(home / "run", fs::perms::owner_all);
    const std::string exec = keys["Exec"], wmClass = keys["StartupWMClass"];
    // The program grabs its global hot keys on this display: tests that grab them wait meanwhile.
    testing::HotKeyTestLock hotKeys;
    withTheCheckoutHidden([&] {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PATH", path.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("HOME", home.path.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl("/bin/sh", "sh", "-c", ("exec " + exec).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::optional<std::pair<std::string, std::string>> cls;
        for (int i = 0; i < 1500 && !cls && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            cls = testing::windowClassOfProcess(pid);
            if (!cls) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (cls) std::fprintf(stderr, "WM_CLASS %s %s\n", cls->first.c_str(), cls->second.c_str());
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!cls) return 1;
        if (cls->second != wmClass || cls->first != "vantory") return 2;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
    });
}

// The package is made as scripts/package.sh makes it, on a machine set up by scripts/deps.sh
// alone (CPack reads the program's libraries with `file` and dpkg-shlibdeps). It holds the
// installed files under /usr and depends on the package of every library and data file the
// program loads at run time, so that apt pulls them in.
TEST(PackageTest, TheDebianPackageHoldsTheProgramAndDependsOnWhatItLoadsAtRunTime) {
    if (run({"dpkg-query", "--version"}).status != 0) GTEST_SKIP() << "not a Debian system";
    test::TempFolder out;
    const Ran made = run({VANTORY_CPACK, "-G", "DEB", "-B", out.path, "--config", std::string(VANTORY_BUILD_DIR) + "/CPackConfig.cmake"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(out.path)) {
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    }
    ASSERT_EQ(debs.size(), 1u) << made.out;
    EXPECT_EQ(debs[0].filename().string().rfind("vantory_", 0), 0u) << debs[0];

    const Ran listing = run({"dpkg-deb", "-c", debs[0].string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    for (const char* file : {"./usr/bin/vantory", "./usr/libexec/vantory/vantory-speech-decoder", "./usr/share/applications/vantory.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/vantory.svg", "./usr/share/vantory/models/selfie_segmentation.onnx",
                             "./usr/share/vantory/pictures/astronaut.png", "./usr/share/doc/vantory/copyright"}) {
        EXPECT_NE(listing.out.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << listing.out;
    }

    const Ran control = run({"dpkg-deb", "-f", debs[0].string(), "Depends"});
    ASSERT_EQ(control.status, 0) << control.err;
    std::vector<std::string> depends;
    {
        std::string all = control.out;
        for (char& c : all) if (c == '|' || c == '\n') c = ',';
        std::istringstream in(all);
        for (std::string item; std::getline(in, item, ',');) {
            std::istringstream words(item);
            std::string name;
            if (words >> name) depends.push_back(name);
        }
    }
    // What the program opens at run time, by a file of it on this machine; apt must bring the
    // package that holds it.
    const std::string libraries = QLibraryInfo::path(QLibraryInfo::LibrariesPath).toStdString();
    const std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    const std::vector<std::pair<std::string, std::string>> loaded = {
        {"the X11 window system plugin", plugins + "/platforms/libqxcb.so"},
        {"the player's media backend", plugins + "/multimedia/libgstreamermediaplugin.so"},
        {"the player's playback elements", libraries + "/gstreamer-1.0/libgstplayback.so"},
        {"the player's QuickTime reader", libraries + "/gstreamer-1.0/libgstisomp4.so"},
        {"the player's H.264, ProRes and AAC decoders", libraries + "/gstreamer-1.0/libgstlibav.so"},
        {"the English speech model", "/usr/share/pocketsphinx/model/en-us/en-us/mdef"},
        {"the face cascade", "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"},
    };
    for (const auto& [what, file] : loaded) {
        const Ran owner = run({"dpkg-query", "-S", file});
        ASSERT_EQ(owner.status, 0) << what << ": " << file << " belongs to no package here " << owner.err;
        const std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
        EXPECT_NE(std::find(depends.begin(), depends.end(), package), depends.end())
            << what << " (" << file << ") comes with " << package << ", which the package does not depend on:\n" << control.out;
    }
}

}  // namespace
}  // namespace vantory
