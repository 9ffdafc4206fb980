/*
 * Simulates a presenter reading a script and checks how ScriptAligner follows. makePlan turns a
 * scenario into an ordered list of spoken units, and run speaks them one by one, gathers the words
 * of the current stream and hands the whole transcript so far to the aligner at random intervals.
 * The position is checked after each update, at sentence ends and once more at the end, and the
 * first broken limit throws Failure. Randomness comes from the seeded generator alone, so the same
 * scenario, fixture and seed give the same input.
 */
#include "diagnostics/ScriptAlignerSimulation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/core/ResultLine.h"
#include "platform/text/UnicodeText.h"
#include "prompter/ScriptAligner.h"

namespace vantory::ScriptAlignerSelfTest {

uint64_t SplitMix64::next() {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Needs a no greater than b. For 25 and 45 the span is 21, so the remainder is 0 to 20 and both
// ends can occur.
int64_t SplitMix64::intIn(int64_t a, int64_t b) {
    const uint64_t span = static_cast<uint64_t>(b - a) + 1;
    return a + static_cast<int64_t>(next() % span);
}

// The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53 and 1
// itself is never returned.
double SplitMix64::fraction() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::string Summary::description() const {
    return "end=" + std::to_string(endPosition) + "/" + std::to_string(tokenCount) + " updates=" + std::to_string(updates) +
           " max_back=" + std::to_string(maxBack) + " max_sentence_lag=" + std::to_string(maxSentenceLag) +
           " moved_back=" + std::to_string(movedBack) + " adlib_drift=" + std::to_string(adlibDrift);
}

// Builds off-script speech: the units carry no script index, which is how run tells them from
// script words. The last one ends a sentence and so forces an update.
std::vector<SpokenUnit> say(const std::vector<std::string>& words) {
    std::vector<SpokenUnit> out;
    for (size_t i = 0; i < words.size(); ++i) out.push_back(SpokenUnit{UnicodeText::lowercased(words[i]), std::nullopt, i + 1 == words.size(), std::nullopt});
    return out;
}

// The fixture needs at least seven sentences, since the adLibs scenario addresses sentence 6
// directly. Sentence numbers here count from 0.
SpokenPlan makePlan(Scenario scenario, const Fixture& fixture, const Tokenization& script) {
    SpokenPlan plan;
    int previous = 0;
    // Each end is also the start of the next sentence: ends 6 and 8 give the token ranges 0 to 6
    // and 6 to 8, upper bound excluded.
    for (int end : script.sentenceEnds) {
        plan.sentences.emplace_back(previous, end);
        previous = end;
    }
    const int last = static_cast<int>(plan.sentences.size()) - 1;
    auto scripted = [&](int t, int k) {
        return SpokenUnit{script.tokens[static_cast<size_t>(t)].text, t, t == plan.sentences[static_cast<size_t>(k)].second - 1, k};
    };
    auto tokensOf = [&](int k, int from, int to) {
        for (int t = from; t < to; ++t) plan.units.push_back(scripted(t, k));
    };
    auto sentence = [&](int k) { tokensOf(k, plan.sentences[static_cast<size_t>(k)].first, plan.sentences[static_cast<size_t>(k)].second); };
    auto sentences = [&](int from, int to) {
        for (int k = from; k <= to; ++k) sentence(k);
    };
    auto append = [&](const std::vector<SpokenUnit>& units) { plan.units.insert(plan.units.end(), units.begin(), units.end()); };

    switch (scenario) {
        case Scenario::exact:
        case Scenario::recognizerErrors:
        case Scenario::partialRevisions:
            sentences(0, last);
            break;
        case Scenario::adLibs: {
            sentences(0, 2);
            append(say(fixture.adLib));
            sentences(3, 5);
            const auto [lo, hi] = plan.sentences[6];
            // Breaks off in the middle of the sentence: a range from 20 to 27 splits at 23, three
            // words before the aside and four after it.
            const int half = lo + (hi - lo) / 2;
            tokensOf(6, lo, half);
            append(say(fixture.shortAdLib));
            tokensOf(6, half, hi);
            sentences(7, last);
            break;
        }
        case Scenario::skippedSentence:
            sentences(0, 2);
            sentences(4, last);
            break;
        case Scenario::repeatedPhrase:
            sentences(0, fixture.repeatedSentence - 1);
            append(say(fixture.shortAdLib));
            // Marks the first unit of the repeated sentence, so run opens a new stream there and
            // the phrase is heard with no earlier words in the transcript to tell its copies
            // apart.
            plan.streamBreaks.insert(static_cast<int>(plan.units.size()));
            sentences(fixture.repeatedSentence, last);
            break;
        case Scenario::outOfWindow: {
            // The last sentence's words backwards: script words from far beyond the look-ahead,
            // but at no place in the script's order. Read in order they would be a reader who
            // skipped ahead, whom the aligner follows.
            sentences(0, 1);
            const auto [lo, hi] = plan.sentences[static_cast<size_t>(last)];
            for (int t = hi - 1; t >= lo; --t) {
                SpokenUnit u = scripted(t, last);
                // Without index and sentence, run treats these words as off-script and limits how
                // far they may move the position.
                u.scriptIndex.reset();
                u.sentence.reset();
                u.endsSentence = t == lo;
                plan.units.push_back(u);
            }
            sentences(2, last);
            break;
        }
        case Scenario::rereadSentence:
            sentences(0, 5);
            // The units added next read sentence 5 again with the same script indices as the first
            // time. From this mark on, run limits how far back the aligner may go.
            plan.rereadStart = static_cast<int>(plan.units.size());
            sentence(5);
            sentences(6, last);
            break;
    }
    return plan;
}

std::string join(const std::vector<std::string>& words, ScriptLanguage language) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (language == ScriptLanguage::english) {
            if (i > 0) out += ' ';
            out += words[i];
            continue;
        }
        // Chinese words join without a gap, while a word with no CJK character gets a space on
        // both sides: 你, vantory, 好 become 你 vantory 好.
        bool anyCJK = false;
        for (char32_t c : UnicodeText::toScalars(words[i])) anyCJK = anyCJK || SpeechText::isCJK(c);
        out += anyCJK ? words[i] : " " + words[i] + " ";
    }
    return out;
}

