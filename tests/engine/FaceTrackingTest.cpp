#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "engine/FaceBoxSmoother.h"
#include "engine/FaceRegionTracker.h"
#include "platform/core/HostClock.h"

namespace vantory {
namespace {

const Rect kBase{0.4, 0.4, 0.2, 0.3};

TEST(FaceBoxSmoother, FirstHitSnapsJitterStaysAndMovesEase) {
    FaceBoxSmoother s;
    s.update(kBase);
    ASSERT_TRUE(s.box);
    EXPECT_EQ(*s.box, kBase);
    EXPECT_DOUBLE_EQ(s.presence, 0.2);

    s.update(Rect{0.4039, 0.3961, 0.2, 0.3});  // each component off by less than the deadband
    EXPECT_EQ(*s.box, kBase);

    s.update(Rect{0.5, 0.4, 0.2, 0.3});  // a move of 0.1 eases by 0.45 of it
    EXPECT_NEAR(s.box->x, 0.445, 1e-12);
    EXPECT_EQ(s.box->y, 0.4);
    EXPECT_NEAR(s.presence, 0.6, 1e-12);

    s.update(kBase);
    s.update(kBase);
    EXPECT_DOUBLE_EQ(s.presence, 1.0);  // capped after five hits
}

TEST(FaceBoxSmoother, BlinkKeepsThenFadesFromFourthMissAndDropsAtNinth) {
    FaceBoxSmoother s;
    for (int i = 0; i < 5; ++i) s.update(kBase);
    ASSERT_EQ(s.presence, 1.0);
    const double expected[] = {1, 1, 1, 0.8, 0.6, 0.4, 0.2};
    for (double want : expected) {
        s.update(std::nullopt);
        EXPECT_NEAR(s.presence, want, 1e-12);
        EXPECT_TRUE(s.box);
    }
    s.update(std::nullopt);  // 8th miss: a floating remainder above zero keeps the box
    EXPECT_GT(s.presence, 0);
    EXPECT_LT(s.presence, 1e-15);
    EXPECT_TRUE(s.box);
    s.update(std::nullopt);
    EXPECT_EQ(s.presence, 0);
    EXPECT_FALSE(s.box);

    // A hit in the middle of misses starts the count again.
    FaceBoxSmoother t;
    t.update(kBase);
    for (int i = 0; i < 3; ++i) t.update(std::nullopt);
    t.update(kBase);
    for (int i = 0; i < 3; ++i) t.update(std::nullopt);
    EXPECT_NEAR(t.presence, 0.4, 1e-12);
}

// A detector whose answers the test sets, and which can hold a run until released.
class FakeDetector : public FaceDetector {
public:
    Result<std::vector<FaceObservation>> detect(const PixelBuffer& picture) override {
        std::unique_lock<std::mutex> lk(mutex);
        sizes.emplace_back(picture.width(), picture.height());
        running = true;
        changed.notify_all();
        changed.wait(lk, [&] { return !hold; });
        running = false;
        if (fail) return Error("no detection");
        return answer;
    }
    void waitUntilRunning() {
        std::unique_lock<std::mutex> lk(mutex);
        changed.wait(lk, [&] { return running; });
    }
    void release() {
        std::lock_guard<std::mutex> g(mutex);
        hold = false;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> sizes;
    std::vector<FaceObservation> answer;
    bool hold = false, running = false, fail = false;
};

class FaceRegionTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { HostClock::installForTesting(clock); }
    void TearDown() override { HostClock::installForTesting(nullptr); }
    // Waits for queued work: a synchronous run queues behind it (and is counted by the fake).
    void drain() { tracker->detectSynchronously(frame); }
    size_t runs() {
        std::lock_guard<std::mutex> g(detector->mutex);
        return detector->sizes.size();
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(100.0);
    std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();
    std::shared_ptr<FaceRegionTracker> tracker = FaceRegionTracker::create(detector);
    PixelBufferRef frame = PixelBuffer::create(64, 48);
};

TEST_F(FaceRegionTrackerTest, AtMostFifteenRunsASecondAndNeverTwoAtOnce) {
    detector->answer = {{kBase, 0.9}};
    tracker->request(frame);
    clock->advance(0.05);
    tracker->request(frame);  // within 1/15 s of the first
    drain();
    EXPECT_EQ(runs(), 2u);  // one request run and the drain
    ASSERT_TRUE(tracker->region());
    EXPECT_DOUBLE_EQ(tracker->region()->presence, 0.2);

    clock->advance(0.02);
    detector->hold = true;
    tracker->request(frame);
    detector->waitUntilRunning();
    clock->advance(1.0);
    tracker->request(frame);  // one is running: ignored
    detector->release();
    drain();
    EXPECT_EQ(runs(), 4u);
    EXPECT_DOUBLE_EQ(tracker->region()->presence, 0.4);
}

TEST_F(FaceRegionTrackerTest, ResetDuringARunDiscardsItsResult) {
    detector->answer = {{kBase, 0.9}};
    tracker->request(frame);
    drain();
    detector->hold = true;
    clock->advance(1);
    tracker->request(frame);
    detector->waitUntilRunning();
    tracker->reset();
    EXPECT_FALSE(tracker->region());
    detector->release();
    drain();
    EXPECT_FALSE(tracker->region());
    clock->advance(1);
    tracker->request(frame);  // in flight was cleared all the same
    drain();
    ASSERT_TRUE(tracker->region());
    EXPECT_DOUBLE_EQ(tracker->region()->presence, 0.2);
}

TEST_F(FaceRegionTrackerTest, ChoosesTheLargestConfidentFaceAndSkipsFailedRuns) {
    const Rect small{0.1, 0.1, 0.1, 0.1}, large{0.5, 0.2, 0.3, 0.3}, sameArea{0.0, 0.6, 0.3, 0.3};
    struct Case {
        std::vector<FaceObservation> faces;
        std::optional<Rect> chosen;
    } cases[] = {
        {{{small, 0.9}, {large, 0.49}}, small},          // below 0.5 does not count
        {{{small, 0.5}, {large, 0.7}, {sameArea, 0.99}}, large},  // equal areas: the earlier stays
        {{{large, 0.2}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        detector->answer = c.faces;
        EXPECT_EQ(tracker->detectSynchronously(frame), c.chosen);
    }
    EXPECT_FALSE(tracker->region());  // synchronous runs leave the smoother alone

    detector->answer = {{large, 0.9}};
    tracker->request(frame);
    drain();
    detector->fail = true;
    for (int i = 0; i < 6; ++i) {  // failures are neither hits nor misses
        clock->advance(1);
        tracker->request(frame);
        drain();
    }
    ASSERT_TRUE(tracker->region());
    EXPECT_DOUBLE_EQ(tracker->region()->presence, 0.2);
}

TEST_F(FaceRegionTrackerTest, ExaminesFramesWithTheLongerSideAtMost640) {
    const struct {
        int w, h, tw, th;
    } cases[] = {{1920, 1080, 640, 360}, {3840, 2160, 640, 360}, {1080, 1920, 360, 640}, {4, 2, 4, 2},
                 {1281, 3, 640, 2}};
    for (const auto& c : cases) {
        detector->sizes.clear();
        tracker->detectSynchronously(PixelBuffer::create(c.w, c.h));
        ASSERT_EQ(detector->sizes.size(), 1u);
        EXPECT_EQ(detector->sizes[0], std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
    }
}

// Made at launch on the main thread: the default model is read only at the first detection.
TEST(FaceRegionTrackerLoading, TheDefaultModelLoadsAtTheFirstDetectionNotAtCreation) {
    auto tracker = FaceRegionTracker::create();
    EXPECT_FALSE(tracker->detectorLoaded());
    tracker->detectSynchronously(PixelBuffer::create(64, 48));
    EXPECT_TRUE(tracker->detectorLoaded()) << "the bundled face model is there";
}

}  // namespace
}  // namespace vantory
