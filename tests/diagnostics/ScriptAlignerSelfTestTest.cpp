/*
 * Tests the simulation that feeds spoken readings of a script to the aligner, from its smallest
 * parts up to the finished command. The first tests cover the random generator, the joining of
 * words, the two language fixtures and the plans built for the scenarios. The middle ones run
 * whole simulations and check that they repeat for a seed and that a failure describes itself. The
 * last ones start the built program and match its output line by line. Many expectations are exact
 * counts and positions, so a change to a fixture's script or tables has to be followed here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/ScriptAlignerSimulation.h"
#include "platform/text/UnicodeText.h"

using namespace vantory;
using namespace vantory::ScriptAlignerSelfTest;
using ::testing::ElementsAre;

namespace {

std::vector<int> scriptIndices(const SpokenPlan& plan) {
    std::vector<int> out;
    // Units without a place in the script become -1, which is never a token index, so inserted
    // speech shows up in a comparison instead of vanishing.
    for (const auto& u : plan.units) out.push_back(u.scriptIndex.value_or(-1));
    return out;
}

// The fixture is not owned; the pointer refers to the object that Fixture::chinese() or
// Fixture::english() hands out by reference. The tokens are kept beside it so that the plans of
// one test share the same indices.
struct Fixtures {
    const Fixture* fixture;
    Tokenization script;
};

std::vector<Fixtures> fixtures() {
    return {{&Fixture::chinese(), SpeechText::tokenize(Fixture::chinese().script)},
            {&Fixture::english(), SpeechText::tokenize(Fixture::english().script)}};
}

}  // namespace

TEST(SplitMix64, MatchesThePublishedSequence) {
    SplitMix64 zero{0};
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ULL);
    SplitMix64 one{1};
    // A draw advances the generator, so these two lines depend on their order: 2 is the second
    // value of seed 1, after 27.
    EXPECT_EQ(one.intIn(25, 45), 27);  // the first roll-over budget of seed 1
    EXPECT_EQ(one.intIn(1, 3), 2);     // and its first update countdown
    SplitMix64 f{42};
    // The range is half open: 0.0 may occur and 1.0 may not.
    for (int i = 0; i < 1000; ++i) {
        const double x = f.fraction();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

TEST(ScriptAlignerSelfTestText, JoinsWordsTheWayARecogniserWritesThem) {
    // Chinese characters are joined without spaces, while a Latin word among them gets a space on
    // both sides, even at the end. English has spaces between words only.
    EXPECT_EQ(join({"你", "好", "uh"}, ScriptLanguage::chinese), "你好 uh ");
    EXPECT_EQ(join({"van", "tory"}, ScriptLanguage::english), "van tory");
    EXPECT_EQ(join({}, ScriptLanguage::chinese), "");
    EXPECT_EQ(join({}, ScriptLanguage::english), "");
    // say() builds speech that is not in the script: words are put in lower case, the last one
    // ends a sentence, and the script index and sentence stay unset.
    const auto units = say({"I", "Actually"});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].text, "i");
    EXPECT_FALSE(units[0].endsSentence);
    EXPECT_EQ(units[1].text, "actually");
    EXPECT_TRUE(units[1].endsSentence);
    // False only if both optionals are empty, so one line checks the two of them.
    EXPECT_FALSE(units[1].scriptIndex || units[1].sentence);
}

TEST(ScriptAlignerSelfTestFixtures, HoldTenSentencesWithARepeatedOpening) {
    for (const auto& [f, script] : fixtures()) {
        SCOPED_TRACE(f->name);
        // Fatal because the plan's sentences 4 and 6 are indexed below.
        ASSERT_EQ(script.sentenceEnds.size(), 10u);
        const auto plan = makePlan(Scenario::exact, *f, script);
        const auto [a, aEnd] = plan.sentences[4];
        const auto [b, bEnd] = plan.sentences[6];
        // Chinese counts a token per character, so the shared opening is 10 tokens, against 6
        // words in English. Sentences 4 and 6 read the same up to there and must differ at the
        // very next token.
        const int opening = f->name == "zh" ? 10 : 6;  // 接下来我们一起来看看 / let's take a closer look at
        for (int i = 0; i < opening; ++i) EXPECT_EQ(script.tokens[a + i].text, script.tokens[b + i].text);
        EXPECT_NE(script.tokens[a + opening].text, script.tokens[b + opening].text);
    }
    // These sizes pin the tables, so an entry that is lost or added by accident is noticed.
    EXPECT_EQ(Fixture::chinese().confusions.size(), 81u);
    EXPECT_EQ(Fixture::english().confusions.size(), 40u);
    EXPECT_EQ(Fixture::chinese().adLib.size(), 33u);
    EXPECT_EQ(Fixture::chinese().shortAdLib.size(), 9u);
    EXPECT_EQ(Fixture::english().adLib.size(), 23u);
    EXPECT_EQ(Fixture::english().shortAdLib.size(), 8u);
    // The replacement is a list, because one word can be misheard as two.
    EXPECT_THAT(Fixture::english().confusions.at("preview"), ElementsAre("pre", "view"));
    EXPECT_THAT(Fixture::chinese().confusions.at("收"), ElementsAre("手"));
}

TEST(ScriptAlignerSelfTestPlans, FollowTheirScenarios) {
    for (const auto& [f, script] : fixtures()) {
        SCOPED_TRACE(f->name);
        const int count = static_cast<int>(script.tokens.size());

        // The exact plan reads tokens 0 to count-1 once and in order. It is the yardstick for the
        // other plans, whose sizes and positions are given relative to it.
        const auto exact = makePlan(Scenario::exact, *f, script);
        std::vector<int> all(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
        EXPECT_EQ(scriptIndices(exact), all);
        // Sentence ends are stored as the index after the last token, hence the +1: a sentence
        // whose last token is 12 ends at 13.
        std::vector<int> ends;
        for (const auto& u : exact.units)
            if (u.endsSentence) ends.push_back(*u.scriptIndex + 1);
        EXPECT_EQ(ends, script.sentenceEnds);
        EXPECT_TRUE(exact.streamBreaks.empty());

        const auto skipped = makePlan(Scenario::skippedSentence, *f, script);
        // An empty optional is unequal to 3 as well, so this line alone would accept inserted
        // speech. The size check after it rules that out.
        for (const auto& u : skipped.units) EXPECT_NE(u.sentence, 3);
        EXPECT_EQ(skipped.units.size(), exact.units.size() - (exact.sentences[3].second - exact.sentences[3].first));

        const auto repeated = makePlan(Scenario::repeatedPhrase, *f, script);
        // Fatal because begin() is dereferenced next. The break marks the unit where sentence 4
        // starts again; the unit before it is off the script but still ends a sentence.
        ASSERT_EQ(repeated.streamBreaks.size(), 1u);
        const int at = *repeated.streamBreaks.begin();
        EXPECT_EQ(repeated.units[at].scriptIndex, exact.sentences[4].first);
        EXPECT_FALSE(repeated.units[at - 1].scriptIndex);
        EXPECT_TRUE(repeated.units[at - 1].endsSentence);

        const auto reread = makePlan(Scenario::rereadSentence, *f, script);
        // Sentence 5 is spoken twice in a row. If it covered tokens 50 to 59, units 53 and 63
        // would both be token 53, and the second reading would start at unit 60.
        const auto [lo5, hi5] = exact.sentences[5];
        EXPECT_EQ(reread.rereadStart, hi5);
        for (int t = lo5; t < hi5; ++t) {
            EXPECT_EQ(reread.units[t].scriptIndex, t);
            EXPECT_EQ(reread.units[hi5 + t - lo5].scriptIndex, t);
        }

        const auto window = makePlan(Scenario::outOfWindow, *f, script);
        const auto [loLast, hiLast] = exact.sentences.back();
        // Leaving out the units without an index must give the complete script again, so the early
        // sentence is an addition and takes nothing away.
        std::vector<int> scripted;
        for (const auto& u : window.units)
            if (u.scriptIndex) scripted.push_back(*u.scriptIndex);
        EXPECT_EQ(scripted, all);
        const int early = exact.sentences[1].second;
        for (int t = loLast; t < hiLast; ++t) {
            // The last sentence is spoken early, after sentence 1, with its tokens in reverse. If
            // it covered tokens 110 to 113, unit early+0 would hold token 113 and unit early+3
            // token 110. That is why the sentence end is expected at t == loLast.
            const auto& u = window.units[early + hiLast - 1 - t];
            EXPECT_EQ(u.text, script.tokens[t].text);
            EXPECT_FALSE(u.scriptIndex || u.sentence);
            EXPECT_EQ(u.endsSentence, t == loLast);
        }
        EXPECT_EQ(exact.units.size() + (hiLast - loLast), window.units.size());

        const auto adLibs = makePlan(Scenario::adLibs, *f, script);
        EXPECT_EQ(adLibs.units.size(), exact.units.size() + f->adLib.size() + f->shortAdLib.size());
        // Nothing is inserted before this point, so the token index where sentence 2 ends is also
        // the unit index where the long aside begins.
        EXPECT_EQ(adLibs.units[exact.sentences[2].second].text, UnicodeText::lowercased(f->adLib.front()));
    }
    // The English aside cuts sentence 6 (13 tokens) after "lets take a closer look at".
    const Tokenization en = SpeechText::tokenize(Fixture::english().script);
    const auto plan = makePlan(Scenario::adLibs, Fixture::english(), en);
    const int lo6 = plan.sentences[6].first;
    ASSERT_EQ(plan.sentences[6].second - lo6, 13);
    // The long aside comes before sentence 6 and shifts it by its 23 words, so token lo6 is found
    // at unit lo6 + 23. Units base to base+5 are the six script words, and base+6 is the first
    // word of the short aside.
    const int base = lo6 + static_cast<int>(Fixture::english().adLib.size());
    std::vector<std::string> texts;
    for (int i = 0; i < 7; ++i) texts.push_back(plan.units[base + i].text);
    EXPECT_THAT(texts, ElementsAre("lets", "take", "a", "closer", "look", "at", "and"));
    // Cutting a sentence in the middle does not end it: the last word before the aside still
    // belongs to sentence 6 and has no end mark.
    EXPECT_FALSE(plan.units[base + 5].endsSentence);
    EXPECT_EQ(plan.units[base + 5].sentence, 6);
}

TEST(ScriptAlignerSelfTestPlans, ScenariosPrintTheirNames) {
    std::vector<std::string> names;
    for (Scenario s : allScenarios) names.push_back(description(s));
    EXPECT_THAT(names, ElementsAre("exact", "ad_libs", "skipped_sentence", "repeated_phrase", "recognizer_errors", "partial_revisions",
                                   "out_of_window", "reread_sentence"));
}

TEST(ScriptAlignerSelfTestSeeds, OnlyAPositiveDecimalAddsSeeds) {
    const std::vector<uint64_t> base{1, 7, 42};
    EXPECT_EQ(seedList(nullptr), base);
    // The text must be a number from start to end, so spaces or a trailing letter make it count as
    // nothing. The 20-digit value does not fit in 64 bits and is dropped too, not reduced to the
    // maximum.
    for (const char* none : {"0", "-3", "abc", "", " 2", "2 ", "2x", "+", "-0", "99999999999999999999"}) EXPECT_EQ(seedList(none), base) << none;
    // Extra seeds count up from 100, so 2 adds 100 and 101.
    EXPECT_EQ(seedList("2"), (std::vector<uint64_t>{1, 7, 42, 100, 101}));
    EXPECT_EQ(seedList("+2"), (std::vector<uint64_t>{1, 7, 42, 100, 101}));
    // The largest signed 64-bit number is still valid, but the count is capped. With N extra seeds
    // the last one is 100 + N - 1.
    const auto many = seedList("9223372036854775807");
    EXPECT_EQ(many.size(), 3 + static_cast<size_t>(maximumExtraSeeds));
    EXPECT_EQ(many.back(), 100 + static_cast<uint64_t>(maximumExtraSeeds) - 1);
}

TEST(ScriptAlignerSelfTestRuns, AreDeterministicPerSeed) {
    for (Scenario s : {Scenario::partialRevisions, Scenario::recognizerErrors}) {
        const Summary a = run(s, Fixture::english(), 9);
        const Summary b = run(s, Fixture::english(), 9);
        // The description sums up the whole run, so equal texts mean that both runs came to the
        // same reported figures.
        EXPECT_EQ(a.description(), b.description());
        EXPECT_EQ(a.tokenCount, 124);
    }
}

// Each check of a simulated reading, made to fail with a fixture whose tolerance cannot be met,
// says where in its own words.
TEST(ScriptAlignerSelfTestRuns, AFailingCheckNamesFixtureScenarioSeedAndWhatWentWrong) {
    struct Case {
        const char* name;
        Scenario scenario;
        std::function<void(Fixture&)> tighten;
        const char* text;  // a regular expression for the whole failure text
    };
    // Negative tolerances cannot be met even by a perfect reading: ending at 124 of 124 is zero
    // tokens off, and that is still more than -1. The numbers that depend on the run are left open
    // as \d+.
    const Case cases[] = {
        {"lag", Scenario::exact, [](Fixture& f) { f.lagTolerance = -1000; }, R"(en exact seed 1: -?\d+ tokens behind at the end of sentence 0)"},
        {"end", Scenario::exact, [](Fixture& f) { f.endTolerance = -1; }, R"(en exact seed 1: ended at 124 of 124)"},
        {"drift", Scenario::adLibs, [](Fixture& f) { f.backTolerance = -1; },
         R"(en ad_libs seed 1: drifted \d+ during off-script speech at unit \d+)"},
        {"reread", Scenario::rereadSentence, [](Fixture& f) { f.backTolerance = -1000; },
         R"(en seed 1: went back past the re-read sentence to \d+)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, because the shared fixture is used by other tests in this process.
        Fixture fixture = Fixture::english();
        c.tighten(fixture);
        try {
            // run() reports a failed check by throwing Failure, so reaching the next line means
            // the tightened tolerance had no effect.
            run(c.scenario, fixture, 1);
            ADD_FAILURE() << "the run passed";
        } catch (const Failure& failure) {
            EXPECT_TRUE(std::regex_match(failure.description, std::regex(c.text))) << failure.description;
        }
    }
}

namespace {

struct Output {
    int status = -1;
    std::string text;
};

// Status stays -1 both when the command cannot be started and when it is ended by a signal.
Output runCommand(const std::string& command) {
    Output out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
    const int raw = pclose(p);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A newline at the end of the text adds no empty last entry, so the size is the number of printed
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The order counts, because the text is compared as a whole: all zh scenarios come first, then the
// en ones in the same order.
const std::string allNames =
    "zh.exact,zh.ad_libs,zh.skipped_sentence,zh.repeated_phrase,zh.recognizer_errors,zh.partial_revisions,zh.out_of_window,"
    "zh.reread_sentence,en.exact,en.ad_libs,en.skipped_sentence,en.repeated_phrase,en.recognizer_errors,en.partial_revisions,"
    "en.out_of_window,en.reread_sentence";

}  // namespace

TEST(AlignerTestCommand, PrintsTheConversionTheSixteenCasesAndTheTotal) {
    // env -u removes both variables in case the surrounding shell has set them. The program's path
    // is a string literal joined to its neighbours at compile time.
    const Output out = runCommand("env -u ALIGNER_SEEDS -u ALIGNER_DEBUG '" VANTORY_EXECUTABLE "' --aligner-test 2>/dev/null");
    EXPECT_EQ(out.status, 0);
    const auto l = lines(out.text);
    // One conversion line, 16 case lines and the total make 18. Fatal because the lines are
    // indexed below.
    ASSERT_EQ(l.size(), 18u) << out.text;
    EXPECT_TRUE(std::regex_match(l[0], std::regex("ALIGNER_AUDIO_CONVERSION 48k_stereo_right_only=\\d+f/rms\\d\\.\\d\\d "
                                                  "44k1_mono_int16=\\d+f/rms\\d\\.\\d\\d 16k_mono_float=48000f/rms\\d\\.\\d\\d")))
        << l[0];
    const std::regex caseLine("ALIGNER_CASE (zh|en) [a-z_]+ end=\\d+/\\d+ updates=\\d+ max_back=\\d+ max_sentence_lag=\\d+ "
                              "moved_back=\\d+ adlib_drift=\\d+");
    for (int i = 1; i <= 16; ++i) {
        EXPECT_TRUE(std::regex_match(l[i], caseLine)) << l[i];
        EXPECT_EQ(l[i].rfind(i <= 8 ? "ALIGNER_CASE zh " : "ALIGNER_CASE en ", 0), 0u) << l[i];
    }
    // 2 fixtures with 8 scenarios and the 3 standard seeds give 48 cases.
    EXPECT_EQ(l[17], "ALIGNER_TEST_OK cases=48 scenarios=" + allNames);
}

TEST(AlignerTestCommand, ExtraSeedsComeFromTheEnvironment) {
    // Two extra seeds make 5 in all, so 16 x 5 = 80 cases. Values that add none leave 16 x 3 = 48,
    // and the command still has to succeed with them.
    const struct {
        const char* value;
        int cases;
    } cases[] = {{"2", 80}, {"+2", 80}, {"0", 48}, {"-3", 48}, {"abc", 48}, {"", 48}};
    for (const auto& c : cases) {
        const Output out = runCommand(std::string("env -u ALIGNER_DEBUG ALIGNER_SEEDS='") + c.value + "' '" VANTORY_EXECUTABLE
                                      "' --aligner-test 2>/dev/null");
        EXPECT_EQ(out.status, 0) << c.value;
        const auto l = lines(out.text);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), "ALIGNER_TEST_OK cases=" + std::to_string(c.cases) + " scenarios=" + allNames) << c.value;
        EXPECT_EQ(l.size(), 18u) << c.value;  // still one case line per fixture and scenario
    }
}

TEST(AlignerTestCommand, DebugTracesEveryResultOnStandardError) {
    // An empty value is enough to turn tracing on. The order of the redirections matters: standard
    // error is first sent to the pipe and only then is standard output dropped; the other way
    // round both would be lost.
    const Output out = runCommand("env -u ALIGNER_SEEDS ALIGNER_DEBUG= '" VANTORY_EXECUTABLE "' --aligner-test 2>&1 >/dev/null");
    EXPECT_EQ(out.status, 0);
    const auto l = lines(out.text);
    // Without a lower bound the loop below would pass on an empty trace.
    ASSERT_GT(l.size(), 1000u);
    const std::regex trace("  \\[\\d+\\] s\\d+ (advanced|held|movedBack|offScript) pos=\\d+ m=\\d+ score=-?\\d+\\.\\d .*");
    // Fatal, so a changed format is reported once and not for a thousand lines.
    for (const auto& line : l) ASSERT_TRUE(std::regex_match(line, trace)) << line;
}
