/*
 * Makes frames whose pixels this process and the X server both see, so a Render request lands in
 * the frame without a copy. `create` first makes sure the server can share pixmaps; after that
 * `take` asks the inner pool for a buffer, and the pool calls `makeFrame` when it needs a new one.
 * `makeFrame` notes each buffer's picture in `pictures_`, where `take` finds it again, also for a
 * reused buffer.
 */
#include "platform/capture/X11ShmFramePool.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace vantory {

std::unique_ptr<X11ShmFramePool> X11ShmFramePool::create(std::shared_ptr<X11Display> display, int width, int height,
                                                         int softMaximum, xcb_render_pictformat_t argbFormat) {
    if (!display || !display->hasShm() || width <= 0 || height <= 0 || argbFormat == 0) return nullptr;
    xcb_connection_t* c = display->connection();
    auto* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // A server may offer shared memory for images yet not for pixmaps, and the pixel layout
    // assumed here is Z format, so both are asked for.
    const bool shared = v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    free(v);
    if (!shared) return nullptr;
    return std::unique_ptr<X11ShmFramePool>(new X11ShmFramePool(std::move(display), width, height, softMaximum, argbFormat));
}

X11ShmFramePool::X11ShmFramePool(std::shared_ptr<X11Display> display, int width, int height, int softMaximum,
                                 xcb_render_pictformat_t format)
    : display_(std::move(display)),
      width_(width),
      height_(height),
      format_(format),
      pool_(width, height, softMaximum, [this] { return makeFrame(); }) {}

X11ShmFramePool::~X11ShmFramePool() = default;

std::unique_ptr<PixelBuffer> X11ShmFramePool::makeFrame() {
    // Rows padded to the buffer alignment: the pixmap is as wide as a padded row, and the
    // frame shows only its first `width_` columns.
    const size_t stride = (static_cast<size_t>(width_) * 4 + PixelBuffer::kAlignment - 1) / PixelBuffer::kAlignment *
                          PixelBuffer::kAlignment;
    const size_t bytes = stride * static_cast<size_t>(height_);
    // The width checked is the padded one, since that is what the pixmap gets; were the alignment
    // 64, 1366 columns would take 5504 bytes and a 1376-wide pixmap.
    if (stride / 4 > 32767 || height_ > 32767) return nullptr;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    xcb_connection_t* c = display_->connection();
    const uint32_t seg = xcb_generate_id(c);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_render_picture_t picture = xcb_generate_id(c);
    auto attach = xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0);
    auto make = xcb_shm_create_pixmap_checked(c, pixmap, display_->root(), static_cast<uint16_t>(stride / 4),
                                              static_cast<uint16_t>(height_), 32, seg, 0);
    auto pict = xcb_render_create_picture_checked(c, picture, pixmap, format_, 0, nullptr);
    // Waiting for the three answers also means the server has finished attaching before the
    // segment is marked for removal below.
    xcb_generic_error_t* errors[] = {xcb_request_check(c, attach), xcb_request_check(c, make), xcb_request_check(c, pict)};
    // Marked for removal at once: the segment goes when both sides detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    bool failed = false;
    for (auto* e : errors) {
        failed = failed || e;
        free(e);
    }
    // A weak reference, so a frame still in use does not keep the display alive; without a display
    // just the local mapping is dropped.
    std::weak_ptr<X11Display> weakDisplay = display_;
    auto release = [weakDisplay, seg, pixmap, picture, addr, attached = !errors[0]] {
        if (auto d = weakDisplay.lock()) {
            xcb_connection_t* conn = d->connection();
            xcb_render_free_picture(conn, picture);
            xcb_free_pixmap(conn, pixmap);
            if (attached) xcb_shm_detach(conn, seg);
            xcb_flush(conn);
        }
        shmdt(addr);
    };
    if (failed) {
        release();
        return nullptr;
    }
    auto buffer = PixelBuffer::wrap(width_, height_, stride, static_cast<uint8_t*>(addr), std::move(release));
    if (buffer) pictures_[buffer.get()] = picture;
    return buffer;
}

std::optional<X11ShmFramePool::Frame> X11ShmFramePool::take() {
    PixelBufferRef buffer = pool_.create();
    if (!buffer) return std::nullopt;
    return Frame{buffer, pictures_.at(buffer.get())};
}

}  // namespace vantory
