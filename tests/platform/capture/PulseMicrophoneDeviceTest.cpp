/*
 * Tests the PulseAudio microphone as a capture device: discovery through a provider, streaming,
 * recovery from a server crash, and how connection errors map to an authorization status. The
 * crash test runs a server of its own so that it can kill it, and the failure tests point at a
 * socket path that does not exist. Sinks and interruption handlers share their counters with the
 * test body under a mutex, and the waits for them are bounded polls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <pulse/def.h>

#include "platform/capture/CaptureAuthorization.h"
#include "platform/capture/PulseMicrophoneDevice.h"
#include "platform/core/HostClock.h"
#include "tests/PrivateSoundServer.h"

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
    // Two sign changes make one period, and dividing by the length in seconds gives the frequency:
    // 880 changes in 48000 samples are 440 Hz.
    EXPECT_NEAR(crossings / 2.0 / (double(samples.size()) / 48000), 440, 5);
}

// The sound server is killed while the microphone streams and started again a second later, as
// a desktop restarts a crashed server: the loss is reported, and the same sink gets the reopened
// stream's sound, stamped after the server came back.
TEST(PulseMicrophoneDeviceTest, AStreamTheServerEndsIsReportedAndReopensWhenTheServerIsBack) {
    vantory::testing::PrivateSoundServer server("load-module module-sine-source source_name=mic frequency=440");
    ASSERT_TRUE(server.answers()) << "needs pulseaudio";
    // Built by hand from a source description, without a provider; the name has to match the
    // source_name the private server was loaded with.
    PulseMicrophoneDevice mic(PulseSourceInfo{0, "mic", "Mic", false, true}, server.address());
    std::mutex m;
    std::vector<std::optional<Error>> reports;
    int64_t buffers = 0, latestStamp = 0;
    mic.setInterruptionHandler([&](const std::optional<Error>& e) {
        std::lock_guard<std::mutex> g(m);
        reports.push_back(e);
    });
    ASSERT_TRUE(mic.startStreaming([&](SampleBufferRef b) {
        std::lock_guard<std::mutex> g(m);
        ++buffers;
        latestStamp = std::max(latestStamp, b->presentationTime().value);
    }));
    // Polls for up to 10 s (500 rounds of 20 ms). The predicate runs with m held, so it may read
    // the shared counters but must not lock m again. The inner scope releases m before the sleep,
    // or the handlers could hardly get in.
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> g(m);
                if (done()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // Sound has to be flowing before the kill, so that the loss hits a running stream.
    ASSERT_TRUE(waitFor([&] { return buffers > 20; }));

    server.kill();
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    {
        std::lock_guard<std::mutex> g(m);
        ASSERT_TRUE(reports[0].has_value());
        EXPECT_NE(reports[0]->message.find("Sound capture stopped"), std::string::npos) << reports[0]->message;
    }
    EXPECT_TRUE(mic.isStreaming());  // still wanted, waiting for the server
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Taken before the server starts, so a stamp later than this can only belong to sound from the
    // reopened stream, not to a buffer left from the first one.
    const int64_t restarted = HostClock::nanoseconds();
    ASSERT_TRUE(server.start());
    // Two reports are due in this order: an error for the loss, then an empty optional for the
    // recovery.
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2 && latestStamp > restarted; }));
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_FALSE(reports[1].has_value());
    }
    mic.stopStreaming();
    EXPECT_FALSE(mic.isStreaming());
    // Reads both counters under one lock, so the pair is a consistent snapshot to compare before
    // and after the second kill.
    auto counts = [&] {
        std::lock_guard<std::mutex> g(m);
        return std::pair(buffers, reports.size());
    };
    const auto stopped = counts();
    server.kill();  // a stopped microphone hears nothing of it, and opens nothing again
    // Leaves time for a late report or a reopened stream to show up; without the wait the
    // comparison would pass before either could happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(counts(), stopped);
}

TEST(PulseMicrophoneDeviceTest, RefusedConnectionIsAccessDenied) {
    PulseMicrophoneDevice mic(PulseSourceInfo{0, "vantory_mic", "Mic", false, true}, "unix:/nonexistent/none");
    Status access = mic.checkAccess();
    ASSERT_FALSE(access);
    EXPECT_NE(access.error().code, 0);
    EXPECT_FALSE(mic.startStreaming([](SampleBufferRef) {}));
    // The provider turns the same failure into an empty list rather than an error.
    EXPECT_TRUE(PulseMicrophoneProvider("unix:/nonexistent/none").devices(CaptureMediaType::audio).empty());
}

TEST(CaptureAuthorizationTest, OnlyASoundServerThatTurnsUsAwayDeniesTheMicrophone) {
    using S = CaptureAuthorizationStatus;
    // Only a server that answers and rejects the client, for its access rights or its key, counts
    // as a denial. Failing to reach a server says nothing about permission, so those errors stay
    // authorized, as does no error at all.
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
    // Passes whether or not a sound server is running, since both count as authorized; one that
    // turns the client away would fail it.
    EXPECT_EQ(CaptureAuthorization::status(CaptureMediaType::audio), S::authorized);
}

}  // namespace
}  // namespace vantory
