/*
 * Checks how words that sound or look alike earn partial credit when compared. An entry carries
 * the keys for this: exact and loosened pinyin for a CJK character, a consonant skeleton for a
 * Latin word. Similarity works on two entries, while the vocabulary gives each distinct text an id
 * and remembers pair scores by id, so ids must be taken before a pair is scored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "prompter/SpeechVocabulary.h"

using namespace vantory;

namespace {
SpeechVocabulary::Entry latin(const char* text) { return SpeechVocabulary::makeEntry(text, false); }
SpeechVocabulary::Entry han(const char* text) { return SpeechVocabulary::makeEntry(text, true); }
}  // namespace

TEST(SpeechVocabulary, PinyinIsTheTonelessSyllableAndAbsentWithoutAReading) {
    EXPECT_EQ(SpeechVocabulary::pinyin("中"), "zhong");
    EXPECT_EQ(SpeechVocabulary::pinyin("是"), "shi");
    EXPECT_EQ(SpeechVocabulary::pinyin("绿"), "lu");  // ü loses its marks
    // Kana and Hangul are CJK tokens without pinyin; the result is absent, not an empty string.
    EXPECT_EQ(SpeechVocabulary::pinyin("か"), std::nullopt);
    EXPECT_EQ(SpeechVocabulary::pinyin("한"), std::nullopt);
    EXPECT_EQ(SpeechVocabulary::pinyin(""), std::nullopt);
}

TEST(SpeechVocabulary, LooseningMergesRetroflexInitialsAndFinalNg) {
    const std::pair<const char*, const char*> cases[] = {
        {"zhong", "zon"}, {"shi", "si"}, {"ying", "yin"}, {"chang", "can"}, {"si", "si"}, {"ng", "n"}, {"", ""}, {"zhang", "zan"},
    };
    // zhong loses the h after z and the final g, giving zon; si has neither and stays.
    for (const auto& [in, out] : cases) EXPECT_EQ(SpeechVocabulary::loosen(in), out) << in;
}

TEST(SpeechVocabulary, SkeletonKeepsTheFirstLetterAndDropsVowelsAndRepeats) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"hello", "hl"},        {"apple", "apl"}, {"teleprompter", "tlprmptr"}, {"ooze", "oz"}, {"a1b22", "a1b2"},
        {"2024", std::nullopt}, {"", std::nullopt}, {"why", "w"},
    };
    // Only neighbouring repeats merge, so teleprompter keeps both p's. After the first letter h
    // and y go too, which leaves w of why. Digits are kept, but digits alone give no skeleton.
    for (const auto& [in, out] : cases) EXPECT_EQ(SpeechVocabulary::skeleton(in), out) << in;
}

TEST(SpeechVocabulary, EditDistanceIsLevenshtein) {
    EXPECT_EQ(SpeechVocabulary::editDistance(U"kitten", U"sitting"), 3);
    EXPECT_EQ(SpeechVocabulary::editDistance(U"recognize", U"recognise"), 1);
    EXPECT_EQ(SpeechVocabulary::editDistance(U"", U"abc"), 3);
    EXPECT_EQ(SpeechVocabulary::editDistance(U"flaw", U"lawn"), 2);
}

TEST(SpeechVocabulary, EntriesCarryTheKeysOfTheirKind) {
    const auto zhong = han("中");
    EXPECT_EQ(zhong.pinyin, "zhong");
    EXPECT_EQ(zhong.loosePinyin, "zon");
    EXPECT_EQ(zhong.skeleton, std::nullopt);
    const auto kana = han("か");
    EXPECT_EQ(kana.pinyin, std::nullopt);
    EXPECT_EQ(kana.loosePinyin, std::nullopt);
    const auto hello = latin("hello");
    EXPECT_EQ(hello.skeleton, "hl");
    EXPECT_EQ(hello.pinyin, std::nullopt);
}

TEST(SpeechVocabulary, SimilarityGivesPartialCreditToSoundAlikesAndLookAlikes) {
    // Two absent keys must not count as a match: comparing two empty optionals gives true, which
    // would credit kana that have no reading. A CJK and a Latin entry score 0 even when they sound
    // the same.
    const struct {
        SpeechVocabulary::Entry a, b;
        // presenter and presentation, 9 and 12 letters long, share their first seven and earn 0.6;
        // present, at 7 against 12, earns nothing.
        double expected;
    } cases[] = {
        {han("是"), han("四"), 0.6},                    // shi / si
        {han("是"), han("事"), 0.8},                    // equal pinyin
        {han("是"), han("的"), 0.0},
        {han("か"), han("か"), 0.0},                    // no pinyin, no loose pinyin
        {latin("recognize"), latin("recognise"), 0.7},  // one edit, both long
        {latin("cat"), latin("cut"), 0.6},              // skeleton ct
        {latin("presenter"), latin("presentation"), 0.6},
        {latin("tele"), latin("teleprompter"), 0.0},
        {latin("present"), latin("presentation"), 0.0},  // same start but lengths too far apart
        {latin("to"), latin("two"), 0.0},                // skeleton "t" is too short
        {han("世"), latin("shi"), 0.0},
        {latin("shi"), han("是"), 0.0},
        {SpeechVocabulary::Entry{"recognize", false, {}, {}, "rcgnz", {}}, latin("recognise"), 0.7},  // built by hand
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SpeechVocabulary::similarity(c.a, c.b), c.expected) << c.a.text << " " << c.b.text;
}

TEST(SpeechVocabulary, IdsAreDenseInFirstAppearanceOrder) {
    SpeechVocabulary v;
    EXPECT_EQ(v.id(SpeechToken{"the", {}, false}), 0);
    EXPECT_EQ(v.id(SpeechToken{"中", {}, true}), 1);
    // The range plays no part: the same word elsewhere gets its old id.
    EXPECT_EQ(v.id(SpeechToken{"the", {5, 3}, false}), 0);
    EXPECT_EQ(v.id(SpeechToken{"cat", {}, false}), 2);
    ASSERT_EQ(v.entries().size(), 3u);
    // An id is also the entry's index.
    EXPECT_EQ(v.entries()[1].pinyin, "zhong");
    EXPECT_EQ(v.entries()[2].skeleton, "ct");
}

TEST(SpeechVocabulary, PairCacheHoldsOneValuePerUnorderedPairAndStaysBounded) {
    SpeechVocabulary v(4);
    const int cat = v.id(SpeechToken{"cat", {}, false});
    const int cut = v.id(SpeechToken{"cut", {}, false});
    // A word against itself scores 1.0 and takes no cache slot.
    EXPECT_DOUBLE_EQ(v.cachedSimilarity(cat, cat), 1.0);
    EXPECT_EQ(v.cachedPairCount(), 0u);
    EXPECT_DOUBLE_EQ(v.cachedSimilarity(cat, cut), 0.6);
    EXPECT_DOUBLE_EQ(v.cachedSimilarity(cut, cat), 0.6);
    EXPECT_EQ(v.cachedPairCount(), 1u);
    std::vector<int> more;
    for (const char* w : {"dog", "cot", "kit", "cute", "mat"}) more.push_back(v.id(SpeechToken{w, {}, false}));
    // With cat and cut that makes six pairs for a limit of four, so not all can be kept; the
    // scores below must be right whether cached or worked out again.
    for (int id : more) v.cachedSimilarity(cat, id);
    EXPECT_LE(v.cachedPairCount(), 4u);
    EXPECT_DOUBLE_EQ(v.cachedSimilarity(cut, cat), 0.6);
    EXPECT_DOUBLE_EQ(v.cachedSimilarity(cat, more[1]), 0.6);  // cot
}
