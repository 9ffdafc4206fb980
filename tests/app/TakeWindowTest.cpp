// A whole take through the main window's widgets, with the synthetic camera and microphone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/ShellState.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TakeWiring.h"
#include "app/rooms/TeleprompterRoom.h"
#include "prompter/ui/TeleprompterController.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PlayerWindow.h"
#include "app/ui/RecordingCardView.h"
#include "app/ui/SurfaceView.h"
#include "engine/Recorder.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/Files.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and gathers its standard output in pieces of up to 255
// characters. The exit status is dropped, so a command that fails without printing looks the same
// as one that could not be started: an empty string.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
    return out;
}

// The output options strip the section wrapper and the key, which leaves a bare number for stod.
// No output gives -1, a value that fails every lower bound the tests set on a movie's length.
double movieSeconds(const std::string& path) {
    std::string out = run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'");
    return out.empty() ? -1 : std::stod(out);
}

// The movie's top-level boxes, in file order ("ftyp", "mdat", "moov"; "moof" while fragmented).
std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> boxes;
    unsigned char h[16];
    // A box starts with a 32-bit big-endian size and a four-letter type. The bytes 00 00 00 20
    // "ftyp" mean 32 bytes in all, so 24 are skipped to reach the next box. Fewer than 8 bytes
    // left ends the walk.
    while (in.read(reinterpret_cast<char*>(h), 8)) {
        uint64_t size = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
        boxes.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        uint64_t header = 8;
        // A size of 1 says that the real size is in the next 8 bytes, as for media data too long
        // for 32 bits. The header is then 16 bytes, and that is what has to be taken off before
        // skipping.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
            header = 16;
        }
        // Size 0 means that the box reaches to the end of the file, so no other can follow it.
        if (size == 0) break;
        // The sizes are unsigned: a box claiming less than its own header would wrap the
        // subtraction below into a huge skip. The boxes found so far are returned, this one
        // included.
        if (size < header) return boxes;
        in.seekg(static_cast<std::streamoff>(size - header), std::ios::cur);
    }
    return boxes;
}

// Reads fixed positions, two digits on each side of one separator: "01:05" gives 1 * 60 + 5 = 65.
// Text with another layout, such as one with hours, does not fit.
int clockSeconds(const std::string& text) {  // "00:05"
    return std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2));
}

// `fromScreen` reads the screen itself, where a video surface is drawn outside the widget tree.
void screenshot(QWidget* window, const char* name, bool fromScreen = false) {
    // Pictures are taken only when the variable names a folder. The result of saving is not looked
    // at, so a picture that can't be written never fails a test.
    const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR");
    if (!dir || !window) return;
    const QString path = QString::fromUtf8(dir) + "/" + name;
    if (fromScreen && window->screen()) window->screen()->grabWindow(window->winId()).save(path);
    else window->grab().save(path);
}

// Guards against a save that never ends, not a speed requirement (the benchmarks measure that):
// on a loaded machine the encoder's last frames, the finishing copy and the quality check's
// pictures take many seconds of a starved CPU.
constexpr int kSavingDeadlineMs = 90000;

