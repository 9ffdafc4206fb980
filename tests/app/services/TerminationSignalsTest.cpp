/*
 * Raises real signals in the test process and checks that they arrive in order through the event
 * loop, and that destroying TerminationSignals restores the default action.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "QtTestSupport.h"
#include "app/services/TerminationSignals.h"

using namespace vantory;

TEST(TerminationSignals, SignalsArriveAsMainThreadWorkAndDefaultsReturnAfterwards) {
    vantory::testing::ensureCoreApplication();
    std::vector<int> got;
    {
        TerminationSignals handler([&](int s) { got.push_back(s); });
        ASSERT_TRUE(handler.installed());
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // Nothing runs inside the handler itself.
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(vantory::testing::runEventsUntil([&] { return got.size() == 2; }, 5));
        EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGINT}));
    }
    struct sigaction now {};
    // A null new action changes nothing and just reads the current one.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
