#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Result.h"

class QSocketNotifier;

namespace vantory {

// System-wide hot keys: passive grabs of the key on the X root window through a connection of
// our own, made with and without Caps Lock and NumLock so that those never stop a key. Another
// client holding the same combination makes the server answer BadAccess: the key then counts as
// not registered. Keycodes come from the keysym through the keyboard mapping, and every grab is
// made again when the mapping changes.
//
// Created, used and destroyed on the main thread; handlers run there.
class GlobalHotKeyService {
public:
    // Modifier bits of a combination (not X's masks: Alt and Super are found in the mapping).
    enum Modifier : uint32_t { shift = 1, control = 2, alt = 4, super = 8 };

    // `display` empty means $DISPLAY. Fails without an X server and in a Wayland session,
    // where grabs would see only the X clients.
    static Result<std::shared_ptr<GlobalHotKeyService>> connect(const std::string& display = "");
    static bool isWaylandSession();

    ~GlobalHotKeyService();
    GlobalHotKeyService(const GlobalHotKeyService&) = delete;
    GlobalHotKeyService& operator=(const GlobalHotKeyService&) = delete;

    // The identifier of the new registration, or 0 when the server refused a grab (every grab of
    // that registration is then released again). The number is used up either way.
    uint32_t registerKey(uint32_t keysym, uint32_t modifiers, std::function<void()> handler);
    void unregisterKey(uint32_t identifier);
    size_t registeredCount() const { return handlers_.size(); }

    // Reads and handles every event that has arrived (the socket notifier calls it too).
    void processEvents();

private:
    GlobalHotKeyService() = default;
    struct Registration {
        uint32_t keysym = 0;
        uint32_t modifiers = 0;
        std::vector<xcb_keycode_t> keycodes;
        uint16_t mask = 0;
    };
    void loadMapping();
    std::vector<xcb_keycode_t> keycodesFor(uint32_t keysym) const;
    uint16_t maskFor(uint32_t modifiers) const;
    bool grab(Registration& r);
    void ungrab(const Registration& r);
    void regrabAll();
    void handle(xcb_generic_event_t* event);

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;

    // The keyboard mapping.
    xcb_keycode_t minKeycode_ = 0;
    int keysymsPerKeycode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    uint16_t altMask_ = XCB_MOD_MASK_1, superMask_ = XCB_MOD_MASK_4, numLockMask_ = XCB_MOD_MASK_2;

    std::map<uint32_t, Registration> registrations_;
    std::map<uint32_t, std::function<void()>> handlers_;
    uint32_t nextID_ = 1;

    // A held key repeats as release/press pairs sharing a time stamp: only the first press counts.
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;
};

// One registered hot key; releasing it releases the grab.
class GlobalHotKey {
public:
    // Nothing when the system refuses the combination.
    static std::unique_ptr<GlobalHotKey> create(std::shared_ptr<GlobalHotKeyService> service, uint32_t keysym,
                                                uint32_t modifiers, std::function<void()> handler);
    ~GlobalHotKey();
    uint32_t identifier() const { return identifier_; }

private:
    GlobalHotKey(std::shared_ptr<GlobalHotKeyService> s, uint32_t id) : service_(std::move(s)), identifier_(id) {}
    std::shared_ptr<GlobalHotKeyService> service_;
    uint32_t identifier_;
};

}  // namespace vantory
