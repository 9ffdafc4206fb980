#include <gtest/gtest.h>

#include <cstdlib>

#include "QtTestSupport.h"
#include "app/services/GlobalHotKey.h"

using namespace vantory;

namespace {

constexpr uint32_t kR = 'r', kP = 'p';
constexpr uint32_t kCtrlAlt = GlobalHotKeyService::control | GlobalHotKeyService::alt;

class GlobalHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantory::testing::ensureCoreApplication();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test environment's X display";
        auto s = GlobalHotKeyService::connect();
        ASSERT_TRUE(s.ok()) << s.error().message;
        service = *s;
    }
    // Sends keys through the X server (XTEST), as a person typing into another window would.
    static void press(const std::string& keys) {
        ASSERT_EQ(std::system(("xdotool key --delay 20 " + keys).c_str()), 0);
    }
    bool serveUntil(const int& counter, int expected) {
        return vantory::testing::runEventsUntil([&] { return counter >= expected; }, 5);
    }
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
    press("Caps_Lock ctrl+alt+r Caps_Lock");
    ASSERT_TRUE(serveUntil(record, 2));
    press("Num_Lock ctrl+alt+p Num_Lock");
    ASSERT_TRUE(serveUntil(pause, 1));
    // Other combinations are not ours.
    press("ctrl+r alt+r shift+ctrl+alt+r r");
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
    EXPECT_EQ(service->registeredCount(), 0u);
    // Our refused attempt left the other client's grab alone.
    press("ctrl+alt+r");
    ASSERT_TRUE(serveUntil(theirs, 1));
    (*other)->processEvents();
    EXPECT_EQ(ours, 0);
    // Once released, the combination can be ours.
    held.reset();
    auto mine = GlobalHotKey::create(service, kR, kCtrlAlt, [&] { ++ours; });
    ASSERT_TRUE(mine);
    press("ctrl+alt+r");
    EXPECT_TRUE(serveUntil(ours, 1));
}
