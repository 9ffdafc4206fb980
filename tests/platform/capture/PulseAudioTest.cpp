/*
 * Checks sound capture on two levels: the arithmetic that turns measured buffer times into
 * presentation stamps, fed with made-up times and no server, and the PulseAudio connection and
 * microphone stream, run against a live server. The live tests expect vantory_mic as the default
 * source, playing a 440 Hz tone, and vantory_system as the default sink. Handlers run on another
 * thread than the test body, so what they fill is atomic or guarded by a mutex. Tests that collect
 * data poll in short sleeps until enough has come, then stop the stream before judging it.
 */
#include <gtest/gtest.h>

#include <pulse/def.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/PulseAudio.h"
#include "platform/core/HostClock.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vantory {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(CaptureTimelineTest, StampsFollowTheSampleCountAndReanchorOnGaps) {
    struct Case {
        const char* name;
        std::vector<int64_t> measuredJitterMs;  // added to the true start of each 480-frame buffer
        int64_t gapAfter;                       // buffer index after which 100 ms go missing, -1 none
    };
    const Case cases[] = {
        {"steady", {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"jittery", {3, -4, 6, -2, 5, -6, 1, 4}, -1},
        {"gap", {0, 2, -1, 0, 1, 0, -2, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTimeline timeline(48000);
        int64_t trueStart = 5'000 * kMs;
        std::vector<int64_t> stamps, truth;
        for (size_t i = 0; i < c.measuredJitterMs.size(); ++i) {
            // 480 frames at 48000 Hz last 10 ms, so in the jittery case buffer 1 truly starts at
            // 5010 ms but is measured at 5006 ms.
            stamps.push_back(timeline.stamp(trueStart + c.measuredJitterMs[i] * kMs, 480));
            truth.push_back(trueStart);
            trueStart += 10 * kMs;
            // In the gap case buffer 4 moves from 5040 to 5140 ms; -1 equals no index, so the
            // other cases run without a gap.
            if (static_cast<int64_t>(i) == c.gapAfter) trueStart += 100 * kMs;
        }
        // The bound is the first jitter plus 1 ms: 4 ms for the jittery case, 1 ms for the other
        // two. In the gap case the stamps must therefore follow the 100 ms jump at once. A new
        // case needs a first jitter of zero or more, since a negative one would shrink the bound.
        for (size_t i = 0; i < stamps.size(); ++i) {
            // Jitter is smoothed away: every stamp stays within the first measurement's error.
            EXPECT_NEAR(double(stamps[i]), double(truth[i]), double(c.measuredJitterMs[0] * kMs + 1 * kMs)) << "buffer " << i;
        }
    }
}

TEST(CaptureTimelineTest, StampsNeverRunFarPastTheLatestPossibleStart) {
    // A bursty source: 2 s of audio arrive at once, then nothing; the estimate says "now".
    CaptureTimeline timeline(48000);
    const int64_t now = 10'000 * kMs;
    for (int i = 0; i < 20; ++i) {
        // 4800 frames last 100 ms, so a buffer that is complete at 10000 ms started at 9900 ms at
        // the latest. The measurement passed in, 9995 ms, lies beyond that, and counting samples
        // alone would push the twentieth stamp another 1900 ms on.
        const int64_t latest = now - 4800 * 1'000'000'000LL / 48000;
        const int64_t stamp = timeline.stamp(now - 5 * kMs, 4800, latest);
        EXPECT_LE(stamp, latest + CaptureTimeline::kFutureToleranceNanos) << "buffer " << i;
    }
}

TEST(CaptureTimelineTest, SlowClockDriftIsFollowedWithoutJumps) {
    // The device runs 0.1% fast against the host clock: 480 frames take 9.99 ms of host time.
    CaptureTimeline timeline(48000);
    int64_t hostStart = 1'000 * kMs;
    int64_t previous = 0;
    for (int i = 0; i < 3000; ++i) {
        const int64_t measured = hostStart + static_cast<int64_t>(i) * 9'990'000;
        const int64_t stamp = timeline.stamp(measured, 480);
        if (i > 0) {
            EXPECT_NEAR(double(stamp - previous), 9.99e6, 0.2e6);
        }
        previous = stamp;
        // Up to buffer 500 only the step between stamps is judged. After that the stamp must also
        // stay within 2 ms of the measurement, which plain counting at 10 ms a buffer would miss:
        // it is 5 ms off at buffer 501 and 30 ms off at the end.
        if (i > 500) {
            ASSERT_NEAR(double(stamp), double(measured), double(2 * kMs)) << "buffer " << i;
        }
    }
}

// Estimates pitch from sign changes: a tone crosses zero twice a period, so 880 crossings in 48000
// samples at 48000 Hz give 440. This holds for a single tone swinging around zero. An empty vector
// yields NaN, so callers check the length first.
double dominantFrequency(const std::vector<float>& mono, double rate) {
    int crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i)
        if ((mono[i - 1] < 0) != (mono[i] < 0)) ++crossings;
    return crossings / 2.0 / (double(mono.size()) / rate);
}

double rms(const std::vector<float>& mono) {
    double s = 0;
    for (float v : mono) s += double(v) * v;
    // The divisor is at least 1, so empty input gives 0 instead of NaN.
    return std::sqrt(s / std::max<size_t>(1, mono.size()));
}

TEST(PulseMicrophoneTest, ListsMicrophonesWithTheDefaultFirstAndNoMonitors) {
    auto connection = PulseConnection::connect();
    ASSERT_TRUE(connection) << connection.error().message;
    auto mics = (*connection)->microphones();
    ASSERT_TRUE(mics);
    ASSERT_FALSE(mics->empty());
    EXPECT_EQ(mics->front().name, "vantory_mic");
    EXPECT_TRUE(mics->front().isDefault);
    for (const auto& m : *mics) EXPECT_FALSE(m.isMonitor) << m.name;
    auto monitor = (*connection)->defaultSinkMonitorName();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(*monitor, "vantory_system.monitor");
}

TEST(PulseMicrophoneTest, DefaultSourceDeliversItsToneStampedOnTheHostClock) {
    std::mutex m;
    std::vector<float> mono;
    int64_t frames = 0, latestEnd = 0;
    bool neverInTheFuture = true;
    auto stream = PulseMicrophoneStream::start("", AudioFormat::float32(48000, 1), [&](SampleBufferRef b) {
        // The clock is read before the lock: time spent waiting for the mutex would make now later
        // and could hide a stamp that lies in the future.
        const int64_t now = HostClock::nanoseconds();
        std::lock_guard<std::mutex> g(m);
        const auto* a = b->audio();
        EXPECT_EQ(b->presentationTime().timescale, 1'000'000'000);
        // With a nanosecond timescale the value compares directly with the host clock; 480 frames
        // add 10 ms to it.
        const int64_t end = b->presentationTime().value + a->frameCount * 1'000'000'000 / 48000;
        if (end > now + CaptureTimeline::kFutureToleranceNanos + 1 * kMs) neverInTheFuture = false;
        latestEnd = std::max(latestEnd, end);
        frames += a->frameCount;
        mono.insert(mono.end(), a->floatPlane(), a->floatPlane() + a->frameCount);
    });
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_EQ((*stream)->sourceName(), "vantory_mic");
    const int64_t started = HostClock::nanoseconds();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> g(m);
        if (frames > 48000) break;
    }
    (*stream)->stop();

    std::lock_guard<std::mutex> g(m);
    ASSERT_GT(frames, 48000);
    // The test server's sine source plays 440 Hz.
    EXPECT_NEAR(dominantFrequency(mono, 48000), 440, 5);
    EXPECT_GT(rms(mono), 0.05);
    EXPECT_TRUE(neverInTheFuture);
    // With 5 s of slack this catches only stamps on a quite different time base.
    EXPECT_GT(latestEnd, started - 5'000 * kMs);
}

// The sanitizer build forgives the sound-server library what it loses itself, never what our
// handlers lose on its thread.
TEST(PulseMicrophoneTest, MemoryAHandlerLosesOnTheSoundServersThreadIsALeak) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are looked for in the AddressSanitizer build";
#else
    // Masked, so that nothing left in memory points at the lost blocks.
    constexpr uintptr_t kMask = 0x5a5a5a5a5a5a5a5aull;
    constexpr size_t kBlocks = 20;
    std::mutex m;
    std::vector<uintptr_t> lost;
    auto stream = PulseMicrophoneStream::start("", AudioFormat::float32(48000, 1), [&](SampleBufferRef) {
        auto* block = new char[1000];
        std::lock_guard<std::mutex> g(m);
        if (lost.size() < kBlocks) {
            // Exactly 20 blocks are dropped, however many buffers arrive; later ones are freed at
            // once.
            lost.push_back(reinterpret_cast<uintptr_t>(block) ^ kMask);
        } else {
            delete[] block;
        }
    });
    ASSERT_TRUE(stream) << stream.error().message;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> g(m);
        if (lost.size() == kBlocks) break;
    }
    (*stream)->stop();
    // Has to run while the addresses exist only in masked form. The recoverable check returns
    // non-zero on a leak and lets the process go on.
    const int found = __lsan_do_recoverable_leak_check();
    // A second XOR with the mask restores each address. Freeing the blocks now keeps the leak
    // check at exit from reporting them again.
    for (uintptr_t p : lost) delete[] reinterpret_cast<char*>(p ^ kMask);
    EXPECT_EQ(lost.size(), kBlocks);
    EXPECT_EQ(found, 1) << "blocks lost in a capture handler were not reported";
#endif
}

TEST(PulseMicrophoneTest, AnUnreachableServerIsRefusedWithItsStatus) {
    std::atomic<int> calls{0};
    auto stream = PulseMicrophoneStream::start("", AudioFormat::float32(48000, 1), [&](SampleBufferRef) { ++calls; }, {},
                                               "unix:/nonexistent/vantory-no-server");
    ASSERT_FALSE(stream);
    EXPECT_NE(stream.error().code, 0);
    EXPECT_NE(stream.error().message.find("sound server"), std::string::npos);
    // Here the server is reached but has no source of that name, so the status is PulseAudio's own
    // code for a missing entity.
    auto missing = PulseMicrophoneStream::start("no_such_source", AudioFormat::float32(48000, 1), [&](SampleBufferRef) { ++calls; });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, PA_ERR_NOENTITY);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace vantory
