/*
 * Checks screen capture from the arithmetic of output sizes up to live streams. The geometry tests
 * call pure functions, while the controller tests drive one path: a pick goes from the picker to
 * the controller, which starts, updates or replaces a stream and reports back through its
 * callbacks. Those reports arrive while the test pumps a ManualMainQueue, so the fixture installs
 * that queue before it creates a controller, and waits by running it. The grabber tests skip
 * picker callbacks and streams: they draw windows of known colours on a private X server, grab one
 * frame and probe its pixels. The prompter panel switch is static state shared by the tests, so a
 * test that turns it on turns it off again.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ScreenCaptureController.h"
#include "platform/capture/X11Display.h"
#include "platform/capture/X11ScreenGrabber.h"
#include "platform/core/MainQueue.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

using vantory::testing::PrivateXServer;
using vantory::testing::rgbAt;
using vantory::testing::X11TestWindows;

// Sizes are the rectangle times the scale, shrunk in proportion until neither side passes the
// limit, then made even. 5000x2500 at scale 1 shrinks by 3840/5000 = 0.768 to 3840x1920; 2560x1440
// at scale 2 is 5120x2880, which shrinks by 0.75 to 3840x2160. A 1x1 rectangle at 0.5 still yields
// 2x2, the smallest size.
TEST(ScreenStreamGeometryTest, OutputDimensions) {
    struct Case {
        ScreenRect rect;
        double scale;
        ScreenStreamDimensions expected;
    };
    const Case cases[] = {
        {{0, 0, 410, 898}, 2, {820, 1796}},  {{0, 0, 5000, 2500}, 1, {3840, 1920}}, {{0, 0, 2560, 1440}, 2, {3840, 2160}},
        {{0, 0, 801, 601}, 1, {800, 600}},   {{0, 0, 1, 1}, 0.5, {2, 2}},           {{0, 0, 3456, 2234}, 1, {3456, 2234}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenStreamGeometry::outputDimensions(c.rect, c.scale, 3840), c.expected) << c.rect.width << "x" << c.rect.height;
    }
    // A value is rounded to a whole number before it is lowered to an even one. That is why 3.5
    // gives 4, where cutting off the fraction would give 3 and then 2, and why 5 gives 4 rather
    // than 6. Zero is raised to 2.
    const std::pair<double, int> even[] = {{5, 4}, {4, 4}, {2.5, 2}, {3.5, 4}, {4.5, 4}, {5.5, 6}, {0, 2}};
    for (auto [in, out] : even) EXPECT_EQ(ScreenStreamGeometry::evenDimension(in), out) << in;
}

// One filter is reused with just its style changed, so any difference between the three
// configurations comes from the style. A window and an application each set their own shadow flag;
// a display sets neither.
TEST(ScreenStreamGeometryTest, ConfigurationFollowsTheFilterStyle) {
    ScreenContentFilter f;
    f.contentRect = {0, 0, 1512, 982};
    for (auto style : {ScreenContentStyle::window, ScreenContentStyle::application, ScreenContentStyle::display}) {
        f.style = style;
        auto c = ScreenStreamConfigurationFactory::make(f);
        EXPECT_EQ(c.width, 1512);
        EXPECT_EQ(c.height, 982);
        EXPECT_EQ(c.minimumFrameIntervalValue, 1);
        EXPECT_EQ(c.minimumFrameIntervalTimescale, 30);
        EXPECT_EQ(c.queueDepth, 5);
        EXPECT_EQ(c.streamName, "Vantory Screen");
        EXPECT_FALSE(c.capturesAudio);
        EXPECT_EQ(c.ignoreShadowsSingleWindow, style == ScreenContentStyle::window);
        EXPECT_EQ(c.ignoreShadowsDisplay, style == ScreenContentStyle::application);
        EXPECT_TRUE(c.excludesPrompterPanel);
    }
    // The switch is read when a configuration is made, so the same filter gives a different result
    // after it is flipped. It must go back to false here, because later tests in this process rely
    // on the panel being left out.
    ScreenStreamConfigurationFactory::setPrompterPanelCapturable(true);
    EXPECT_FALSE(ScreenStreamConfigurationFactory::make(f).excludesPrompterPanel);
    ScreenStreamConfigurationFactory::setPrompterPanelCapturable(false);
    // The text cuts fractions off: 1512.9 shows as 1512, where rounding would show 1513.
    EXPECT_EQ(ScreenCaptureController::selectedContentText({0, 0, 1512.9, 982.2}), "Selected content \u00B7 1512 \u00D7 982 pt");
}

// The check lets a frame through when in doubt: no attachment, one of another type, an empty list
// or a status that is not an integer all count as complete. An integer status other than complete
// holds the frame back. Each case is tried on the predicate and again through the controller's
// output method, so the two cannot drift apart.
TEST(ScreenCaptureControllerFramesTest, OnlyCompleteScreenFramesPass) {
    auto pixels = PixelBuffer::create(4, 4);
    auto plain = SampleBuffer::makeVideo(pixels, MediaTime(1, 30));
    // Builds the shape the controller looks for: a list with one info map, which holds the status
    // under its key. Taking std::any lets a case put a string where an integer is expected.
    auto withStatus = [&](std::any status) {
        return plain->withAttachment(kScreenFrameInfoAttachment, std::vector<ScreenFrameInfo>{{{kScreenFrameStatusKey, status}}});
    };
    struct Case {
        const char* name;
        SampleBufferRef sample;
        bool complete;
    };
    const Case cases[] = {
        {"no attachments", plain, true},
        {"not a list", plain->withAttachment(kScreenFrameInfoAttachment, 7), true},
        {"empty list", plain->withAttachment(kScreenFrameInfoAttachment, std::vector<ScreenFrameInfo>{}), true},
        {"no status", plain->withAttachment(kScreenFrameInfoAttachment, std::vector<ScreenFrameInfo>{{{"other", 1}}}), true},
        {"status not an integer", withStatus(std::string("idle")), true},
        {"complete", withStatus(int(ScreenFrameStatus::complete)), true},
        {"idle", withStatus(int(ScreenFrameStatus::idle)), false},
        {"blank", withStatus(int(ScreenFrameStatus::blank)), false},
        {"stopped", withStatus(int(ScreenFrameStatus::stopped)), false},
    };
    ScreenContentPicker picker;
    auto controller = ScreenCaptureController::create(picker);
    std::vector<SampleBufferRef> passed;
    controller->onVideoSample = [&](SampleBufferRef s) { passed.push_back(s); };
    // This stream just fills the sender argument; it is not started, and the samples are handed in
    // by direct calls.
    auto stream = ScreenStream::create({}, {}, {});
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenCaptureController::isCompleteFrame(c.sample), c.complete) << c.name;
        passed.clear();
        controller->streamDidOutputSampleBuffer(*stream, c.sample, ScreenOutputType::screen);
        EXPECT_EQ(passed.size(), c.complete ? 1u : 0u) << c.name;
        // The same sample announced as audio must not reach onVideoSample, so the count stays
        // where the screen call left it.
        controller->streamDidOutputSampleBuffer(*stream, c.sample, ScreenOutputType::audio);
        EXPECT_EQ(passed.size(), c.complete ? 1u : 0u) << c.name << " as audio";
    }
    passed.clear();
    // The output type alone is not enough: a null sample and a sample that carries sound are both
    // dropped, even when announced as screen output.
    controller->streamDidOutputSampleBuffer(*stream, nullptr, ScreenOutputType::screen);
    AudioPayload audio;
    audio.frameCount = 1;
    audio.planes.emplace_back(8, 0);
    controller->streamDidOutputSampleBuffer(*stream, SampleBuffer::makeAudio(audio, MediaTime(0, 1)), ScreenOutputType::screen);
    EXPECT_TRUE(passed.empty());
}

// A frame still being handed over keeps the controller alive; when it lets go last, the picker may
// already be gone (at exit, or a test's own picker), and the controller must not reach back into
// it. Reaching into the freed picker hangs on its lock or reads freed memory, so a child tries it.
TEST(ScreenCaptureControllerFramesTest, AControllerThatOutlivesItsPickerEndsWithoutIt) {
    // The child does the risky teardown, so a hang or a crash there costs one failed test and not
    // the whole run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto picker = std::make_unique<ScreenContentPicker>();
        auto controller = ScreenCaptureController::create(*picker);
        auto other = ScreenCaptureController::create(*picker);
        // One controller ends before the picker and one after it, so both orders of teardown are
        // run against the same picker.
        other.reset();
        picker.reset();
        controller.reset();
        // Leaves without the exit handlers and static destructors copied from the parent, so the
        // exit status speaks for the teardown alone.
        _exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. The loop therefore polls 1000
    // times with 10 ms between, about 10 s, before it calls the child hung.
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        // After SIGKILL a blocking wait is fine, and it collects the child so that no zombie stays
        // behind.
        waitpid(child, &status, 0);
        FAIL() << "the controller's end hung on the freed picker";
    }
    // A child ended by a signal fails WIFEXITED, so a crash is told apart from a normal exit with
    // status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Fixture for a picker and a controller working on the real display, with each callback recorded
// in a member. The lists grow over the whole test, so a test waits for a total and then reads the
// entry at a known index. The callbacks hold a raw this, so the controller has to be gone before
// the members they write to.
class ScreenCaptureControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks controller_ before it uses it.
        ASSERT_TRUE(windows_.ok()) << "needs an X display";
        main_ = std::make_shared<ManualMainQueue>();
        MainQueue::install(main_);
        controller_ = ScreenCaptureController::create(picker_);
        controller_->onSelectionChanged = [this](bool active, const std::string& text) { changes_.push_back({active, text}); };
        controller_->onError = [this](const Error& e) { errors_.push_back(e.message); };
        controller_->onPickerDidSelect = [this] { ++picks_; };
        controller_->onVideoSample = [this](SampleBufferRef s) {
            std::lock_guard<std::mutex> g(m_);
            // Only the newest frame is kept: held frames would empty the stream's pool.
            times_.push_back(s->presentationTime());
            last_ = s;
        };
    }
    // The order matters: stop() ends the frames, the reset drops the controller while the lists
    // and the mutex still exist, and the queue is uninstalled last. Left to the destructor, the
    // members declared after controller_ would be destroyed before it.
    void TearDown() override {
        if (controller_) controller_->stop();
        controller_.reset();
        MainQueue::install(nullptr);
    }
    // Pumps the main queue until at least n changes have been recorded in total. Its result must
    // be asserted before changes_ is indexed, since it is false when the wait runs out.
    bool waitForChanges(size_t n) {
        return main_->runUntil([&] { return changes_.size() >= n; }, 10);
    }
    // Counts the frames handed over since the test began, not the ones held: times_ keeps a stamp
    // for each, last_ just the newest frame. A new pick does not reset it.
    size_t frameCount() {
        std::lock_guard<std::mutex> g(m_);
        return times_.size();
    }
    SampleBufferRef lastFrame() {
        std::lock_guard<std::mutex> g(m_);
        return last_;
    }
    bool waitForFrames(size_t n) {
        return main_->runUntil([&] { return frameCount() >= n; }, 10);
    }
    ScreenContentFilter displayFilter() {
        auto content = picker_.content();
        EXPECT_TRUE(content);
        return ScreenContentPicker::filterForDisplay(content->displays.at(0));
    }

    X11TestWindows windows_;
    // Declared before controller_, so it is destroyed after it.
    ScreenContentPicker picker_;
    std::shared_ptr<ManualMainQueue> main_;
    std::shared_ptr<ScreenCaptureController> controller_;
    std::vector<std::pair<bool, std::string>> changes_;
    std::vector<std::string> errors_;
    int picks_ = 0;
    // Guards times_ and last_, which onVideoSample writes while the test reads them.
    std::mutex m_;
    std::vector<MediaTime> times_;
    SampleBufferRef last_;
};

TEST_F(ScreenCaptureControllerTest, PickerOffersOtherProgramsOnlyAndIsConfiguredForOneStream) {
    // Other tests may show windows on the same display: look at ours only.
    const std::string ours = "Ours" + std::to_string(getpid()), other = "Other" + std::to_string(getpid());
    // The last argument is the process id given to the window. With our own id the window must be
    // left out of the offer; the next one claims process 1 and must be listed.
    windows_.create(0, 0, 200, 200, 0x00FF00, "ours", ours, static_cast<uint32_t>(getpid()));
    auto otherWindow = windows_.create(300, 0, 200, 200, 0xFF0000, "other", other, 1);
    auto content = picker_.content();
    ASSERT_TRUE(content) << content.error().message;
    int oursListed = 0, otherListed = 0;
    for (const auto& w : content->windows) {
        oursListed += w.className == ours;
        // The comparison adds 0 or 1. The window id is checked as well, so another window of the
        // same class would not count.
        otherListed += w.className == other && w.windowID == otherWindow;
    }
    EXPECT_EQ(oursListed, 0);
    EXPECT_EQ(otherListed, 1);
    int appsListed = 0;
    for (const auto& a : content->applications) {
        EXPECT_NE(a.applicationIdentifier, ours);
        appsListed += a.applicationIdentifier == other;
    }
    EXPECT_EQ(appsListed, 1);
    ASSERT_FALSE(content->displays.empty());
    EXPECT_EQ(content->displays[0].frame, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(picker_.isActive());
    EXPECT_EQ(picker_.maximumStreamCount(), 1);
    EXPECT_EQ(picker_.configuration().allowedPickerModes.size(), 3u);
}

// The changes_ entries follow the steps: 0 cancelled, 1 started, 2 updated in place, 3 replaced, 4
// stopped. A step that should stay silent is proved by the next index still being the expected
// one.
TEST_F(ScreenCaptureControllerTest, PicksStartUpdateReplaceAndStopOneStream) {
    // Cancelling with nothing running says so; stop() with nothing running says nothing.
    picker_.cancel(nullptr);
    controller_->stop();
    main_->runUntilIdle();
    // An exact count after the queue has run dry shows that stop() added nothing to the cancel's
    // report.
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], std::make_pair(false, std::string("Screen selection cancelled")));

    picker_.select(displayFilter(), nullptr);
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_EQ(changes_[1], std::make_pair(true, std::string("Selected content \u00B7 1920 \u00D7 1080 pt")));
    EXPECT_EQ(picks_, 1);
    EXPECT_EQ(controller_->lastPickedStyle(), ScreenContentStyle::display);
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(lastFrame()->pixelBuffer()->width(), 1920);

    // A pick for the running stream updates it in place.
    auto running = controller_->stream();
    auto win = windows_.create(100, 100, 640, 360, 0xFF0000, "other", "Other");
    ScreenWindow w;
    w.windowID = win;
    w.frame = {100, 100, 640, 360};
    picker_.select(ScreenContentPicker::filterForWindow(w), running.get());
    ASSERT_TRUE(waitForChanges(3));
    EXPECT_EQ(changes_[2], std::make_pair(true, std::string("Selected content \u00B7 640 \u00D7 360 pt")));
    EXPECT_EQ(controller_->stream(), running);
    // Frames of the old 1920 width may still arrive after the update is reported, so the test
    // waits for the new width before it reads a pixel.
    EXPECT_TRUE(main_->runUntil([&] { auto f = lastFrame(); return f && f->pixelBuffer()->width() == 640; }, 10));
    EXPECT_EQ(rgbAt(lastFrame()->pixelBuffer()->pixel(320, 180)), 0xFF0000u);

    // A changing window sends frames, at most 30 a second.
    const size_t still = frameCount();
    // Thirty colours at least 10 ms apart take 300 ms or more, faster than frames may be sent. The
    // last one is a green that no earlier step uses, so seeing it proves that the final state is
    // delivered although steps in between are skipped.
    for (uint32_t i = 1; i <= 30; ++i) {
        windows_.recolour(win, i < 30 ? 0x010203 * i : 0x00FF00);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(main_->runUntil([&] { return rgbAt(lastFrame()->pixelBuffer()->pixel(320, 180)) == 0x00FF00u; }, 10));
    {
        std::lock_guard<std::mutex> g(m_);
        // At 30 frames a second, 300 ms has room for about nine, so asking for four leaves slack
        // on a busy machine.
        EXPECT_GE(times_.size() - still, 4u);
        // Starts at still + 1 so that both stamps of each pair belong to the burst. The gap must
        // be at least 33.3 ms less 2 ms of tolerance, about 31.3 ms.
        for (size_t i = still + 1; i < times_.size(); ++i) EXPECT_GE((times_[i] - times_[i - 1]).seconds(), 1.0 / 30 - 0.002);
    }

    // Cancelling while it runs changes nothing; a fresh pick replaces the stream.
    picker_.cancel(running.get());
    picker_.select(displayFilter(), nullptr);
    ASSERT_TRUE(waitForChanges(4));
    EXPECT_EQ(changes_[3].second, "Selected content \u00B7 1920 \u00D7 1080 pt");
    EXPECT_NE(controller_->stream(), running);
    EXPECT_NE(controller_->stream(), nullptr);

    controller_->stop();
    ASSERT_TRUE(waitForChanges(5));
    EXPECT_EQ(changes_[4], std::make_pair(false, std::string("No screen selected")));
    EXPECT_EQ(controller_->stream(), nullptr);
    EXPECT_TRUE(errors_.empty());
    // Display, window and display again make three picks; the two cancels do not count.
    EXPECT_EQ(picks_, 3);
}

// The owner stops the controller, lets go of what onVideoSample reaches and then of the
// controller: a frame still on its way must be through before stop() returns, none may follow,
// and the owner's release must be the controller's last.
TEST_F(ScreenCaptureControllerTest, StopWaitsForTheFrameBeingHandedOverAndTheOwnerLetsGoLast) {
    // Owned jointly by the test and the callback, so it stays valid for a frame that is still
    // being handed over. The fields are atomic because the callback sets them while the test reads
    // them.
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
    };
    auto seen = std::make_shared<Seen>();
    controller_->onVideoSample = [seen](SampleBufferRef) {
        // Just the first call is slow. Later ones are counted and return, so they cannot stretch
        // the wait in stop().
        if (seen->calls++ > 0) return;
        seen->entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen->returned = true;
    };
    picker_.select(displayFilter(), nullptr);
    // The test goes on once the callback is inside its 300 ms sleep, which makes stop() arrive in
    // the middle of a hand-over.
    ASSERT_TRUE(main_->runUntil([&] { return seen->entered.load(); }, 10));
    controller_->stop();
    EXPECT_TRUE(seen->returned) << "stop() returned while a frame was being handed over";
    const int calls = seen->calls;
    // A weak pointer sees whether anyone else still owns the controller after the owner's reset,
    // without owning it itself.
    std::weak_ptr<ScreenCaptureController> weak = controller_;
    controller_.reset();
    EXPECT_TRUE(weak.expired()) << "a frame in flight became the controller's last owner";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen->calls, calls) << "a frame was handed over after stop()";
}

// An owner that lets go without stopping leaves no stream grabbing on for nobody.
TEST_F(ScreenCaptureControllerTest, AControllerLetGoWhileCapturingEndsItsStream) {
    picker_.select(displayFilter(), nullptr);
    ASSERT_TRUE(waitForFrames(1));
    // Held weakly so that the test does not keep alive the very stream it expects to end.
    std::weak_ptr<ScreenStream> stream = controller_->stream();
    ASSERT_FALSE(stream.expired());
    controller_.reset();
    EXPECT_TRUE(main_->runUntil([&] { return stream.expired(); }, 10)) << "the stream still runs";
}

TEST_F(ScreenCaptureControllerTest, FailuresEndTheStreamWithTheirTexts) {
    // No X server behind the pick, or a Wayland session without X11: the start fails.
    const ScreenContentFilter display = displayFilter();
    // A copy, because the text getenv points to may change once the loop unsets and sets DISPLAY.
    const std::string x11 = std::getenv("DISPLAY");
    for (const char* name : {":987", ""}) {
        SCOPED_TRACE(name);
        ScreenContentFilter nowhere = display;
        nowhere.displayName = name;
        if (!*name) {
            unsetenv("DISPLAY");
            setenv("WAYLAND_DISPLAY", "wayland-0", 1);
        }
        // Cleared on each round, so index 0 and the error count belong to this failure alone.
        changes_.clear();
        errors_.clear();
        picker_.select(nowhere, nullptr);
        ASSERT_TRUE(waitForChanges(1));
        // Must run before DISPLAY is put back below, since content() is asked here what it offers
        // without X11.
        if (!*name) {
            EXPECT_FALSE(picker_.content()) << "nothing to offer without X11";
        }
        setenv("DISPLAY", x11.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(changes_[0], std::make_pair(false, std::string("Unable to start screen capture")));
        EXPECT_EQ(errors_.size(), 1u);
        EXPECT_EQ(controller_->stream(), nullptr);
    }
    changes_.clear();
    errors_.clear();

    // A captured window that goes away stops the stream by itself.
    auto win = windows_.create(10, 10, 320, 240, 0x0000FF, "other", "Other");
    ScreenWindow w;
    w.windowID = win;
    w.frame = {10, 10, 320, 240};
    picker_.select(ScreenContentPicker::filterForWindow(w), nullptr);
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_TRUE(changes_[0].first);
    ASSERT_TRUE(waitForFrames(1));
    // The first frame has arrived by now, so this is a loss during a running capture. It yields
    // one error as well as the change, whereas an owner's stop() reports the change without an
    // error.
    windows_.destroy(win);
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_EQ(changes_[1], std::make_pair(false, std::string("Screen capture stopped")));
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(controller_->stream(), nullptr);
}

// Display captures on a server of the test's own, so no other test's windows show in them.
struct OwnDisplay {
    PrivateXServer server{800, 600};
    X11TestWindows windows{server.display()};
    Result<std::shared_ptr<X11Display>> display = X11Display::connect(server.display());
    // Needs a connected display with at least one screen, so a test asserts `display` before it
    // calls this.
    ScreenContentFilter displayFilter() {
        return ScreenContentPicker::filterForDisplay((*display)->displays().at(0), server.display());
    }
};

TEST(ScreenGrabberTest, DisplayCaptureLeavesOutOurPanelUnlessItIsCapturable) {
    OwnDisplay own;
    ASSERT_TRUE(own.server.ok() && own.windows.ok() && own.display) << "needs Xvfb";
    auto mainWindow = own.windows.create(100, 100, 600, 400, 0x808080, "vantory", "Vantory");
    auto panel = own.windows.create(200, 120, 300, 100, 0xFF00FF, "vantory", "Vantory");
    // Both windows have the same class and name, so this property, whose value is the main window,
    // is what marks the panel.
    own.windows.setWindowProperty(panel, kPrompterPanelProperty, mainWindow);
    auto grabber = X11ScreenGrabber::create(*own.display);
    ASSERT_TRUE(grabber);
    const ScreenContentFilter filter = own.displayFilter();
    for (bool capturable : {false, true}) {
        SCOPED_TRACE(capturable ? "capturable" : "hidden");
        ScreenStreamConfigurationFactory::setPrompterPanelCapturable(capturable);
        auto frame = (*grabber)->grab(filter, ScreenStreamConfigurationFactory::make(filter));
        ASSERT_TRUE(frame) << frame.error().message;
        // The panel covers x 200 to 499 and y 120 to 219, so (350, 170) lies inside it. When
        // hidden, the grey window beneath must show there, not a hole. The next probe, (150, 450),
        // hits the main window outside the panel and stays grey in both rounds.
        EXPECT_EQ(rgbAt((*frame)->pixel(350, 170)), capturable ? 0xFF00FFu : 0x808080u);
        EXPECT_EQ(rgbAt((*frame)->pixel(150, 450)), 0x808080u);
    }
    ScreenStreamConfigurationFactory::setPrompterPanelCapturable(false);
}

TEST(ScreenGrabberTest, ApplicationCaptureShowsOnlyThatApplicationsWindowsWhole) {
    OwnDisplay own;
    ASSERT_TRUE(own.server.ok() && own.windows.ok() && own.display) << "needs Xvfb";
    own.windows.create(50, 50, 200, 150, 0xFF0000, "painter", "Painter");
    own.windows.create(400, 300, 200, 150, 0x0000FF, "painter", "Painter");
    own.windows.create(150, 100, 300, 100, 0x00FF00, "other", "Other");  // over the red window
    ScreenContentPicker picker;
    auto content = picker.content(own.server.display());
    ASSERT_TRUE(content) << content.error().message;
    auto app = std::find_if(content->applications.begin(), content->applications.end(),
                            [](const ScreenApplication& a) { return a.applicationIdentifier == "Painter"; });
    ASSERT_NE(app, content->applications.end());
    EXPECT_EQ(app->windowIDs.size(), 2u);
    const ScreenContentFilter filter = ScreenContentPicker::filterForApplication(*app, *content, own.server.display());
    // The frame spans the whole 800x600 display, not the bounds of the two windows, so the probes
    // below can use display coordinates.
    EXPECT_EQ(filter.contentRect, (ScreenRect{0, 0, 800, 600}));

    auto grabber = X11ScreenGrabber::create(*own.display);
    ASSERT_TRUE(grabber);
    ScreenStreamConfiguration config = ScreenStreamConfigurationFactory::make(filter);
    // Keeps the pointer from covering a probed pixel.
    config.showsCursor = false;
    auto frame = (*grabber)->grab(filter, config);
    ASSERT_TRUE(frame) << frame.error().message;
    // The green window spans x 150 to 449 and y 100 to 199, the first red one x 50 to 249 and y 50
    // to 199. So (200, 150) lies in both and must be red, while (420, 150) lies in green alone and
    // must be black.
    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {{60, 60, 0xFF0000},   // red, uncovered
                  {200, 150, 0xFF0000}, // red, under the other program's window
                  {420, 150, 0x000000}, // the other program's window alone: left out
                  {500, 400, 0x0000FF},
                  {750, 50, 0x000000}};  // the desktop: left out
    for (const auto& p : probes) EXPECT_EQ(rgbAt((*frame)->pixel(p.x, p.y)), p.rgb) << p.x << "," << p.y;
}

TEST(ScreenGrabberTest, PointerAndHeldButtonsArePaintedWhenShown) {
    OwnDisplay own;
    ASSERT_TRUE(own.server.ok() && own.windows.ok() && own.display) << "needs Xvfb";
    const uint32_t colour = 0x204060;
    auto win = own.windows.create(500, 400, 200, 150, colour, "pointer", "Pointer");
    xcb_connection_t* c = own.windows.connection();
    // Puts the pointer at (100, 75) inside the window, which is its middle. With the window at
    // (500, 400) that is (600, 475) on the display, hence the two expected positions below.
    xcb_warp_pointer(c, XCB_WINDOW_NONE, win, 0, 0, 0, 0, 100, 75);
    // The warp has to reach the server before the first grab, which goes through another
    // connection.
    own.windows.sync();

    auto grabber = X11ScreenGrabber::create(*own.display);
    ASSERT_TRUE(grabber);
    ScreenWindow w;
    w.windowID = win;
    w.frame = {500, 400, 200, 150};
    struct Case {
        ScreenContentFilter filter;
        int x, y;  // the pointer in the frame
    } cases[] = {{own.displayFilter(), 600, 475}, {ScreenContentPicker::filterForWindow(w, own.server.display()), 100, 75}};
    for (const auto& k : cases) {
        for (bool shown : {false, true}) {
            SCOPED_TRACE(std::string(k.filter.style == ScreenContentStyle::window ? "window" : "display") + (shown ? " shown" : " hidden"));
            ScreenStreamConfiguration config = ScreenStreamConfigurationFactory::make(k.filter);
            config.showsCursor = shown;
            auto frame = (*grabber)->grab(k.filter, config);
            ASSERT_TRUE(frame) << frame.error().message;
            // Whatever the pointer looks like, it covers pixels around its hot spot.
            int painted = 0;
            // Scans a 32x32 square around the pointer. In the window's frame that is x 84 to 115
            // and y 59 to 90, well inside its 200x150, so a pixel of another colour can only come
            // from the pointer.
            for (int y = k.y - 16; y < k.y + 16; ++y)
                for (int x = k.x - 16; x < k.x + 16; ++x) painted += rgbAt((*frame)->pixel(x, y)) != colour;
            if (shown) {
                EXPECT_GT(painted, 10);
            } else {
                EXPECT_EQ(painted, 0);
            }
        }
    }

    // A held button shows as a ring around the pointer when clicks are shown.
    const std::string xdotool = "DISPLAY=" + own.server.display() + " xdotool ";
    // The button stays down across both rounds, so the configuration is the one thing that differs
    // between them.
    ASSERT_EQ(std::system((xdotool + "mousedown 1").c_str()), 0) << "needs xdotool";
    const ScreenContentFilter filter = own.displayFilter();
    for (bool clicks : {false, true}) {
        SCOPED_TRACE(clicks ? "clicks shown" : "clicks hidden");
        ScreenStreamConfiguration config = ScreenStreamConfigurationFactory::make(filter);
        // With the pointer itself left out, a changed pixel near the hot spot must belong to the
        // ring.
        config.showsCursor = false;
        config.showMouseClicks = clicks;
        auto frame = (*grabber)->grab(filter, config);
        ASSERT_TRUE(frame) << frame.error().message;
        // Probes 18 pixels to the right and, next, 18 above, where the ring must show just when
        // clicks are on. The point 5 pixels to the right keeps the window's colour in both rounds.
        EXPECT_EQ(rgbAt((*frame)->pixel(600 + 18, 475)) != colour, clicks);
        EXPECT_EQ(rgbAt((*frame)->pixel(600, 475 - 18)) != colour, clicks);
        EXPECT_EQ(rgbAt((*frame)->pixel(600 + 5, 475)), colour) << "the ring leaves the middle alone";
    }
    std::system((xdotool + "mouseup 1").c_str());
}

}  // namespace
}  // namespace vantory