// The application as a new user starts it, on synthetic devices.
class TakeWindow {
public:
    // The order matters: the variable is in place before devices are added, the QApplication
    // exists before the Qt main queue is installed, and both come before the delegate is built.
    // The variable stays set for the rest of the process.
    TakeWindow() {
        setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
        test::ensureQApplication();
        // By default Qt quits when the last window closes. The one QApplication serves every test
        // in the binary, and a test here closes the main window and goes on.
        QApplication::setQuitOnLastWindowClosed(false);
        MainQueue::install(std::make_shared<QtMainQueue>());
        // Each test builds its own TakeWindow in the same process, so the flag keeps the devices
        // from being added a second time.
        static bool added = false;
        if (!added) addSystemCaptureDevices();
        added = true;
        delegate = std::make_unique<AppDelegate>(std::vector<std::string>{"vantory"});
        // Replaced before launching, so that the launch already finds the fixed authorization and
        // not the one the delegate came with.
        delegate->authorization = std::make_shared<FixedCaptureAuthorization>();
        delegate->applicationDidFinishLaunching();
    }
    ~TakeWindow() {
        // The delegate goes first, then the event loop runs briefly so that events and deletions
        // it left behind are handled before the next test starts.
        delegate.reset();
        QTest::qWait(50);
    }
    // `feed`, for a hand-paced camera, sends its frames meanwhile.
    bool waitUntilReady(const std::function<void()>& feed = {}) {
        // Record is offered once the session runs; the recorder takes a take once a camera frame
        // has reached it, a moment later.
        const bool ready = QTest::qWaitFor(
            [&] {
                // Runs at each poll. With a hand-paced camera the received count below would
                // otherwise never rise and the wait would time out.
                if (feed) feed();
                return delegate->state().cameraSessionReady && record()->isEnabled() &&
                       delegate->recorder()->previewLayer().receivedCount() > 2;
            },
            20000);
        QTest::qWait(200);
        return ready;
    }
    QPushButton* record() { return delegate->controls().recordButton; }
    QPushButton* pause() { return delegate->controls().pauseButton; }
    RecordingCardView& card() { return delegate->recordingCard(); }
    std::string status() { return delegate->statusLine().text(); }
    // The press and release are handled before this returns, so tests may check the effect on the
    // next line. A disabled button ignores the click.
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The card is the sign that the save has ended. It has to be hidden beforehand: a card still
    // shown from an earlier take would end the wait at once.
    bool waitForCard() { return QTest::qWaitFor([&] { return card().isVisible(); }, kSavingDeadlineMs); }
    // The take's first frame has reached the movie writer (a Stop earlier records nothing).
    bool waitForFirstFrame(const std::function<void()>& feed = {}) {
        return QTest::qWaitFor(
            [&] {
                if (feed) feed();
                return delegate->recorder()->takeVideoFrames() > 0;
            },
            10000);
    }

    std::unique_ptr<AppDelegate> delegate;
};

class TakeWindowTest : public ::testing::Test {
protected:
    // Some tests touch devices and Qt before they build a TakeWindow, so the application object is
    // made here already. Later calls find it and do nothing.
    void SetUp() override { test::ensureQApplication(); }
};

