/*
 * Captures a screen, a region, a window or an application's windows from an X server into 32-bit
 * BGRA frames. A caller can ask contentChanged whether a new picture is due; grab then redirects
 * the windows it needs, lets them repaint, resets the damage record and hands over to grabContent.
 * Pixels take one of two ways: composeDirect has the server draw into a shared frame, or read
 * fetches them and scaled copies or resizes them into the output. Damage, pointer and redirection
 * state lives in members shared by these steps, and events are consumed here from the display's
 * connection.
 */
#include "platform/capture/X11ScreenGrabber.h"

#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vantory {

namespace {

// X pixels of depth 24 leave the top byte undefined; frames are opaque there.
void copyRows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int w, int h, bool opaque) {
    // The two strides are independent, so a rectangle can be copied into the middle of a larger
    // frame. With opaque false the top byte is kept as it is, which a depth-32 window needs for
    // its transparency.
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        if (opaque) {
            for (int x = 0; x < w; ++x) d[x] = s[x] | 0xFF000000u;
        } else {
            std::memcpy(d, s, static_cast<size_t>(w) * 4);
        }
    }
}

// Used after scaling, where the undefined top byte of depth-24 pixels has been carried through the
// filter into the result.
void setOpaque(uint8_t* p, size_t stride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(p + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) d[x] |= 0xFF000000u;
    }
}

// Premultiplied ARGB over the frame's pixels (BGRA in memory, the same 32-bit layout).
void blendOver(const uint32_t* src, int sw, int sh, int sx, int sy, uint8_t* dst, size_t stride, int dw, int dh) {
    // Both loops start and stop where the image overlaps the frame, so a partly or wholly outside
    // position is fine: with sx = -6 the first column drawn is 6.
    for (int y = std::max(0, -sy); y < sh && sy + y < dh; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(sy + y) * stride);
        for (int x = std::max(0, -sx); x < sw && sx + x < dw; ++x) {
            const uint32_t c = src[static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x)];
            const uint32_t a = c >> 24;
            if (a == 0) continue;
            uint32_t& d = row[sx + x];
            if (a == 255) {
                d = c;
                continue;
            }
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sc = (c >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // The colour in c is already multiplied by its alpha, so only the destination is
                // weighted. With a = 176, sc = 88 and dc = 200 this gives 88 + (200 * 79 + 127) /
                // 255 = 150. The alpha byte goes through the same sum, and 176 over 255 stays 255,
                // so an opaque frame remains opaque. The cap stops a channel from spilling into
                // its neighbour.
                out |= std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    }
}

// A grey ring, premultiplied ARGB, marking a held mouse button around the pointer's hot spot.
constexpr int kClickRingSize = 44;
// Built on first use and kept for the life of the process.
const std::vector<uint32_t>& clickRing() {
    static const std::vector<uint32_t> ring = [] {
        std::vector<uint32_t> r(kClickRingSize * kClickRingSize, 0);
        // The centre lies between pixels, at 21.5 for size 44. On row 21 the left arc covers
        // columns 1 to 5: column 0 is about 21.5 away and column 6 about 15.5, both outside the 16
        // to 21 band. The ring therefore just fits the square without being cut.
        const double c = (kClickRingSize - 1) / 2.0;
        for (int y = 0; y < kClickRingSize; ++y) {
            for (int x = 0; x < kClickRingSize; ++x) {
                const double d = std::hypot(x - c, y - c);
                if (d >= 16 && d <= 21) r[static_cast<size_t>(y * kClickRingSize + x)] = 0xB0585858u;
            }
        }
        return r;
    }();
    return ring;
}

}  // namespace

// A null display is the one failure reported here. Damage, XFixes and Render are queried later, by
// the first method that needs each of them.
Result<std::unique_ptr<X11ScreenGrabber>> X11ScreenGrabber::create(std::shared_ptr<X11Display> display) {
    if (!display) return Error("No X display to capture.", 0);
    return std::unique_ptr<X11ScreenGrabber>(new X11ScreenGrabber(std::move(display)));
}

