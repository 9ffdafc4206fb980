#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "prompter/ScriptAligner.h"

using namespace vantory;
using Outcome = ScriptAligner::Outcome;

namespace {

const char* const fox = "the quick brown fox jumps over the lazy dog";

// 200 words that share no sound or letter pattern ("w000" ... "w199"), ten to a sentence.
std::string numberedWord(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "w%03d", i);
    return b;
}
std::string numberedScript(bool sentences = true) {
    std::string s;
    for (int i = 0; i < 200; ++i) s += numberedWord(i) + (sentences && i % 10 == 9 ? ". " : " ");
    return s;
}
std::string words(int from, int to) {  // inclusive
    std::string s;
    for (int i = from; i <= to; ++i) s += (s.empty() ? "" : " ") + numberedWord(i);
    return s;
}
int offsetOf(const ScriptAligner& a, int token) { return a.tokens()[static_cast<size_t>(token)].range.location; }

void expectStep(const ScriptAligner::Step& s, Outcome outcome, int position) {
    EXPECT_EQ(outcomeName(s.outcome), std::string(outcomeName(outcome)));
    EXPECT_EQ(s.position, position);
}

}  // namespace

TEST(ScriptAligner, ContinuesAcrossPartialsOfOneStream) {
    ScriptAligner a(fox, ScriptLanguage::english);
    const auto first = a.ingest(1, "the quick brown");
    expectStep(first, Outcome::advanced, 3);
    EXPECT_EQ(first.matched, 3);
    EXPECT_DOUBLE_EQ(first.score, 6.0);
    expectStep(a.ingest(1, "the quick brown fox jumps"), Outcome::advanced, 5);
    EXPECT_EQ(a.position(), 5);
    EXPECT_EQ(a.nextCharacterLocation(), 26);  // "over"
}

TEST(ScriptAligner, SingleWordsAndUnrelatedSpeechAreOffScript) {
    ScriptAligner a(fox, ScriptLanguage::english);
    const auto single = a.ingest(1, "quick");
    expectStep(single, Outcome::offScript, 0);
    EXPECT_EQ(single.matched, 1);
    expectStep(a.ingest(2, "banana pancake recipe tomorrow"), Outcome::offScript, 0);
}

TEST(ScriptAligner, EmptyScriptIsAlwaysOffScriptAtZero) {
    ScriptAligner a("", ScriptLanguage::english);
    expectStep(a.ingest(1, "hello there"), Outcome::offScript, 0);
    EXPECT_EQ(a.nextCharacterLocation(), 0);
}

TEST(ScriptAligner, LanguageAndTuningFollowTheScript) {
    ScriptAligner zh("大家好，欢迎来到这一期的节目。", std::nullopt);
    EXPECT_EQ(zh.language(), ScriptLanguage::chinese);
    EXPECT_EQ(zh.tuning().tailLength, 18);
    EXPECT_EQ(zh.tuning().maximumForward, 240);
    ScriptAligner en(fox, std::nullopt);
    EXPECT_EQ(en.language(), ScriptLanguage::english);
    EXPECT_EQ(en.tuning().backContext, 20);
}

TEST(ScriptAligner, ForwardJumpsNeedMoreMatchesTheFurtherTheyGo) {
    const struct {
        const char* name;
        bool sentences;
        int from, to;  // heard script words, inclusive
        Outcome outcome;
        int position;
    } cases[] = {
        {"near jump with four", true, 5, 8, Outcome::advanced, 9},
        {"near jump with three", true, 5, 7, Outcome::offScript, 0},
        {"far jump with six", true, 20, 25, Outcome::advanced, 26},
        {"far jump with four", true, 20, 23, Outcome::offScript, 0},
        {"beyond three sentence ends", true, 40, 47, Outcome::offScript, 0},
        {"at the largest look-ahead", false, 124, 129, Outcome::advanced, 130},
        {"beyond the largest look-ahead", false, 130, 137, Outcome::offScript, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAligner a(numberedScript(c.sentences), ScriptLanguage::english);
        expectStep(a.ingest(1, words(c.from, c.to)), c.outcome, c.position);
    }
}

TEST(ScriptAligner, MovingBackTakesTwoAgreeingUpdates) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    a.reposition(offsetOf(a, 60));
    ASSERT_EQ(a.position(), 60);
    expectStep(a.ingest(1, words(45, 50)), Outcome::held, 60);
    EXPECT_EQ(a.pendingBackEnd(), 51);
    expectStep(a.ingest(1, words(45, 51)), Outcome::movedBack, 52);
    EXPECT_EQ(a.pendingBackEnd(), std::nullopt);
}

