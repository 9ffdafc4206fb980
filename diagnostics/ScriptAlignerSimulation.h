#pragma once
// The simulated reading behind the aligner self-test, open to its unit tests.
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/ScriptAlignerSelfTest.h"
#include "prompter/SpeechText.h"

namespace vantory::ScriptAlignerSelfTest {

struct SplitMix64 {
    uint64_t state;
    uint64_t next();
    int64_t intIn(int64_t a, int64_t b);  // closed range
    double fraction();                    // [0, 1)
};

struct SpokenUnit {
    std::string text;
    std::optional<int> scriptIndex;
    bool endsSentence = false;
    std::optional<int> sentence;
};

struct SpokenPlan {
    std::vector<SpokenUnit> units;
    std::vector<std::pair<int, int>> sentences;  // half-open token ranges
    std::set<int> streamBreaks;
    int rereadStart = std::numeric_limits<int>::max();
};

struct Summary {
    int updates = 0;
    int endPosition = 0;
    int tokenCount = 0;
    int maxBack = 0;
    int maxSentenceLag = 0;
    int movedBack = 0;
    int adlibDrift = 0;
    std::string description() const;
};

std::vector<SpokenUnit> say(const std::vector<std::string>& words);
SpokenPlan makePlan(Scenario scenario, const Fixture& fixture, const Tokenization& script);
std::string join(const std::vector<std::string>& words, ScriptLanguage language);
// One simulated reading; throws Failure at the first failing check.
Summary run(Scenario scenario, const Fixture& fixture, uint64_t seed);

// "ALIGNER_SEEDS": the seeds after 1, 7 and 42. At most maximumExtraSeeds are added.
inline constexpr int64_t maximumExtraSeeds = 1000;
std::vector<uint64_t> seedList(const char* alignerSeeds);

}  // namespace vantory::ScriptAlignerSelfTest