X11ScreenGrabber::~X11ScreenGrabber() {
    if (redirected_) {
        xcb_composite_unredirect_window(display_->connection(), redirected_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    if (damage_) xcb_damage_destroy(display_->connection(), damage_);
    shmPool_.reset();
    releaseSegment();
    // xcb only queues the requests above. The display is shared and may outlive this object, so
    // they are sent now instead of waiting for someone else's next request.
    xcb_flush(display_->connection());
}

// Makes the shared segment at least this large, or returns false so that read falls back to a
// plain image request. A larger segment is kept: one made for 1920x1080 (8294400 bytes) also
// serves an 800x600 read (1920000 bytes).
bool X11ScreenGrabber::ensureSegment(size_t bytes) {
    if (!display_->hasShm()) return false;
    if (shmAddr_ && shmSize_ >= bytes) return true;
    releaseSegment();
    shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId_ < 0) return false;
    void* addr = shmat(shmId_, nullptr, 0);
    // shmat reports failure as -1, not as a null pointer.
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return false;
    }
    xcb_connection_t* c = display_->connection();
    shmSeg_ = xcb_generate_id(c);
    // The check waits for the server's answer, so it has either attached the segment or refused it
    // before the removal mark is set. A server that does not share memory with this process, such
    // as a remote one, refuses here.
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, shmSeg_, static_cast<uint32_t>(shmId_), 0));
    // Marked for removal at once: the segment goes when both sides detach, even after a crash.
    shmctl(shmId_, IPC_RMID, nullptr);
    if (err) {
        free(err);
        shmdt(addr);
        shmId_ = -1;
        shmSeg_ = 0;
        return false;
    }
    // Set only after both sides are attached: a non-null shmAddr_ is what tells releaseSegment and
    // the next call that there is a complete segment.
    shmAddr_ = static_cast<uint8_t*>(addr);
    shmSize_ = bytes;
    return true;
}

void X11ScreenGrabber::releaseSegment() {
    if (!shmAddr_) return;
    xcb_shm_detach(display_->connection(), shmSeg_);
    shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmSize_ = 0;
    shmSeg_ = 0;
    shmId_ = -1;
}

// Returns tightly packed rows (stride w * 4) that belong to this object, in the shared segment or
// in fallback_. The next read may overwrite or free them, so a caller has to finish with one
// result before asking for another. x and y are relative to the drawable, and the rectangle has to
// lie inside it or the server answers with an error.
Result<const uint8_t*> X11ScreenGrabber::read(xcb_drawable_t drawable, int x, int y, int w, int h, size_t* stride) {
    xcb_connection_t* c = display_->connection();
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    xcb_generic_error_t* err = nullptr;
    // The plain request is for when there is no segment. If a segment exists and the shared
    // request fails, the error is returned without a second try.
    if (ensureSegment(bytes)) {
        auto* r = xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                 static_cast<uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
            &err);
        if (r) {
            free(r);
            *stride = static_cast<size_t>(w) * 4;
            return static_cast<const uint8_t*>(shmAddr_);
        }
    } else {
        auto* r = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                                                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
                                      &err);
        if (r) {
            const uint8_t* p = xcb_get_image_data(r);
            // A reply shorter than expected is padded with zeros by the resize, so callers can
            // rely on w * h * 4 readable bytes.
            fallback_.assign(p, p + std::min<size_t>(bytes, static_cast<size_t>(xcb_get_image_data_length(r))));
            fallback_.resize(bytes);
            free(r);
            *stride = static_cast<size_t>(w) * 4;
            return static_cast<const uint8_t*>(fallback_.data());
        }
    }
    // Without a reply there may be no error either, for instance when the connection broke; the
    // code is then 0.
    int code = err ? err->error_code : 0;
    free(err);
    return Error("Unable to read the screen.", code);
}

// Paints over each panel with what the main window shows beneath it, taken from that window's own
// pixmap, which other windows do not cover. pixels has to start at the top left of area, and area
// is in root coordinates.
void X11ScreenGrabber::hidePanels(uint8_t* pixels, size_t stride, const ScreenRect& area) {
    // Looking the panels up takes round trips; every 15th frame (half a second) is often enough.
    if (panelCheckCountdown_-- <= 0) {
        panels_ = display_->prompterPanels();
        panelCheckCountdown_ = 15;
    }
    xcb_connection_t* c = display_->connection();
    for (const auto& p : panels_) {
        // The part of the panel inside both the captured area and the main window beneath it.
        double x0 = std::max({p.panelFrame.x, area.x, p.mainFrame.x});
        double y0 = std::max({p.panelFrame.y, area.y, p.mainFrame.y});
        double x1 = std::min({p.panelFrame.x + p.panelFrame.width, area.x + area.width, p.mainFrame.x + p.mainFrame.width});
        double y1 = std::min({p.panelFrame.y + p.panelFrame.height, area.y + area.height, p.mainFrame.y + p.mainFrame.height});
        // Example: a panel at x 100, 400 wide, over a main window at x 300, 1000 wide, in an area
        // from 0 to 1920 gives x0 = 300 and x1 = 500. The 200 columns are read from column 0 of
        // the main window's pixmap and written at column 300 of the frame.
        if (x1 <= x0 || y1 <= y0) continue;
        const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
        // Without redirection the window has no pixmap to name, and a freshly redirected one has
        // to repaint before its pixmap is worth copying.
        if (redirectOnce(p.mainWindow)) settle({p.mainWindow});
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        // Left unchecked to save a round trip. If naming fails, the image request on the same id
        // fails as well and img is null; the stray error joins the event queue, where handleEvent
        // ignores it.
        xcb_composite_name_window_pixmap(c, p.mainWindow, pixmap);
        xcb_generic_error_t* err = nullptr;
        // A plain image request and not read(), because pixels may itself be the shared segment or
        // fallback_, which read() would overwrite.
        auto* img = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<int16_t>(x0 - p.mainFrame.x),
                          static_cast<int16_t>(y0 - p.mainFrame.y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
            &err);
        xcb_free_pixmap(c, pixmap);
        free(err);
        if (!img) {
            panelCheckCountdown_ = 0;  // the windows moved or went: look again next frame
            continue;
        }
        if (static_cast<size_t>(xcb_get_image_data_length(img)) >= static_cast<size_t>(w) * h * 4) {
            uint8_t* dst = pixels + static_cast<size_t>(y0 - area.y) * stride + static_cast<size_t>(x0 - area.x) * 4;
            copyRows(xcb_get_image_data(img), static_cast<size_t>(w) * 4, dst, stride, w, h, false);
        }
        free(img);
    }
}