TEST(ScriptAligner, ADecisionInBetweenDropsTheBackwardProposal) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    a.reposition(offsetOf(a, 60));
    expectStep(a.ingest(1, words(45, 50)), Outcome::held, 60);
    a.clearTranscript();
    expectStep(a.ingest(2, "w062 zzz"), Outcome::offScript, 60);  // one lone match decides off script
    EXPECT_EQ(a.pendingBackEnd(), std::nullopt);
    expectStep(a.ingest(3, words(45, 51)), Outcome::held, 60);
}

TEST(ScriptAligner, UpdatesWithoutACandidateKeepTheBackwardProposal) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    a.reposition(offsetOf(a, 60));
    expectStep(a.ingest(1, words(45, 50)), Outcome::held, 60);
    a.clearTranscript();
    expectStep(a.ingest(2, "zzz yyy"), Outcome::offScript, 60);
    EXPECT_EQ(a.pendingBackEnd(), 51);
    expectStep(a.ingest(2, "zzz yyy " + words(45, 51)), Outcome::movedBack, 52);
}

TEST(ScriptAligner, MatchesJustBehindThePositionHold) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    a.reposition(offsetOf(a, 60));
    expectStep(a.ingest(1, words(55, 58)), Outcome::held, 60);
    EXPECT_EQ(a.pendingBackEnd(), std::nullopt);
    a.clearTranscript();
    expectStep(a.ingest(2, words(57, 58)), Outcome::offScript, 60);
}

TEST(ScriptAligner, ResultsOfADroppedStreamAreHeldAndStoreNothing) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    expectStep(a.ingest(1, words(0, 2)), Outcome::advanced, 3);
    expectStep(a.ingest(2, words(3, 26)), Outcome::advanced, 27);
    ASSERT_EQ(a.segments().size(), 1u);  // stream 2 alone holds twice the tail
    const auto late = a.ingest(1, words(0, 3));
    expectStep(late, Outcome::held, 27);
    EXPECT_EQ(late.matched, 0);
    EXPECT_EQ(late.score, 0.0);
    EXPECT_EQ(a.segments().size(), 1u);
}

TEST(ScriptAligner, ClearedTranscriptOnlyCountsLaterWords) {
    ScriptAligner a(fox, ScriptLanguage::english);
    expectStep(a.ingest(1, "the quick brown"), Outcome::advanced, 3);
    a.clearTranscript();
    expectStep(a.ingest(1, "the quick brown"), Outcome::offScript, 3);
    expectStep(a.ingest(1, "the quick brown fox jumps over"), Outcome::advanced, 6);
    // A revision that shortens the stream lowers the ignored prefix with it.
    a.clearTranscript();
    a.ingest(1, "the");
    EXPECT_EQ(a.segments().front().ignoredPrefix, 1);
}

TEST(ScriptAligner, RepositionMovesToTheNextTokenStartingAtTheOffset) {
    ScriptAligner a(fox, ScriptLanguage::english);
    a.reposition(5);  // inside "quick"
    EXPECT_EQ(a.position(), 2);
    EXPECT_EQ(a.nextCharacterLocation(), 10);
    a.reposition(4);
    EXPECT_EQ(a.position(), 1);
    a.reposition(1000);
    EXPECT_EQ(a.position(), 9);
    EXPECT_EQ(a.nextCharacterLocation(), 43);
    a.rewind();
    EXPECT_EQ(a.position(), 0);
}

TEST(ScriptAligner, ChineseHomophonesStillAdvance) {
    ScriptAligner a("今天我们来聊一聊一气呵成的录制方式。所见即所得。", ScriptLanguage::chinese);
    // 金添 for 今天 and 辽 for 聊: sound-alikes give partial credit.
    const auto step = a.ingest(1, "金添我们来辽一聊");
    EXPECT_EQ(outcomeName(step.outcome), std::string("advanced"));
    EXPECT_EQ(step.position, 8);
}

