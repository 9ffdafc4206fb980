/*
 * Checks speech text handling, audio conversion and the aligner's simulated readings in that
 * order, and reports through result lines and an exit status. The two verify functions compare
 * fixed inputs with expected answers; a mismatch throws Failure, which the run function at the end
 * catches, so the first failure ends the whole command. After them, run drives the three-argument
 * run of the simulation over both fixtures, the eight scenarios and the seeds taken from
 * ALIGNER_SEEDS.
 */
#include "diagnostics/ScriptAlignerSelfTest.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "diagnostics/ScriptAlignerSimulation.h"
#include "platform/core/ResultLine.h"
#include "platform/text/UnicodeText.h"
#include "prompter/RecognitionAudioConverter.h"
#include "prompter/SpeechText.h"

namespace vantory::ScriptAlignerSelfTest {

namespace {

std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

std::string numberList(const std::vector<int>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + std::to_string(items[i]);
    return out + "]";
}

std::vector<std::string> texts(const Tokenization& t) {
    std::vector<std::string> out;
    for (const auto& token : t.tokens) out.push_back(token.text);
    return out;
}

// The range counts UTF-16 units, so the text is converted before cutting and back afterwards. A
// range outside the text gives an empty string, which the caller's comparison then reports as a
// mismatch instead of substr throwing.
std::string cut(const std::string& text, TextRange range) {
    const std::u16string u = UnicodeText::toUtf16(text);
    if (range.location < 0 || range.length < 0 || static_cast<size_t>(range.end()) > u.size()) return {};
    return UnicodeText::toUtf8(std::u16string_view(u).substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)));
}

void verifyNormalization() {
    // One string covers the curly and the straight apostrophe, full-width letters, capitals, an
    // accent and a dash: each must fold away or split words without leaving a token of its own.
    const Tokenization english = SpeechText::tokenize("Let’s try Ｖａｎｔｏｒｙ — it's GREAT, café!\nNext line.");
    if (texts(english) != std::vector<std::string>{"lets", "try", "vantory", "its", "great", "cafe", "next", "line"})
        throw Failure{"english normalization: " + quotedList(texts(english))};
    // Sentence ends are exclusive token indices: the first sentence holds tokens 0 to 5 and ends
    // at 6, the second holds 6 and 7 and ends at 8.
    if (english.sentenceEnds != std::vector<int>{6, 8}) throw Failure{"english sentence ends: " + numberList(english.sentenceEnds)};

    const std::string chineseText = "你好，Ｖａｎｔｏｒｙ！一气呵成。";
    const Tokenization chinese = SpeechText::tokenize(chineseText);
    if (texts(chinese) != std::vector<std::string>{"你", "好", "vantory", "一", "气", "呵", "成"})
        throw Failure{"chinese normalization: " + quotedList(texts(chinese))};
    // Token text is folded, but ranges point into the original script. Token 2 reads vantory, yet
    // its range must cut out the full-width spelling, and token 3 after the punctuation must still
    // start at the right place.
    if (cut(chineseText, chinese.tokens[2].range) != "Ｖａｎｔｏｒｙ" || cut(chineseText, chinese.tokens[3].range) != "一")
        throw Failure{"chinese token ranges do not map back to the script"};

    if (dominantLanguage(Fixture::chinese().script) != ScriptLanguage::chinese ||
        dominantLanguage(Fixture::english().script) != ScriptLanguage::english ||
        dominantLanguage("今天介绍 Vantory 和 Open Broadcaster Software 的区别") != ScriptLanguage::chinese ||
        dominantLanguage("Today we compare Vantory with 剪映") != ScriptLanguage::english)
        throw Failure{"language detection"};

    const auto englishPhrases = SpeechText::contextualPhrases(Fixture::english().script, ScriptLanguage::english, 100);
    auto has = [&](const char* w) { return std::find(englishPhrases.begin(), englishPhrases.end(), w) != englishPhrases.end(); };
    if (englishPhrases.size() > 100 || !has("Vantory") || !has("teleprompter")) {
        std::vector<std::string> first(englishPhrases.begin(), englishPhrases.begin() + std::min<size_t>(12, englishPhrases.size()));
        throw Failure{"english contextual phrases: " + quotedList(first)};
    }
    const auto chinesePhrases = SpeechText::contextualPhrases(Fixture::chinese().script, ScriptLanguage::chinese, 100);
    if (chinesePhrases.empty() || chinesePhrases.size() > 100) throw Failure{"chinese contextual phrases empty"};
}

struct AudioCase {
    const char* name;
    AudioFormat format;
    // Lowest accepted RMS. The test tone peaks at 0.5, about 0.35 RMS, hence 0.3 for mono.
    // Averaging it with a silent left channel halves that to about 0.18, so 0.12 passes, while
    // reading only the left channel gives 0 and fails.
    float minimumLevel;
};