// Applications are watched through the root like displays and regions, so drawing by another
// program can also count as a change. That costs an extra grab but misses nothing.
xcb_window_t X11ScreenGrabber::watchTarget(const ScreenContentFilter& filter) const {
    return filter.style == ScreenContentStyle::window ? filter.windowID : display_->root();
}

// Asks the server once and remembers the answer. Extension event codes are never 0, so
// damageEvent_ doubles as the flag for a usable extension; while it is 0, contentChanged reports a
// change each time it is asked.
bool X11ScreenGrabber::damageAvailable() {
    xcb_connection_t* c = display_->connection();
    if (!damageChecked_) {
        damageChecked_ = true;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
        if (ext && ext->present) {
            auto* v = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
            if (v) damageEvent_ = ext->first_event;
            free(v);
        }
    }
    return damageEvent_ != 0;
}

// Moves the damage object to the filter's target and returns early if that is already watched.
// Structure events of the previous window are switched off, as its moves would otherwise still set
// changed_.
void X11ScreenGrabber::watch(const ScreenContentFilter& filter) {
    xcb_connection_t* c = display_->connection();
    damageAvailable();
    const xcb_window_t target = watchTarget(filter);
    if (!damageEvent_ || target == watched_) return;
    if (damage_) xcb_damage_destroy(c, damage_);
    if (watched_ && watched_ != display_->root()) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, watched_, XCB_CW_EVENT_MASK, &none);
    }
    damage_ = xcb_generate_id(c);
    // At this level the server sends one event when the damage goes from empty to non-empty, then
    // stays silent until it is subtracted. The subtraction in grab is what arms it again.
    xcb_damage_create(c, damage_, target, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (target != display_->root()) {
        // A window that moves, resizes or goes away is a change too.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, target, XCB_CW_EVENT_MASK, &mask);
    }
    watched_ = target;
    changed_ = true;
}

void X11ScreenGrabber::drainEvents() {
    // xcb hands over each event as a malloc'ed block, so it is freed here. Errors of unchecked
    // requests arrive the same way with type 0 and match no branch of handleEvent.
    while (xcb_generic_event_t* e = xcb_poll_for_event(display_->connection())) {
        handleEvent(e);
        free(e);
    }
}

void X11ScreenGrabber::handleEvent(xcb_generic_event_t* e) {
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    const uint8_t type = e->response_type & 0x7F;
    if (damageEvent_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        // Damage from before the last subtraction (a new damage object reports the whole
        // window at once) is already in the last grab.
        const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        // An event carries the low 16 bits of the last request the server had handled, so the
        // difference is taken as a signed 16-bit number to survive the wrap. With the subtraction
        // at 65534, an event at 2 gives +4 and counts, while one at 65530 gives -4 and is ignored.
        const bool afterSubtraction = static_cast<int16_t>(d->sequence - static_cast<uint16_t>(subtractSequence_)) >= 0;
        if (d->damage == damage_ && afterSubtraction) changed_ = true;
    } else if (cursorEvent_ && type == cursorEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
        cursorShapeChanged_ = true;
    } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY ||
               type == XCB_MAP_NOTIFY) {
        changed_ = true;
    }
}

