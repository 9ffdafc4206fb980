#pragma once
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/capture/ScreenContent.h"
#include "platform/capture/X11Display.h"
#include "platform/capture/X11ShmFramePool.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"

namespace vantory {

// Grabs displays (the root) and windows (their Composite pixmaps, so a covered window is whole)
// into BGRA pixel buffers of the configured size, with the pointer painted in when the
// configuration shows the cursor (X11 leaves it out of every grab) and a ring around it while a
// button is held when it shows mouse clicks. A pooled frame of the source's own size is drawn
// by the server straight into shared memory that becomes the frame; other sizes are read
// through shared memory and scaled.
class X11ScreenGrabber {
public:
    static Result<std::unique_ptr<X11ScreenGrabber>> create(std::shared_ptr<X11Display> display);
    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // One frame of `filter` at `config`'s width and height, scaled down (box) when the source is
    // larger, into a buffer from `pool` when given. A window that is gone gives an Error with
    // code kWindowGone.
    Result<PixelBufferRef> grab(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                PixelBufferPool* pool = nullptr);
    // Whether what `filter` shows may have changed since its last grab: damage to what it is
    // drawn from, its window moving or going, or the pointer moving while the cursor is shown.
    // True whenever it cannot tell.
    bool contentChanged(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config);
    static constexpr int kWindowGone = 3;  // BadWindow
    static constexpr int kPoolExhausted = -1;

    X11Display& display() { return *display_; }

private:
    explicit X11ScreenGrabber(std::shared_ptr<X11Display> d) : display_(std::move(d)) {}
    Result<PixelBufferRef> grabContent(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                       PixelBufferPool* pool);
    // Reads `drawable`'s rectangle into the shared segment (or a plain image without shm);
    // returns the pixels and their stride.
    Result<const uint8_t*> read(xcb_drawable_t drawable, int x, int y, int w, int h, size_t* stride);
    bool ensureSegment(size_t bytes);
    void releaseSegment();
    Result<PixelBufferRef> grabApplication(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                           PixelBufferPool* pool);
    Result<PixelBufferRef> scaled(const uint8_t* pixels, size_t stride, int sw, int sh, bool opaque,
                                  const ScreenStreamConfiguration& config, PixelBufferPool* pool);
    // Redirects `w` for this connection once; true when that was now and by us.
    bool redirectOnce(xcb_window_t w);
    // Redirects the window captured alone (ending the last one's redirection), waiting for its
    // program to repaint what was covered.
    void redirectForCapture(xcb_window_t w);
    // Redirects `w` unless another client (a compositing manager) already has; true when this
    // call redirected it.
    bool redirect(xcb_window_t w);
    // Right after redirection a window's pixmap holds what the screen showed where it was
    // covered, until its program has repainted what it was told is exposed: waits for its
    // drawing to go quiet.
    void settle(const std::vector<xcb_window_t>& windows);
    // The server composes `drawable`'s `area` into a pooled shared-memory frame; nothing when
    // that path cannot serve this grab.
    std::optional<Result<PixelBufferRef>> composeDirect(xcb_drawable_t drawable, int depth, const ScreenRect& area,
                                                        const ScreenStreamConfiguration& config, PixelBufferPool* pool);
    bool renderFormats();
    void hidePanels(uint8_t* pixels, size_t stride, const ScreenRect& area);
    // Paints the pointer's current image, and a ring around it while a mouse button is held,
    // over pixels that show `area` of the root.
    void drawCursor(uint8_t* pixels, size_t stride, const ScreenRect& area, bool pointer, bool clicks);
    // Reads the connection's queued events: damage and window changes mark the content changed.
    void drainEvents();
    void handleEvent(xcb_generic_event_t* e);
    // Starts watching what `filter` is drawn from, ending the watch of anything else.
    void watch(const ScreenContentFilter& filter);
    bool damageAvailable();
    xcb_window_t watchTarget(const ScreenContentFilter& filter) const;

    std::shared_ptr<X11Display> display_;
    uint32_t shmSeg_ = 0;
    int shmId_ = -1;
    uint8_t* shmAddr_ = nullptr;
    size_t shmSize_ = 0;
    std::vector<uint8_t> fallback_;
    std::vector<uint8_t> canvas_;
    xcb_window_t redirected_ = XCB_WINDOW_NONE;
    std::set<xcb_window_t> extraRedirected_;
    int panelCheckCountdown_ = 0;
    std::vector<X11Display::PanelPlacement> panels_;
    bool cursorChecked_ = false;
    bool cursorAvailable_ = false;
    int pointerX_ = -1, pointerY_ = -1;  // where the pointer was when last drawn
    ScreenRect cursorArea_;               // the root area it was drawn into
    uint8_t cursorEvent_ = 0;             // 0: no shape-change events
    bool cursorShapeChanged_ = false;
    bool buttonsHeld_ = false;
    static constexpr double kCursorReach = 64;
    bool damageChecked_ = false;
    uint8_t damageEvent_ = 0;  // 0: the server has no Damage
    uint32_t damage_ = 0;
    unsigned int subtractSequence_ = 0;
    xcb_window_t watched_ = XCB_WINDOW_NONE;
    bool changed_ = true;
    bool renderChecked_ = false;
    xcb_render_pictformat_t argbFormat_ = 0;  // a8r8g8b8
    xcb_render_pictformat_t rgbFormat_ = 0;   // x8r8g8b8, the root visual's when it is that
    std::unique_ptr<X11ShmFramePool> shmPool_;
    bool shmPoolRefused_ = false;
};

}  // namespace vantory
