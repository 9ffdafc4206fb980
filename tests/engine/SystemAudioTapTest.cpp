#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pulse/def.h>
#include <signal.h>
#include <stdlib.h>

#include "engine/SystemAudioTap.h"
#include "platform/capture/PulseAudio.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "tests/PrivateSoundServer.h"

namespace vantory {
namespace {

using vantory::testing::PrivateSoundServer;

constexpr int64_t kMs = 1'000'000;

// Plays a stereo float sine into the default output through the server's own client.
class TonePlayer {
public:
    // `server` empty: the default sound server.
    TonePlayer(double frequency, double amplitude, double seconds, const std::string& server = "") {
        char cmd[1024];
        std::snprintf(cmd, sizeof cmd,
                      "sox -q -n -t raw -r 48000 -c 2 -e floating-point -b 32 - synth %.3f sine %.1f vol %.3f | "
                      "pacat %s%s%s --format=float32le --channels=2 --rate=48000 --latency-msec=20 2>/dev/null",
                      seconds, frequency, amplitude, server.empty() ? "" : "-s '", server.c_str(), server.empty() ? "" : "'");
        pipe_ = popen(cmd, "r");
    }
    ~TonePlayer() {
        if (pipe_) pclose(pipe_);
    }
    bool ok() const { return pipe_ != nullptr; }

private:
    FILE* pipe_ = nullptr;
};

std::string countStreamsNamed(const char* name) {
    std::string cmd = std::string("pactl list source-outputs | grep -c 'media.name = \"") + name + "\"'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[32] = {0};
    if (p) {
        if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
    }
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n')) s.pop_back();
    return s;
}

class SystemAudioTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = std::make_shared<ManualMainQueue>();
        MainQueue::install(main_);
    }
    void TearDown() override { MainQueue::install(nullptr); }
    std::shared_ptr<ManualMainQueue> main_;
};

struct Captured {
    std::mutex m;
    std::vector<float> left;
    struct Buffer {
        int64_t stamp, frames, arrived;
    };
    std::vector<Buffer> buffers;
};