// Says whether a grab could differ from the last one, answering true when in doubt. It leaves the
// change flags set and the pointer state untouched, so the answer stays true until a grab has
// taken the change in.
bool X11ScreenGrabber::contentChanged(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config) {
    xcb_connection_t* c = display_->connection();
    // A lost connection counts as a change, because the next grab is what reports it as an error.
    if (xcb_connection_has_error(c)) return true;
    drainEvents();
    if (!damageEvent_ || changed_ || watchTarget(filter) != watched_) return true;
    // Moving the pointer does not damage any window, so it has to be asked for separately.
    // cursorAvailable_ is false until drawCursor has run once.
    if ((config.showsCursor && cursorAvailable_) || config.showMouseClicks) {
        // The pointer matters where it was or is drawn: inside the area, or near enough for
        // its image to reach in.
        auto near = [&](int x, int y) {
            const double m = kCursorReach;
            return x >= cursorArea_.x - m && y >= cursorArea_.y - m && x < cursorArea_.x + cursorArea_.width + m &&
                   y < cursorArea_.y + cursorArea_.height + m;
        };
        auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, display_->root()), nullptr);
        const bool held = p && (p->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
        const bool clickChanged = config.showMouseClicks && held != buttonsHeld_;
        // The old position is tested as well as the new one: a pointer that has just left the area
        // must be removed from the picture. A failed query counts as a move.
        const bool moved = !p || ((p->root_x != pointerX_ || p->root_y != pointerY_ || cursorShapeChanged_ || clickChanged) &&
                                  (near(p->root_x, p->root_y) || near(pointerX_, pointerY_)));
        free(p);
        if (moved) return true;
    }
    return false;
}

// Draws the click ring first and the pointer image over it. area is where the frame lies on the
// root, and its origin is subtracted from the pointer's root position. The position, buttons and
// area stored here are what contentChanged later compares with.
void X11ScreenGrabber::drawCursor(uint8_t* pixels, size_t stride, const ScreenRect& area, bool pointer, bool clicks) {
    xcb_connection_t* c = display_->connection();
    if (!cursorChecked_) {
        // The extension answers nothing before its version was asked for.
        cursorChecked_ = true;
        auto* v = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
        cursorAvailable_ = v && v->major_version >= 1;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (cursorAvailable_ && v->major_version >= 2 && ext && ext->present) {
            // A new pointer shape (an I-beam over text) changes the picture without a move.
            cursorEvent_ = ext->first_event;
            xcb_xfixes_select_cursor_input(c, display_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        }
        free(v);
    }
    if (clicks) {
        auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, display_->root()), nullptr);
        buttonsHeld_ = p && (p->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
        if (p) {
            pointerX_ = p->root_x;
            pointerY_ = p->root_y;
            cursorArea_ = area;
        }
        // buttonsHeld_ can be true only if the query gave a reply, so p is not null in this block.
        if (buttonsHeld_) {
            const int half = kClickRingSize / 2;
            blendOver(clickRing().data(), kClickRingSize, kClickRingSize, p->root_x - half - static_cast<int>(area.x),
                      p->root_y - half - static_cast<int>(area.y), pixels, stride, static_cast<int>(area.width),
                      static_cast<int>(area.height));
        }
        free(p);
    }
    if (!cursorAvailable_ || !pointer) return;
    auto* r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!r) return;
    cursorShapeChanged_ = false;
    pointerX_ = r->x;
    pointerY_ = r->y;
    cursorArea_ = area;
    // The reply gives the hot spot, not the image's corner. A pointer at 102 with its hot spot at
    // 8, in an area starting at 100, has its corner at -6, and blendOver leaves out the first six
    // columns.
    const int x = r->x - r->xhot - static_cast<int>(area.x), y = r->y - r->yhot - static_cast<int>(area.y);
    // Guards against reading past the end of a reply that holds fewer pixels than its size
    // promises.
    if (xcb_xfixes_get_cursor_image_cursor_image_length(r) >= int(r->width) * int(r->height)) {
        blendOver(xcb_xfixes_get_cursor_image_cursor_image(r), r->width, r->height, x, y, pixels, stride,
                  static_cast<int>(area.width), static_cast<int>(area.height));
    }
    free(r);
}

// Redirects a window that stays redirected alongside others, as application windows and panel main
// windows do. True means that it has only now got a pixmap, so the caller has to settle it before
// reading. The id is remembered even if redirecting failed, so it is not tried again.
bool X11ScreenGrabber::redirectOnce(xcb_window_t w) {
    // Redirection is per client and ends with our connection; asking twice is an error.
    if (w == redirected_ || !extraRedirected_.insert(w).second) return false;
    return redirect(w);
}

// Keeps one window redirected for window capture and releases the one before it. A window already
// in extraRedirected_ is left as it is, because this connection has redirected it once.
void X11ScreenGrabber::redirectForCapture(xcb_window_t w) {
    if (w == redirected_ || extraRedirected_.count(w)) return;
    xcb_connection_t* c = display_->connection();
    if (redirected_) xcb_composite_unredirect_window(c, redirected_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    redirected_ = w;
    if (redirect(w)) settle({w});
}

// Returns true if the window had no pixmap before, which means its program has to draw it anew.
// False means its picture can be used at once, or that the window no longer exists.
bool X11ScreenGrabber::redirect(xcb_window_t w) {
    xcb_connection_t* c = display_->connection();
    // Only a redirected window has a pixmap to name; one that has it already is whole.
    xcb_pixmap_t probe = xcb_generate_id(c);
    xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, probe));
    const bool already = !err;
    const bool gone = err && err->error_code != 8 /* BadMatch: not redirected */;
    free(err);
    if (already) xcb_free_pixmap(c, probe);
    if (gone) return false;
    // Asked for all the same, so the pixmap stays while we capture.
    xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    return !already;
}

