#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/MainQueue.h"

using namespace vantory;

// A capture thread may post just as a test or the program replaces the main queue: the queue it
// reached must stay alive until the post is done.
TEST(MainQueue, APostWhileTheQueueIsReplacedNeverReachesAFreedQueue) {
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    auto first = std::make_shared<ManualMainQueue>();
    MainQueue::install(first);
    std::thread poster([&] {
        while (!stop) {
            MainQueue::shared()->async([] {});
            ++posted;
        }
    });
    while (posted == 0) std::this_thread::yield();
    first.reset();
    for (int i = 0; i < 20000; ++i) MainQueue::install(std::make_shared<ManualMainQueue>());
    stop = true;
    poster.join();
    MainQueue::install(nullptr);
    EXPECT_GT(posted.load(), 0);
}
