#pragma once
#include <map>
#include <string>
#include <vector>

#include "prompter/ScriptLanguage.h"

namespace vantory::ScriptAlignerSelfTest {

// A script with its off-script asides, misrecognitions and tolerances.
struct Fixture {
    std::string name;
    std::string script;
    ScriptLanguage language;
    std::vector<std::string> adLib;
    std::vector<std::string> shortAdLib;
    // A folded script token and the words the recogniser hears instead.
    std::map<std::string, std::vector<std::string>> confusions;
    int substitutionEvery;
    int backTolerance;
    int lagTolerance;
    int endTolerance;
    int repeatedSentence;

    static const Fixture& chinese();
    static const Fixture& english();
};

enum class Scenario { exact, adLibs, skippedSentence, repeatedPhrase, recognizerErrors, partialRevisions, outOfWindow, rereadSentence };

inline constexpr Scenario allScenarios[] = {Scenario::exact,           Scenario::adLibs,           Scenario::skippedSentence,
                                            Scenario::repeatedPhrase,  Scenario::recognizerErrors, Scenario::partialRevisions,
                                            Scenario::outOfWindow,     Scenario::rereadSentence};

const char* description(Scenario scenario);

struct Failure {
    std::string description;
};

// The "--aligner-test" command: text and audio checks, then every fixture, scenario and seed.
// Returns the exit status.
int run();

}  // namespace vantory::ScriptAlignerSelfTest
