#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/X11Display.h"
#include "platform/capture/X11ScreenGrabber.h"
#include "tests/X11TestWindows.h"

namespace vantory {
namespace {

using vantory::testing::PrivateXServer;
using vantory::testing::rgbAt;
using vantory::testing::X11TestWindows;

// A window its own program paints, as xclock or a Qt window is: no background for the server
// to fill, and a thread that draws two colours side by side a little after it is told of an
// exposure.
class SelfPaintedWindow {
public:
    SelfPaintedWindow(const std::string& display, int x, int y, int w, int h, uint32_t left, uint32_t right)
        : w_(w), h_(h), left_(left), right_(right) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) return;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        win_ = xcb_generate_id(conn_);
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, s->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, win_, 0, nullptr);
        xcb_map_window(conn_, win_);
        xcb_flush(conn_);
        painter_ = std::thread([this] { run(); });
        // Mapped and painted once before anything covers it.
        for (int i = 0; i < 500 && paints_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~SelfPaintedWindow() {
        running_ = false;
        if (painter_.joinable()) painter_.join();
        if (conn_) xcb_disconnect(conn_);
    }
    bool ok() const { return paints_ > 0; }
    xcb_window_t window() const { return win_; }

private:
    void run() {
        while (running_) {
            pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
            poll(&p, 1, 10);
            bool exposed = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
                exposed = exposed || (e->response_type & 0x7F) == XCB_EXPOSE;
                free(e);
            }
            if (!exposed) continue;
            // A program takes its time to answer (xclock a few milliseconds, a busy one more).
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            for (auto [x, colour] : {std::pair{0, left_}, std::pair{w_ / 2, right_}}) {
                xcb_change_gc(conn_, gc_, XCB_GC_FOREGROUND, &colour);
                const xcb_rectangle_t r{static_cast<int16_t>(x), 0, static_cast<uint16_t>(w_ - w_ / 2), static_cast<uint16_t>(h_)};
                xcb_poly_fill_rectangle(conn_, win_, gc_, 1, &r);
            }
            xcb_flush(conn_);
            ++paints_;
        }
    }
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t win_ = 0;
    xcb_gcontext_t gc_ = 0;
    int w_, h_;
    uint32_t left_, right_;
    std::atomic<bool> running_{true};
    std::atomic<int> paints_{0};
    std::thread painter_;
};

// A stream of the filter's own size, without the pointer.
ScreenStreamConfiguration ownSize(const ScreenContentFilter& f) {
    ScreenStreamConfiguration c;
    const ScreenRect r = f.style == ScreenContentStyle::display ? f.display.frame : f.contentRect;
    c.width = static_cast<int>(r.width);
    c.height = static_cast<int>(r.height);
    c.showsCursor = false;
    return c;
}

ScreenContentFilter windowFilter(xcb_window_t win, const ScreenRect& frame, const std::string& display) {
    ScreenWindow w;
    w.windowID = win;
    w.frame = frame;
    return ScreenContentPicker::filterForWindow(w, display);
}

// Each round starts a new grabber, so the window is redirected afresh: what the covering window
// showed must never come through, however quickly the grab follows.
TEST(X11ScreenGrabberTest, CoveredWindowShowsWhatItsProgramDraws) {
    PrivateXServer server(640, 480);
    ASSERT_TRUE(server.ok()) << "needs Xvfb";
    X11TestWindows windows(server.display());
    ASSERT_TRUE(windows.ok());
    auto display = X11Display::connect(server.display());
    ASSERT_TRUE(display);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SelfPaintedWindow painted(server.display(), 40, 40, 300, 200, 0x20C040, 0x2040C0);
        ASSERT_TRUE(painted.ok());
        auto cover = windows.create(60, 60, 400, 120, 0xE01010, "cover", "Cover");
        auto grabber = X11ScreenGrabber::create(*display);
        ASSERT_TRUE(grabber);
        const ScreenContentFilter filter = windowFilter(painted.window(), {40, 40, 300, 200}, server.display());
        const ScreenStreamConfiguration config = ownSize(filter);
        PixelBufferPool pool(config.width, config.height, 2);
        auto frame = (*grabber)->grab(filter, config, &pool);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_EQ(rgbAt((*frame)->pixel(60, 100)), 0x20C040u) << "covered, left half";
        EXPECT_EQ(rgbAt((*frame)->pixel(250, 100)), 0x2040C0u) << "covered, right half";
        EXPECT_EQ(rgbAt((*frame)->pixel(10, 10)), 0x20C040u) << "uncovered";
        windows.destroy(cover);
    }
}