TEST(ScriptAligner, SaladOfScriptWordsDoesNotAdvance) {
    const std::string script =
        "Welcome to Vantory, a recorder built for people who would rather speak than edit. Everything you see in the "
        "preview is exactly what ends up in the file. There is no timeline, no export step, and no second pass. Today I "
        "want to show you how the teleprompter keeps up with your voice.\n\nLet's take a closer look at how it works. The "
        "recognizer runs entirely on your Mac, so your words never leave the room.";
    // What a recogniser biased towards the script writes while the presenter tells an aside: script
    // words, but not in the script's order.
    const char* const salads[] = {
        "the you to is a the you in no the to is you and the in",
        "voice teleprompter file mac preview room timeline export words recognizer edit people welcome",
        "edit than speak rather would who people for built recorder a vantory to welcome",
        "you know the room is in the file with the mac and the voice you see",
        "you to no what the is in there the no",
    };
    for (const int start : {0, 28}) {
        for (const char* salad : salads) {
            SCOPED_TRACE(std::string(salad) + " from " + std::to_string(start));
            ScriptAligner a(script, ScriptLanguage::english);
            a.reposition(start ? offsetOf(a, start) : 0);
            std::string heard;
            int stream = 1;
            for (const char* w = salad; *w;) {
                const char* e = w;
                while (*e && *e != ' ') ++e;
                heard += (heard.empty() ? "" : " ") + std::string(w, e);
                w = *e ? e + 1 : e;
                a.ingest(stream, heard);
                ASSERT_EQ(a.position(), start) << heard;
            }
        }
    }
}

namespace {

// Feeds the words one at a time as growing partials of one stream, as a recogniser does.
void readWordByWord(ScriptAligner& a, int stream, std::string& heard, const std::string& words) {
    std::istringstream in(words);
    for (std::string w; in >> w;) {
        heard += (heard.empty() ? "" : " ") + w;
        a.ingest(stream, heard);
    }
}

}  // namespace

TEST(ScriptAligner, NumbersUnitsAndAbbreviationsAdvanceInAnyOfTheirSpokenForms) {
    const struct {
        const char* script;
        const char* heard;
    } cases[] = {
        {"The laptop costs $649 and ships with 16 GB of memory.",
         "the laptop costs six hundred and forty nine dollars and ships with sixteen gigabytes of memory"},
        {"The laptop costs $649 and ships with 16 GB of memory.",
         "the laptop costs dollar six hundred forty nine and ships with sixteen g b of memory"},
        {"Our catalogue for 2026 is here and it runs at 3.5 GHz.",
         "our catalogue for twenty twenty six is here and it runs at three point five gigahertz"},
        {"Dr. Patel met us at 9:30 a.m. on the 31st, e.g. at noon.",
         "doctor patel met us at nine thirty a m on the thirty first for example at noon"},
        {"Members save 15% on every cable, and the cheapest cable costs $4.99",
         "members save fifteen percent on every cable and the cheapest cable costs four ninety nine"},
        // A script that ends in one reaches its end only through its spoken form.
        {"The shop opens at 9am", "the shop opens at nine a m"},
        {"Print the form on A4", "print the form on a four"},
        {"Then install v2.0", "then install version two point oh"},
        {"For the sauce add 1/2", "for the sauce add one half"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        ScriptAligner a(c.script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, c.heard);
        EXPECT_EQ(a.position(), static_cast<int>(a.tokens().size()));
    }
}

TEST(ScriptAligner, AReaderWhoSkippedAheadIsFoundWhereTheWordsMatchOnePlaceOnly) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    std::string heard;
    readWordByWord(a, 1, heard, words(0, 29));
    ASSERT_EQ(a.position(), 30);
    // Five sentences skipped, far beyond the look-ahead: three words that each tell this place
    // from every other find the reader.
    readWordByWord(a, 1, heard, words(80, 81));
    EXPECT_EQ(a.position(), 30) << "two words are not yet enough";
    readWordByWord(a, 1, heard, words(82, 82));
    EXPECT_EQ(a.position(), 83);
    readWordByWord(a, 1, heard, words(83, 89));
    EXPECT_EQ(a.position(), 90);
}