TEST_F(SystemAudioTapTest, ToneFromTheOutputComesBackAtItsFrequencyLevelAndTime) {
    SystemAudioTap tap;
    Captured c;
    std::vector<int32_t> failures;
    tap.onStartFailure = [&](int32_t s) { failures.push_back(s); };
    tap.onAudioSample = [&](SampleBufferRef b) {
        EXPECT_TRUE(tap.queue().isCurrent());
        const int64_t now = HostClock::nanoseconds();
        const auto* a = b->audio();
        ASSERT_EQ(a->format, AudioFormat::float32(48000, 2));
        std::lock_guard<std::mutex> g(c.m);
        for (int64_t i = 0; i < a->frameCount; ++i) c.left.push_back(a->floatPlane()[2 * i]);
        c.buffers.push_back({b->presentationTime().value, a->frameCount, now});
    };
    {
        TonePlayer tone(1000, 0.5, 10.6);
        ASSERT_TRUE(tone.ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tap.start();
        tap.start();  // a second start while running makes nothing new
        ASSERT_TRUE(tap.queue().syncResult([&] { return tap.isRunning(); }));
        EXPECT_EQ(countStreamsNamed(SystemAudioTap::kAggregateName), "1");
        EXPECT_NE(tap.queue().syncResult([&] { return tap.tapID(); }), 0u);
        EXPECT_EQ(tap.queue().syncResult([&] { return tap.aggregateUID(); }).rfind(SystemAudioTap::kAggregateUIDPrefix, 0), 0u);
    }  // waits until the tone has played
    tap.stop();
    tap.queue().sync([] {});
    main_->runUntilIdle();
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? 0 : failures[0]);
    EXPECT_EQ(tap.tapID(), 0u);
    EXPECT_EQ(tap.aggregateID(), 0u);
    EXPECT_EQ(countStreamsNamed(SystemAudioTap::kAggregateName), "0");

    std::lock_guard<std::mutex> g(c.m);
    // Frequency and level of every 100 ms that carries sound; their medians are the tone's,
    // even when a busy machine drops a piece of the playback.
    std::vector<double> frequencies, levels;
    for (size_t at = 0; at + 4800 <= c.left.size(); at += 4800) {
        int crossings = 0;
        double energy = 0;
        for (size_t i = at + 1; i < at + 4800; ++i) {
            if ((c.left[i - 1] < 0) != (c.left[i] < 0)) ++crossings;
            energy += double(c.left[i]) * c.left[i];
        }
        const double level = std::sqrt(energy / 4800);
        if (level < 0.1) continue;
        frequencies.push_back(crossings / 2.0 / 0.1);
        levels.push_back(level);
    }
    ASSERT_GT(frequencies.size(), 30u);
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    EXPECT_NEAR(median(frequencies), 1000, 10);
    EXPECT_NEAR(median(levels), 0.5 / std::sqrt(2.0), 0.02);

    // Stamps follow the sample count without gaps, and the clock agrees with them: the lag of
    // arrival behind each buffer's end is the same at the start and the end of the run. A busy
    // machine only ever delays an arrival, by more in one stretch than in another, so the lag
    // is read from the quickest arrivals (the tenth percentile), where the clocks show.
    ASSERT_GT(c.buffers.size(), 100u);
    const size_t n = c.buffers.size(), k = n / 4;
    auto lag = [&](size_t from) {
        std::vector<double> lags;
        for (size_t i = from; i < from + k; ++i)
            lags.push_back(double(c.buffers[i].arrived - c.buffers[i].stamp - c.buffers[i].frames * 1'000'000'000 / 48000));
        std::nth_element(lags.begin(), lags.begin() + lags.size() / 10, lags.end());
        return lags[lags.size() / 10];
    };
    // The null output settles its latency in the first seconds; compare the settled part.
    const double early = lag(n / 4), late = lag(n - k);
    std::printf("lag behind the clock: early %.2f ms, late %.2f ms over %zu buffers\n", early / kMs, late / kMs, n);
    EXPECT_LT(std::abs(late - early), 5.0 * kMs);
    EXPECT_LT(std::abs(late), 30.0 * kMs);
    int64_t frames = 0;
    for (size_t i = n / 4; i + 1 < n; ++i) frames += c.buffers[i].frames;
    // Most of the settled 7.5 s arrived: a loaded machine may start the tap late or lose a burst.
    EXPECT_GT(frames, 48000 * 5);
    EXPECT_NEAR(double(c.buffers[n - 1].stamp - c.buffers[n / 4].stamp), double(frames) * 1e9 / 48000, 5.0 * kMs);
}

TEST_F(SystemAudioTapTest, BadServerReportsItsStatusOnTheMainThreadAndLeavesNothing) {
    SystemAudioTap tap("unix:/nonexistent/vantory-no-server");
    std::vector<int32_t> failures;
    bool onMain = false;
    tap.onStartFailure = [&](int32_t s) {
        failures.push_back(s);
        onMain = main_->isMainThread();
    };
    tap.onAudioSample = [&](SampleBufferRef) { ADD_FAILURE() << "no sound without a server"; };
    tap.stop();  // stopping what never ran reports nothing
    tap.start();
    ASSERT_TRUE(main_->runUntil([&] { return !failures.empty(); }, 10));
    EXPECT_NE(failures[0], 0);
    EXPECT_TRUE(onMain);
    tap.queue().sync([&] {
        EXPECT_FALSE(tap.isRunning());
        EXPECT_EQ(tap.tapID(), 0u);
        EXPECT_EQ(tap.aggregateID(), 0u);
        EXPECT_FALSE(tap.hasIOProc());
    });
    main_->runUntilIdle();
    EXPECT_EQ(failures.size(), 1u);
}

// The sound server is killed during capture and started again a second later: the loss and the
// return are said on the main thread, the capture starts again by itself, and none of it is a
// failed start.
TEST_F(SystemAudioTapTest, ACaptureTheServerEndsIsSaidAndStartsAgainWhenTheServerIsBack) {
    PrivateSoundServer server("");
    ASSERT_TRUE(server.answers()) << "needs pulseaudio";
    SystemAudioTap tap(server.address());
    std::vector<int32_t> failures;
    std::vector<std::optional<Error>> reports;
    std::atomic<int> buffers{0};
    tap.onStartFailure = [&](int32_t s) { failures.push_back(s); };
    tap.onInterruption = [&](const std::optional<Error>& e) {
        EXPECT_TRUE(main_->isMainThread());
        reports.push_back(e);
    };
    tap.onAudioSample = [&](SampleBufferRef) { buffers.fetch_add(1); };
    // Something plays, as on a desktop: an idle null output would send its silence in 2 s blocks.
    auto tone = std::make_unique<TonePlayer>(1000, 0.2, 4, server.address());
    ASSERT_TRUE(tone->ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap.start();
    ASSERT_TRUE(main_->runUntil([&] { return buffers.load() > 10; }, 10)) << failures.size() << " failed starts";

    server.kill();
    tone.reset();  // its player ended with the server
    ASSERT_TRUE(main_->runUntil([&] { return !reports.empty(); }, 10));
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_NE(reports[0]->message.find("Sound capture stopped"), std::string::npos) << reports[0]->message;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    main_->runUntilIdle();
    EXPECT_EQ(reports.size(), 1u);  // tries again quietly while the server is away
    const int before = buffers.load();

    ASSERT_TRUE(server.start());
    tone = std::make_unique<TonePlayer>(1000, 0.2, 4, server.address());
    ASSERT_TRUE(main_->runUntil([&] { return reports.size() == 2; }, 10));
    EXPECT_FALSE(reports[1].has_value());
    ASSERT_TRUE(main_->runUntil([&] { return buffers.load() > before + 10; }, 10));
    EXPECT_TRUE(tap.queue().syncResult([&] { return tap.isRunning(); }));
    tap.stop();
    tap.queue().sync([] {});
    main_->runUntilIdle();
    EXPECT_TRUE(failures.empty()) << failures[0];
    EXPECT_EQ(reports.size(), 2u);
    server.kill();  // ends the second tone at once
}

// A tap that ends while it waits to start again after a loss starts nothing on its way out, even
// when the server is back and the restart is due: the stream it would open points at a tap being
// destroyed.
TEST_F(SystemAudioTapTest, ATapThatEndsWhileWaitingToStartAgainOpensNothing) {
    PrivateSoundServer server("");
    ASSERT_TRUE(server.answers()) << "needs pulseaudio";
    auto tap = std::make_unique<SystemAudioTap>(server.address());
    std::vector<std::optional<Error>> reports;
    std::atomic<int> buffers{0};
    tap->onInterruption = [&](const std::optional<Error>& e) { reports.push_back(e); };
    tap->onAudioSample = [&](SampleBufferRef) { buffers.fetch_add(1); };
    auto tone = std::make_unique<TonePlayer>(1000, 0.2, 4, server.address());
    ASSERT_TRUE(tone->ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap->start();
    ASSERT_TRUE(main_->runUntil([&] { return buffers.load() > 10; }, 10));
    server.kill();
    tone.reset();
    ASSERT_TRUE(main_->runUntil([&] { return !reports.empty(); }, 10));

    // Hold the tap's queue while the server comes back and the restart falls due.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    tap->queue().async([released] { released.wait(); });
    ASSERT_TRUE(server.start());
    auto clientIndex = [&] {
        auto c = PulseConnection::connect(server.address());
        return c ? static_cast<int64_t>((*c)->clientIndex()) : int64_t{-1};
    };
    const int64_t before = clientIndex();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The queue goes on once the tap's end is queued behind the holder.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    tap.reset();
    releaser.join();
    EXPECT_EQ(clientIndex(), before + 1) << "the tap connected to the server while it was being destroyed";
    main_->runUntilIdle();
}

TEST_F(SystemAudioTapTest, OutputThatSendsNothingFailsTheStartInsteadOfStalling) {
    // A suspended output's monitor accepts the stream and never delivers.
    PrivateSoundServer server("suspend-sink quiet 1");
    ASSERT_TRUE(server.answers()) << "needs pulseaudio";
    SystemAudioTap tap(server.address());
    std::vector<int32_t> failures;
    tap.onStartFailure = [&](int32_t s) { failures.push_back(s); };
    tap.onAudioSample = [&](SampleBufferRef) { ADD_FAILURE() << "a suspended output sends nothing"; };
    tap.start();
    ASSERT_TRUE(tap.queue().syncResult([&] { return tap.isRunning(); }));
    ASSERT_TRUE(main_->runUntil([&] { return !failures.empty(); }, 10));
    EXPECT_EQ(failures, std::vector<int32_t>{PA_ERR_TIMEOUT});
    tap.queue().sync([&] {
        EXPECT_FALSE(tap.isRunning());
        EXPECT_EQ(tap.tapID(), 0u);
        EXPECT_FALSE(tap.hasIOProc());
    });
}

}  // namespace
}  // namespace vantory
