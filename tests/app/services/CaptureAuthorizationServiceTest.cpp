/*
 * Checks how camera and microphone permission is read, refreshed, requested and overridden, using
 * a fake camera that counts its openings. Reading a status returns what is already known, while a
 * refresh or a request finds out and reports back through a callback. That callback arrives on a
 * main queue the test pumps by hand, so each test runs the queue until the answer is in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "app/services/CaptureAuthorizationService.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/core/MainQueue.h"

namespace vantory {
namespace {

// A camera that counts how often it is opened and may refuse.
class CountingCamera final : public CaptureDevice {
public:
    // Zero means the camera opens; any other value, such as EACCES, becomes the code of the error
    // that checkAccess returns.
    explicit CountingCamera(int refusal) : refusal_(refusal) {}
    std::string uniqueID() const override { return "counting"; }
    std::string localizedName() const override { return "Counting Camera"; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    CaptureDeviceType deviceType() const override { return CaptureDeviceType::externalCamera; }
    Status checkAccess() override {
        ++opens;
        return refusal_ ? Status(Error("refused", refusal_)) : Status::success();
    }
    Status startStreaming(SampleSink) override { return Status::success(); }
    void stopStreaming() override {}
    bool isStreaming() const override { return false; }
    // Atomic, so checkAccess may run on another thread than the one reading the count.
    std::atomic<int> opens{0};

private:
    int refusal_;
};

// Offers the one camera for video and an empty list for any other media type, sharing ownership
// with the test so the count can still be read.
class OneCamera final : public CaptureDeviceProvider {
public:
    explicit OneCamera(std::shared_ptr<CountingCamera> c) : camera_(std::move(c)) {}
    std::vector<CaptureDeviceRef> devices(CaptureMediaType type) override {
        if (type == CaptureMediaType::video) return {camera_};
        return {};
    }

private:
    std::shared_ptr<CountingCamera> camera_;
};

class CaptureAuthorizationServiceTest : public ::testing::Test {
protected:
    // The queue goes in before a test first asks for the shared service, whose callbacks are
    // delivered through it.
    void SetUp() override {
        MainQueue::install(main);
        CaptureAuthorizationService::installForTesting(nullptr);
    }
    // The providers, the override and the queue are set through static calls and would carry over
    // into the next test, so they are cleared here, the queue last.
    void TearDown() override {
        CaptureDeviceDiscovery::removeAllProvidersForTesting();
        CaptureAuthorizationService::installForTesting(nullptr);
        CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, std::nullopt);
        MainQueue::install(nullptr);
    }
    // The framework builds a new fixture for each test, so each one starts with an empty queue.
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
};

TEST_F(CaptureAuthorizationServiceTest, ReadingIsCachedAndOnlyARefreshOpensTheCamera) {
    auto camera = std::make_shared<CountingCamera>(0);
    CaptureDeviceDiscovery::addProvider(std::make_shared<OneCamera>(camera));
    auto& service = CaptureAuthorizationService::shared();
    EXPECT_EQ(service.status(CaptureMediaKind::video), AuthorizationStatus::notDetermined);
    // Five more readings leave the count at zero: asking for the status does not touch the device.
    for (int i = 0; i < 5; ++i) service.status(CaptureMediaKind::video);
    EXPECT_EQ(camera->opens.load(), 0);
    bool done = false;
    service.refresh([&] { done = true; });
    ASSERT_TRUE(main->runUntil([&] { return done; }, 10));
    EXPECT_EQ(camera->opens.load(), 1);
    EXPECT_EQ(service.status(CaptureMediaKind::video), AuthorizationStatus::authorized);
    // The test sound server accepts us.
    EXPECT_EQ(service.status(CaptureMediaKind::audio), AuthorizationStatus::authorized);
    // Still one: reading both kinds after the refresh opened nothing further.
    EXPECT_EQ(camera->opens.load(), 1);
}

TEST_F(CaptureAuthorizationServiceTest, ARefusingCameraIsDeniedAndTheRequestAnswersOnTheMainQueue) {
    auto camera = std::make_shared<CountingCamera>(EACCES);
    CaptureDeviceDiscovery::addProvider(std::make_shared<OneCamera>(camera));
    auto& service = CaptureAuthorizationService::shared();
    // Optional, to tell "not answered yet" from "answered no"; the wait below ends on either
    // answer.
    std::optional<bool> granted;
    bool onMain = false;
    service.request(CaptureMediaKind::video, [&](bool g) {
        granted = g;
        onMain = MainQueue::shared()->isMainThread();
    });
    ASSERT_TRUE(main->runUntil([&] { return granted.has_value(); }, 10));
    EXPECT_FALSE(*granted);
    EXPECT_TRUE(onMain);
    // The request's outcome is kept, so a plain reading now gives denied instead of notDetermined.
    EXPECT_EQ(service.status(CaptureMediaKind::video), AuthorizationStatus::denied);
}

TEST_F(CaptureAuthorizationServiceTest, AnOverrideAnswersWithoutOpeningAnything) {
    auto camera = std::make_shared<CountingCamera>(EACCES);
    CaptureDeviceDiscovery::addProvider(std::make_shared<OneCamera>(camera));
    // This camera would refuse with EACCES and read as denied, so restricted can only come from
    // the override. It holds through a refresh, which still calls back but leaves the camera
    // unopened.
    CaptureAuthorizationService::overrideAuthorization(CaptureMediaKind::video, AuthorizationStatus::restricted);
    auto& service = CaptureAuthorizationService::shared();
    EXPECT_EQ(service.status(CaptureMediaKind::video), AuthorizationStatus::restricted);
    bool done = false;
    service.refresh([&] { done = true; });
    ASSERT_TRUE(main->runUntil([&] { return done; }, 10));
    EXPECT_EQ(camera->opens.load(), 0);
    EXPECT_EQ(service.status(CaptureMediaKind::video), AuthorizationStatus::restricted);
}

}  // namespace
}  // namespace vantory