TEST_F(TakeWindowTest, RecordPauseResumeStopThenRenameAndDiscard) {
    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady()) << app.status();
    app.click(app.record());
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.status().rfind("\u25cf Recording", 0) == 0; }, 10000)) << app.status();
    EXPECT_TRUE(app.pause()->isVisible());
    EXPECT_EQ(app.pause()->text(), "Pause");
    QTest::qWait(3000);
    app.click(app.pause());
    EXPECT_EQ(app.pause()->text(), "Resume");
    EXPECT_TRUE(app.delegate->controls().pausedBadge->isVisible());
    EXPECT_TRUE(app.delegate->controls().recordButton->isPausedAppearance());
    EXPECT_NE(app.status().find("Paused"), std::string::npos);
    EXPECT_TRUE(app.delegate->takeWiring().take().statusItem().model().present);
    QTest::qWait(300);
    screenshot(app.delegate->window(), "paused-take.png");
    const std::string pausedAt = app.delegate->takeWiring().take().recordedClockText();
    QTest::qWait(1500);
    EXPECT_EQ(app.delegate->takeWiring().take().recordedClockText(), pausedAt);  // the clock stands
    app.click(app.pause());
    EXPECT_FALSE(app.delegate->controls().pausedBadge->isVisible());
    QTest::qWait(2000);
    // Read before Stop, as the reference for the movie's length. About 3 s and 2 s were recorded
    // around a pause of about 1.8 s, so it should read near "00:05".
    const std::string clock = app.delegate->takeWiring().take().recordedClockText();
    app.click(app.record());  // Stop
    app.click(app.record());  // pressed again while the movie is saved: ignored
    ASSERT_TRUE(app.waitForCard()) << app.status();
    EXPECT_FALSE(app.delegate->readTake().recording);
    EXPECT_FALSE(app.delegate->takeWiring().take().statusItem().model().present);
    EXPECT_EQ(app.status().rfind("Saved with audio \u00b7 ~/Videos/Vantory/Vantory-", 0), 0u) << app.status();

    const std::string movie = app.card().url().toStdString();
    const double seconds = movieSeconds(movie);
    // The clock shows whole seconds, so the movie may run somewhat past it. For "00:05" the length
    // must lie from 4.5 to below 6.5 s; a movie that also held the 1.8 s pause would come to about
    // 6.8 s and fail.
    EXPECT_GE(seconds + 0.5, clockSeconds(clock)) << clock;
    EXPECT_LT(seconds, clockSeconds(clock) + 1.5) << clock;
    EXPECT_TRUE(app.card().detailText().startsWith(QString::fromStdString(clock) + QString::fromUtf8(" \u00b7 ")));
    (void)QTest::qWaitFor([&] { return app.card().generation() > 0; }, 100);
    QTest::qWait(500);
    screenshot(app.delegate->window(), "saved-card.png");

    // Each refused name needs a new press of Rename to open the editor again. The status must
    // quote the name exactly, and the file must still be at its old path after the loop.
    for (const char* bad : {"a/b", "a:b", ".x"}) {
        app.click(app.card().renameButton());
        app.card().nameEditor()->setText(bad);
        QTest::keyClick(app.card().nameEditor(), Qt::Key_Return);
        EXPECT_EQ(app.status(), std::string("Rename failed: \u201c") + bad + "\u201d can't be used as a file name");
    }
    // A name of spaces counts as no rename at all: the status keeps the sentence from the last
    // refused name, with no new error.
    const std::string before = app.status();
    app.click(app.card().renameButton());
    app.card().nameEditor()->setText("   ");
    QTest::keyClick(app.card().nameEditor(), Qt::Key_Return);
    EXPECT_EQ(app.status(), before);
    EXPECT_TRUE(fs::exists(movie));

    app.click(app.card().playButton());
    PlayerWindow* player = app.delegate->takeWiring().card().player();
    ASSERT_TRUE(player);
    // Position and duration are in milliseconds. A position past 1500 shows that playback really
    // advances, not just that the file was opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->player()->position() > 1500; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->player()->duration() > 3000; }, 5000))
        << player->timeText().toStdString() << " " << player->player()->mediaStatus() << " " << player->player()->source().toString().toStdString();
    EXPECT_EQ(player->path().toStdString(), movie);
    screenshot(player, "player.png", true);

    app.click(app.card().discardButton());
    // The pointer is used again after Discard, so the player window must be hidden here and not
    // deleted.
    EXPECT_FALSE(player->isVisible());  // it lets go of the file first
    EXPECT_FALSE(app.card().isVisible());
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_TRUE(fs::exists(dataFolder() + "/Trash/files/" + fs::path(movie).filename().string()));
    EXPECT_EQ(app.status().rfind("Moved Vantory-", 0), 0u) << app.status();
}

TEST_F(TakeWindowTest, WithThePanelShownTheCountdownRunsAndRefusesTheQualityCheck) {
    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady()) << app.status();
    // The shown panel is what makes Record count down; the test above, without it, goes straight
    // to recording.
    app.delegate->teleprompterRoom().teleprompter().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->teleprompterRoom().teleprompter().isVisible(); }, 5000));
    app.click(app.record());
    // An undecided speech permission is asked first; the countdown follows the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->controls().countdownLabel->isVisible(); }, 10000))
        << app.status();
    EXPECT_EQ(app.delegate->controls().countdownLabel->text(), "3");
    EXPECT_EQ(app.status(), "Starting in 3\u2026");
    EXPECT_FALSE(app.record()->isEnabled());
    app.delegate->captureQualityCheck();
    EXPECT_EQ(app.status(), "Stop recording and switch to Camera before checking quality.");
    EXPECT_FALSE(app.delegate->state().qualityCheckRunning);
    // Even at the last number no take may be running: recording starts only once the countdown is
    // over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->controls().countdownLabel->text() == "1"; }, 5000));
    EXPECT_FALSE(app.delegate->readTake().recording);
    // Record is disabled during the countdown and comes back as Stop, so both conditions are
    // needed before the next click can count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.record()->isEnabled() && app.delegate->readTake().recording; }, 5000));
    EXPECT_FALSE(app.delegate->controls().countdownLabel->isVisible());
    EXPECT_TRUE(app.delegate->controls().recordButton->isRecordingAppearance());
    ASSERT_TRUE(app.waitForFirstFrame());
    app.click(app.record());
    EXPECT_TRUE(app.waitForCard()) << app.status();
}

