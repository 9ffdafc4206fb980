/*
 * Runs the application object against Qt's real event loop and checks what a launch leaves behind:
 * control texts, the status line, preview pixels, stored settings and the recordings folder.
 * Device and engine answers arrive later through the main queue, so a test launches, turns the
 * loop with runUntil until a condition holds, and only then reads the state. Settings, environment
 * variables and the installed queue belong to the whole process, so tests set them before building
 * an AppDelegate and clear them afterwards. One test works without the application and connects a
 * recorder and a sound tap to handlers directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/rooms/AppDelegate.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/CaptureSetupRoom.h"
#include "app/rooms/EngineWiringRoom.h"
#include "app/rooms/PreviewRoom.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "engine/Recorder.h"
#include "engine/RecordingsFolder.h"
#include "platform/media/MovieFinish.h"
#include "platform/media/MovieWriter.h"
#include "engine/SystemAudioTap.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/PrompterScript.h"
#include "prompter/PrompterVoiceFollow.h"
#include "prompter/ui/TeleprompterController.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    // Work posted to the main queue lands in Qt's event loop, so it runs only while a test turns
    // that loop.
    void SetUp() override { MainQueue::install(std::make_shared<QtMainQueue>()); }
    // Also runs when an ASSERT has left the test early, so the format key and the device variable
    // cannot leak into the next test.
    void TearDown() override {
        UserDefaults::standard().remove("recording.videoFormat");
        unsetenv("VANTORY_SYNTHETIC_DEVICES");
        MainQueue::install(nullptr);
    }
    // Turns the event loop until `done` or the deadline; the seconds it took, or -1.
    static double runUntil(const std::function<bool()>& done, double seconds) {
        QElapsedTimer t;
        t.start();
        // The condition is asked before the deadline, so one that already holds returns about 0
        // and needs no turn of the loop. A condition that never holds turns the call into a plain
        // wait with events still handled; callers then ignore the -1.
        while (!done()) {
            if (t.elapsed() > seconds * 1000) return -1;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return t.elapsed() / 1000.0;
    }
};

TEST_F(AppDelegateTest, ConstructionTable) {
    struct Case {
        std::optional<std::string> stored;
        VideoRecordingFormat format;
        const char* detail;
    };
    // The stored name is matched with its exact case, so PRORES422 counts as unknown and falls
    // back to H.264 just as a missing value does.
    const Case cases[] = {
        {std::nullopt, VideoRecordingFormat::h264, "Smaller files \u00B7 easy to share"},
        {"proRes422", VideoRecordingFormat::proRes422, "High quality \u00B7 much larger files"},
        {"PRORES422", VideoRecordingFormat::h264, "Smaller files \u00B7 easy to share"},
    };
    for (const Case& c : cases) {
        if (c.stored) {
            ASSERT_TRUE(UserDefaults::standard().setString("recording.videoFormat", *c.stored).ok());
        } else {
            UserDefaults::standard().remove("recording.videoFormat");
        }
        // Built but not launched: the controls already carry their first texts and ranges, while
        // the window and the recorder do not exist yet. The format has to be stored before this
        // line, because the constructor reads it.
        AppDelegate d({"vantory"});
        EXPECT_EQ(d.selectedRecordingFormat, c.format) << c.stored.value_or("(none)");
        auto& k = d.controls();
        EXPECT_EQ(k.recordingFormatDetail->text().toStdString(), c.detail);
        EXPECT_EQ(k.statusLabel->fullText().toStdString(), "Starting\u2026");
        EXPECT_EQ(k.outputSizeLabel->text().toStdString(), "1920 \u00D7 1080");
        EXPECT_EQ(k.zoomValueLabel->text().toStdString(), "1.0\u00D7");
        EXPECT_EQ(k.modeControl->label(0), "Camera");
        EXPECT_EQ(k.modeControl->label(1), "Screen + Camera");
        EXPECT_EQ(k.modeControl->selectedSegment(), -1);
        EXPECT_EQ(k.screenLayoutControl->label(2), "Blur Background");
        EXPECT_EQ(k.recordingFormatControl->label(1), "ProRes 422");
        EXPECT_EQ(k.zoomSlider->doubleMinimum(), 1);
        EXPECT_EQ(k.zoomSlider->doubleMaximum(), 3);
        EXPECT_EQ(k.zoomSlider->doubleValue(), 1);
        EXPECT_EQ(k.cameraSizeSlider->doubleMinimum(), 0.6);
        EXPECT_EQ(k.cameraSizeSlider->doubleMaximum(), 1.6);
        EXPECT_EQ(k.chooseScreenButton->text().toStdString(), "Choose Screen or Window\u2026");
        EXPECT_EQ(k.stopScreenButton->text(), "Stop Sharing");
        EXPECT_FALSE(k.systemAudioCheckbox->isChecked());
        EXPECT_EQ(d.window(), nullptr);
        EXPECT_FALSE(d.recorder());
        EXPECT_FALSE(d.isLayoutReport());
    }
    AppDelegate report({"vantory", "--layout-report", "out"});
    EXPECT_TRUE(report.isLayoutReport());
}

// As a new user: synthetic devices asked for, the test sound server, the real discovery.
TEST_F(AppDelegateTest, ALaunchShowsTheLiveCameraAndSaysSo) {
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    AppDelegate d({"vantory"});
    int hidden = 0;
    d.hooks.hideTeleprompter = [&] { ++hidden; };
    QElapsedTimer launch;
    launch.start();
    d.applicationDidFinishLaunching();
    ASSERT_NE(d.window(), nullptr);  // the window is there before any device answers
    EXPECT_TRUE(d.window()->isVisible());
    const std::string active = "Preview active \u00B7 Vantory Test Camera \u00B7 ";
    // rfind with position 0 tests only the start of the text; the microphone's name comes after it
    // and is checked separately.
    const double seconds =
        runUntil([&] { return d.statusLine().text().rfind(active, 0) == 0; }, 10);
    ASSERT_GE(seconds, 0) << d.statusLine().text();
    std::printf("launch to \"Preview active\": %.3f s\n", seconds);
    EXPECT_LT(seconds, 2.0);
    EXPECT_NE(d.statusLine().text().find("Vantory Test Microphone"), std::string::npos) << d.statusLine().text();
    ASSERT_GE(runUntil([&] { return d.controls().recordButton->isEnabled(); }, 10), 0);
    EXPECT_TRUE(d.controls().audioMeter->inputAvailable());
    EXPECT_TRUE(d.controls().modeControl->isEnabled());

    // The preview's pixels change between two grabs of the window.
    runUntil([] { return false; }, 0.3);
    const QImage first = d.window()->grab().toImage();
    runUntil([] { return false; }, 0.4);
    const QImage second = d.window()->grab().toImage();
    // Images of different size would count as unequal and let the pixel check below pass without a
    // changed picture.
    ASSERT_EQ(first.size(), second.size());
    // Only the preview is compared, because a moving level meter would also make two grabs differ.
    // Widget positions are in logical units and the image in device pixels: at a ratio of 2, a
    // preview at (10, 20) starts at pixel (20, 40).
    const QRect preview(d.controls().previewView->mapTo(d.window(), QPoint(0, 0)), d.controls().previewView->size());
    const double dpr = first.devicePixelRatio();
    const QRect px(QPoint(preview.x() * dpr, preview.y() * dpr), preview.size() * dpr);
    EXPECT_NE(first.copy(px), second.copy(px));

    // A level reaches the meter; entering the main interface again changes nothing.
    d.recorder()->onAudioLevel(-28);
    // The report was made on the main thread and the loop has not turned since, so the level must
    // reach the meter within that call. -28 lands halfway up the meter's scale.
    EXPECT_NEAR(d.controls().audioMeter->model().targetLevel, 0.5, 1e-9);
    EXPECT_TRUE(d.controls().audioMeter->isAnimating());
    MainWindow* window = d.window();
    d.enterMainInterface();
    EXPECT_EQ(d.window(), window);

    // Voice follow's readiness question.
    ASSERT_TRUE(d.voiceFollow()->microphoneProblem);
    EXPECT_FALSE(d.voiceFollow()->microphoneProblem());
    d.state().microphoneDisabled = true;
    EXPECT_EQ(d.voiceFollow()->microphoneProblem().value_or(""), "It needs a microphone. Choose one in the record menu.");
    d.state().microphoneDisabled = false;

    d.applicationWillTerminate();
    EXPECT_EQ(hidden, 1);
}

// A launch after a run that was killed: our leftovers and empty takes in the recordings folder
// go, and the take the kill kept (never finished, so still fragmented) is named on the status
// line once the start-up's sentences have settled; the next launch says nothing of it.
TEST_F(AppDelegateTest, ALaunchTidiesTheRecordingsFolderAndNamesAnInterruptedTakeOnce) {
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    test::TempFolder home;
    // HOME decides which recordings folder the launch tidies; pointing it here keeps the user's
    // own takes out of reach.
    test::ScopedEnv homeVar{"HOME", home.path.c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (home.path + "/.config").c_str()};
    const std::string folder = home.path + "/Videos/Vantory";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Vantory-20270104-090000.mov");
    std::ofstream(folder + "/.Vantory-20270104-080000.mov.finishing-Q1w2E3") << "half a copy";
    const std::string kept = folder + "/Vantory-20270104-100000.mov";
    {
        auto made = MovieWriter::create(kept);
        ASSERT_TRUE(made.ok());
        MovieWriter& w = *made.value();
        MovieVideoSettings v;
        v.width = 64;
        v.height = 48;
        v.averageBitRate = 100000;
        ASSERT_TRUE(w.addVideoInput(v).ok() && w.startWriting());
        w.startSession(MediaTime::zero());
        PixelBufferRef px = PixelBuffer::create(64, 48);
        // Frame i starts at i/30 s, so 40 frames make about 1.3 s. The wait after the loop makes
        // sure at least 10 of them were written before the writer goes out of scope; otherwise the
        // take could be as empty as those the launch removes.
        for (int i = 0; i < 40; ++i) {
            while (!w.isReadyForMoreVideo()) QThread::msleep(1);
            ASSERT_TRUE(w.appendVideo(SampleBuffer::makeVideo(px, MediaTime(i, 30), MediaTime(1, 30))));
        }
        while (w.writtenVideoFrames() < 10) QThread::msleep(1);
    }  // never finished, as after a kill
    UserDefaults::standard().remove(RecordingsFolder::kReportedInterruptedTakeKey);
    const std::string note = "The last take was interrupted and kept: Vantory-20270104-100000.mov";
    // Both launches see the same kept file; what differs is the stored key, which the first one
    // leaves behind.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first launch" : "second launch");
        AppDelegate d({"vantory"});
        std::vector<std::string> said;
        // Added before the launch so that it hears each text; the final text alone could not show
        // that the note came just once.
        d.statusLine().addObserver([&](const std::string& text) { said.push_back(text); });
        d.applicationDidFinishLaunching();
        ASSERT_GE(runUntil([&] { return d.statusLine().text().rfind("Preview active", 0) == 0 || d.statusLine().text() == note; }, 10), 0);
        // The first launch may hold the note back for the longest wait, hence one second more. The
        // second has to stay silent, so its 2.5 s are meant to run out; the result is ignored and
        // the checks below decide.
        runUntil([&] { return d.statusLine().text() == note; }, first ? StatusLineRoom::kLongestWaitSeconds + 1 : 2.5);
        EXPECT_EQ(d.statusLine().text() == note, first) << d.statusLine().text();
        EXPECT_EQ(std::count(said.begin(), said.end(), note), first ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(folder + "/Vantory-20270104-090000.mov"));
        EXPECT_FALSE(std::filesystem::exists(folder + "/.Vantory-20270104-080000.mov.finishing-Q1w2E3"));
        EXPECT_TRUE(isFragmentedMovie(kept));
        d.applicationWillTerminate();
    }
    UserDefaults::standard().remove(RecordingsFolder::kReportedInterruptedTakeKey);
}

TEST_F(AppDelegateTest, WithoutACameraTheWindowSaysNoCameraFound) {
    // The device variable is not set, so this test needs a machine on which the real discovery
    // finds no camera.
    AppDelegate d({"vantory"});
    d.applicationDidFinishLaunching();
    ASSERT_GE(runUntil([&] { return d.statusLine().text().rfind("No camera found.", 0) == 0; }, 10), 0)
        << d.statusLine().text();
    EXPECT_FALSE(d.controls().recordButton->isEnabled());
    EXPECT_FALSE(d.controls().zoomSlider->isEnabled());
    d.refreshDevices();  // and again, without a crash
    // The text is the same before and after the refresh, so waiting for it would prove nothing;
    // the generation shows that a second configuration went through.
    ASSERT_GE(runUntil([&] { return d.captureSetup().configurationGeneration() >= 2; }, 10), 0);
    EXPECT_EQ(d.statusLine().text().rfind("No camera found.", 0), 0u);
}

// Speech allowed while onboarding was shown: the main interface starts with follow voice on,
// and the choice is not written back (only the toggle saves it).
TEST_F(AppDelegateTest, EnteringTheMainInterfaceAdoptsTheFollowVoiceDefault) {
    UserDefaults::standard().remove(PrompterSettings::followVoiceKey);
    SpeechRecognitionService::overrideAuthorization(SpeechAuthorization::notDetermined);
    AppDelegate d({"vantory"});
    EXPECT_FALSE(d.teleprompter().followVoiceEnabled);
    // Permission changes between construction and launch, as it does when the user allows speech
    // during onboarding. With no stored choice, the default has to be worked out again at launch.
    SpeechRecognitionService::overrideAuthorization(SpeechAuthorization::authorized);
    d.applicationDidFinishLaunching();
    // Lifted before the ASSERT below, which could leave the test with the override still in force.
    SpeechRecognitionService::overrideAuthorization(std::nullopt);
    ASSERT_NE(d.window(), nullptr);
    EXPECT_TRUE(d.teleprompter().followVoiceEnabled);
    EXPECT_FALSE(UserDefaults::standard().object(PrompterSettings::followVoiceKey));
}

// The window build reads the stored canvas backdrop with the same strict "#RRGGBB" reading as
// the rest of the shell: anything else gives a black well and a black recorded backdrop, and
// the stored text stays as it was.
TEST_F(AppDelegateTest, AStoredCanvasBackdropIsReadOneWayAndADamagedOneGivesBlack) {
    struct Case {
        std::optional<std::string> text;
        QColor shown;
    };
    // Accepted is a # with exactly six hex digits in either case. A colour name, a leading space,
    // three digits or eight give black, as do an empty text and a missing key.
    const Case cases[] = {
        {"#1f2636", QColor(0x1f, 0x26, 0x36)}, {"#FFFFFF", QColor(255, 255, 255)}, {"red", Qt::black},
        {"#FF000080", Qt::black},              {" #FFFFFF", Qt::black},           {"#fff", Qt::black},
        {"", Qt::black},                       {std::nullopt, Qt::black},
    };
    for (const Case& c : cases) {
        if (c.text) {
            ASSERT_TRUE(UserDefaults::standard().setString("canvas.backdropColor", *c.text).ok());
        } else {
            UserDefaults::standard().remove("canvas.backdropColor");
        }
        AppDelegate d({"vantory"});
        d.applicationDidFinishLaunching();
        ASSERT_NE(d.window(), nullptr);
        const std::string name = c.text.value_or("(none)");
        EXPECT_EQ(d.controls().canvasBackdropWell->color(), c.shown) << name;
        // The well and the recorder must agree on the colour, or the recording would not match
        // what the window shows. Channels run from 0 to 1, so 0x1f is 31/255, about 0.1216.
        const Color recorded = d.recorder()->composition().canvasBackdrop;
        EXPECT_NEAR(recorded.red, c.shown.redF(), 1e-6) << name;
        EXPECT_NEAR(recorded.green, c.shown.greenF(), 1e-6) << name;
        EXPECT_NEAR(recorded.blue, c.shown.blueF(), 1e-6) << name;
        EXPECT_EQ(recorded.alpha, 1) << name;
        EXPECT_EQ(UserDefaults::standard().string("canvas.backdropColor"), c.text) << "launching rewrites nothing";
        d.applicationWillTerminate();
    }
    UserDefaults::standard().remove("canvas.backdropColor");
}

TEST_F(AppDelegateTest, EngineReportsReachTheirHandlersInOrderAndStopWithTheRoom) {
    auto recorder = Recorder::create(true);
    auto tap = std::make_shared<SystemAudioTap>();
    std::vector<std::string> seen;
    {
        EngineWiringRoom wiring(recorder, tap);
        wiring.handlers().captureState.push_back([&](const CameraCaptureState& s, TakeSnapshot t) {
            seen.push_back("state " + std::to_string(s.width) + (t.recording ? " recording" : ""));
        });
        wiring.handlers().captureState.push_back([&](const CameraCaptureState&, TakeSnapshot) { seen.push_back("second"); });
        wiring.handlers().systemAudioStartFailure.push_back(
            [&](int32_t status, TakeSnapshot) { seen.push_back("tap " + std::to_string(status)); });
        wiring.install(nullptr, nullptr);
        recorder->onCaptureStateChange(CameraCaptureState{1280, 720});
        // The tap reports from its own thread; the handler runs on the main thread.
        std::thread([&] { tap->onStartFailure(-3); }).join();
        // The state report ran both handlers at once. The tap's thread has ended, yet its report
        // only waits in the main queue, as the loop has not turned since; a third entry here would
        // mean the handler ran on the wrong thread.
        EXPECT_EQ(seen.size(), 2u);
        runUntil([&] { return seen.size() == 3; }, 5);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], "state 1280");
        EXPECT_EQ(seen[1], "second");
        EXPECT_EQ(seen[2], "tap -3");
        // Queued just before the room goes, and still undelivered when the block ends.
        std::thread([&] { tap->onStartFailure(-4); }).join();
    }
    // The room is gone: a late report does nothing.
    recorder->onCaptureStateChange(CameraCaptureState{640, 480});
    // Turns the loop so that the waiting -4 would be delivered if anything still listened; without
    // this it would stay in the queue and prove nothing.
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace vantory

namespace vantory {
namespace {

// Both modes of the running window: the rows each shows, and a picture of each when
// VANTORY_SCREENSHOT_DIR names a folder.
TEST_F(AppDelegateTest, CameraAndScreenModeWindows) {
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    AppDelegate d({"vantory"});
    d.applicationDidFinishLaunching();
    ASSERT_GE(runUntil([&] { return d.state().cameraSessionReady; }, 10), 0) << d.statusLine().text();
    runUntil([] { return false; }, 0.5);
    MainWindow& w = *d.window();
    const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR");
    auto save = [&](const char* name) {
        if (dir) w.grab().save(QString(dir) + "/" + name);
    };
    EXPECT_TRUE(w.rowWidget(MainWindow::Row::screen)->isHidden());
    EXPECT_FALSE(w.rowWidget(MainWindow::Row::camera)->isHidden());
    EXPECT_FALSE(w.group(MainWindow::Group::cameraZoom)->isHidden());
    save("camera-only.png");

    // What the mode control's handler does to the room's inputs.
    d.controls().modeControl->setSelectedSegment(1);
    d.state().currentCaptureMode = CaptureMode::screenAndCamera;
    d.recorder()->editComposition([](RecorderComposition& c) { c.captureMode = CaptureMode::screenAndCamera; });
    d.preview().setCaptureMode(CaptureMode::screenAndCamera);
    // Comes last, so that the rows and controls are worked out from the new mode.
    d.updateConfigurationAvailability();
    ASSERT_GE(runUntil([&] { return d.controls().previewView->hasComposedFrame(); }, 10), 0);
    runUntil([] { return false; }, 0.5);
    for (auto row : {MainWindow::Row::source, MainWindow::Row::screen, MainWindow::Row::overlay})
        EXPECT_FALSE(w.rowWidget(row)->isHidden());
    EXPECT_TRUE(w.group(MainWindow::Group::crop)->isHidden());  // Blur, not Fill
    EXPECT_FALSE(w.group(MainWindow::Group::pip)->isHidden());
    EXPECT_TRUE(d.controls().chooseScreenButton->isEnabled());
    EXPECT_TRUE(d.controls().cameraFrameControl->isEnabled());
    EXPECT_TRUE(d.controls().previewView->sampleLayerVisible());
    EXPECT_GE(w.previewStage()->height(), 260);
    // Outside a take the recorder draws the canvas at the size the preview shows it.
    const QSize view = d.controls().previewView->pixelSize();
    const CanvasPreset canvas = d.recorder()->canvas();
    // The expected size comes from the recorder's own calculation with the preview's size in
    // device pixels, so the test holds for whatever window size and scaling the machine gives.
    const CanvasDimensions shown = Recorder::previewCanvasSize(canvas.width, canvas.height, view.width(), view.height());
    ASSERT_GE(runUntil([&] { return d.controls().previewView->composedFrameSize() == QSize(shown.width, shown.height); }, 5), 0)
        << d.controls().previewView->composedFrameSize().width() << " for a view " << view.width() << " wide";
    // Guards the size check above: with a canvas no larger than the view, it would also pass if
    // nothing were scaled down.
    EXPECT_LT(shown.width, canvas.width);
    save("screen-and-camera.png");
}

}  // namespace
}  // namespace vantory
