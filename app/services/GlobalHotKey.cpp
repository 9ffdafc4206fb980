/*
 * Turns X key events into handler calls. Registering resolves a keysym to keycodes and a modifier
 * mask through the cached keyboard mapping, grabs them on the root window and stores the handler
 * under an identifier. Events arrive through a socket notifier or an explicit processEvents, and a
 * press is matched against the stored keycodes and mask. A mapping change releases the grabs,
 * reloads the mapping and grabs again, in that order. Replies are awaited synchronously on the
 * same connection, so they can pull events into xcb's queue along the way.
 */
#include "app/services/GlobalHotKey.h"

#include <QSocketNotifier>
#include <algorithm>

#include "platform/capture/DesktopSession.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec;

// Latin letters are listed under their lower- and upper-case keysyms in the mapping's columns.
xcb_keysym_t upperLatin(xcb_keysym_t s) { return (s >= 'a' && s <= 'z') ? s - 'a' + 'A' : s; }

}  // namespace

// The qualified name reaches the free function; without it this method would call itself forever.
bool GlobalHotKeyService::isWaylandSession() { return vantory::isWaylandSession(); }

Result<std::shared_ptr<GlobalHotKeyService>> GlobalHotKeyService::connect(const std::string& display) {
    if (isWaylandSession()) return Error("Global hot keys are not available in a Wayland session.");
    std::shared_ptr<GlobalHotKeyService> s(new GlobalHotKeyService());
    s->conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // xcb signals a failed connection through its error state, and even such a connection has to
    // be released with xcb_disconnect.
    if (!s->conn_ || xcb_connection_has_error(s->conn_)) {
        if (s->conn_) xcb_disconnect(s->conn_);
        s->conn_ = nullptr;
        return Error("Global hot keys need an X display.");
    }
    s->root_ = xcb_setup_roots_iterator(xcb_get_setup(s->conn_)).data->root;
    s->loadMapping();
    s->notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(s->conn_), QSocketNotifier::Read);
    GlobalHotKeyService* raw = s.get();
    // The raw pointer is enough because the service owns the notifier, and the connection ends
    // with it. A shared pointer here would keep the service alive forever.
    QObject::connect(s->notifier_.get(), &QSocketNotifier::activated, s->notifier_.get(), [raw] { raw->processEvents(); });
    return s;
}

GlobalHotKeyService::~GlobalHotKeyService() {
    // The notifier goes first: it watches the connection's descriptor, which xcb_disconnect
    // closes.
    notifier_.reset();
    if (conn_) xcb_disconnect(conn_);  // the server drops our grabs with the connection
}

void GlobalHotKeyService::loadMapping() {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    minKeycode_ = setup->min_keycode;
    // Both ends are included: keycodes 8 to 255 make 248 entries.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    keysyms_.clear();
    // If the request below fails, this stays 0, keycodesFor finds nothing and grab reports
    // failure.
    keysymsPerKeycode_ = 0;
    if (auto* reply = xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, minKeycode_, count), nullptr)) {
        keysymsPerKeycode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        free(reply);
    }
    // Which modifier bit Alt, Super and NumLock sit on.
    if (auto* reply = xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int per = reply->keycodes_per_modifier;
        uint16_t alt = 0, super = 0, numLock = 0;
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t code = codes[mod * per + i];
                if (!code || keysymsPerKeycode_ == 0) continue;
                for (int col = 0; col < keysymsPerKeycode_; ++col) {
                    // The table is flat, one row per keycode. With a minimum keycode of 8 and 7
                    // keysyms each, keycode 38 in column 1 sits at 30 * 7 + 1 = 211.
                    const size_t at = static_cast<size_t>(code - minKeycode_) * keysymsPerKeycode_ + col;
                    if (at >= keysyms_.size()) continue;
                    const xcb_keysym_t sym = keysyms_[at];
                    if (sym == kNumLock) numLock |= 1 << mod;
                    if (sym == kAltL || sym == kAltR || sym == kMetaL || sym == kMetaR) alt |= 1 << mod;
                    if (sym == kSuperL || sym == kSuperR) super |= 1 << mod;
                }
            }
        }
        // Shift, Lock and Control are fixed; only the Mod bits are looked up.
        const uint16_t modBits = XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
        // x & -x keeps the lowest set bit, so a key sitting on several modifiers yields a single
        // one: 0x88 (Mod1 and Mod5) gives 0x08. When no key is found, the previous mask stays.
        if (alt & modBits) altMask_ = alt & modBits & -(alt & modBits);
        if (super & modBits) superMask_ = super & modBits & -(super & modBits);
        // Unlike the two masks above, this one may become 0, which tells grab and ungrab to leave
        // out the NumLock variants.
        numLockMask_ = numLock & modBits;
        free(reply);
    }
}

std::vector<xcb_keycode_t> GlobalHotKeyService::keycodesFor(uint32_t keysym) const {
    std::vector<xcb_keycode_t> codes;
    if (keysymsPerKeycode_ == 0) return codes;
    const size_t count = keysyms_.size() / keysymsPerKeycode_;
    for (size_t k = 0; k < count; ++k) {
        // Only the first two columns count, the plain and the shifted symbol of the first group.
        // The break keeps a keycode from being listed twice when both match.
        for (int col = 0; col < std::min(keysymsPerKeycode_, 2); ++col) {
            const xcb_keysym_t sym = keysyms_[k * keysymsPerKeycode_ + col];
            if (sym == keysym || sym == upperLatin(keysym)) {
                codes.push_back(static_cast<xcb_keycode_t>(minKeycode_ + k));
                break;
            }
        }
    }
    return codes;
}

