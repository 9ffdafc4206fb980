#pragma once
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>

#include "platform/capture/X11Display.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

// Frames whose pixels are shared memory the X server draws into: each buffer is a segment
// attached to the server with a 32-bit pixmap over it and a Render picture on that pixmap, so
// the server composes the screen straight into the frame that is handed on, alpha included.
// Buffers come back when their last reference goes; past the soft maximum alive at once the
// pool gives nothing, like PixelBufferPool.
class X11ShmFramePool {
public:
    struct Frame {
        PixelBufferRef buffer;
        xcb_render_picture_t picture;  // the buffer's pixels as a Render destination
    };

    // Nothing when the server cannot share pixmaps with us (remote, or no MIT-SHM 1.1).
    static std::unique_ptr<X11ShmFramePool> create(std::shared_ptr<X11Display> display, int width, int height,
                                                   int softMaximum, xcb_render_pictformat_t argbFormat);
    ~X11ShmFramePool();
    X11ShmFramePool(const X11ShmFramePool&) = delete;
    X11ShmFramePool& operator=(const X11ShmFramePool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int softMaximum() const { return softMaximum_; }
    int outstanding() const;
    // A free frame, or nothing when the pool is exhausted or the server refused a new segment.
    std::optional<Frame> take();

private:
    struct State;
    X11ShmFramePool(std::shared_ptr<X11Display> display, int width, int height, int softMaximum,
                    xcb_render_pictformat_t format);
    PixelBuffer* makeFrame(xcb_render_picture_t* picture);

    std::shared_ptr<X11Display> display_;
    int width_, height_, softMaximum_;
    xcb_render_pictformat_t format_;
    std::shared_ptr<State> state_;
};

}  // namespace vantory
