#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/def.h>

#include "platform/capture/CaptureAuthorization.h"
#include "platform/capture/PulseMicrophoneDevice.h"

namespace vantory {
namespace {

TEST(PulseMicrophoneDeviceTest, DefaultSourceIsThePreferredMicrophoneAndDeliversItsTone) {
    PulseMicrophoneProvider provider;
    auto mics = provider.devices(CaptureMediaType::audio);
    ASSERT_FALSE(mics.empty());
    EXPECT_TRUE(provider.devices(CaptureMediaType::video).empty());
    auto mic = mics.front();
    EXPECT_EQ(mic->uniqueID(), "pulse:vantory_mic");
    EXPECT_EQ(mic->deviceType(), CaptureDeviceType::microphone);
    EXPECT_EQ(provider.devices(CaptureMediaType::audio).front(), mic);  // the same object each time
    EXPECT_TRUE(mic->checkAccess());

    std::mutex m;
    std::vector<float> samples;
    ASSERT_TRUE(mic->startStreaming([&](SampleBufferRef b) {
        std::lock_guard<std::mutex> g(m);
        samples.insert(samples.end(), b->audio()->floatPlane(), b->audio()->floatPlane() + b->audio()->frameCount);
    }));
    EXPECT_TRUE(mic->isStreaming());
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> g(m);
        if (samples.size() > 48000) break;
    }
    mic->stopStreaming();
    EXPECT_FALSE(mic->isStreaming());
    std::lock_guard<std::mutex> g(m);
    ASSERT_GT(samples.size(), 48000u);
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / 2.0 / (double(samples.size()) / 48000), 440, 5);
}

TEST(PulseMicrophoneDeviceTest, RefusedConnectionIsAccessDenied) {
    PulseMicrophoneDevice mic(PulseSourceInfo{0, "vantory_mic", "Mic", false, true}, "unix:/nonexistent/none");
    Status access = mic.checkAccess();
    ASSERT_FALSE(access);
    EXPECT_NE(access.error().code, 0);
    EXPECT_FALSE(mic.startStreaming([](SampleBufferRef) {}));
    EXPECT_TRUE(PulseMicrophoneProvider("unix:/nonexistent/none").devices(CaptureMediaType::audio).empty());
}

TEST(CaptureAuthorizationTest, OnlyASoundServerThatTurnsUsAwayDeniesTheMicrophone) {
    using S = CaptureAuthorizationStatus;
    const struct {
        std::optional<Error> error;
        S expected;
    } cases[] = {
        {std::nullopt, S::authorized},
        {Error("no server", PA_ERR_CONNECTIONREFUSED), S::authorized},
        {Error("bad address", PA_ERR_INVALIDSERVER), S::authorized},
        {Error("timeout", PA_ERR_TIMEOUT), S::authorized},
        {Error("refused", PA_ERR_ACCESS), S::denied},
        {Error("wrong cookie", PA_ERR_AUTHKEY), S::denied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureAuthorization::microphoneStatus(c.error), c.expected) << (c.error ? c.error->message : "accepted");
    }
    // No sound server: authorised, with no microphone to choose.
    EXPECT_EQ(CaptureAuthorization::status(CaptureMediaType::audio, "unix:/nonexistent/none"), S::authorized);
    EXPECT_EQ(CaptureAuthorization::status(CaptureMediaType::audio), S::authorized);
}

}  // namespace
}  // namespace vantory
