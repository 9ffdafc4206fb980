#pragma once
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/capture/X11Display.h"
#include "platform/core/PixelBuffer.h"

namespace vantory {

// Frames whose pixels are shared memory the X server draws into: each buffer is a segment
// attached to the server with a 32-bit pixmap over it and a Render picture on that pixmap, so
// the server composes the screen straight into the frame that is handed on, alpha included.
// A PixelBufferPool of such buffers: they come back when their last reference goes, and past
// the soft maximum alive at once the pool gives nothing.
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
    int softMaximum() const { return pool_.softMaximum(); }
    int outstanding() const { return pool_.outstanding(); }
    // A free frame, or nothing when the pool is exhausted or the server refused a new segment.
    std::optional<Frame> take();

private:
    X11ShmFramePool(std::shared_ptr<X11Display> display, int width, int height, int softMaximum,
                    xcb_render_pictformat_t format);
    std::unique_ptr<PixelBuffer> makeFrame();

    std::shared_ptr<X11Display> display_;
    int width_, height_;
    xcb_render_pictformat_t format_;
    // Each buffer's picture; buffers are made and taken only in take().
    std::unordered_map<const PixelBuffer*, xcb_render_picture_t> pictures_;
    PixelBufferPool pool_;
};

}  // namespace vantory