namespace {

// Eight sentences of ten telling words, then sentences in which every other word is a small
// one that tells no place from another: "the w080 of w081 and w082 to w083 in w084." ...
const char* const smallWords[] = {"the", "of", "and", "to", "in"};
std::string halfSmallToken(int t) { return t < 80 || t % 2 == 0 ? (t < 80 ? numberedWord(t) : smallWords[(t / 2) % 5]) : numberedWord(t); }
std::string halfSmallScript() {
    std::string s;
    for (int t = 0; t < 200; ++t) s += halfSmallToken(t) + (t % 10 == 9 ? ". " : " ");
    return s;
}
std::string halfSmallWords(int fromToken, int toToken) {  // inclusive
    std::string s;
    for (int t = fromToken; t <= toToken; ++t) s += (s.empty() ? "" : " ") + halfSmallToken(t);
    return s;
}

}  // namespace

TEST(ScriptAligner, ASkippedReaderIsFoundAsSoonAsTheHeardWordsCanOnlyBeThere) {
    struct Case {
        const char* name;
        enum { numbered, halfSmall, opensLikeTheNext } script;
        // Read up to the skip, then what the recogniser writes, one string an update; "@"
        // replaces the stream's text so far with what follows (a revision), "!" is a pause.
        std::vector<std::string> updates;
        int expected;  // the position after the last update
    };
    const std::vector<Case> cases = {
        {"three telling words at a sentence start", Case::numbered, {words(80, 80), words(81, 81), words(82, 82)}, 83},
        {"four words from the sentence start, two of them telling", Case::halfSmall,
         {halfSmallWords(80, 80), halfSmallWords(81, 81), halfSmallWords(82, 82), halfSmallWords(83, 83)}, 84},
        {"two telling words and small ones are not enough at once", Case::halfSmall,
         {halfSmallWords(80, 80), halfSmallWords(81, 81), halfSmallWords(82, 82)}, 30},
        // Four matches with two telling ones, not in a row, wait for a second update; one that
        // adds no match there (one word more of an aside whose first words the recogniser wrote
        // as a sentence's start) is no sign of reading on, one that adds a match is.
        {"a second update that adds no match to the place", Case::halfSmall,
         {halfSmallWords(80, 80), halfSmallWords(81, 81), halfSmallWords(83, 83), halfSmallWords(84, 84), "zzz"}, 30},
        {"a second update that adds a match to the place", Case::halfSmall,
         {halfSmallWords(80, 80), halfSmallWords(81, 81), halfSmallWords(83, 83), halfSmallWords(84, 84), "zzz",
          halfSmallWords(85, 85)},
         86},
        {"five telling words deep in a sentence whose start went unheard", Case::numbered,
         {"zzz yyy xxx", words(85, 85), words(86, 86), words(87, 87), words(88, 88), words(89, 89)}, 90},
        {"four telling words deep in a sentence are not enough", Case::numbered,
         {"zzz yyy xxx", words(85, 85), words(86, 86), words(87, 87), words(88, 88)}, 30},
        // The recogniser's first guess at the resumed words was the next sentence's start, which
        // moved the position a step; revised, they count as heard since.
        {"words revised after they moved the position", Case::numbered,
         {words(30, 30), words(31, 31), "@" + words(80, 81), words(82, 82)}, 83},
        // Words heard in the update that moved the position, after the word that moved it.
        {"words heard after the step that the position took", Case::numbered,
         {words(30, 30) + " " + words(80, 81), words(82, 82), words(83, 83)}, 84},
        // A pause ended the sentence whose last word was misheard ("!"); the words heard after
        // the one said for it are the next place's.
        {"words heard after those that a pause took to end the sentence", Case::numbered,
         {words(30, 38), "xxx " + words(80, 81), "!", words(82, 82), words(83, 83)}, 84},
        // The sentence skipped to opens with the next sentence's first words, which moved the
        // position on; they are still the place's start.
        {"the opening words that moved the position a step", Case::opensLikeTheNext,
         {words(30, 30), words(31, 31), words(32, 32), words(83, 83), words(84, 84), words(85, 85)}, 86},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = c.script == Case::halfSmall ? halfSmallScript() : numberedScript();
        if (c.script == Case::opensLikeTheNext) {
            for (int t = 80; t <= 82; ++t) script.replace(script.find(numberedWord(t)), 4, numberedWord(t - 50));
        }
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        // Three sentences read.
        readWordByWord(a, 1, heard, c.script == Case::halfSmall ? halfSmallWords(0, 29) : words(0, 29));
        ASSERT_EQ(a.position(), 30);
        const std::string read = heard;
        for (const auto& u : c.updates) {
            if (u == "!") {
                a.finishSentenceAtPause();
                continue;
            }
            if (u[0] == '@') {
                // Revised back to what stood before the position's step, and on.
                heard = read + " " + u.substr(1);
            } else {
                heard += " " + u;
            }
            a.ingest(1, heard);
        }
        EXPECT_EQ(a.position(), c.expected) << heard;
    }
}