uint16_t GlobalHotKeyService::maskFor(uint32_t m) const {
    uint16_t mask = 0;
    if (m & shift) mask |= XCB_MOD_MASK_SHIFT;
    if (m & control) mask |= XCB_MOD_MASK_CONTROL;
    if (m & alt) mask |= altMask_;
    if (m & super) mask |= superMask_;
    return mask;
}

bool GlobalHotKeyService::grab(Registration& r) {
    r.keycodes = keycodesFor(r.keysym);
    r.mask = maskFor(r.modifiers);
    // A keysym that no key of the current layout produces cannot be grabbed, so registerKey
    // returns 0 for it too.
    if (r.keycodes.empty()) return false;
    std::vector<xcb_void_cookie_t> cookies;
    // X matches modifiers exactly, so each lock state needs its own grab. Control (4) with NumLock
    // on Mod2 (16) gives the masks 4, 6, 20 and 22.
    const uint16_t extras[] = {0, XCB_MOD_MASK_LOCK, numLockMask_, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
    for (xcb_keycode_t code : r.keycodes) {
        for (int i = 0; i < 4; ++i) {
            // Without a NumLock modifier the last two entries would only repeat the first two.
            if (i >= 2 && numLockMask_ == 0) break;
            cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, r.mask | extras[i], code, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    // Checked only after all requests are queued, so they travel together instead of costing a
    // round trip each. Every cookie is checked, even after a refusal, to collect its error.
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* e = xcb_request_check(conn_, cookie)) {
            // BadAccess: another client holds the combination. Any other error refuses it too.
            refused = true;
            free(e);
        }
    }
    // Some variants may have been granted; they are released so that a refused combination leaves
    // nothing grabbed.
    if (refused) ungrab(r);
    return !refused;
}

void GlobalHotKeyService::ungrab(const Registration& r) {
    // Ungrabbing releases only this client's own grabs, never another client's.
    const uint16_t extras[] = {0, XCB_MOD_MASK_LOCK, numLockMask_, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
    for (xcb_keycode_t code : r.keycodes) {
        for (int i = 0; i < 4; ++i) {
            if (i >= 2 && numLockMask_ == 0) break;
            xcb_ungrab_key(conn_, code, root_, r.mask | extras[i]);
        }
    }
    // A round trip: once it returns the server has released the keys, so another client
    // (or a later registration) can take them at once.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

uint32_t GlobalHotKeyService::registerKey(uint32_t keysym, uint32_t modifiers, std::function<void()> handler) {
    requireMainThread("GlobalHotKeyService::registerKey");
    // Counting starts at 1, which leaves 0 free to mean refusal.
    const uint32_t id = nextID_++;
    Registration r{keysym, modifiers, {}, 0};
    const bool ok = grab(r);
    // Waiting for the grab replies may have moved events from the socket into xcb's queue, where
    // the notifier no longer sees them, so they are handled here.
    processEvents();
    if (!ok) return 0;
    registrations_[id] = r;
    handlers_[id] = std::move(handler);
    return id;
}

void GlobalHotKeyService::unregisterKey(uint32_t identifier) {
    requireMainThread("GlobalHotKeyService::unregisterKey");
    auto it = registrations_.find(identifier);
    if (it == registrations_.end()) return;
    ungrab(it->second);
    registrations_.erase(it);
    handlers_.erase(identifier);
}

void GlobalHotKeyService::regrabAll() {
    // Has to come before loadMapping: ungrab needs the old keycodes and the old NumLock mask to
    // name the existing grabs.
    for (auto& [id, r] : registrations_) ungrab(r);
    loadMapping();
    for (auto& [id, r] : registrations_) {
        // A combination someone else took meanwhile simply stops working; its entry stays so a
        // later mapping change can get it back.
        grab(r);
    }
}

void GlobalHotKeyService::processEvents() {
    requireMainThread("GlobalHotKeyService::processEvents");
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        handle(e);
        free(e);
    }
}

void GlobalHotKeyService::handle(xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client with SendEvent; the rest is the event
    // type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) regrabAll();
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        auto* k = reinterpret_cast<xcb_key_release_event_t*>(event);
        lastRelease_[k->detail] = k->time;
        return;
    }
    if (type != XCB_KEY_PRESS) return;
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(event);
    auto released = lastRelease_.find(k->detail);
    // A press with the same time stamp as the last release of that key is auto-repeat, not a new
    // stroke.
    if (released != lastRelease_.end() && released->second == k->time) return;
    // Drops the lock keys and unrelated bits such as mouse buttons. Control with Caps Lock and
    // NumLock on Mod2 arrives as 22 and is compared as 4.
    const uint16_t state = k->state & ~(XCB_MOD_MASK_LOCK | numLockMask_) &
                           (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask_ | superMask_);
    for (const auto& [id, r] : registrations_) {
        if (r.mask != state) continue;
        if (std::find(r.keycodes.begin(), r.keycodes.end(), k->detail) == r.keycodes.end()) continue;
        // Copied: a handler may unregister itself.
        auto handler = handlers_[id];
        if (handler) handler();
        // Leaves at once, because the handler may have changed the map being walked. When several
        // entries match, the lowest identifier wins.
        return;
    }
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::create(std::shared_ptr<GlobalHotKeyService> service, uint32_t keysym,
                                                   uint32_t modifiers, std::function<void()> handler) {
    if (!service) return nullptr;
    const uint32_t id = service->registerKey(keysym, modifiers, std::move(handler));
    // No object exists without a valid registration, so the destructor always has one to release.
    if (!id) return nullptr;
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(std::move(service), id));
}

GlobalHotKey::~GlobalHotKey() { service_->unregisterKey(identifier_); }

}  // namespace vantory