// Waits for freshly redirected windows to repaint, blocking the calling thread for at most about a
// second. Temporary damage objects tell when drawing stops; an empty list or a missing Damage
// extension returns at once.
void X11ScreenGrabber::settle(const std::vector<xcb_window_t>& windows) {
    using Clock = std::chrono::steady_clock;
    // A program answers its exposure within a few milliseconds when idle; the minimum leaves
    // room for a busy one, the cap for one that never draws.
    constexpr auto kMinimum = std::chrono::milliseconds(150), kQuiet = std::chrono::milliseconds(50),
                   kLimit = std::chrono::milliseconds(1000);
    xcb_connection_t* c = display_->connection();
    if (windows.empty() || !damageAvailable()) return;
    std::vector<uint32_t> damages;
    for (xcb_window_t w : windows) {
        damages.push_back(xcb_generate_id(c));
        xcb_damage_create(c, damages.back(), w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    xcb_flush(c);
    const auto start = Clock::now();
    auto last = start;
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            if ((e->response_type & 0x7F) == damageEvent_ + XCB_DAMAGE_NOTIFY &&
                std::find(damages.begin(), damages.end(), d->damage) != damages.end()) {
                // Subtracting arms the object again. Without it only the first drawing would be
                // reported, and the quiet time would be measured from there.
                xcb_damage_subtract(c, d->damage, XCB_NONE, XCB_NONE);
                xcb_flush(c);
                last = Clock::now();
            } else {
                // Other events are passed on, since dropping them here would lose changes that
                // contentChanged needs to know of.
                handleEvent(e);
            }
            free(e);
        }
        const auto now = Clock::now();
        // A window that last drew at 120 ms is given until about 170 ms, one that stays silent
        // until 150 ms, and one that keeps drawing until 1000 ms.
        if (now - start >= kLimit || (now - start >= kMinimum && now - last >= kQuiet)) break;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // xcb may already have read events off the socket, so its queue is emptied before waiting
        // on the descriptor. The 10 ms timeout brings the loop back to the clock when nothing
        // arrives.
        poll(&p, 1, 10);
    }
    // Notices still on their way name ids other than damage_, so handleEvent ignores them.
    for (uint32_t d : damages) xcb_damage_destroy(c, d);
}

// The order matters: redirect and settle, then watch, subtract, clear changed_ and only then read.
// Something drawn between the subtraction and the read may cause one needless grab later, but
// reading first could lose a change for good.
Result<PixelBufferRef> X11ScreenGrabber::grab(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                              PixelBufferPool* pool) {
    xcb_connection_t* c = display_->connection();
    if (xcb_connection_has_error(c)) return Error("The connection to the X server was lost.", xcb_connection_has_error(c));
    // Errors of unchecked requests queue up as events; nobody else reads this connection.
    drainEvents();
    // Redirected and repainted first, so that drawing is in this grab and not a change after it.
    if (display_->hasComposite()) {
        if (filter.style == ScreenContentStyle::window) redirectForCapture(filter.windowID);
        if (filter.style == ScreenContentStyle::application) {
            std::vector<xcb_window_t> fresh;
            for (uint32_t id : filter.windowIDs) {
                if (redirectOnce(id)) fresh.push_back(id);
            }
            // One wait covers the new windows together, where settling them one by one would add
            // up to at least 150 ms each.
            settle(fresh);
        }
    }
    // Changes from here on belong to the next grab.
    watch(filter);
    if (damage_) subtractSequence_ = xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE).sequence;
    changed_ = false;
    auto result = grabContent(filter, config, pool);
    // A failed grab showed nothing, so the change it was meant to show is still due.
    if (!result) changed_ = true;
    return result;
}