TEST(ScriptAligner, ARepeatedSentenceIsNeverJumpedTo) {
    // The same sentence stands twice, after sentences of their own.
    std::string script = numberedScript(true).substr(0, 0);
    for (int i = 0; i < 60; ++i) script += numberedWord(i) + (i % 10 == 9 ? ". " : " ");
    script += "alpha bravo charlie delta echo foxtrot. ";
    for (int i = 60; i < 120; ++i) script += numberedWord(i) + (i % 10 == 9 ? ". " : " ");
    script += "alpha bravo charlie delta echo foxtrot. ";
    ScriptAligner a(script, ScriptLanguage::english);
    std::string heard;
    readWordByWord(a, 1, heard, words(0, 9));
    ASSERT_EQ(a.position(), 10);
    readWordByWord(a, 1, heard, "alpha bravo charlie delta echo foxtrot");
    EXPECT_EQ(a.position(), 10) << "two places match alike";
}

TEST(ScriptAligner, ARevisionThatDropsTheLastWordsIsNoStepBackButAReReadIs) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    std::string heard;
    readWordByWord(a, 1, heard, words(0, 20));
    ASSERT_EQ(a.position(), 21);
    // The recogniser revises its last words into others, twice alike.
    for (int i = 0; i < 2; ++i) {
        a.ingest(1, words(0, 14) + " zzz yyy xxx");
        EXPECT_EQ(a.position(), 21) << i;
    }
    // The reader goes back to the start of the sentence and reads it again.
    a.ingest(1, words(0, 20));
    heard = words(0, 20);
    readWordByWord(a, 1, heard, words(10, 14));
    EXPECT_LT(a.position(), 21);
    EXPECT_GE(a.position(), 13);
}

