/*
 * Checks three text helpers by exact output: cutting a sentence into words, spelling Chinese
 * characters in Latin letters, and folding text for matching. The tests pass no data to each
 * other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/MandarinTransliterator.h"
#include "platform/text/UnicodeText.h"
#include "platform/text/WordTokenizer.h"

using namespace vantory;

TEST(WordTokenizer, GivesWordsAsWrittenWithoutSpacesOrPunctuation) {
    EXPECT_EQ(wordTokens("Let's see the 4K demo, OpenAI!", WordTokenizerLanguage::english),
              (std::vector<std::string>{"Let's", "see", "the", "4K", "demo", "OpenAI"}));
    EXPECT_TRUE(wordTokens("", WordTokenizerLanguage::english).empty());
    const auto zh = wordTokens("我们用 Vantory 录制，一气呵成。", WordTokenizerLanguage::simplifiedChinese);
    EXPECT_NE(std::find(zh.begin(), zh.end(), "Vantory"), zh.end());
    std::string joined;
    // Where the cuts between Chinese words fall is left open: the joined string is the same
    // whether 录制 comes back as one token or two.
    for (const auto& w : zh) joined += w;
    EXPECT_EQ(joined, "我们用Vantory录制一气呵成");  // every character is in some word, none of the punctuation
}

TEST(MandarinTransliterator, ReadsEachCharacterAloneWithoutTones) {
    MandarinTransliterator::prewarmInBackground();  // a reading meanwhile waits for the same build
    ASSERT_TRUE(MandarinTransliterator::isAvailable());
    EXPECT_EQ(MandarinTransliterator::toLatin("中"), "zhong");
    // 重 is read chong in this word, so expecting zhong shows that neighbouring characters play no
    // part.
    EXPECT_EQ(MandarinTransliterator::toLatin("重新"), "zhong xin");
    EXPECT_EQ(MandarinTransliterator::toLatin("女"), "nu");
    EXPECT_EQ(MandarinTransliterator::toLatin("abc"), "abc");
}

TEST(UnicodeText, FoldsCaseMarksAndWidthWithoutALocale) {
    // Hangul 한 must come back composed, and the titlecase digraph must become its lowercase
    // digraph, not two letters.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"É", u"e"}, {u"Ｖａｎ", u"van"}, {u"\uFF76", u"\u30AB"}, {u"İ", u"i"}, {u"한", u"한"}, {u"ǅ", u"ǆ"}, {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UnicodeText::foldForMatching(in), out) << UnicodeText::toUtf8(in);
    // The e with its accent spans 0 to 2, the CR LF pair 2 to 4 and x 4 to 5; both ends of the
    // text are listed.
    EXPECT_EQ(UnicodeText::graphemeBoundaries(u"e\u0301\r\nx"), (std::vector<int32_t>{0, 2, 4, 5}));
}
