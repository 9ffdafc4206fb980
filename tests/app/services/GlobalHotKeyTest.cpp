/*
 * Drives global hot keys against a real X display. The fixture connects a service, xdotool presses
 * keys from outside the process, and the tests run the Qt event loop until the counters raised by
 * the hot key callbacks reach the expected value. The layout test also rewrites the server's
 * keyboard mapping and puts it back. The last test needs no display, as it checks that a Wayland
 * session is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "QtTestSupport.h"
#include "tests/app/HotKeyTestLock.h"
#include "app/services/GlobalHotKey.h"

using namespace vantory;

namespace {

constexpr uint32_t kR = 'r', kP = 'p';
constexpr uint32_t kCtrlAlt = GlobalHotKeyService::control | GlobalHotKeyService::alt;

class GlobalHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantory::testing::ensureCoreApplication();
        // Without a display the test is skipped here and its body never runs, so service staying
        // null does no harm.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
        auto s = GlobalHotKeyService::connect();
        ASSERT_TRUE(s.ok()) << s.error().message;
        service = *s;
    }
    // Sends keys through the X server (XTEST), as a person typing into another window would.
    static void press(const std::string& keys) {
        // The unquoted string lets the shell split several combinations into separate arguments,
        // pressed one after another. system waits for xdotool to exit, so the keys are sent before
        // any events are served. A failed ASSERT ends press, not the test that called it.
        ASSERT_EQ(std::system(("xdotool key --delay 20 " + keys).c_str()), 0);
    }
    bool serveUntil(const int& counter, int expected) {
        // The counter is taken by reference and read again on each tick, so callbacks that run
        // inside the loop are seen; the wait gives up after 5 seconds.
        return vantory::testing::runEventsUntil([&] { return counter >= expected; }, 5);
    }
    // Members are destroyed in reverse order, so the fixture lets go of its service before this
    // lock.
    vantory::testing::HotKeyTestLock lock;
    std::shared_ptr<GlobalHotKeyService> service;
};

}  // namespace

TEST_F(GlobalHotKeyTest, ComboFiresWithAndWithoutCapsLockAndNumLock) {
    int record = 0, pause = 0;
    auto r = GlobalHotKey::create(service, kR, kCtrlAlt, [&] { ++record; });
    auto p = GlobalHotKey::create(service, kP, kCtrlAlt, [&] { ++pause; });
    ASSERT_TRUE(r && p);
    EXPECT_NE(r->identifier(), p->identifier());
    press("ctrl+alt+r");
    ASSERT_TRUE(serveUntil(record, 1));
    // X reports Caps Lock and Num Lock as modifiers, and a key grab matches the exact modifier
    // state, so a grab of plain Ctrl+Alt would miss these presses. The second lock press switches
    // the lock off again for later tests.
    press("Caps_Lock ctrl+alt+r Caps_Lock");
    ASSERT_TRUE(serveUntil(record, 2));
    press("Num_Lock ctrl+alt+p Num_Lock");
    ASSERT_TRUE(serveUntil(pause, 1));
    // Other combinations are not ours.
    press("ctrl+r alt+r shift+ctrl+alt+r r");
    // A callback that must not come cannot be waited for, so events run for a fixed time before
    // the counters are compared.
    vantory::testing::runEventsFor(0.3);
    EXPECT_EQ(record, 2);
    EXPECT_EQ(pause, 1);
}

TEST_F(GlobalHotKeyTest, ACombinationAnotherClientHoldsIsNotRegistered) {
    auto other = GlobalHotKeyService::connect();
    ASSERT_TRUE(other.ok());
    int theirs = 0, ours = 0;
    auto held = GlobalHotKey::create(*other, kR, kCtrlAlt, [&] { ++theirs; });
    ASSERT_TRUE(held);
    EXPECT_EQ(GlobalHotKey::create(service, kR, kCtrlAlt, [&] { ++ours; }), nullptr);
    // The failed create must leave nothing behind in the service's own list either.
    EXPECT_EQ(service->registeredCount(), 0u);
    // Our refused attempt left the other client's grab alone.
    press("ctrl+alt+r");
    ASSERT_TRUE(serveUntil(theirs, 1));
    (*other)->processEvents();
    EXPECT_EQ(ours, 0);
    // Once released, the combination can be ours.
    held.reset();
    // Dropping the handle above is what gives up the grab, with the other connection still open.
    auto mine = GlobalHotKey::create(service, kR, kCtrlAlt, [&] { ++ours; });
    ASSERT_TRUE(mine);
    press("ctrl+alt+r");
    EXPECT_TRUE(serveUntil(ours, 1));
}

namespace {

// Puts keysyms on keycodes through another client, as a keyboard layout switch does.
void setKeysyms(xcb_connection_t* c, xcb_keycode_t code, uint8_t perCode, const std::vector<xcb_keysym_t>& syms) {
    xcb_change_keyboard_mapping(c, 1, code, perCode, syms.data());
    // The server handles one client's requests in order, so waiting for this reply means the
    // mapping change before it has been handled. The reply is allocated by xcb and freed here.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

TEST_F(GlobalHotKeyTest, AKeyboardMappingChangeMovesTheGrabToTheNewKey) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are valid keycodes, hence the + 1: a range of 8 to 255 gives 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    ASSERT_TRUE(map);
    const uint8_t per = map->keysyms_per_keycode;
    // The table holds per keysyms for each keycode, row after row, so entry i of row k lies at k *
    // per + i. It is copied because the reply is freed next.
    std::vector<xcb_keysym_t> syms(xcb_get_keyboard_mapping_keysyms(map), xcb_get_keyboard_mapping_keysyms(map) + count * per);
    free(map);
    // The key that types "r" now, and a key that types nothing.
    int rCode = -1, freeCode = -1;
    // k counts rows from min_keycode, so rCode and freeCode are row indexes; min_keycode is added
    // back before they are sent to the server.
    for (int k = 0; k < count; ++k) {
        if (syms[k * per] == 'r') rCode = k;
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && syms[k * per + i] == 0;
        if (empty && k > 8) freeCode = k;
    }
    ASSERT_GE(rCode, 0);
    ASSERT_GE(freeCode, 0);
    std::vector<xcb_keysym_t> rSyms(syms.begin() + rCode * per, syms.begin() + (rCode + 1) * per);
    std::vector<xcb_keysym_t> none(per, 0), moved(per, 0);
    moved[0] = 'r';
    moved[1] = 'R';

    int record = 0;
    auto key = GlobalHotKey::create(service, kR, kCtrlAlt, [&] { ++record; });
    ASSERT_TRUE(key);
    // The new key gets r before the old one loses it, so there is no moment at which no key types
    // r.
    setKeysyms(c, static_cast<xcb_keycode_t>(setup->min_keycode + freeCode), per, moved);
    setKeysyms(c, static_cast<xcb_keycode_t>(setup->min_keycode + rCode), per, none);
    vantory::testing::runEventsFor(0.3);  // the mapping notice reaches the service
    press("ctrl+alt+r");
    const bool fired = serveUntil(record, 1);
    // The layout goes back before anything is asserted.
    setKeysyms(c, static_cast<xcb_keycode_t>(setup->min_keycode + rCode), per, rSyms);
    setKeysyms(c, static_cast<xcb_keycode_t>(setup->min_keycode + freeCode), per, none);
    xcb_disconnect(c);
    EXPECT_TRUE(fired);
}

TEST(GlobalHotKeyService, AWaylandSessionHasNoGlobalHotKeys) {
    const char* old = std::getenv("XDG_SESSION_TYPE");
    // setenv may invalidate the pointer getenv returned, so the text is copied first; afterwards
    // old just tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_TRUE(GlobalHotKeyService::isWaylandSession());
    EXPECT_FALSE(GlobalHotKeyService::connect().ok());
    if (old) {
        setenv("XDG_SESSION_TYPE", saved.c_str(), 1);
    } else {
        unsetenv("XDG_SESSION_TYPE");
    }
}