// A Stop that comes before the camera's first frame of the take (a double press, a slow camera)
// records nothing, says so in plain words, leaves no file, and Record starts a take at once.
TEST_F(TakeWindowTest, AStopBeforeTheFirstFrameSaysNothingWasRecordedAndRecordWorksAtOnce) {
    // Hand-paced devices: nothing reaches the take unless the test sends it.
    std::shared_ptr<SyntheticCamera> camera = SyntheticCamera::shared();
    camera->setManualPacing(true);
    SyntheticMicrophone::shared()->setManualPacing(true);
    // The synthetic devices are shared by the whole process. A destructor puts their own pacing
    // back even when a failed ASSERT returns early; being declared before the window, it runs
    // after the window is gone.
    struct Paced {
        ~Paced() {
            SyntheticCamera::shared()->setManualPacing(false);
            SyntheticMicrophone::shared()->setManualPacing(false);
        }
    } paced;
    const auto feed = [&] { camera->deliverFrame(); };
    // A home of its own, so that takes of tests running beside it are not counted.
    test::TempFolder home;
    fs::create_directories(home / "Videos");
    // Set before the window is built and undone after it is destroyed, so the application sees
    // this home from launch to teardown.
    test::ScopedEnv homeEnv("HOME", home.path.c_str());
    const fs::path takes = home / "Videos/Vantory";
    const auto movies = [&] {
        int n = 0;
        std::error_code ec;
        // With the error code, a folder that does not exist yet gives an empty loop and a count of
        // 0 instead of an exception.
        for (const auto& entry : fs::directory_iterator(takes, ec)) n += entry.path().extension() == ".mov";
        return n;
    };

    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady(feed)) << app.status();
    app.click(app.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->readTake().recording && app.record()->isEnabled(); }, 10000))
        << app.status();
    app.click(app.record());  // Stop, with no frame sent since Record
    const std::string sentence = "Nothing was recorded: the take was stopped before its first frame.";
    // None of the waits since Record passes the feed, so no frame can slip into the take.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.status() == sentence; }, 10000)) << app.status();
    EXPECT_TRUE(app.record()->isEnabled());
    EXPECT_FALSE(app.delegate->controls().recordButton->isRecordingAppearance());
    EXPECT_FALSE(app.pause()->isVisible());
    EXPECT_FALSE(app.card().isVisible());
    EXPECT_FALSE(app.delegate->readTake().recording);
    EXPECT_EQ(movies(), 0);
    screenshot(app.delegate->window(), "stopped-before-first-frame.png");

    app.click(app.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->readTake().recording && app.record()->isEnabled(); }, 10000))
        << app.status();
    ASSERT_TRUE(app.waitForFirstFrame(feed));
    for (int i = 0; i < 10; ++i) {
        feed();
        QTest::qWait(33);
    }
    app.click(app.record());
    ASSERT_TRUE(app.waitForCard()) << app.status();
    // The hand-paced microphone sends nothing here, so only the path part of the status is
    // checked, not the words about audio before it.
    EXPECT_NE(app.status().find(" \u00b7 ~/Videos/Vantory/Vantory-"), std::string::npos) << app.status();
    EXPECT_EQ(movies(), 1);
}