// Picks the drawable and keeps two rectangles: area in the drawable's own coordinates for reading,
// and onRoot for placing the pointer. They differ for a window, whose pixmap starts at 0,0
// wherever the window lies on the root.
Result<PixelBufferRef> X11ScreenGrabber::grabContent(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                                     PixelBufferPool* pool) {
    xcb_connection_t* c = display_->connection();
    xcb_drawable_t drawable;
    ScreenRect area;
    ScreenRect onRoot;  // where the grabbed pixels lie on the root
    bool opaque = true;
    // A root of another depth than 24 may carry an alpha that is not opacity: read and copied.
    int drawableDepth = display_->screen()->root_depth == 24 ? 24 : 0;
    xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;

    if (filter.style == ScreenContentStyle::window) {
        int depth = 24;
        bool viewable = false;
        auto frame = display_->rootFrame(filter.windowID, &depth, &viewable);
        if (!frame) return Error("The captured window is gone.", kWindowGone);
        if (!display_->hasComposite()) return Error("The X server cannot capture single windows (no Composite).", 0);
        redirectForCapture(filter.windowID);
        // Named afresh for each grab, because a window gets a new pixmap when it is resized and an
        // old name would keep showing the former one.
        pixmap = xcb_generate_id(c);
        xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, filter.windowID, pixmap));
        if (err) {
            int code = err->error_code;
            free(err);
            // An unmapped window has no pixmap: it is gone as far as the picture goes.
            return Error("The captured window is not on screen.", code == 8 /* BadMatch */ ? kWindowGone : code);
        }
        drawable = pixmap;
        area = {0, 0, frame->width, frame->height};
        onRoot = *frame;
        opaque = depth != 32;
        drawableDepth = depth;
    } else if (filter.style == ScreenContentStyle::application) {
        return grabApplication(filter, config, pool);
    } else {
        drawable = display_->root();
        area = filter.style == ScreenContentStyle::display ? filter.display.frame : filter.contentRect;
        // An empty rectangle stands for the whole screen.
        if (area.width <= 0 || area.height <= 0) {
            area = {0, 0, double(display_->screen()->width_in_pixels), double(display_->screen()->height_in_pixels)};
        }
        onRoot = area;
    }
    // Three outcomes: no value means the direct way does not apply and the code below reads and
    // copies; an error ends the grab; otherwise the frame is already filled and only panels and
    // pointer remain.
    if (auto direct = composeDirect(drawable, drawableDepth, area, config, pool)) {
        if (pixmap) xcb_free_pixmap(c, pixmap);
        if (!*direct) return direct->error();
        PixelBuffer& out = ***direct;
        // The frame can be one pixel narrower or lower than the area, so drawing is bounded by the
        // frame's size and not the area's.
        const ScreenRect shown{area.x, area.y, double(out.width()), double(out.height())};
        const ScreenRect shownOnRoot{onRoot.x, onRoot.y, double(out.width()), double(out.height())};
        // A window's pixmap holds no other program's windows, so there is no panel to remove.
        // Panels go before the pointer, as the patch would otherwise erase a pointer resting on
        // one.
        if (filter.style != ScreenContentStyle::window && config.excludesPrompterPanel) {
            hidePanels(out.data(), out.bytesPerRow(), shown);
        }
        if (config.showsCursor || config.showMouseClicks) {
            drawCursor(out.data(), out.bytesPerRow(), shownOnRoot, config.showsCursor, config.showMouseClicks);
        }
        (**direct)->attachments = ColorAttachments::bt709();
        return *direct;
    }
    const int sw = static_cast<int>(area.width), sh = static_cast<int>(area.height);
    size_t stride = 0;
    auto pixels = read(drawable, static_cast<int>(area.x), static_cast<int>(area.y), sw, sh, &stride);
    if (pixmap) xcb_free_pixmap(c, pixmap);
    if (!pixels) return pixels.error();

    if (filter.style != ScreenContentStyle::window && config.excludesPrompterPanel) {
        // The const can be cast away because read returns memory that this object owns, either the
        // segment or fallback_.
        hidePanels(const_cast<uint8_t*>(*pixels), stride, area);
    }
    if (config.showsCursor || config.showMouseClicks) {
        drawCursor(const_cast<uint8_t*>(*pixels), stride, onRoot, config.showsCursor, config.showMouseClicks);
    }

    return scaled(*pixels, stride, sw, sh, opaque, config, pool);
}

// Looks up the two picture formats whose memory layout matches the frames, once per grabber. Both
// are needed; if either is missing, composeDirect declines and the pixels are read instead.
bool X11ScreenGrabber::renderFormats() {
    if (renderChecked_) return argbFormat_ && rgbFormat_;
    renderChecked_ = true;
    xcb_connection_t* c = display_->connection();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_render_id);
    if (!ext || !ext->present) return false;
    free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    auto* r = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
    if (!r) return false;
    // Accepts only 32-bit pixels with blue in the lowest byte, then green and red, and the top
    // byte either alpha or unused.
    auto isBgra = [](const xcb_render_pictforminfo_t& f, int depth, bool alpha) {
        const auto& d = f.direct;
        return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == depth && d.red_shift == 16 && d.red_mask == 0xFF &&
               d.green_shift == 8 && d.green_mask == 0xFF && d.blue_shift == 0 && d.blue_mask == 0xFF &&
               (alpha ? d.alpha_shift == 24 && d.alpha_mask == 0xFF : d.alpha_mask == 0);
    };
    xcb_render_pictformat_t rgb = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(r); it.rem; xcb_render_pictforminfo_next(&it)) {
        if (isBgra(*it.data, 32, true)) argbFormat_ = it.data->id;
        if (isBgra(*it.data, 24, false)) rgb = it.data->id;
    }
    // Depth-24 pixels are read as the root visual shows them: only when that is x8r8g8b8.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(r); s.rem; xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == display_->screen()->root_visual && v.data->format == rgb) rgbFormat_ = rgb;
            }
        }
    }
    free(r);
    return argbFormat_ && rgbFormat_;
}

