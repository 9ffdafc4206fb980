/*
 * Feeds synthetic sine buffers to a converter and checks the length, level and continuity of what
 * comes back. The helpers build a phase-continuous tone in a chosen format, copy out the converted
 * mono plane and measure its loudness. A converter carries resampler state from one call to the
 * next, so the tests use a fresh one per scenario and pass buffers in time order. Further tests
 * cover input already in the target format, a format change midway and input that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "prompter/RecognitionAudioConverter.h"

using namespace vantory;

namespace {

// A 440 Hz tone of amplitude 0.5 in the last channel, continuing from frame `first`.
SampleBufferRef tone(const AudioFormat& f, int64_t first, int frames) {
    AudioPayload p;
    p.format = f;
    p.frameCount = frames;
    // Planes start zeroed, so channels other than the last stay silent and averaging them in
    // lowers the level predictably.
    p.planes.assign(static_cast<size_t>(f.planeCount()), std::vector<uint8_t>(static_cast<size_t>(frames * f.bytesPerFrame()), 0));
    for (int j = 0; j < frames; ++j) {
        // The phase comes from the absolute frame number, so consecutive buffers join without a
        // jump that would disturb the level or the chunking comparison.
        const double v = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(first + j) / f.sampleRate);
        const size_t plane = f.interleaved ? 0 : static_cast<size_t>(f.channels - 1);
        // Interleaved stereo puts frame 3's last channel at index 3 * 2 + 1 = 7; planar audio uses
        // the frame number in the last plane.
        const size_t index = f.interleaved ? static_cast<size_t>(j * f.channels + f.channels - 1) : static_cast<size_t>(j);
        if (f.sampleFormat == SampleFormat::int16) {
            reinterpret_cast<int16_t*>(p.planes[plane].data())[index] = static_cast<int16_t>(v * 32767);
        } else if (f.sampleFormat == SampleFormat::int32) {
            reinterpret_cast<int32_t*>(p.planes[plane].data())[index] = static_cast<int32_t>(v * 2147483647.0);
        } else {
            reinterpret_cast<float*>(p.planes[plane].data())[index] = static_cast<float>(v);
        }
    }
    return SampleBuffer::makeAudio(std::move(p), MediaTime(first, static_cast<int32_t>(f.sampleRate)));
}

std::vector<float> samples(const AudioPayload& a) { return std::vector<float>(a.floatPlane(0), a.floatPlane(0) + a.frameCount); }

double rms(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += double(x) * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

}  // namespace

TEST(RecognitionAudioConverter, BringsAnyLinearPcmToSixteenKilohertzMonoFloat) {
    const struct {
        const char* name;
        AudioFormat format;
        // A silent left and a 0.5 right average to amplitude 0.25, an RMS of about 0.177; mono
        // keeps 0.5, about 0.354.
        double expectedLevel;  // the tone's RMS after the channels are averaged
    } cases[] = {
        {"48k stereo interleaved, right only", AudioFormat::float32(48000, 2, true), 0.25 / std::sqrt(2.0)},
        {"48k stereo planar, right only", AudioFormat::float32(48000, 2, false), 0.25 / std::sqrt(2.0)},
        {"44.1k mono int16", AudioFormat::int16(44100, 1), 0.5 / std::sqrt(2.0)},
        {"8k mono float", AudioFormat::float32(8000, 1, true), 0.5 / std::sqrt(2.0)},
        {"48k 32-bit integer stereo, right only", AudioFormat{48000, 2, SampleFormat::int32, true}, 0.25 / std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionAudioConverter converter;
        // A tenth of a second per buffer, 4410 frames at 44.1 kHz, so twenty make two seconds, or
        // about 32000 output frames.
        const int n = static_cast<int>(c.format.sampleRate / 10);
        std::vector<float> out;
        for (int b = 0; b < 20; ++b) {
            const auto converted = converter.convert(tone(c.format, int64_t(b) * n, n));
            ASSERT_TRUE(converted);
            EXPECT_EQ(converted->format, RecognitionAudioConverter::format);
            const auto s = samples(*converted);
            out.insert(out.end(), s.begin(), s.end());
        }
        EXPECT_NEAR(double(out.size()), 32000.0, 100.0);
        // Skip the resampler's start-up; the level holds across buffer joins.
        EXPECT_NEAR(rms(std::vector<float>(out.begin() + 1000, out.end())), c.expectedLevel, 0.01);
    }
}

TEST(RecognitionAudioConverter, KeepsResamplerHistoryAcrossBuffers) {
    const AudioFormat f = AudioFormat::float32(48000, 2, true);
    RecognitionAudioConverter whole, chunked;
    // One second converted in a single call is the reference for the same second cut into 100
    // buffers of 480 frames.
    const auto once = samples(*whole.convert(tone(f, 0, 48000)));
    std::vector<float> joined;
    for (int b = 0; b < 100; ++b) {
        const auto s = samples(*chunked.convert(tone(f, int64_t(b) * 480, 480)));
        joined.insert(joined.end(), s.begin(), s.end());
    }
    // Equal lengths must hold before the loop below indexes both vectors.
    ASSERT_EQ(joined.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i) ASSERT_NEAR(joined[i], once[i], 1e-5) << i;
}

TEST(RecognitionAudioConverter, PassesRecogniserAudioThroughUnchanged) {
    RecognitionAudioConverter converter;
    const auto buffer = tone(RecognitionAudioConverter::format, 0, 1600);
    EXPECT_EQ(converter.convert(buffer), buffer->sharedAudio());
    EXPECT_EQ(RecognitionAudioConverter::format, AudioFormat::float32(16000, 1, false));
}

TEST(RecognitionAudioConverter, RebuildsWhenTheInputFormatChanges) {
    RecognitionAudioConverter converter;
    ASSERT_TRUE(converter.convert(tone(AudioFormat::float32(48000, 2), 0, 4800)));
    const auto after = converter.convert(tone(AudioFormat::int16(22050, 1), 0, 22050));
    ASSERT_TRUE(after);
    // Keeping the earlier 48 kHz ratio of 3 to 1 would give 7350 frames here instead of about
    // 16000.
    EXPECT_NEAR(double(after->frameCount), 16000.0, 64.0);
}

TEST(RecognitionAudioConverter, RefusesBuffersWithoutUsableAudio) {
    RecognitionAudioConverter converter;
    EXPECT_FALSE(converter.convert(nullptr));
    EXPECT_FALSE(converter.convert(SampleBuffer::makeVideo(nullptr, MediaTime(0, 1))));
    AudioPayload empty;
    empty.format = AudioFormat::float32(48000, 2);
    EXPECT_FALSE(converter.convert(SampleBuffer::makeAudio(empty, MediaTime(0, 1))));
    AudioPayload shortPlane = empty;
    shortPlane.frameCount = 480;
    // 480 stereo float frames need 3840 bytes, far more than these 100.
    shortPlane.planes.assign(1, std::vector<uint8_t>(100));
    EXPECT_FALSE(converter.convert(SampleBuffer::makeAudio(shortPlane, MediaTime(0, 1))));
    AudioPayload oddRate = shortPlane;
    oddRate.format.sampleRate = 44100.5;
    // The plane now has its full 3840 bytes, which leaves the fractional sample rate as the reason
    // to refuse.
    oddRate.planes.assign(1, std::vector<uint8_t>(480 * 8));
    EXPECT_FALSE(converter.convert(SampleBuffer::makeAudio(oddRate, MediaTime(0, 1))));
    // A good buffer still converts after the refusals.
    EXPECT_TRUE(converter.convert(tone(AudioFormat::float32(48000, 2), 0, 4800)));
}
