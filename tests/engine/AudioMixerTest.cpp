/*
 * Tests the mixer that joins microphone audio with system sound, using generated buffers whose
 * samples can be worked out by hand. Microphone buffers set the timing of a mix: each is held
 * until system sound covering its frames has reached the ring, or until it has waited too long.
 * With system sound off, or with no microphone, buffers go straight through. The fixture collects
 * what the mixer emits and replaces the host clock, so waiting is tested by setting the time.
 * Times are frame numbers at 48 kHz, so frame 48000 is one second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/AudioMixer.h"
#include "platform/core/HostClock.h"

namespace vantory {
namespace {

MediaTime atFrame(int64_t frame) { return MediaTime(frame, 48000); }

// 48 kHz stereo interleaved float, every sample `value`.
SampleBufferRef constantBuffer(int64_t startFrame, int frames, float value) {
    AudioPayload a;
    a.format = AudioMixer::canonicalFormat();
    a.frameCount = frames;
    // Eight bytes a frame: two channels of four-byte floats, interleaved.
    a.planes.emplace_back(static_cast<size_t>(frames) * 8);
    auto* f = reinterpret_cast<float*>(a.planes[0].data());
    std::fill(f, f + 2 * frames, value);
    return SampleBuffer::makeAudio(std::move(a), atFrame(startFrame));
}

// 48 kHz stereo float: a 1 kHz sine of `amplitude`.
SampleBufferRef sineStereo(int64_t startFrame, int frames, float amplitude) {
    AudioPayload a;
    a.format = AudioMixer::canonicalFormat();
    a.frameCount = frames;
    a.planes.emplace_back(static_cast<size_t>(frames) * 8);
    auto* f = reinterpret_cast<float*>(a.planes[0].data());
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number, so buffers with adjoining start frames
        // form one unbroken sine. At 1 kHz a cycle takes 48 frames.
        f[2 * i] = f[2 * i + 1] = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * (startFrame + i) / 48000.0));
    }
    return SampleBuffer::makeAudio(std::move(a), atFrame(startFrame));
}

// 48 kHz mono 16-bit: a 1 kHz sine of amplitude 8000, as a microphone delivers it.
SampleBufferRef microphoneInt16(int64_t startFrame, int frames) {
    AudioPayload a;
    a.format = AudioFormat::int16(48000, 1);
    a.frameCount = frames;
    a.planes.emplace_back(static_cast<size_t>(frames) * 2);
    auto* s = reinterpret_cast<int16_t*>(a.planes[0].data());
    for (int i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 1000.0 * (startFrame + i) / 48000.0)));
    }
    return SampleBuffer::makeAudio(std::move(a), atFrame(startFrame));
}

// Copies the first plane out as floats, two for each stereo frame. The plane must hold float
// samples, so its size has to be a multiple of four bytes.
std::vector<float> floats(const SampleBufferRef& b) {
    const auto& p = b->audio()->planes.at(0);
    std::vector<float> out(p.size() / 4);
    std::memcpy(out.data(), p.data(), p.size());
    return out;
}

// The largest magnitude, whatever its sign; 0 for an empty list.
float peak(const std::vector<float>& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Starting from 0.0 makes the sum a double, which keeps rounding small over thousands of samples.
// The empty case is split off to avoid dividing by zero.
double mean(const std::vector<float>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// GoogleTest builds a new fixture for each test, so mixer state and collected buffers start fresh.
// The clock is installed for the whole process, which is why TearDown has to take it out again.
class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<TestClock>(1.0);
        HostClock::installForTesting(clock_);
        mixer_.onMixedBuffer = [this](const SampleBufferRef& b) { out_.push_back(b); };
    }
    void TearDown() override { HostClock::installForTesting(nullptr); }

    std::shared_ptr<TestClock> clock_;
    AudioMixer mixer_;
    std::vector<SampleBufferRef> out_;
};

TEST_F(AudioMixerTest, SoftClipCurve) {
    struct Case {
        float in, out, tolerance;
    };
    // A tolerance of 0 asks for exact equality. Values up to 0.85 in size come back unchanged, and
    // the larger ones fit 0.85 + 0.15 × tanh((x - 0.85) / 0.15): for 1.0 that is 0.85 + 0.15 ×
    // 0.76159 = 0.96424. Negative input mirrors positive.
    const Case cases[] = {{0.5f, 0.5f, 0}, {0.85f, 0.85f, 0},        {-0.85f, -0.85f, 0},      {0.9f, 0.89823f, 1e-5f},
                          {1.0f, 0.96424f, 1e-5f}, {-2.0f, -0.99999994f, 0}, {2.1f, 1.0f, 0}, {-7.0f, -1.0f, 0}};
    for (const Case& c : cases) {
        if (c.tolerance == 0) {
            EXPECT_EQ(AudioMixer::softClip(c.in), c.out) << c.in;
        } else {
            EXPECT_NEAR(AudioMixer::softClip(c.in), c.out, c.tolerance) << c.in;
        }
    }
    for (float x = 0.0f; x < 10.0f; x += 0.01f) EXPECT_LE(AudioMixer::softClip(x), 1.0f) << x;
}

TEST_F(AudioMixerTest, SystemSoundOffPassesMicrophoneThroughAtOnce) {
    // The peak of 0.99 lies above 0.85, where the clip curve starts to bend, so clipping on this
    // path would change the samples.
    SampleBufferRef in = sineStereo(4800, 480, 0.99f);
    mixer_.addMicrophone(in);
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0]->presentationTime(), in->presentationTime());
    EXPECT_EQ(out_[0]->audio()->planes[0], in->audio()->planes[0]);  // bit for bit, not even clipped
    ASSERT_EQ(out_[0]->timing().size(), 1u);
    // The one timing entry describes a single frame, so its duration is 1/48000 s and not the
    // length of the buffer.
    EXPECT_EQ(out_[0]->timing()[0].duration, MediaTime(1, 48000));
    EXPECT_FALSE(out_[0]->timing()[0].decodeTime.isValid());
    EXPECT_EQ(out_[0]->audio()->format, AudioMixer::canonicalFormat());

    // Another format is converted; mono reaches both sides at full level.
    mixer_.addMicrophone(microphoneInt16(0, 1600));
    ASSERT_EQ(out_.size(), 2u);
    auto f = floats(out_[1]);
    EXPECT_EQ(f.size(), 3200u);
    // 16-bit samples are scaled by 32768, so an amplitude of 8000 becomes about 0.244 on both
    // sides, not half of it.
    EXPECT_NEAR(peak(f), 8000.0 / 32768.0, 0.002);
    for (size_t i = 0; i + 1 < f.size(); i += 2) ASSERT_EQ(f[i], f[i + 1]);
}

// A microphone at 44.1 kHz, buffer by buffer: one cached converter keeps the resampler's history,
// so the output is one seamless 1 kHz sine at 48 kHz with the right number of frames.
TEST_F(AudioMixerTest, AnotherRateIsResampledWithoutSeams) {
    // 441 frames at 44.1 kHz last 10 ms, so a hundred buffers make one second, or 48000 frames
    // after conversion.
    const int perBuffer = 441, buffers = 100;
    for (int b = 0; b < buffers; ++b) {
        AudioPayload a;
        a.format = AudioFormat::int16(44100, 1);
        a.frameCount = perBuffer;
        a.planes.emplace_back(static_cast<size_t>(perBuffer) * 2);
        auto* s = reinterpret_cast<int16_t*>(a.planes[0].data());
        for (int i = 0; i < perBuffer; ++i) {
            s[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * (b * perBuffer + i) / 44100.0)));
        }
        mixer_.addMicrophone(SampleBuffer::makeAudio(std::move(a), MediaTime(b * perBuffer, 44100)));
    }
    std::vector<float> left;
    for (const SampleBufferRef& b : out_) {
        auto f = floats(b);
        for (size_t i = 0; i < f.size(); i += 2) left.push_back(f[i]);
    }
    // All of a second but the resampler's short delay.
    EXPECT_LE(left.size(), 48000u);
    EXPECT_GE(left.size(), 48000u - 64);
    // A 1 kHz sine of 0.5 moves at most 0.5 × 2π × 1000 / 48000 ≈ 0.065 a sample; a restarted
    // resampler would jump at the buffer edges.
    float steepest = 0;
    // The first 200 frames are left out so that the resampler's start does not count as a seam.
    for (size_t i = 200; i + 1 < left.size(); ++i) steepest = std::max(steepest, std::fabs(left[i + 1] - left[i]));
    EXPECT_LT(steepest, 0.07f);
    EXPECT_NEAR(peak(std::vector<float>(left.begin() + 200, left.end())), 0.5f, 0.01f);
}

TEST_F(AudioMixerTest, UnreadableMicrophoneBufferIsDroppedAndInvalidTimePassesOn) {
    AudioPayload bad;
    // Only the sample rate of 0 is wrong here: the plane has the 80 bytes that ten stereo float
    // frames need.
    bad.format = AudioFormat{0.0, 2, SampleFormat::float32, true};
    bad.frameCount = 10;
    bad.planes.emplace_back(80);
    mixer_.addMicrophone(SampleBuffer::makeAudio(bad, atFrame(100)));
    EXPECT_TRUE(out_.empty());

    SampleBufferRef untimed = constantBuffer(0, 10, 0.1f)->withTiming({SampleTiming{}});
    mixer_.addMicrophone(untimed);
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0], untimed);
}

TEST_F(AudioMixerTest, MixesMicrophoneWithCoveredSystemSoundAndSoftClips) {
    mixer_.setSystemAudioEnabled(true);
    // Covers frames 48000 to 52799, so both microphone buffers below are fully covered and leave
    // as soon as they are added.
    mixer_.addSystemAudio(constantBuffer(48000, 4800, 0.25f));
    EXPECT_TRUE(out_.empty());  // system sound only fills the ring
    mixer_.addMicrophone(sineStereo(48000, 1600, 0.5f));
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0]->presentationTime(), atFrame(48000));
    auto mic = floats(sineStereo(48000, 1600, 0.5f));
    auto got = floats(out_[0]);
    ASSERT_EQ(got.size(), mic.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], mic[i] + 0.25f) << i;  // within ±0.85: the plain sum

    // Begins at 49600, where the previous buffer ended. The sum is 0.75 + 0.25 = 1.0, beyond the
    // straight part of the curve, so the clipped value is expected.
    mixer_.addMicrophone(constantBuffer(49600, 100, 0.75f));
    ASSERT_EQ(out_.size(), 2u);
    for (float v : floats(out_[1])) ASSERT_EQ(v, AudioMixer::softClip(1.0f));
}

TEST_F(AudioMixerTest, MicrophoneWaitsAQuarterSecondForSystemSoundThenLeavesWithSilence) {
    mixer_.setSystemAudioEnabled(true);
    // Frame 480000 is 10.0 s, so the first buffer has an age of zero when it is added.
    clock_->set(10.0);
    mixer_.addMicrophone(constantBuffer(480000, 480, 0.5f));  // stamped 10.0 s
    EXPECT_TRUE(out_.empty());
    clock_->set(10.25);
    mixer_.addMicrophone(constantBuffer(480480, 480, 0.4f));  // exactly the budget: still waiting
    EXPECT_EQ(mixer_.pendingCount(), 2u);
    // The first buffer is now 0.26 s old and over the budget. The second, stamped 10.01 s, is
    // exactly 0.25 s old and stays, which shows that the limit itself still counts as waiting.
    clock_->set(10.26);
    mixer_.addMicrophone(constantBuffer(480960, 480, 0.3f));
    ASSERT_EQ(out_.size(), 1u);  // only the one that aged past the budget
    EXPECT_EQ(out_[0]->presentationTime(), atFrame(480000));
    for (float v : floats(out_[0])) ASSERT_EQ(v, 0.5f);
    EXPECT_EQ(mixer_.pendingCount(), 2u);
    // System sound that covers the rest releases them in order.
    mixer_.addSystemAudio(constantBuffer(480480, 960, 0.1f));
    ASSERT_EQ(out_.size(), 3u);
    EXPECT_EQ(out_[1]->presentationTime(), atFrame(480480));
    EXPECT_EQ(out_[2]->presentationTime(), atFrame(480960));
    for (float v : floats(out_[2])) ASSERT_FLOAT_EQ(v, 0.4f);
}

TEST_F(AudioMixerTest, ReanchorsOnlyBeyondTenMilliseconds) {
    struct Case {
        int64_t offset;
        int64_t nextFrame;
    };
    const int64_t start = 96000;
    // Ten milliseconds are 480 frames. An offset of up to 480 either way is ignored and the sound
    // runs on to 96000 + 1920 = 97920. At 481 the new timestamp is taken, giving 98401 forwards
    // and 97439 backwards.
    const Case cases[] = {{480, start + 2 * 960}, {481, start + 960 + 481 + 960}, {-480, start + 2 * 960},
                          {-481, start + 960 - 481 + 960}};
    for (const Case& c : cases) {
        // A separate mixer for each case, since the position left by one offset would shift the
        // next.
        AudioMixer m;
        m.setSystemAudioEnabled(true);
        m.addSystemAudio(constantBuffer(start, 960, 0.1f));
        EXPECT_EQ(m.systemNextFrame(), start + 960);
        m.addSystemAudio(constantBuffer(start + 960 + c.offset, 960, 0.2f));
        EXPECT_EQ(m.systemNextFrame(), c.nextFrame) << c.offset;
        // The second buffer ends after 96960, the end of the first, in all four cases, so the high
        // water equals the next frame even for the backward jump.
        EXPECT_EQ(m.systemHighWater(), std::max(start + 960, c.nextFrame)) << c.offset;
    }
}

TEST_F(AudioMixerTest, ForwardReanchorSilencesTheSkippedSlots) {
    mixer_.setSystemAudioEnabled(true);
    mixer_.addSystemAudio(constantBuffer(1000, 2000, 0.7f));
    // A jump of more than a ring's lap: slot 1000 would still hold the old 0.7.
    mixer_.addSystemAudio(constantBuffer(193500, 2000, 0.2f));
    // Frame 193000 lies in the gap between the two buffers, which ends at 193499. It comes 192000
    // frames after frame 1000, whose 0.7 would be read back here if the gap were not cleared.
    EXPECT_EQ(mixer_.ringSlot(193000), std::make_pair(0.0f, 0.0f));
    // These frames are below the high water, so the gap counts as covered and the buffer leaves at
    // once, mixed with silence.
    mixer_.addMicrophone(constantBuffer(193000, 100, 0.1f));
    ASSERT_EQ(out_.size(), 1u);
    for (float v : floats(out_[0])) ASSERT_EQ(v, 0.1f);
}

TEST_F(AudioMixerTest, SwitchingSystemSoundOffFlushesInOrderAndClearsTheRing) {
    mixer_.setSystemAudioEnabled(true);
    mixer_.addSystemAudio(constantBuffer(48000, 480, 0.2f));
    // System sound ends at frame 48480 but this buffer runs to 48960, so it has to wait, and the
    // one after it waits behind it.
    mixer_.addMicrophone(constantBuffer(48000, 960, 0.1f));  // half covered: waits
    mixer_.addMicrophone(constantBuffer(48960, 480, 0.3f));
    ASSERT_TRUE(out_.empty());
    // The waiting buffers have to be mixed before the ring is cleared. In the other order the
    // first would lose its 0.2 of system sound and start at 0.1 instead of 0.3.
    mixer_.setSystemAudioEnabled(false);
    ASSERT_EQ(out_.size(), 2u);
    EXPECT_EQ(out_[0]->presentationTime(), atFrame(48000));
    EXPECT_EQ(out_[1]->presentationTime(), atFrame(48960));
    auto first = floats(out_[0]);
    EXPECT_FLOAT_EQ(first[0], 0.3f);      // mixed where the ring covered it
    EXPECT_FLOAT_EQ(first.back(), 0.1f);  // silence beyond
    EXPECT_EQ(mixer_.systemNextFrame(), 0);
    EXPECT_EQ(mixer_.systemHighWater(), 0);
    EXPECT_EQ(mixer_.ringSlot(48000), std::make_pair(0.0f, 0.0f));
    // Off again does nothing; later microphone audio leaves at once.
    mixer_.setSystemAudioEnabled(false);
    mixer_.addMicrophone(constantBuffer(50000, 10, 0.5f));
    EXPECT_EQ(out_.size(), 3u);
}

TEST_F(AudioMixerTest, WithoutMicrophoneSystemSoundLeavesAloneAndSkipsTheRing) {
    mixer_.setSystemAudioEnabled(true);
    // With no microphone to set the timing, a system buffer is emitted as it arrives. The high
    // water of 0 and the silent slot below show that it was not stored in the ring as well, where
    // a later mix could repeat it.
    mixer_.setMicrophonePresent(false);
    SampleBufferRef sys = constantBuffer(144000, 1600, 0.3f);
    mixer_.addSystemAudio(sys);
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0]->presentationTime(), sys->presentationTime());
    EXPECT_EQ(floats(out_[0]), floats(sys));
    EXPECT_EQ(mixer_.systemHighWater(), 0);
    EXPECT_EQ(mixer_.ringSlot(144000), std::make_pair(0.0f, 0.0f));
}

TEST_F(AudioMixerTest, FlushWhenATakeStopsEmitsWaitingMicrophoneAudio) {
    mixer_.setSystemAudioEnabled(true);
    // Stamped 1.0 s, the same as the fixture's clock, so its age is zero and only the flush can
    // release it.
    mixer_.addMicrophone(constantBuffer(48000, 480, 0.1f));
    ASSERT_TRUE(out_.empty());
    mixer_.flushPendingMicrophoneAudio();
    EXPECT_EQ(out_.size(), 1u);
    // Flushing empties the queue but leaves system sound switched on.
    EXPECT_TRUE(mixer_.systemAudioEnabled());
}

// Four steps on one mixer, each giving exactly one buffer.
TEST_F(AudioMixerTest, PassMixAloneAndAfterSystemOffEachGiveOneBuffer) {
    mixer_.addMicrophone(microphoneInt16(0, 1600));
    ASSERT_EQ(out_.size(), 1u);
    auto pass = floats(out_[0]);
    EXPECT_EQ(pass.size(), 3200u);
    // 8000 / 32768 is 0.244140625. Adding the constant 0.25 of system sound gives the 0.494140625
    // expected of the mix.
    EXPECT_NEAR(peak(pass), 0.244140625, 0.02);

    out_.clear();
    mixer_.setSystemAudioEnabled(true);
    mixer_.addSystemAudio(constantBuffer(48000, 4800, 0.25f));
    mixer_.addMicrophone(microphoneInt16(48000, 1600));
    ASSERT_EQ(out_.size(), 1u);
    auto mix = floats(out_[0]);
    EXPECT_NEAR(peak(mix), 0.494140625, 0.03);
    // A sine averages close to zero, so the mean shows the system sound alone: about 0.25 when it
    // is mixed in, and about 0 in the last step, once it is off.
    EXPECT_NEAR(mean(mix), 0.25, 0.02);

    out_.clear();
    mixer_.setMicrophonePresent(false);
    mixer_.addSystemAudio(constantBuffer(144000, 1600, 0.3f));
    ASSERT_EQ(out_.size(), 1u);
    auto alone = floats(out_[0]);
    EXPECT_EQ(alone.size(), 3200u);
    EXPECT_NEAR(peak(alone), 0.3, 0.01);

    mixer_.setMicrophonePresent(true);
    // Cleared before system sound is switched off, so a buffer that the switch itself let out
    // would add to the count and fail the test.
    out_.clear();
    mixer_.setSystemAudioEnabled(false);
    mixer_.addMicrophone(microphoneInt16(96000, 1600));
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_NEAR(mean(floats(out_[0])), 0.0, 0.01);
}

}  // namespace
}  // namespace vantory
