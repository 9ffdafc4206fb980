/*
 * Checks that a signal or a direct request ends in a single quit, with the take finished first and
 * the quit following even if finishing fails. The work waits on the main queue, which each test
 * drains by hand.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "RoomTestSupport.h"
#include "app/rooms/TerminationRoom.h"

using namespace vantory;

TEST(TerminationRoom, ASignalFinishesTheTakeThenQuitsOnce) {
    vantory::testing::PumpedMainQueue main;
    std::vector<std::string> steps;
    TerminationRoom room({[&](double limit) {
                              steps.push_back("finish " + std::to_string(static_cast<int>(limit)));
                              return true;
                          },
                          [&] { steps.push_back("quit"); }});
    room.installSignalHandlers();
    ::raise(SIGTERM);
    ASSERT_TRUE(vantory::testing::runEventsUntil([&] { return room.quitRequested(); }, 5));
    EXPECT_TRUE(steps.empty());  // queued, not run inside the signal's delivery
    ::raise(SIGINT);  // a second request while the first is on its way
    // The condition is never true, so this runs events for the whole 0.1 and gives SIGINT time to
    // arrive.
    vantory::testing::runEventsUntil([] { return false; }, 0.1);
    room.requestQuit();
    main.queue->runUntilIdle();
    // Three requests, SIGTERM, SIGINT and requestQuit, leave one finish and one quit.
    EXPECT_EQ(steps, (std::vector<std::string>{"finish 15", "quit"}));
}

TEST(TerminationRoom, ATakeThatCannotFinishStillQuits) {
    vantory::testing::PumpedMainQueue main;
    bool quit = false;
    TerminationRoom room({[](double) { return false; }, [&] { quit = true; }});
    room.requestQuit();
    main.queue->runUntilIdle();
    EXPECT_TRUE(quit);
}