TEST(ScriptAligner, AReReadSentenceIsFollowedBackHoweverTheRecogniserBeganIt) {
    struct Case {
        const char* name;
        std::string script;
        std::string read;  // all of it heard, word by word
        // Then one update each: "+" adds words, "=" replaces the last word.
        std::vector<std::string> updates;
        int from, to;  // the position after the last update lies in [from, to]
    };
    const std::string lighthouse =
        "The old lighthouse stands on a rock at the end of the bay. From the top they can see the whole coast. "
        "Children always count the steps on the way down.";
    const std::string steps =
        "The lamp room is at the top. There are one hundred and twelve steps from the door to the lamp. The keeper "
        "wound the clockwork that turned the lens.";
    const std::vector<Case> cases = {
        // The re-read's first word came back as the next sentence's first word, which moved the
        // position; revised, it is the re-read's first word.
        {"the first re-read word revised after it moved the position", numberedScript(), words(0, 19),
         {"+" + words(20, 20), "=" + words(10, 10), "+" + words(11, 11), "+" + words(12, 12), "+" + words(13, 13),
          "+" + words(14, 14)},
         11, 15},
        // Revised into the middle of a passage read before, they are what an aside turned into
        // script words looks like: a reader re-reads from a sentence's start.
        {"words revised into the middle of a passage after they moved the position", numberedScript(), words(0, 19),
         {"+" + words(20, 20), "=" + words(13, 13), "+" + words(14, 14), "+" + words(15, 15), "+" + words(16, 16),
          "+" + words(17, 17)},
         21, 21},
        // The first reading and the re-read share their words: the best alignment strings the
        // two together, as if the reader had never gone back.
        {"a re-read whose words the first reading also ends on", lighthouse,
         "the old lighthouse stands on a rock at the end of the bay from the top they can see the whole coast",
         {"+the", "=from", "+the", "+top", "+they", "+can", "+see"}, 13, 20},
        // An aside the recogniser turned into the last sentence's words, heard in the update that
        // moved the position a word on: no re-read, though they came after the word that moved it.
        {"script words heard after the one that moved the position", steps,
         "the lamp room is at the top there are one hundred and twelve steps from the door to the lamp",
         {"+stormy", "+nights", "+the", "+the door to the", "+on", "=all", "=on", "+light", "+all"}, 21, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAligner a(c.script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, c.read);
        const int read = a.position();
        ASSERT_EQ(read, a.sentenceEnds()[1]);
        for (const auto& u : c.updates) {
            if (u[0] == '=') heard.erase(heard.find_last_of(' ') + 1);
            else heard += ' ';
            heard += u.substr(1);
            a.ingest(1, heard);
        }
        EXPECT_GE(a.position(), c.from) << heard;
        EXPECT_LE(a.position(), c.to) << heard;
    }
}

TEST(ScriptAligner, SilenceInsideTheLastSentenceReadsItToItsEnd) {
    const char* const script = "One two three four five. The quick brown fox jumps over the lazy dog";
    {
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        // The last word came back as another.
        readWordByWord(a, 1, heard, "one two three four five the quick brown fox jumps over the lazy top");
        ASSERT_EQ(a.position(), 13);
        EXPECT_TRUE(a.finishAtSilence());
        EXPECT_EQ(a.position(), 14);
        EXPECT_FALSE(a.finishAtSilence());
    }
    {
        // Nothing said after "lazy": the reader stopped before the last word.
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, "one two three four five the quick brown fox jumps over the lazy");
        EXPECT_FALSE(a.finishAtSilence());
        EXPECT_EQ(a.position(), 13);
    }
    {
        // Most of the last sentence unheard: it stays.
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, "one two three four five the quick brown");
        EXPECT_FALSE(a.finishAtSilence());
        EXPECT_EQ(a.position(), 8);
    }
    {
        // Not yet in the last sentence.
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, "one two three four");
        EXPECT_FALSE(a.finishAtSilence());
    }
}

// The recogniser wrote nothing for the last words, but the audio after the last heard word holds
// speech: those words count as said, as long as they are about as many as the words left.
TEST(ScriptAligner, WordsSaidButNotWrittenAtTheEndCountAsHeard) {
    const char* const script = "One two three four five. The quick brown fox jumps over the lazy dog";
    const struct {
        const char* heard;
        int unwritten;
        int after;
    } cases[] = {
        {"one two three four five the quick brown fox jumps over the", 1, 14},  // "lazy dog" said as one
        {"one two three four five the quick brown fox jumps over the", 2, 14},
        {"one two three four five the quick brown fox jumps over the", 0, 12},  // the reader stopped
        {"one two three four five the quick brown fox jumps over the", 6, 12},  // far more: talk
        {"one two three four five the quick brown fox", 2, 9},                  // most still unsaid
        {"one two three four five the quick brown fox", 5, 14},
        {"one two three", 2, 3},                                                 // not the last sentence
    };
    for (const auto& c : cases) {
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, c.heard);
        a.finishAtSilence(c.unwritten);
        EXPECT_EQ(a.position(), c.after) << c.heard << " + " << c.unwritten;
    }
}

TEST(ScriptAligner, APauseAfterAMisheardLastWordEndsTheSentence) {
    const char* const script = "One two three four five. Six seven eight nine ten. Eleven twelve thirteen.";
    const struct {
        const char* heard;
        int before, after;
    } cases[] = {
        {"one two three four fiver", 4, 5},             // the last word misheard
        {"one two three four", 4, 4},                   // nothing said after "four"
        {"one two three fine fiver", 3, 5},             // two words left, both misheard
        {"one two three fine", 3, 3},                   // two words left, one said
        {"one two three four five six seven eight bob sam", 8, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, c.heard);
        ASSERT_EQ(a.position(), c.before);
        a.finishSentenceAtPause();
        EXPECT_EQ(a.position(), c.after);
    }
}

