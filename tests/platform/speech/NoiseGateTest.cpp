/*
 * Checks that the noise gate cleans speech lying over steady noise, leaves clean speech and
 * overlapping voices alone, and follows noise that comes and goes. Synthesized sentences play the
 * reader; mix scales babble or generated noise of the same length against them and yields 16-bit
 * samples. Those go through a NoiseGate frame by frame from the start, and the tests judge the
 * share of frames for which suppress returns true. Fixed random seeds keep the generated noise the
 * same from run to run. When the reader's speech cannot be synthesized, the tests skip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/speech/NoiseGate.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace vantory {
namespace {

// A reader: espeak-ng sentences with the pauses a reader makes between them.
const std::vector<float>& reader() {
    // Built on the first call and shared afterwards, an empty result included, so a failed
    // synthesis is not tried again.
    static const std::vector<float> audio = [] {
        // Half a second of silence at 16 kHz leads in, and 6000 zeros, 0.375 s, follow each
        // sentence.
        std::vector<float> out(8000, 0.0f);
        for (const char* sentence : {"The morning light fell across the quiet harbour.",
                                     "Two boats were already out beyond the breakwater.",
                                     "We packed the nets and counted the floats twice.",
                                     "By noon the wind had turned and the water grew rough."}) {
            auto speech = synthesizeSpeechWithVoice(sentence, "en-us", 30, 16000, 180);
            if (!speech) return std::vector<float>{};
            out.insert(out.end(), speech->samples.begin(), speech->samples.end());
            out.insert(out.end(), 6000, 0.0f);
        }
        return out;
    }();
    return audio;
}

// Other people talking: four voices reading other sentences at once, each from its own place.
std::vector<float> babble(size_t length) {
    static const std::vector<std::vector<float>> voices = [] {
        std::vector<std::vector<float>> out;
        const char* const names[] = {"en-gb", "en-us+m3", "en-us+f2", "en-gb+f3"};
        const char* const texts[] = {
            "Did you see the match last night, it went on until nearly eleven and nobody left early.",
            "I think the printer on the second floor is out of paper again, could someone check it.",
            "We should book the table for eight people, not six, because the cousins are coming too.",
            "The train was late again this morning, so I walked the last part through the park."};
        for (int v = 0; v < 4; ++v) {
            auto speech = synthesizeSpeechWithVoice(texts[v], names[v], 30, 16000, 170);
            if (!speech) return std::vector<std::vector<float>>{};
            out.push_back(speech->samples);
        }
        return out;
    }();
    std::vector<float> out(length, 0.0f);
    for (size_t v = 0; v < voices.size(); ++v) {
        // Voice v starts v quarters of the way into its own samples: with 80000 samples and v = 2
        // it starts at 40000. The index then wraps to the beginning, so a voice shorter than the
        // reading repeats until length is filled.
        size_t at = voices[v].size() * v / 4;
        for (size_t i = 0; i < length; ++i, at = (at + 1) % voices[v].size()) out[i] += voices[v][at];
    }
    return out;
}

// Steady noise of three colours: flat hiss, a fan's falling spectrum, and a low rumble.
std::vector<float> steady(size_t length, const std::string& colour) {
    std::mt19937 random(7);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> out(length);
    float a = 0, b = 0, c = 0;
    // The filter states a, b and c carry over from sample to sample, which is what shapes the
    // spectrum. The colours come out at different levels, which does not matter because mix
    // measures the noise and rescales it.
    for (float& x : out) {
        const float w = white(random);
        if (colour == "white") {
            x = w;
        } else if (colour == "pink") {
            // Three first-order sections approximate a 1/f spectrum over the speech band.
            a = 0.997f * a + 0.029591f * w;
            b = 0.985f * b + 0.032534f * w;
            c = 0.950f * c + 0.048056f * w;
            x = a + b + c + 0.1848f * w;
        } else {
            a = 0.95f * a + 0.05f * w;  // below about 130 Hz
            x = a;
        }
    }
    return out;
}

// Noise at a ratio to the reader's speech (measured over the frames with speech in them).
std::vector<int16_t> mix(const std::vector<float>& speech, const std::vector<float>& noise, double snr) {
    double s = 0, n = 0;
    size_t count = 0;
    for (float x : speech) {
        // Pauses and near-silent samples are left out: counting them would lower the measured
        // speech level and set the noise further below the speech than snr asks.
        if (std::fabs(x) > 0.01f) {
            s += double(x) * x;
            ++count;
        }
    }
    for (float x : noise) n += double(x) * x;
    // The speech RMS, divided by the ratio as an amplitude and then by the noise RMS. At snr 10
    // the noise ends at about 1/3.16 of the speech RMS, at 0 it equals it. The noise is averaged
    // over its whole length. The floors of 1 and 1e-12 keep silent input from dividing by zero.
    const double gain = noise.empty() ? 0 : std::sqrt(s / double(std::max<size_t>(count, 1))) / std::pow(10.0, snr / 20.0) /
                                                std::sqrt(std::max(n / double(noise.size()), 1e-12));
    std::vector<int16_t> out(speech.size());
    for (size_t i = 0; i < speech.size(); ++i) {
        const double x = speech[i] + (noise.empty() ? 0.0 : gain * noise[i]);
        // Speech plus noise can pass 1.0, so the clamp comes before the conversion to keep the
        // value within int16_t.
        out[i] = static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
    }
    return out;
}

// The share of frames after the first two seconds (the gate's first look) that it cleans.
double cleanedShare(const std::vector<int16_t>& audio) {
    // A new gate for each mix, so what it learned from one case does not carry into the next.
    NoiseGate gate;
    int frames = 0, cleaned = 0;
    // Frames follow each other without overlap, and a remainder shorter than a frame is dropped.
    for (size_t at = 0; at + NoiseGate::frameLength <= audio.size(); at += NoiseGate::frameLength) {
        const bool on = gate.suppress(audio.data() + at);
        // The first 32000 samples still go through the gate; they are only left out of the count.
        if (at >= 2 * 16000) {
            ++frames;
            cleaned += on;
        }
    }
    return frames ? double(cleaned) / frames : 0;
}

TEST(NoiseGateTest, CleansSteadyNoiseButNeitherCleanSpeechNorBabble) {
    const auto& speech = reader();
    if (speech.empty()) GTEST_SKIP() << "espeak-ng is not installed";
    const auto other = babble(speech.size());
    ASSERT_FALSE(other.empty());
    struct Case {
        const char* noise;
        double snr;
        bool cleaned;
    };
    const Case cases[] = {
        {"none", 0, false},      {"white", 10, true},   {"white", 0, true},   {"pink", 10, true},
        {"pink", 0, true},       {"rumble", 10, true},  {"rumble", 0, true},  {"babble", 10, false},
        {"babble", 0, false},    {"babble", 5, false},
    };
    for (const auto& c : cases) {
        const std::string kind = c.noise;
        // An empty vector makes mix use a gain of 0, so the snr given for "none" has no effect.
        const std::vector<float> noise = kind == "none" ? std::vector<float>{} : kind == "babble" ? other : steady(speech.size(), kind);
        const double share = cleanedShare(mix(speech, noise, c.snr));
        if (c.cleaned) {
            EXPECT_GT(share, 0.9) << kind << " at " << c.snr << " dB";
        } else {
            EXPECT_LT(share, 0.02) << kind << " at " << c.snr << " dB";
        }
    }
}

TEST(NoiseGateTest, NoiseThatStartsOrStopsMidwaySwitchesTheCleaningWithinSeconds) {
    const auto& speech = reader();
    if (speech.empty()) GTEST_SKIP() << "espeak-ng is not installed";
    // A fan runs through the middle half of the reading, 10 dB under the speech while it runs.
    std::vector<float> noise = steady(speech.size(), "white");
    const size_t quarter = speech.size() / 4;
    for (size_t i = 0; i < speech.size(); ++i) {
        if (i < quarter || i >= 3 * quarter) noise[i] = 0;
    }
    const auto audio = mix(speech, noise, 10 - 10 * std::log10(2.0));
    NoiseGate gate;
    std::vector<bool> on;
    for (size_t at = 0; at + NoiseGate::frameLength <= audio.size(); at += NoiseGate::frameLength) {
        on.push_back(gate.suppress(audio.data() + at));
    }
    // A second is 100 frames only while a frame is 160 samples at 16 kHz. Rounding down keeps the
    // first window clear of the fan's start and ends the second before the fan stops.
    const size_t frames = quarter / NoiseGate::frameLength, second = 100;
    auto share = [&](size_t from, size_t to) { return double(std::count(on.begin() + from, on.begin() + to, true)) / (to - from); };
    EXPECT_EQ(share(0, frames), 0.0);
    // Needs more than 200 frames in a quarter: with 500 the window runs from 900 to 1500, with 200
    // it would be empty and share would divide by zero.
    EXPECT_EQ(share(frames + 4 * second, 3 * frames), 1.0);  // on within 4 s of the fan starting
    EXPECT_EQ(share(3 * frames + second, on.size()), 0.0);   // and off a second after it stops
}

}  // namespace
}  // namespace vantory