namespace {

std::string lastCharacters(const std::string& text, int count) {
    const std::u16string u = UnicodeText::toUtf16(text);
    const auto bounds = UnicodeText::graphemeBoundaries(u);
    const int clusters = static_cast<int>(bounds.size()) - 1;
    if (clusters <= count) return text;
    return UnicodeText::toUtf8(std::u16string_view(u).substr(static_cast<size_t>(bounds[static_cast<size_t>(clusters - count)])));
}

[[noreturn]] void fail(std::string text) { throw Failure{std::move(text)}; }

}  // namespace

Summary run(Scenario scenario, const Fixture& fixture, uint64_t seed) {
    const Tokenization script = SpeechText::tokenize(fixture.script, fixture.language);
    ScriptAligner aligner(fixture.script, fixture.language);
    // Plan indices are compared with aligner positions below, which makes sense only if both split
    // the script into the same tokens.
    if (aligner.tokens().size() != script.tokens.size()) fail("token count mismatch");
    const SpokenPlan plan = makePlan(scenario, fixture, script);
    const int tokenCount = static_cast<int>(script.tokens.size());
    const std::string where = fixture.name + " " + description(scenario) + " seed " + std::to_string(seed) + ": ";
    const std::string whereNoScenario = fixture.name + " seed " + std::to_string(seed) + ": ";

    Summary summary;
    summary.tokenCount = tokenCount;
    SplitMix64 random{seed};
    // budget counts the units left in the stream, countdown the units until the next update. The
    // order of draws is part of the test: an added draw shifts the readings for existing seeds.
    int64_t budget = random.intIn(25, 45);
    int64_t countdown = random.intIn(1, 3);
    std::vector<std::string> heard;
    int stream = 0;
    int furthest = 0;
    std::optional<int> anchor;

    auto emit = [&](const std::vector<std::string>& words, bool /*final*/, int u) {
        const std::string text = join(words, fixture.language);
        const ScriptAligner::Step step = aligner.ingest(stream, text);
        if (std::getenv("ALIGNER_DEBUG")) {
            const std::string head = "  [" + std::to_string(u) + "] s" + std::to_string(stream) + " " + outcomeName(step.outcome) +
                                     " pos=" + std::to_string(step.position) + " m=" + std::to_string(step.matched) +
                                     " score=" + formatFixed(step.score, 1) + " ";
            std::fflush(stderr);
            writeAll(STDERR_FILENO, head + lastCharacters(text, 30) + "\n");
        }
        summary.updates += 1;
        const int p = aligner.position();
        if (p < 0 || p > tokenCount) fail("position out of range " + std::to_string(p));
        if (step.outcome == ScriptAligner::Outcome::movedBack) summary.movedBack += 1;
        // Compares with the furthest point reached, not the last one, so several small steps back
        // add up: from 40 to 38 to 36 counts as 4.
        if (p < furthest) {
            const int back = furthest - p;
            summary.maxBack = std::max(summary.maxBack, back);
            if (scenario != Scenario::rereadSentence && back > fixture.backTolerance)
                fail(where + "moved back " + std::to_string(back) + " at unit " + std::to_string(u));
        }
        // When re-reading, a step back is expected, so the mark follows the position down;
        // otherwise it only rises.
        furthest = scenario == Scenario::rereadSentence ? p : std::max(furthest, p);
        if (scenario == Scenario::rereadSentence && u >= plan.rereadStart && p < plan.sentences[5].first - fixture.backTolerance)
            fail(whereNoScenario + "went back past the re-read sentence to " + std::to_string(p));
        const SpokenUnit& unit = plan.units[static_cast<size_t>(u)];
        if (unit.scriptIndex) {
            anchor.reset();
        } else {
            // The anchor is the position after the first update of an off-script stretch, and
            // drift is measured from there until an update on a script word clears it.
            if (!anchor) anchor = p;
            const int drift = p - *anchor;
            summary.adlibDrift = std::max(summary.adlibDrift, drift);
            const bool guarded = scenario == Scenario::adLibs || scenario == Scenario::repeatedPhrase || scenario == Scenario::outOfWindow;
            if (guarded && drift > fixture.backTolerance)
                fail(where + "drifted " + std::to_string(drift) + " during off-script speech at unit " + std::to_string(u));
        }
        if (scenario == Scenario::repeatedPhrase && unit.sentence == fixture.repeatedSentence) {
            const int bound = plan.sentences[static_cast<size_t>(fixture.repeatedSentence)].second + fixture.backTolerance;
            if (p > bound)
                fail(whereNoScenario + "jumped to the later copy of the repeated phrase (" + std::to_string(p) + " > " +
                     std::to_string(bound) + ")");
        }
        if (scenario == Scenario::outOfWindow && !unit.scriptIndex && p > plan.sentences[2].second)
            fail(whereNoScenario + "followed speech beyond the look-ahead window to " + std::to_string(p));
    };

    const int unitCount = static_cast<int>(plan.units.size());
    for (int i = 0; i < unitCount; ++i) {
        const SpokenUnit& unit = plan.units[static_cast<size_t>(i)];
        // The old stream is closed on behalf of the previous unit, as unit i is not spoken yet. If
        // the budget has just closed it, heard is empty and no second break follows.
        if (plan.streamBreaks.count(i) && !heard.empty()) {
            emit(heard, true, std::max(i - 1, 0));
            stream += 1;
            heard.clear();
            budget = random.intIn(25, 45);
        }

        std::vector<std::string> words{unit.text};
        if (scenario == Scenario::recognizerErrors && unit.scriptIndex) {
            // Units 4, 13, 22 and so on are lost entirely; this case wins over substitution. A
            // lost unit still uses up budget and can end a sentence.
            if (i % 9 == 4) {
                words.clear();
            } else if (i % fixture.substitutionEvery == 1) {
                auto row = fixture.confusions.find(unit.text);
                if (row != fixture.confusions.end()) words = row->second;
            }
        }
        heard.insert(heard.end(), words.begin(), words.end());
        budget -= 1;

        // A countdown of 3 lets two units pass and sends at the third. A sentence end sends at
        // once, because the lag check below needs an up-to-date position.
        if (countdown - 1 < 1 || unit.endsSentence) {
            countdown = random.intIn(1, 3);
            // The minimum of five words keeps the edits below in range: with k = 3 the replaced
            // word sits at index 5 - 1 - 3 = 1.
            if (scenario == Scenario::partialRevisions && heard.size() >= 5) {
                const double f = random.fraction();
                std::vector<std::string> revised = heard;
                bool send = true;
                if (f < 0.35) {
                    revised.back() = script.tokens[static_cast<size_t>(random.intIn(0, tokenCount - 1))].text;
                } else if (f < 0.5) {
                    revised.resize(revised.size() - 2);
                } else if (f < 0.65) {
                    const int64_t k = random.intIn(1, 3);
                    revised[revised.size() - 1 - static_cast<size_t>(k)] = "uh";
                } else {
                    send = false;
                }
                if (send) emit(revised, false, i);
            }
            // The true transcript goes out right after a revised one, so a made-up mistake stands
            // for one update only.
            emit(heard, false, i);
        } else {
            countdown -= 1;
        }

        if (budget < 1) {
            emit(heard, true, i);
            stream += 1;
            heard.clear();
            budget = random.intIn(25, 45);
        }

        const bool lagChecked = scenario == Scenario::exact || scenario == Scenario::recognizerErrors ||
                                scenario == Scenario::partialRevisions || scenario == Scenario::repeatedPhrase;
        if (unit.scriptIndex && unit.endsSentence && lagChecked) {
            // After the unit with index 5 the position should be 6, so a position of 4 is a lag of
            // 2. Running ahead gives a negative lag, which passes here.
            const int lag = *unit.scriptIndex + 1 - aligner.position();
            summary.maxSentenceLag = std::max(summary.maxSentenceLag, lag);
            if (lag > fixture.lagTolerance)
                fail(where + std::to_string(lag) + " tokens behind at the end of sentence " + std::to_string(*unit.sentence));
        }
    }
    if (!heard.empty()) emit(heard, true, unitCount - 1);

    if (aligner.position() < tokenCount - fixture.endTolerance)
        fail(where + "ended at " + std::to_string(aligner.position()) + " of " + std::to_string(tokenCount));
    if (scenario == Scenario::rereadSentence && summary.movedBack == 0)
        fail(whereNoScenario + "never followed the presenter back to re-read");
    summary.endPosition = aligner.position();
    return summary;
}

// Falls back to the three fixed seeds for null, empty, zero, negative or unreadable input. 3 adds
// 100, 101 and 102, with or without a plus sign; 5000 is cut to 1000 and adds 100 to 1099.
std::vector<uint64_t> seedList(const char* alignerSeeds) {
    std::vector<uint64_t> seeds{1, 7, 42};
    if (!alignerSeeds) return seeds;
    std::string_view v(alignerSeeds);
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return seeds;
    int64_t n = 0;
    for (char c : v) {
        // A value beyond the 64-bit range is unreadable, like any other non-number.
        if (c < '0' || c > '9' || __builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) return seeds;
    }
    if (negative || n < 1) return seeds;
    n = std::min(n, maximumExtraSeeds);
    for (int64_t i = 0; i < n; ++i) seeds.push_back(100 + static_cast<uint64_t>(i));
    return seeds;
}

}  // namespace vantory::ScriptAlignerSelfTest