TEST(ScriptAligner, WordsOfASentenceTheScriptSaysEverywhereAreNoPlaceToMoveTo) {
    // Every block opens with the same sentence, then four sentences of their own.
    std::string script;
    for (int block = 0; block < 5; ++block) {
        script += "Take a short break before we go on. ";
        for (int i = 40 * block; i < 40 * block + 40; ++i) script += numberedWord(i) + (i % 10 == 9 ? ". " : " ");
    }
    const std::string opening = "take a short break before we go on ";
    struct Case {
        const char* name;
        std::string read;   // word by word
        int reached;        // the position it reads to
        std::string heard;  // word by word after it
        int from, to;       // the position after it lies in [from, to]
    };
    const std::vector<Case> cases = {
        // An aside ("... before we move on") that the recogniser wrote as the opening sentence's
        // last words: they stand in every block, so they say nothing of a re-read.
        {"behind, the shared words alone", opening + words(0, 9), 18, "so let me before we go on and", 18, 18},
        // The same words and then the next sentence's own ones: the reader went back.
        {"behind, the shared words and the next sentence's own", opening + words(0, 9), 18,
         "before we go on " + words(0, 2), 8, 13},
        // Nor do they say that the reader skipped ahead to the next block's opening.
        {"ahead, the shared words alone", opening + words(0, 29), 38, "a short break before we go on", 38, 38},
        {"ahead, the shared words and the sentence after them", opening + words(0, 29), 38,
         "a short break before we go on " + words(40, 41), 58, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAligner a(script, ScriptLanguage::english);
        std::string heard;
        readWordByWord(a, 1, heard, c.read);
        ASSERT_EQ(a.position(), c.reached);
        readWordByWord(a, 1, heard, c.heard);
        EXPECT_GE(a.position(), c.from) << heard;
        EXPECT_LE(a.position(), c.to) << heard;
    }
}

TEST(ScriptAligner, SmallWordsInTheScriptsOrderAreNoPlaceToJumpTo) {
    // A recogniser that mishears writes the script's word pairs and triples: "the order of the"
    // stands once in the script, but says nothing about where the reader is.
    std::string script = "Verbs remind you that a step is something you do, not something you hope for. ";
    for (int i = 0; i < 40; ++i) script += numberedWord(i) + (i % 10 == 9 ? ". " : " ");
    script += "The fourth lesson deals with the order of the steps. Some steps depend on others.";
    ScriptAligner a(script, ScriptLanguage::english);
    std::string heard;
    readWordByWord(a, 1, heard, "verbs remind you that a step");
    const int reached = a.position();
    ASSERT_EQ(reached, 6);
    readWordByWord(a, 1, heard, "the project the order of the removes the order of the");
    EXPECT_EQ(a.position(), reached);
}

TEST(ScriptAligner, AReaderFoundFarBehindIsFollowedBackOnAClearAgreeingMatch) {
    ScriptAligner a(numberedScript(), ScriptLanguage::english);
    a.reposition(offsetOf(a, 150));  // carried off, or scrolled far ahead by hand
    std::string heard;
    readWordByWord(a, 1, heard, words(20, 23));
    EXPECT_EQ(a.position(), 150) << "four words: not yet";
    readWordByWord(a, 1, heard, words(24, 24));
    EXPECT_EQ(a.position(), 25);
}

TEST(ScriptAligner, AFarEarlierSentenceIsNoPlaceToGoBackToOnceReadingCarriedThePositionOn) {
    struct Case {
        const char* name;
        std::vector<std::string> read;  // word by word, in one stream
        int expected;
    };
    const std::vector<Case> cases = {
        // The recogniser writes a sentence from far back where the reader read on.
        {"read from the start", {words(0, 149), words(20, 24)}, 150},
        // A far jump that reading has not carried on from may have been wrong.
        {"just jumped ahead", {words(0, 29), words(80, 82), words(20, 24)}, 25},
        {"read on for three sentences after the jump", {words(0, 29), words(80, 112), words(20, 24)}, 113},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAligner a(numberedScript(), ScriptLanguage::english);
        std::string heard;
        for (const auto& r : c.read) readWordByWord(a, 1, heard, r);
        EXPECT_EQ(a.position(), c.expected);
    }
}
