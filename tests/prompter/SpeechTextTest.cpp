/*
 * Checks how script text becomes tokens, and which language and phrases are read out of it.
 * Tokenizing yields folded words and single CJK characters, each with its range in the source,
 * plus sentence ends that count the tokens so far. The language choice weighs CJK characters
 * against words and asks a replaceable system provider when there are neither. That provider is
 * shared state, so the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompter/ScriptLanguage.h"
#include "prompter/SpeechText.h"

using namespace vantory;

namespace {

// Ranges count UTF-16 code units, so U+20000 has length 2 and the x after it starts at 2. A
// sentence end is one past the sentence's last token: "Wait?! Go" gives 1 and 2.
struct TokenCase {
    const char* name;
    std::string text;
    std::vector<SpeechToken> tokens;
    std::vector<int> sentenceEnds;
};

SpeechToken word(const char* text, int location, int length) { return SpeechToken{text, TextRange{location, length}, false}; }
SpeechToken cjk(const char* text, int location, int length = 1) { return SpeechToken{text, TextRange{location, length}, true}; }

}  // namespace

// A range covers the source, not the folded text: Don’t folds to four letters but spans five
// units. A run of terminators closes one sentence, marks before the first token close none, and
// the last token closes one even without a mark.
TEST(SpeechText, TokenizesClustersIntoFoldedWordsAndCJKCharacters) {
    const std::vector<TokenCase> cases = {
        {"empty", "", {}, {}},
        {"punctuation only", "... !? —", {}, {}},
        {"mixed", "Hello, 世界!", {word("hello", 0, 5), cjk("世", 7), cjk("界", 8)}, {3}},
        {"inner apostrophe", "Don’t stop.", {word("dont", 0, 5), word("stop", 6, 4)}, {2}},
        {"leading apostrophe", "'tis", {word("tis", 1, 3)}, {1}},
        // U+02BC is a modifier letter: it folds to a letter, so it stays in the word.
        {"modifier apostrophe", "rock\u02BCn", {word("rock\u02BCn", 0, 6)}, {1}},
        {"terminator run", "Wait?! Go", {word("wait", 0, 4), word("go", 7, 2)}, {1, 2}},
        {"leading ellipsis", "...Go", {word("go", 3, 2)}, {1}},
        {"unicode ellipsis", "so\u2026 on", {word("so", 0, 2), word("on", 4, 2)}, {1, 2}},
        {"line feed", "one\ntwo", {word("one", 0, 3), word("two", 4, 3)}, {1, 2}},
        {"CR LF once", "one.\r\ntwo\r\n", {word("one", 0, 3), word("two", 6, 3)}, {1, 2}},
        {"digits then CJK", "2024年", {word("2024", 0, 4), cjk("年", 4)}, {2}},
        {"outside the basic plane", "\U00020000x", {cjk("\U00020000", 0, 2), word("x", 2, 1)}, {2}},
        {"full-width letters", "ＡＢＣ", {word("abc", 0, 3)}, {1}},
        {"accent", "Café", {word("cafe", 0, 4)}, {1}},
        {"combining accent", "Cafe\u0301 É", {word("cafe", 0, 5), word("e", 6, 1)}, {2}},
        {"half-width katakana", "\uFF76", {cjk("\u30AB", 0)}, {1}},
        {"full-width terminators", "好！对？行；嗯。", {cjk("好", 0), cjk("对", 2), cjk("行", 4), cjk("嗯", 6)}, {1, 2, 3, 4}},
        {"semicolon", "a; b", {word("a", 0, 1), word("b", 3, 1)}, {1, 2}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Tokenization t = SpeechText::tokenize(c.text);
        EXPECT_EQ(t.tokens, c.tokens);
        EXPECT_EQ(t.sentenceEnds, c.sentenceEnds);
    }
}

TEST(SpeechText, CharacterSetsAreExactlyTheListedOnes) {
    EXPECT_EQ(SpeechText::sentenceTerminators().size(), 12u);
    // CR LF is one grapheme cluster, so the set holds strings, not single characters.
    EXPECT_TRUE(SpeechText::sentenceTerminators().count(u"\r\n"));
    EXPECT_EQ(SpeechText::apostrophes().size(), 3u);
    for (char32_t c : {0x4E00u, 0x9FFFu, 0x3400u, 0x4DBFu, 0x20000u, 0x2A6DFu, 0xF900u, 0xFAFFu, 0x3040u, 0x30FFu, 0xAC00u, 0xD7AFu})
        EXPECT_TRUE(SpeechText::isCJK(c)) << std::hex << static_cast<uint32_t>(c);
    // The first six lie one step outside a block; the other two are a plain and a full-width Latin
    // A.
    for (char32_t c : {0x4DFFu, 0x33FFu, 0x2A6E0u, 0x303Fu, 0x3100u, 0xD7B0u, 0x41u, 0xFF21u}) EXPECT_FALSE(SpeechText::isCJK(c)) << std::hex << static_cast<uint32_t>(c);
}

class DominantLanguage : public ::testing::Test {
protected:
    // The provider outlives a test, so without this a later one would see a faked language.
    void TearDown() override { setSystemLanguageProvider({}); }
    static std::string text(int cjk, int latin) {
        std::string s;
        for (int i = 0; i < cjk; ++i) s += "字";
        for (int i = 0; i < latin; ++i) s += " w";
        return s;
    }
};

TEST_F(DominantLanguage, ChineseNeedsAtLeastSeventeenCharactersPerTenWords) {
    // 17 to 10 is exactly 1.7 and passes; an eleventh word brings it down to about 1.55.
    EXPECT_EQ(dominantLanguage(text(17, 10)), ScriptLanguage::chinese);
    EXPECT_EQ(dominantLanguage(text(17, 11)), ScriptLanguage::english);
    EXPECT_EQ(dominantLanguage(text(1, 0)), ScriptLanguage::chinese);
    EXPECT_EQ(dominantLanguage("2024 2025 年"), ScriptLanguage::english);  // digit words count as Latin
}

TEST_F(DominantLanguage, EmptyTextFollowsTheSystemLanguage) {
    setSystemLanguageProvider([] { return std::optional<std::string>("zh"); });
    EXPECT_EQ(dominantLanguage(""), ScriptLanguage::chinese);
    // Punctuation yields no tokens, so it falls back as empty text does.
    EXPECT_EQ(dominantLanguage("!?"), ScriptLanguage::chinese);
    EXPECT_EQ(dominantLanguage("hi"), ScriptLanguage::english);
    setSystemLanguageProvider([] { return std::optional<std::string>("en"); });
    EXPECT_EQ(dominantLanguage(""), ScriptLanguage::english);
    setSystemLanguageProvider([] { return std::optional<std::string>(); });
    EXPECT_EQ(dominantLanguage(""), ScriptLanguage::english);
}

TEST(ContextualPhrases, ImportantWordsComeFirstEachGroupInTextOrder) {
    const std::string script = "We met OpenAI on Monday for the presentation in 4K. See you monday, the end.";
    // Repeats are dropped regardless of case and the first spelling stays, so monday is missing.
    // The two-letter We, on and in are absent, though 4K gets into the first group.
    const std::vector<std::string> all{"OpenAI", "Monday", "presentation", "4K", "met", "for", "the", "See", "you", "end"};
    EXPECT_EQ(SpeechText::contextualPhrases(script, ScriptLanguage::english, 100), all);
    // The limit cuts the finished order from its end, so important words survive longest.
    EXPECT_EQ(SpeechText::contextualPhrases(script, ScriptLanguage::english, 3), std::vector<std::string>(all.begin(), all.begin() + 3));
    EXPECT_TRUE(SpeechText::contextualPhrases(script, ScriptLanguage::english, 0).empty());
    EXPECT_TRUE(SpeechText::contextualPhrases("", ScriptLanguage::english, 100).empty());
}

TEST(ContextualPhrases, InAChineseScriptLatinWordsAreImportantAndSingleCharactersAreLeftOut) {
    const auto phrases = SpeechText::contextualPhrases("我们用 Vantory 和 OBS 录制。我们用 vantory", ScriptLanguage::chinese, 100);
    // Stops here if fewer than two came back, since the indexing below would run off the vector.
    ASSERT_GE(phrases.size(), 2u);
    EXPECT_EQ(phrases[0], "Vantory");
    EXPECT_EQ(phrases[1], "OBS");
    for (const std::string& p : phrases) {
        EXPECT_NE(p, "vantory");
        EXPECT_NE(p, "用");
        EXPECT_NE(p, "和");
    }
}
