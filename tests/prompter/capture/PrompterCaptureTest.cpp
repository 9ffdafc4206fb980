/*
 * Runs the teleprompter panel on a private X server, records the display through a screen stream
 * and checks whether the panel's pixels reach the recording. A global environment starts the
 * server and points Qt at it before a test creates the application, and the fixture skips its
 * tests when that did not happen. The main test lays the panel over a pure red stage, so the share
 * of red inside the panel's rectangle tells a left-out panel from a captured one. Frames arrive
 * through a mutex-guarded holder while the test keeps Qt's event loop turning. The other two tests
 * only save pictures, and skip unless an output folder is set.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/rooms/StatusLineRoom.h"
#include "app/rooms/TeleprompterRoom.h"
#include "app/ui/MainWindow.h"
#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/ScreenStream.h"
#include "platform/capture/X11Display.h"
#include "platform/core/SerialQueue.h"
#include "reports/PrompterReport.h"
#include "tests/X11TestWindows.h"
#include "tests/prompter/ui/PanelTestSupport.h"

namespace vantory {
namespace {

// The panel is an X11 window here, on an X server of the test's own: other tests draw on the
// shared one. The application goes before its server does.
bool onX11 = false;
class PrivateDisplay final : public ::testing::Environment {
public:
    void SetUp() override {
        // Returning early leaves onX11 false, which makes the fixture skip its tests instead of
        // failing them.
        if (!std::getenv("DISPLAY")) return;  // not in the test environment
        server_ = std::make_unique<testing::PrivateXServer>(1600, 1000);
        if (!server_->ok()) return;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Set last, once the server is up and both variables point at it. Qt reads them when the
        // application is constructed, so no application may exist before this.
        onX11 = true;
    }
    void TearDown() override {
        // The instance is the one ensureApplication() made with new. If no test created it the
        // pointer is null and the delete does nothing.
        delete QCoreApplication::instance();
        server_.reset();
    }

private:
    std::unique_ptr<testing::PrivateXServer> server_;
};
::testing::Environment* const privateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// Keeps only the newest frame, plus a count that lets a waiting test tell that another one has
// come. The mutex is needed because frames are handed over on the stream's queue while the test
// reads from its own thread.
struct LastFrame final : ScreenStreamOutput {
    std::mutex m;
    SampleBufferRef last;
    int count = 0;
    void streamDidOutputSampleBuffer(ScreenStream&, SampleBufferRef sample, ScreenOutputType) override {
        std::lock_guard<std::mutex> g(m);
        last = std::move(sample);
        ++count;
    }
};

// Keeps the event loop running for at least this many milliseconds. A plain sleep would stop the
// windows from painting, and then there would be nothing new to capture.
void pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Share of sample points inside the panel's rectangle that show the stage's pure red.
double redShareOfPanel(const QRect& panel, const std::function<void()>& change) {
    auto display = X11Display::connect();
    if (!display) return -1;
    auto filter = ScreenContentPicker::filterForDisplay((*display)->displays().at(0));
    ScreenStreamConfiguration config;
    // The frame takes the size of the display's content, so a point on screen can be used directly
    // as a pixel position in the frame.
    config.width = static_cast<int>(filter.contentRect.width);
    config.height = static_cast<int>(filter.contentRect.height);
    auto output = std::make_shared<LastFrame>();
    auto stream = ScreenStream::create(filter, config, {});
    if (!stream->addStreamOutput(output, ScreenOutputType::screen, std::make_shared<SerialQueue>("test.prompter.screen"))) return -1;
    stream->startCapture(nullptr);
    // The first grab redirects the main window; once it has painted into its own pixmap, a
    // change on screen brings the frame that is checked.
    auto framesAfter = [&](int count) {
        // Gives up after 300 rounds of at least 10 ms, so about three seconds or more, and returns
        // an empty frame. The lock is taken after pumping, so frames can still be delivered while
        // events run.
        for (int i = 0; i < 300; ++i) {
            pump(10);
            std::lock_guard<std::mutex> g(output->m);
            if (output->count >= count) return output->last;
        }
        return SampleBufferRef();
    };
    SampleBufferRef frame = framesAfter(1);
    if (frame) {
        pump(500);
        change();
        frame = framesAfter(2);
    }
    stream->stopCapture(nullptr);
    if (!frame) return -1;
    const auto& p = frame->pixelBuffer();
    if (const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR")) {
        // The image borrows the frame's memory, which stays alive while the frame is held. The
        // stride is measured as the distance between two rows, because rows may be longer than the
        // visible width.
        QImage img(p->pixel(0, 0), p->width(), p->height(), static_cast<qsizetype>(p->row(1) - p->row(0)), QImage::Format_ARGB32_Premultiplied);
        // Static, so the numbering carries on across calls and the second pass does not overwrite
        // the first picture.
        static int n = 0;
        img.save(QString(dir) + QString("/captured-%1.png").arg(n++));
    }
    int red = 0, total = 0;
    // Samples every seventh pixel, at least 4 in from the edges, to keep the border out. With top
    // 100 and height 60, bottom() is 159, so y runs 104, 111 and so on to 153: eight rows.
    for (int y = panel.top() + 4; y < panel.bottom() - 4; y += 7) {
        for (int x = panel.left() + 4; x < panel.right() - 4; x += 7) {
            if (x < 0 || y < 0 || x >= p->width() || y >= p->height()) continue;
            ++total;
            // Only an exact match counts, so red blended with anything else is not red here. The
            // comparison adds 1 or 0.
            red += testing::rgbAt(p->pixel(x, y)) == 0xFF0000;
        }
    }
    return total ? double(red) / total : -1;
}

class PrompterCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onX11) GTEST_SKIP() << "needs the test environment's X server";
        testing::ensureApplication();
        // ensureApplication() reuses an application that already exists, so the platform in use
        // has to be checked as well.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "not on xcb";
    }
    void paintStageRed(testing::PanelWorld& w) {
        w.host->window.setStyleSheet("background: #202020;");
        w.host->stage->setStyleSheet("background: #ff0000;");
        w.host->stage->setAutoFillBackground(true);
        QPalette p = w.host->stage->palette();
        p.setColor(QPalette::Window, QColor(255, 0, 0));
        w.host->stage->setPalette(p);
    }
};

TEST_F(PrompterCaptureTest, DisplayCaptureLeavesThePanelOutUnlessItIsCapturable) {
    for (bool capturable : {false, true}) {
        testing::PanelWorld w(false, 900, 520);
        paintStageRed(w);
        // Replaces the controller PanelWorld built, because make() passes false for the second
        // argument and this test needs both values.
        w.prompter = std::make_unique<TeleprompterController>(false, capturable, w.defaults.get(),
                                                               PrompterScriptStore(w.folder.path()));
        w.prompter->attach(&w.host->window, w.host->stage);
        w.show("The panel must never be seen in a recording.\n\nUnless it was asked for.");
        pump(400);
        EXPECT_EQ(w.prompter->isMarkedForCapture(), !capturable);
        const QRect panel = w.prompter->overlayWindow->geometry();
        // Extending the script makes the panel redraw, which prompts the stream for a further
        // frame.
        const double share = redShareOfPanel(panel, [&] {
            w.prompter->script += " Still.";
            w.prompter->applyScript();
        });
        // Must come before the comparisons: a result of -1 would otherwise pass the check for less
        // than 0.2.
        ASSERT_GE(share, 0) << "no frame";
        if (capturable) EXPECT_LT(share, 0.2) << "the panel's own pixels are captured";
        else EXPECT_GT(share, 0.95) << "the stage beneath shows through the left-out panel";
    }
}

// Pictures for a person to look at: VANTORY_SCREENSHOT_DIR names where they go.
TEST_F(PrompterCaptureTest, Screenshots) {
    const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR");
    if (!dir) GTEST_SKIP() << "VANTORY_SCREENSHOT_DIR is not set";
    testing::PanelWorld w(false, 1000, 560);
    w.host->window.setStyleSheet("background: #3a4a5a;");
    std::string script;
    for (int i = 0; i < 6; ++i) {
        script += (i ? "\n\n" : "") + std::string("Welcome to the take. Everything you see in the preview is what ends up in the file, part ") + std::to_string(i) + ".";
    }
    // Set before make(), so the new controller finds the setting in place.
    w.defaults->setBool("teleprompter.followVoice", false);
    w.make(false);
    w.show(script);
    w.prompter->startScrolling();
    // Moves the test clock by 400 steps of a sixtieth of a second, about 6.7 seconds of scrolling,
    // without waiting that long.
    for (int i = 0; i < 400; ++i) {
        w.speech.clock->advance(1.0 / 60);
        w.prompter->advanceScroll();
    }
    pump(300);
    // Saves two pictures per name: the screen area with a 20 pixel margin around the panel, and
    // the container rendered by itself under a "widget-" prefix.
    auto shot = [&](const char* name) {
        pump(300);
        const QRect r = w.prompter->overlayWindow->geometry().adjusted(-20, -20, 20, 20);
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QString(dir) + "/" + name);
        w.prompter->containerView->grab().save(QString(dir) + "/widget-" + name);
    };
    shot("prompter-play.png");
    w.prompter->stopScrolling();

    w.prompter->script = PrompterReportTexts::chineseFollowScript();
    w.prompter->applyScript();
    pump(100);
    w.prompter->setFollowVoiceForDiagnostics(true, 0.4);
    shot("prompter-follow.png");

    w.prompter->setFollowVoiceForDiagnostics(false, std::nullopt);
    w.prompter->beginEditing();
    w.prompter->textView->moveCursor(QTextCursor::End);
    shot("prompter-edit.png");
    w.prompter->commitEditing();
}

// The real main window with the panel attached by the shell's room, as the screen shows it and
// as display capture records it.
TEST_F(PrompterCaptureTest, MainWindowScreenshots) {
    const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR");
    if (!dir) GTEST_SKIP() << "VANTORY_SCREENSHOT_DIR is not set";
    testing::SpeechWorld speech;
    MainWindowControls controls;
    MainWindow::Spec spec;
    spec.version = "v0.1.0";
    for (const char* t : {"16:9", "4:3", "1:1", "9:16", "4:5", "3:4"}) spec.ratios.push_back({t, t});
    for (const char* t : {"720p", "1080p", "1440p"}) spec.resolutions.push_back({t, t});
    spec.stageBackdrops = {{"Ink", QColor(14, 14, 14)}, {"Bone", QColor(224, 224, 224)}};
    MainWindow window(controls, spec);
    window.move(40, 40);
    window.show();
    pump(300);
    StatusLineRoom status(*controls.statusLabel);
    TeleprompterRoom room(false, false);
    room.attach(&window, window.previewStage(), controls.prompterButton, status,
                [] { return std::optional<TeleprompterRoom::MicrophoneFacts>(); });
    room.teleprompter().script =
        "Let's turn an idea into one take.\n\nShare your screen. Tell your story.\n\nKeep your notes close, and your eyes on the camera.";
    room.teleprompter().show();
    pump(500);
    // Used for both pictures, so the screen grab and the captured frame show the same area.
    const QRect r = window.frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QString(dir) + "/main-window-screen.png");
    auto display = X11Display::connect();
    ASSERT_TRUE(display);
    auto filter = ScreenContentPicker::filterForDisplay((*display)->displays().at(0));
    ScreenStreamConfiguration config;
    config.width = static_cast<int>(filter.contentRect.width);
    config.height = static_cast<int>(filter.contentRect.height);
    auto output = std::make_shared<LastFrame>();
    auto stream = ScreenStream::create(filter, config, {});
    ASSERT_TRUE(stream->addStreamOutput(output, ScreenOutputType::screen, std::make_shared<SerialQueue>("test.prompter.main")));
    stream->startCapture(nullptr);
    pump(800);
    // Changes the panel while the stream runs, so the recording has something new to show after
    // the first frames.
    room.teleprompter().script += " Now.";
    room.teleprompter().applyScript();
    pump(800);
    stream->stopCapture(nullptr);
    // Held to the end of the test, since the image below reads the frame's memory directly.
    std::lock_guard<std::mutex> g(output->m);
    ASSERT_TRUE(output->last);
    const auto& p = output->last->pixelBuffer();
    QImage img(p->pixel(0, 0), p->width(), p->height(), static_cast<qsizetype>(p->row(1) - p->row(0)), QImage::Format_ARGB32_Premultiplied);
    img.copy(r).save(QString(dir) + "/main-window-captured.png");
}

}  // namespace
}  // namespace vantory