// The shortest text that reads back as the same Float, whole numbers with ".0" ("0.0").
std::string shortestFloat(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string verifyAudioConversion() {
    const AudioCase cases[] = {
        {"48k_stereo_right_only", AudioFormat::float32(48000, 2, true), 0.12f},
        {"44k1_mono_int16", AudioFormat::int16(44100, 1), 0.3f},
        {"16k_mono_float", RecognitionAudioConverter::format, 0.3f},
    };
    std::string summary;
    for (const AudioCase& c : cases) {
        RecognitionAudioConverter converter;
        const int n = static_cast<int>(c.format.sampleRate / 10);
        int64_t total = 0;
        double sum = 0;
        for (int b = 0; b < 30; ++b) {
            AudioPayload payload;
            payload.format = c.format;
            payload.frameCount = n;
            payload.planes.assign(static_cast<size_t>(c.format.planeCount()),
                                  std::vector<uint8_t>(static_cast<size_t>(n) * static_cast<size_t>(c.format.bytesPerFrame()), 0));
            for (int j = 0; j < n; ++j) {
                // The phase comes from the frame's index in the whole case, not in the buffer, so
                // the tone runs on across buffer edges: at 4800 frames per buffer, frame 0 of
                // buffer 1 is computed as frame 4800.
                const float value = static_cast<float>(0.5 * std::sin((static_cast<double>(b) * n + j) / c.format.sampleRate * 2764.601535159018));
                if (c.format.sampleFormat == SampleFormat::int16) {
                    reinterpret_cast<int16_t*>(payload.planes[0].data())[j] = static_cast<int16_t>(value * 32767);
                } else {
                    const int channels = c.format.interleaved ? c.format.channels : 1;
                    // Writes just the last channel and leaves the others at the zeros set above.
                    // In interleaved stereo, frame 3 goes to index 3 * 2 + 2 - 1 = 7, the right
                    // channel; in mono the index is j itself.
                    reinterpret_cast<float*>(payload.planes[0].data())[j * channels + channels - 1] = value;
                }
            }
            const SampleBufferRef buffer = SampleBuffer::makeAudio(std::move(payload), MediaTime(static_cast<int64_t>(b) * n, static_cast<int32_t>(c.format.sampleRate)));
            const std::string failed = std::string(c.name) + ": conversion failed on buffer " + std::to_string(b);
            if (!buffer) throw Failure{failed};
            const auto converted = converter.convert(buffer);
            if (!converted) throw Failure{failed};
            if (!(converted->format == RecognitionAudioConverter::format))
                throw Failure{std::string(c.name) + ": converted to " + converted->format.description()};
            total += converted->frameCount;
            const float* samples = converted->floatPlane(0);
            for (int64_t j = 0; j < converted->frameCount; ++j) sum += static_cast<double>(samples[j]) * samples[j];
        }
        const float level = total > 0 ? static_cast<float>(std::sqrt(sum / static_cast<double>(total))) : 0.0f;
        // Three seconds at 16 kHz are 48000 frames; up to 400 more or fewer, 25 ms, are accepted.
        if (std::llabs(total - 48000) > 400)
            throw Failure{std::string(c.name) + ": three seconds became " + std::to_string(total) + " frames"};
        // Written as a negated comparison so that a NaN level fails as well.
        if (!(level >= c.minimumLevel)) throw Failure{std::string(c.name) + ": level " + shortestFloat(level) + " after conversion"};
        if (!summary.empty()) summary += ' ';
        summary += std::string(c.name) + "=" + std::to_string(total) + "f/rms" + formatFixed(level, 2);
    }
    return summary;
}

}  // namespace

int run() {
    try {
        verifyNormalization();
        ResultLine("ALIGNER_AUDIO_CONVERSION").text(verifyAudioConversion()).printOut();
        const std::vector<uint64_t> seeds = seedList(std::getenv("ALIGNER_SEEDS"));
        std::vector<std::string> names;
        for (const Fixture* fixture : {&Fixture::chinese(), &Fixture::english()}) {
            for (Scenario scenario : allScenarios) {
                for (uint64_t seed : seeds) {
                    const Summary summary = run(scenario, *fixture, seed);
                    // seedList always includes 1, so each pair of fixture and scenario prints one
                    // line however many seeds run.
                    if (seed == 1)
                        ResultLine("ALIGNER_CASE").text(fixture->name + " " + description(scenario) + " " + summary.description()).printOut();
                }
                names.push_back(fixture->name + "." + description(scenario));
            }
        }
        std::string list;
        for (const auto& name : names) list += (list.empty() ? "" : ",") + name;
        // Two fixtures times eight scenarios give 16 names; with the three default seeds the cases
        // field reads 48.
        ResultLine("ALIGNER_TEST_OK")
            .field("cases", static_cast<int64_t>(names.size() * seeds.size()))
            .field("scenarios", list)
            .printOut();
        return 0;
    } catch (const Failure& failure) {
        ResultLine("ALIGNER_TEST_FAILED").text(failure.description).printErr();
        return 1;
    }
}

}  // namespace vantory::ScriptAlignerSelfTest
