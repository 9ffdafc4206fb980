// Script aligner timings: one update (median and p99) with a cold and a warm similarity cache and
// while reading on, for English and Chinese windows; construction for 5,000 and 20,000 tokens.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/text/MandarinTransliterator.h"
#include "platform/text/UnicodeText.h"
#include "prompter/ScriptAligner.h"

using namespace vantory;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Word frequencies follow Zipf's law, so short common words recur as in real scripts.
struct Words {
    std::vector<std::string> list;
    std::discrete_distribution<size_t> pick;
};

Words englishWords(std::mt19937_64& r) {
    const char* onsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w", "st", "pr", "th", "sh", "ch", "tr", ""};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ee", "ou", "ai", "y"};
    const char* codas[] = {"", "n", "t", "r", "s", "ng", "ck", "ll", "nd", "st"};
    Words w;
    std::vector<double> weights;
    while (w.list.size() < 3000) {
        std::string s;
        const int syllables = 1 + static_cast<int>(r() % 3);
        for (int i = 0; i < syllables; ++i) s += std::string(onsets[r() % 24]) + vowels[r() % 9] + codas[r() % 10];
        if (std::find(w.list.begin(), w.list.end(), s) != w.list.end()) continue;
        w.list.push_back(s);
        weights.push_back(1.0 / static_cast<double>(w.list.size()));
    }
    w.pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    return w;
}

Words chineseCharacters() {
    Words w;
    std::vector<double> weights;
    for (char32_t c = 0x4E00; w.list.size() < 2500; c += 7) {
        w.list.push_back(UnicodeText::toUtf8(std::u32string(1, c)));
        weights.push_back(1.0 / static_cast<double>(w.list.size()));
    }
    w.pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    return w;
}

// Sentences of 17 tokens; with sentenceLength 0 there are none and the look-ahead is the widest.
std::string makeScript(Words& words, std::mt19937_64& r, int tokens, bool chinese, int sentenceLength = 17) {
    std::string s;
    for (int i = 0; i < tokens; ++i) {
        s += words.list[words.pick(r)];
        if (sentenceLength > 0 && i % sentenceLength == sentenceLength - 1) s += chinese ? "。" : ". ";
        else if (!chinese) s += ' ';
    }
    return s;
}

// The stream text a recogniser would send after hearing script tokens [from, to).
std::string heard(const ScriptAligner& a, int from, int to, bool chinese) {
    std::string s;
    for (int i = std::max(0, from); i < to; ++i) s += (chinese || s.empty() ? "" : " ") + a.tokens()[static_cast<size_t>(i)].text;
    return s;
}

struct Stats {
    double median, p99, max;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1)],
            v.back()};
}

void print(const char* language, const char* window, const char* what, const std::vector<double>& samples) {
    const Stats s = stats(samples);
    std::printf("ALIGNER_BENCH %s %s update_%s median_ms=%.4f p99_ms=%.4f max_ms=%.4f samples=%zu\n", language, window, what,
                s.median, s.p99, s.max, samples.size());
}

void benchConstruction(const char* name, bool chinese) {
    std::mt19937_64 r(2024);
    Words words = chinese ? chineseCharacters() : englishWords(r);
    const ScriptLanguage language = chinese ? ScriptLanguage::chinese : ScriptLanguage::english;

    for (int size : {5000, 20000}) {
        const std::string script = makeScript(words, r, size, chinese);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto t = Clock::now();
            ScriptAligner a(script, language);
            times.push_back(msSince(t));
        }
        std::printf("ALIGNER_BENCH %s construct tokens=%d median_ms=%.2f\n", name, size, stats(times).median);
    }
}

void benchUpdates(const char* name, bool chinese, bool widest) {
    std::mt19937_64 r(2025);
    Words words = chinese ? chineseCharacters() : englishWords(r);
    const ScriptLanguage language = chinese ? ScriptLanguage::chinese : ScriptLanguage::english;
    const char* window = widest ? "widest_window" : "sentences_of_17";
    const std::string script = makeScript(words, r, 12000, chinese, widest ? 0 : 17);
    const ScriptAligner shape(script, language);
    const int count = static_cast<int>(shape.tokens().size());
    const int tail = shape.tuning().tailLength;
    // A partial result carries the stream's whole text so far: here 40 words or 60 characters.
    const int streamWords = chinese ? 60 : 40;

    // Cold: a new aligner for every update, so every pair is computed.
    std::vector<double> cold, warm;
    for (int k = 0; k < 300; ++k) {
        ScriptAligner a(script, language);
        const int at = 200 + static_cast<int>(r() % static_cast<uint64_t>(count - 400));
        a.reposition(a.tokens()[static_cast<size_t>(at)].range.location);
        const std::string text = heard(a, at - streamWords + tail, at + tail, chinese);
        auto t = Clock::now();
        a.ingest(1, text);
        cold.push_back(msSince(t));
        // Warm: the same update again, every pair already cached.
        a.reposition(a.tokens()[static_cast<size_t>(at)].range.location);
        t = Clock::now();
        a.ingest(2, text);
        warm.push_back(msSince(t));
    }
    print(name, window, "cold", cold);
    print(name, window, "warm", warm);

    // Reading on: one long session, one more word per update, streams of 35 words; long enough
    // for the pair cache to reach its bound and start over.
    ScriptAligner a(script, language);
    std::vector<double> reading;
    int stream = 1, streamStart = 0;
    for (int i = 1; i <= count; ++i) {
        if (i - streamStart >= 35) {
            ++stream;
            streamStart = i - 1;
        }
        const std::string text = heard(a, streamStart, i, chinese);
        const auto t = Clock::now();
        a.ingest(stream, text);
        reading.push_back(msSince(t));
    }
    print(name, window, "reading", reading);
    std::printf("ALIGNER_BENCH %s %s reading end_position=%d of %d cached_pairs=%zu\n", name, window, a.position(),
                count, a.vocabulary().cachedPairCount());
}

}  // namespace

int main() {
    const auto t = Clock::now();
    MandarinTransliterator::prewarm();
    std::printf("ALIGNER_BENCH transliterator_create_ms=%.1f\n", msSince(t));
    for (bool chinese : {false, true}) {
        const char* name = chinese ? "zh" : "en";
        benchConstruction(name, chinese);
        for (bool widest : {false, true}) benchUpdates(name, chinese, widest);
    }
    return 0;
}
