/*
 * Checks a queue that runs its items one after another on a thread of its own. Items go in through
 * async(), asyncAfter() or sync(), and an empty sync() serves the tests as a barrier: once it
 * returns, the items queued before it have run and their results can be read without a lock. The
 * last two tests cover misuse and a queue destroyed from inside its own item.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/SerialQueue.h"

using namespace vantory;

TEST(SerialQueue, RunsItemsInOrderOnOneNamedThread) {
    SerialQueue q("vantory.test");
    std::vector<int> seen;
    std::vector<std::string> labels;
    for (int i = 0; i < 100; ++i) q.async([&, i] {
        seen.push_back(i);
        labels.push_back(SerialQueue::currentLabel());
    });
    q.sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(labels.front(), "vantory.test");
    EXPECT_EQ(SerialQueue::currentLabel(), "");
}

TEST(SerialQueue, DelayedItemsRunInTimeOrderAfterTheirDelay) {
    SerialQueue q("vantory.test");
    std::vector<int> order;
    auto start = std::chrono::steady_clock::now();
    // Queued with the longer delay first, so that running in order of arrival would give 2 before
    // 1.
    q.asyncAfter(0.06, [&] { order.push_back(2); });
    q.asyncAfter(0.03, [&] { order.push_back(1); });
    q.async([&] { order.push_back(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    q.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(SerialQueue, SyncReturnsValues) {
    SerialQueue q("vantory.test");
    int v = q.syncResult([] { return 42; });
    EXPECT_EQ(v, 42);
}

TEST(SerialQueueDeathTest, SyncOntoItselfIsFatal) {
    // The statement runs in a child process, which has to die with "deadlock" in its error output.
    EXPECT_DEATH(
        {
            SerialQueue q("vantory.test");
            q.sync([&] { q.sync([] {}); });
        },
        "deadlock");
}

// A work item may hold the last reference to its own queue's owner; the queue then dies on its
// own thread and the loop must leave without touching it (ASan sees the old fault).
TEST(SerialQueue, AnItemMayReleaseTheLastOwnerOfItsQueue) {
    struct Owner {
        SerialQueue queue{"vantory.test"};
    };
    std::atomic<int> finished{0};
    for (int i = 0; i < 20; ++i) {
        auto owner = std::make_shared<Owner>();
        std::atomic<bool> go{false};
        // The item waits for `go` until the test has dropped its own reference, so that
        // keep.reset() releases the last one.
        owner->queue.async([keep = owner, &go, &finished]() mutable {
            while (!go) std::this_thread::yield();
            keep.reset();
            // Has to be the item's last use of the test's locals: once the count is seen, the
            // round ends and `go` is gone.
            ++finished;
        });
        owner.reset();
        go = true;
        while (finished <= i) std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(finished, 20);
}