// The server composes pooled frames of the source's size straight into shared memory; every
// other grab is read and copied. Both must give the same opaque picture, and pooled frames
// must stay whole while held, be reused once let go, and outlive the grabber.
TEST(X11ScreenGrabberTest, PooledSharedFramesMatchCopiedOnesAndComeBackToThePool) {
    PrivateXServer server(640, 480);
    ASSERT_TRUE(server.ok()) << "needs Xvfb";
    X11TestWindows windows(server.display());
    ASSERT_TRUE(windows.ok());
    auto win = windows.create(100, 80, 200, 150, 0x336699, "still", "Still");
    windows.child(win, 20, 20, 50, 40, 0xFFCC00);
    auto display = X11Display::connect(server.display());
    ASSERT_TRUE(display);
    auto grabber = X11ScreenGrabber::create(*display);
    ASSERT_TRUE(grabber);

    struct Case {
        const char* name;
        ScreenContentFilter filter;
        int x, y;    // the child's middle in the frame
        int bx, by;  // the window's own background in the frame
    } cases[] = {{"display", ScreenContentPicker::filterForDisplay((*display)->displays().at(0), server.display()), 145, 120, 110, 90},
                 {"window", windowFilter(win, {100, 80, 200, 150}, server.display()), 45, 40, 10, 10}};
    std::vector<PixelBufferRef> held;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const ScreenStreamConfiguration config = ownSize(k.filter);
        PixelBufferPool pool(config.width, config.height, 2);
        auto copied = (*grabber)->grab(k.filter, config, nullptr);
        auto first = (*grabber)->grab(k.filter, config, &pool);
        ASSERT_TRUE(copied && first);
        ASSERT_EQ((*first)->width(), (*copied)->width());
        ASSERT_EQ((*first)->height(), (*copied)->height());
        EXPECT_EQ((*first)->bytesPerRow() % PixelBuffer::kAlignment, 0u);
        EXPECT_EQ((*first)->attachments, ColorAttachments::bt709());
        int different = 0, translucent = 0;
        for (int y = 0; y < (*first)->height(); ++y) {
            for (int x = 0; x < (*first)->width(); ++x) {
                different += std::memcmp((*first)->pixel(x, y), (*copied)->pixel(x, y), 4) != 0;
                translucent += (*first)->pixel(x, y)[3] != 0xFF;
            }
        }
        EXPECT_EQ(different, 0);
        EXPECT_EQ(translucent, 0);
        EXPECT_EQ(rgbAt((*first)->pixel(k.x, k.y)), 0xFFCC00u);

        // A held frame keeps its picture while later grabs see the change.
        auto second = (*grabber)->grab(k.filter, config, &pool);
        ASSERT_TRUE(second);
        EXPECT_NE((*second)->data(), (*first)->data());
        auto third = (*grabber)->grab(k.filter, config, &pool);
        ASSERT_FALSE(third);
        EXPECT_EQ(third.error().code, X11ScreenGrabber::kPoolExhausted);
        const uint8_t* reused = (*first)->data();
        windows.recolour(win, 0x993366);
        first->reset();
        auto again = (*grabber)->grab(k.filter, config, &pool);
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)->data(), reused);
        EXPECT_EQ(rgbAt((*again)->pixel(k.bx, k.by)), 0x993366u);
        EXPECT_EQ(rgbAt((*second)->pixel(k.bx, k.by)), 0x336699u);
        windows.recolour(win, 0x336699);
        held.push_back(*again);
    }
    grabber->reset();
    // Frames still held after their grabber went read as before.
    EXPECT_EQ(rgbAt(held.back()->pixel(45, 40)), 0xFFCC00u);
}

// Stream sizes are even: a window one pixel wider and taller loses its last column and row
// instead of being resampled, so edges stay sharp.
TEST(X11ScreenGrabberTest, OddSizedWindowIsCroppedByAPixelNotResampled) {
    PrivateXServer server(640, 480);
    ASSERT_TRUE(server.ok()) << "needs Xvfb";
    X11TestWindows windows(server.display());
    ASSERT_TRUE(windows.ok());
    auto win = windows.create(33, 21, 201, 151, 0x336699, "odd", "Odd");
    windows.child(win, 101, 0, 100, 151, 0xFFCC00);
    auto display = X11Display::connect(server.display());
    ASSERT_TRUE(display);
    auto grabber = X11ScreenGrabber::create(*display);
    ASSERT_TRUE(grabber);
    const ScreenContentFilter filter = windowFilter(win, {33, 21, 201, 151}, server.display());
    ScreenStreamConfiguration config = ownSize(filter);
    config.width = 200;
    config.height = 150;
    PixelBufferPool pool(200, 150, 2);
    auto frame = (*grabber)->grab(filter, config, &pool);
    ASSERT_TRUE(frame) << frame.error().message;
    ASSERT_EQ((*frame)->width(), 200);
    EXPECT_EQ(rgbAt((*frame)->pixel(100, 75)), 0x336699u);
    EXPECT_EQ(rgbAt((*frame)->pixel(101, 75)), 0xFFCC00u);
    EXPECT_EQ(rgbAt((*frame)->pixel(199, 149)), 0xFFCC00u);
}

}  // namespace
}  // namespace vantory