TEST_F(TakeWindowTest, TheQualityCheckLeavesItsFiles) {
    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady()) << app.status();
    app.delegate->captureQualityCheck();
    EXPECT_TRUE(app.delegate->state().qualityCheckRunning);
    EXPECT_FALSE(app.record()->isEnabled());
    app.click(app.record());  // ignored
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.status().rfind("Quality check saved: ", 0) == 0; }, kSavingDeadlineMs))
        << app.status();
    const std::string folder = app.status().substr(std::string("Quality check saved: ").size());
    EXPECT_EQ(fs::path(folder).parent_path().string(), applicationSupportFolder() + "/Diagnostics");
    EXPECT_TRUE(fs::exists(folder + "/recording.mov"));
    EXPECT_TRUE(fs::exists(folder + "/frames.json"));
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 6);
    EXPECT_FALSE(app.card().isVisible());
    EXPECT_TRUE(app.record()->isEnabled());
}

TEST_F(TakeWindowTest, ClosingTheWindowDuringATakeLeavesAFinishedMovie) {
    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady()) << app.status();
    app.click(app.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->readTake().recording; }, 10000));
    QTest::qWait(2000);
    // Closing has to finish the take before it returns: the checks below read the state and the
    // movie without waiting.
    app.delegate->window()->close();
    EXPECT_FALSE(app.delegate->readTake().recording);
    const auto& shown = app.delegate->takeWiring().card().presented();  // the window is closed now
    ASSERT_TRUE(shown) << app.status();
    const std::string movie = shown->url;
    EXPECT_GT(movieSeconds(movie), 1.5);
    const auto boxes = topLevelBoxes(movie);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);  // finished, not left fragmented
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
}

TEST_F(TakeWindowTest, QuittingDuringATakeFinishesTheMovieFirst) {
    TakeWindow app;
    ASSERT_TRUE(app.waitUntilReady()) << app.status();
    app.click(app.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.delegate->readTake().recording; }, 10000));
    QTest::qWait(1500);
    // Called directly, as no main loop ends here. The save must be complete on return, and the
    // delegate is still destroyed afterwards by TakeWindow.
    app.delegate->applicationWillTerminate();  // what Quit runs once the main loop has ended
    EXPECT_FALSE(app.delegate->readTake().recording);
    EXPECT_FALSE(app.delegate->state().takeStopping);
    EXPECT_EQ(app.status().rfind("Saved with audio", 0), 0u) << app.status();
}

// In a child whose files may not grow past 2 MB, the take ends by itself: the window shows the
// writer's sentence and the card, and Record works again.
void selfEndedTakeInChild() {
    // The default action of this signal ends the process. Ignored, a write past the limit fails
    // with an error instead, which the movie writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both lowered, which an ordinary process can't undo, so this belongs
    // in a child only.
    rlimit limit{2'000'000, 2'000'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TakeWindow app;
    // Each step has its own exit code, so a failed run tells how far the child came.
    if (!app.waitUntilReady()) _exit(3);
    app.click(app.record());
    if (!QTest::qWaitFor([&] { return app.delegate->readTake().recording; }, 10000)) _exit(4);
    // Stop is never clicked: the card can appear only because the take ended by itself.
    if (!app.waitForCard()) _exit(5);
    std::fprintf(stderr, "STATUS %s\n", app.status().c_str());
    if (app.delegate->controls().recordButton->isRecordingAppearance()) _exit(6);
    // The writer's sentence first, then what was saved.
    if (app.status().find(" \u00b7 Saved with audio \u00b7 ") == std::string::npos) _exit(7);
    if (!app.record()->isEnabled()) _exit(8);
    app.click(app.record());
    if (!QTest::qWaitFor([&] { return app.delegate->readTake().recording; }, 10000)) _exit(9);
    std::fprintf(stderr, "SELF_ENDED_OK\n");
    std::fflush(stderr);
    // Leaves without running destructors or exit handlers, as the second take is still recording.
    _exit(0);
}

TEST(TakeWindowSelfEnded, AFullFileEndsTheTakeWithTheWritersSentence) {
    // Both must hold: exit status 0, and the pattern found in what the child wrote to stderr, from
    // the status line to the closing marker.
    EXPECT_EXIT(selfEndedTakeInChild(), ::testing::ExitedWithCode(0),
                "STATUS The movie reached the largest file size allowed: the take was kept up to that point\\. \u00b7 Saved "
                ".*SELF_ENDED_OK");
}

}  // namespace
}  // namespace vantory