// Lets the server copy straight into a frame's shared memory. No value means the caller should use
// read and scaled; a held error means the grab itself failed.
std::optional<Result<PixelBufferRef>> X11ScreenGrabber::composeDirect(xcb_drawable_t drawable, int depth, const ScreenRect& area,
                                                                      const ScreenStreamConfiguration& config,
                                                                      PixelBufferPool* pool) {
    const int sw = static_cast<int>(area.width), sh = static_cast<int>(area.height);
    const int w = config.width > 0 ? config.width : sw, h = config.height > 0 ? config.height : sh;
    // A stream one pixel smaller (sizes are even) drops the last column or row rather than
    // resampling the whole picture.
    if (!pool || shmPoolRefused_ || (depth != 24 && depth != 32) || sw - w < 0 || sw - w > 1 || sh - h < 0 || sh - h > 1 ||
        pool->width() != w || pool->height() != h || !renderFormats()) {
        return std::nullopt;
    }
    if (!shmPool_ || shmPool_->width() != w || shmPool_->height() != h || shmPool_->softMaximum() != pool->softMaximum()) {
        shmPool_ = X11ShmFramePool::create(display_, w, h, pool->softMaximum(), argbFormat_);
        if (!shmPool_) {
            shmPoolRefused_ = true;
            return std::nullopt;
        }
    }
    auto frame = shmPool_->take();
    if (!frame) {
        // Having every permitted frame in use is a passing state and is reported as such. Another
        // failure sets shmPoolRefused_, which nothing here clears, so this grabber stops trying
        // the direct way.
        if (shmPool_->outstanding() >= shmPool_->softMaximum()) return Result<PixelBufferRef>(Error("No frame buffer is free.", kPoolExhausted));
        shmPoolRefused_ = true;  // the server refused a segment: read and copy from now on
        return std::nullopt;
    }
    xcb_connection_t* c = display_->connection();
    // Windows on the root are part of what it shows; a depth-24 source reads as opaque.
    const uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    const xcb_render_picture_t source = xcb_generate_id(c);
    xcb_render_create_picture(c, source, drawable, depth == 32 ? argbFormat_ : rgbFormat_, XCB_RENDER_CP_SUBWINDOW_MODE, &mode);
    // The SRC operator replaces the frame's old pixels instead of blending over them, so nothing
    // of an earlier picture remains, even under a transparent source.
    auto cookie = xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, frame->picture,
                                               static_cast<int16_t>(area.x), static_cast<int16_t>(area.y), 0, 0, 0, 0,
                                               static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    xcb_render_free_picture(c, source);
    // The reply to the check comes after the server has drawn: the pixels are in place.
    if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
        const int code = err->error_code;
        free(err);
        return Result<PixelBufferRef>(Error("Unable to read the screen.", code));
    }
    return Result<PixelBufferRef>(std::move(frame->buffer));
}

// Puts the pixels into an output frame of the configured size, with a missing size taken from the
// source. pixels is only read and may be reused once this returns.
Result<PixelBufferRef> X11ScreenGrabber::scaled(const uint8_t* pixels, size_t stride, int sw, int sh, bool opaque,
                                                const ScreenStreamConfiguration& config, PixelBufferPool* pool) {
    const int dw = config.width > 0 ? config.width : sw;
    const int dh = config.height > 0 ? config.height : sh;
    // A pool of another size cannot supply this frame, so a single buffer is created outside it.
    PixelBufferRef out = pool && pool->width() == dw && pool->height() == dh ? pool->create() : PixelBuffer::create(dw, dh);
    if (!out) return Error("No frame buffer is free.", kPoolExhausted);
    // Fit the source inside the frame keeping its shape (a window resized mid-stream no longer
    // matches the configured size); the rest stays clear. Within a pixel counts as a match.
    int fw = dw, fh = dh;
    // An 800x600 source in a 1920x1080 frame gives 864000 against 1152000, so the source is the
    // narrower: fw becomes 1080 * 800 / 600 = 1440, with 240 clear columns on either side. A
    // 1281x720 source for 1280x720 differs by only 720, below the limit of 1281, and fills the
    // frame.
    if (config.preservesAspectRatio && std::abs(double(sw) * dh - double(sh) * dw) > std::max(sw, sh)) {
        if (double(sw) * dh > double(sh) * dw) {
            // An extreme shape could round to nothing: 4000x1 in a 100x100 frame gives 0, which is
            // raised to 1 so that there is a row to scale into.
            fh = std::max(1, static_cast<int>(std::lround(double(dw) * sh / sw)));
        } else {
            fw = std::max(1, static_cast<int>(std::lround(double(dh) * sw / sh)));
        }
        // Needed only when bars remain, since the copy or the scaling writes the whole frame
        // otherwise.
        std::memset(out->data(), 0, out->byteCount());
    }
    uint8_t* dst = out->data() + static_cast<size_t>((dh - fh) / 2) * out->bytesPerRow() + static_cast<size_t>((dw - fw) / 2) * 4;
    if (fw == sw && fh == sh) {
        copyRows(pixels, stride, dst, out->bytesPerRow(), sw, sh, opaque);
    } else {
        libyuv::ARGBScale(pixels, static_cast<int>(stride), sw, sh, dst, static_cast<int>(out->bytesPerRow()), fw, fh,
                          libyuv::kFilterBox);
        // Limited to the fitted rectangle, so the bars around it keep their zero alpha.
        if (opaque) setOpaque(dst, out->bytesPerRow(), fw, fh);
    }
    out->attachments = ColorAttachments::bt709();
    return out;
}

Result<PixelBufferRef> X11ScreenGrabber::grabApplication(const ScreenContentFilter& filter, const ScreenStreamConfiguration& config,
                                                         PixelBufferPool* pool) {
    // The application's windows, bottom first, each from its own pixmap over black: other
    // programs' windows never show, and covered parts are whole.
    if (!display_->hasComposite()) return Error("The X server cannot capture single windows (no Composite).", 0);
    xcb_connection_t* c = display_->connection();
    const ScreenRect area = filter.display.frame.width > 0 ? filter.display.frame
                                                           : ScreenRect{0, 0, double(display_->screen()->width_in_pixels),
                                                                        double(display_->screen()->height_in_pixels)};
    const int sw = static_cast<int>(area.width), sh = static_cast<int>(area.height);
    const size_t canvasStride = static_cast<size_t>(sw) * 4;
    canvas_.assign(canvasStride * static_cast<size_t>(sh), 0);
    // The fourth byte is alpha; setting it makes the empty canvas opaque black.
    for (size_t i = 0; i < canvas_.size(); i += 4) canvas_[i + 3] = 0xFF;
    int drawn = 0;
    for (uint32_t id : filter.windowIDs) {
        int depth = 24;
        bool viewable = false;
        auto frame = display_->rootFrame(id, &depth, &viewable);
        if (!frame || !viewable) continue;
        const int x0 = std::max<int>(static_cast<int>(frame->x), static_cast<int>(area.x));
        const int y0 = std::max<int>(static_cast<int>(frame->y), static_cast<int>(area.y));
        const int x1 = std::min<int>(static_cast<int>(frame->x + frame->width), static_cast<int>(area.x + area.width));
        const int y1 = std::min<int>(static_cast<int>(frame->y + frame->height), static_cast<int>(area.y + area.height));
        // Also skips windows wholly outside the area. A window at x -50, 400 wide, in an area
        // starting at 0 gives x0 = 0 and x1 = 350, so it is read from its column 50 and drawn at
        // column 0.
        if (x1 <= x0 || y1 <= y0) continue;
        if (redirectOnce(id)) settle({id});
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, id, pixmap));
        if (err) {
            free(err);
            // A window can vanish between the lookup and here; the others are still drawn.
            continue;
        }
        size_t stride = 0;
        auto pixels = read(pixmap, x0 - static_cast<int>(frame->x), y0 - static_cast<int>(frame->y), x1 - x0, y1 - y0, &stride);
        xcb_free_pixmap(c, pixmap);
        if (!pixels) continue;
        uint8_t* dst = canvas_.data() + static_cast<size_t>(y0 - area.y) * canvasStride + static_cast<size_t>(x0 - area.x) * 4;
        // Copied as opaque rather than blended, so a later window replaces what lies below it.
        // This is why windowIDs has to be in bottom-first order. The copy also has to come before
        // the next read, which reuses the same memory.
        copyRows(*pixels, stride, dst, canvasStride, x1 - x0, y1 - y0, true);
        ++drawn;
    }
    // No window drawn is reported with the same code as a closed one, whether the windows are
    // closed, hidden, outside the area or could not be read.
    if (drawn == 0) return Error("The application has no window on screen.", kWindowGone);
    if (config.showsCursor || config.showMouseClicks) {
        drawCursor(canvas_.data(), canvasStride, area, config.showsCursor, config.showMouseClicks);
    }
    return scaled(canvas_.data(), canvasStride, sw, sh, true, config, pool);
}

}  // namespace vantory
