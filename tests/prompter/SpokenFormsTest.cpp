/*
 * Checks how numbers, symbols and abbreviations in a script are matched to the words a speaker
 * says for them. formsOf lists the readings of one token, given hints about its surroundings.
 * English tokenizing keeps such tokens whole and stores their forms beside them, index for index,
 * while spokenScript writes the first form into the text and offers others as short variants. The
 * last test ties these together: each form the tokenizer offers has to turn up in the model
 * sentences built from the spoken script, so a new reading in one step must reach the others.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/speech/SpeechModel.h"
#include "prompter/SpeechText.h"
#include "prompter/SpokenForms.h"

using namespace vantory;
using ::testing::Contains;

namespace {

// A form is a list of words; joining them with single spaces lets the tables below hold plain
// strings.
std::vector<std::string> said(const std::vector<SpokenForms::Form>& forms) {
    std::vector<std::string> out;
    for (const auto& f : forms) {
        std::string s;
        for (const auto& w : f) s += (s.empty() ? "" : " ") + w;
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> texts(const Tokenization& t) {
    std::vector<std::string> out;
    for (const auto& token : t.tokens) out.push_back(token.text);
    return out;
}

}  // namespace

TEST(SpokenForms, NumberWords) {
    // Compounds come out as separate words without hyphens, the way forms list them.
    EXPECT_EQ(SpokenForms::cardinal(0), "zero");
    EXPECT_EQ(SpokenForms::cardinal(17), "seventeen");
    EXPECT_EQ(SpokenForms::cardinal(649), "six hundred forty nine");
    EXPECT_EQ(SpokenForms::cardinal(649, true), "six hundred and forty nine");
    EXPECT_EQ(SpokenForms::cardinal(12500), "twelve thousand five hundred");
    // The flag puts "and" before the part below a hundred, also straight after the thousands: 2
    // thousand, and, 26.
    EXPECT_EQ(SpokenForms::cardinal(2026, true), "two thousand and twenty six");
    EXPECT_EQ(SpokenForms::cardinal(1000000), "one million");
    EXPECT_EQ(SpokenForms::ordinal(1), "first");
    // Just the last word turns ordinal: 22 is twenty plus second.
    EXPECT_EQ(SpokenForms::ordinal(22), "twenty second");
    EXPECT_EQ(SpokenForms::ordinal(31), "thirty first");
    EXPECT_EQ(SpokenForms::ordinal(20), "twentieth");
    EXPECT_EQ(SpokenForms::ordinal(12), "twelfth");
}

TEST(SpokenForms, EveryUsualReadingOfATokenIsAmongItsForms) {
    const struct {
        const char* token;
        // The same text can be a word or an abbreviation, and the context settles it: "no" gives
        // number with the second flag and nothing without flags. The first flag goes with gb and
        // db read as units, the third with ba spelt out, and the last two put dot or at before the
        // word.
        SpokenForms::Context context;
        // A point can be a decimal mark or a group separator: 3.5 is three point five, 1.000.000
        // is one million, and 1.234,56 takes the comma as its decimal mark. 1.2.3, whose groups
        // are not three digits long, is read part by part.
        std::vector<const char*> readings;
    } cases[] = {
        {"2026", {}, {"twenty twenty six", "two thousand twenty six", "two thousand and twenty six"}},
        {"1990", {}, {"nineteen ninety", "one thousand nine hundred ninety"}},
        {"1905", {}, {"nineteen oh five"}},
        {"117", {}, {"one hundred seventeen", "one hundred and seventeen", "one one seven"}},
        {"3.5", {}, {"three point five"}},
        {"0.5", {}, {"zero point five", "point five"}},
        {"$19.99", {}, {"nineteen dollars ninety nine", "nineteen ninety nine", "dollar nineteen point nine nine"}},
        {"$649", {}, {"six hundred forty nine dollars", "dollar six hundred and forty nine"}},
        {"$1", {}, {"one dollar"}},
        {"50%", {}, {"fifty percent"}},
        {"31st", {}, {"thirty first"}},
        {"3rd", {}, {"third"}},
        {"1990s", {}, {"nineteen nineties"}},
        {"9:30", {}, {"nine thirty"}},
        {"9:05", {}, {"nine oh five"}},
        {"10:00", {}, {"ten", "ten o'clock"}},
        {"1.5x", {}, {"one point five times", "one point five x"}},
        {"4k", {}, {"four k"}},
        {"3.5ghz", {}, {"three point five gigahertz"}},
        {"gb", {true, false, true}, {"gigabytes", "gigs", "g b"}},
        {"db", {true, false, false}, {"decibels", "d b"}},
        {"dr", {false, true, false}, {"doctor"}},
        {"vs", {false, true, false}, {"versus", "v s"}},
        {"e.g.", {}, {"for example", "e g"}},
        {"i.e.", {}, {"that is"}},
        {"a.m.", {}, {"a m"}},
        {"no", {false, true, false}, {"number"}},
        {"sept", {false, true, false}, {"september"}},
        {"ba", {false, false, true}, {"b a"}},
        {"&", {}, {"and"}},
        {"1999", {}, {"nineteen ninety nine"}},
        {"1080", {}, {"ten eighty", "one thousand eighty"}},
        {"3.05", {}, {"three point zero five", "three point oh five"}},
        {".5", {}, {"point five", "zero point five"}},
        {"-3", {}, {"minus three", "negative three"}},
        {"#1", {}, {"number one", "hash one"}},
        {"$0.99", {}, {"ninety nine cents", "dollar zero point nine nine"}},
        {"$1.00", {}, {"one dollar"}},
        {"$1.05", {}, {"one dollar five", "one oh five"}},
        {"\xC2\xA3" "3.50", {}, {"three pounds fifty", "three fifty", "pound three point five zero"}},
        {"\xE2\x82\xAC" "5", {}, {"five euros", "euros five"}},
        {"9am", {}, {"nine a m"}},
        {"10:30pm", {}, {"ten thirty p m"}},
        {"am", {true, false, false}, {"a m"}},
        {"1900s", {}, {"nineteen hundreds"}},
        {"2000s", {}, {"two thousands"}},
        {"1/2", {}, {"one half", "a half", "one slash two"}},
        {"3/4", {}, {"three quarters", "three fourths"}},
        {"2/3", {}, {"two thirds"}},
        {"24/7", {}, {"twenty four seven", "twenty four slash seven"}},
        {"a4", {}, {"a four"}},
        {"mp3", {}, {"m p three"}},
        {"ipv6", {}, {"i p v six"}},
        {"3d", {}, {"three d"}},
        {"1080p", {}, {"ten eighty p", "one thousand eighty p"}},
        {"v2.0", {}, {"version two point zero", "version two point oh", "v two point zero"}},
        {"1.2.3", {}, {"one point two point three"}},
        {"1.000.000", {}, {"one million"}},
        {"1.234,56", {}, {"one thousand two hundred thirty four point five six"}},
        {"+", {}, {"plus"}},
        {"=", {}, {"equals"}},
        {"www", {}, {"w w w"}},
        {"com", {false, false, false, true}, {"dot com"}},
        {"example", {false, false, false, false, true}, {"at example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        const auto forms = said(SpokenForms::formsOf(c.token, c.context));
        // Readings multiply, since a price has several ways to say its number and several to place
        // its currency; the cap bounds the list.
        EXPECT_LE(forms.size(), SpokenForms::maximumForms);
        // Presence is enough here; further forms and their order are left open.
        for (const char* r : c.readings) EXPECT_THAT(forms, Contains(std::string(r)));
    }
    // Plain words, and units and month names out of their place, are only themselves.
    EXPECT_TRUE(SpokenForms::formsOf("garden", {}).empty());
    EXPECT_TRUE(SpokenForms::formsOf("g", {}).empty());
    EXPECT_TRUE(SpokenForms::formsOf("no", {}).empty());
    EXPECT_TRUE(SpokenForms::formsOf("mar", {}).empty());
}

// The first form is the one the recogniser's model is given in the script's place.
TEST(SpokenForms, TheUsualReadingComesFirstAndNoReadingIsNonsense) {
    const struct {
        const char* token;
        const char* first;
        // Strings that plain joining of the parts would give, such as 1990s as the full cardinal
        // with its end made plural, or $1.00 with a spoken zero.
        std::vector<const char*> never;
    } cases[] = {
        {"2026", "twenty twenty six", {}},
        {"2001", "two thousand one", {}},
        {"1999", "nineteen ninety nine", {}},
        {"1905", "nineteen oh five", {}},
        {"1990s", "nineteen nineties", {"one thousand nine hundred nineties", "one thousand nine hundred and nineties"}},
        {"2000s", "two thousands", {"two zero zero zeros"}},
        {"$19.99", "nineteen dollars ninety nine", {}},
        {"$0.99", "ninety nine cents", {"zero dollars ninety nine", "zero ninety nine"}},
        {"$1.00", "one dollar", {"one dollar zero", "one zero", "one dollar and zero cents"}},
        {"$5.00", "five dollars", {"five dollars zero"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        const auto forms = said(SpokenForms::formsOf(c.token, {}));
        ASSERT_FALSE(forms.empty());
        EXPECT_EQ(forms.front(), c.first);
        for (const char* n : c.never) EXPECT_THAT(forms, ::testing::Not(Contains(std::string(n))));
    }
}

// Script text is the user's: no number in it, however long or odd, may cost more than its length.
TEST(SpokenForms, HostileNumbersStayBoundedAndNeverCrash) {
    // No built-in integer holds a number this long, so converting it has to allow for overflow.
    const std::string digits(10000, '7');
    // The first amount is 2 to the power of 64, one more than an unsigned 64-bit integer can hold.
    // The others put the long run around a point, slash or colon, or after a sign or letter.
    for (const std::string& token : {std::string("$18446744073709551616.99"), "$" + digits + ".99", digits, digits + "th",
                                     digits + "%", "1." + digits, digits + ":30", "$" + digits, "#" + digits, "-" + digits,
                                     digits + "/" + digits, "a" + digits, std::string("99999999999999999999:99")}) {
        // Cut to 30 characters, or a failure would print ten thousand digits.
        SCOPED_TRACE(token.substr(0, 30));
        const auto forms = SpokenForms::formsOf(token, {});
        EXPECT_LE(forms.size(), SpokenForms::maximumForms);
        // An empty list passes too; what counts is that no form grows with its token.
        for (const auto& f : forms) EXPECT_LE(f.size(), 40u);
    }
    // Long runs of separators: each used to rescan the word so far.
    std::string dots, commas, mixed;
    // Each string reaches 400,000 characters. Rescanning from the start at every separator would
    // mean 200,000 scans averaging 200,000 characters, some 40 billion steps, far too many for the
    // time limit below.
    for (int i = 0; i < 200000; ++i) {
        dots += "a.";
        commas += "1,";
        mixed += "a1";
    }
    for (const std::string* text : {&dots, &commas, &mixed}) {
        const auto started = std::chrono::steady_clock::now();
        const Tokenization t = SpeechText::tokenize(*text, ScriptLanguage::english);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 2.0) << text->substr(0, 10);
        // One entry per token, even where it has no other reading, so one index serves both lists.
        EXPECT_EQ(t.spokenForms.size(), t.tokens.size());
    }
}

TEST(SpeechText, EnglishTokensKeepNumbersAndAbbreviationsWhole) {
    const struct {
        const char* text;
        // The comma in 12,500 is dropped, but 1.234,56 stays as written and is worked out by
        // formsOf. A minus stays with -3, whereas COVID-19 splits in two. A lone & is a token; the
        // one in R&D only separates.
        std::vector<std::string> tokens;
        // These count tokens: 3.5 and ghz are two, so that sentence ends at 6. A closing a.m.
        // keeps its points and still ends the sentence.
        std::vector<int> sentenceEnds;
    } cases[] = {
        {"It costs $19.99 today.", {"it", "costs", "$19.99", "today"}, {4}},
        {"The CPU runs at 3.5 GHz. It is quiet.", {"the", "cpu", "runs", "at", "3.5", "ghz", "it", "is", "quiet"}, {6, 9}},
        {"We sold 12,500 units, 50% more.", {"we", "sold", "12500", "units", "50%", "more"}, {6}},
        {"Dr. Patel met Mr. Jones at St. Mary's.", {"dr", "patel", "met", "mr", "jones", "at", "st", "marys"}, {8}},
        {"Open at 9:30 a.m. on Monday.", {"open", "at", "9:30", "a.m.", "on", "monday"}, {6}},
        {"Compare them, i.e. the fast one vs. the slow one.",
         {"compare", "them", "i.e.", "the", "fast", "one", "vs", "the", "slow", "one"}, {10}},
        {"Bring the slides, etc. Then go.", {"bring", "the", "slides", "etc", "then", "go"}, {4, 6}},
        {"Room No. 12 is free. I said no. Fine.", {"room", "no", "12", "is", "free", "i", "said", "no", "fine"}, {5, 8, 9}},
        {"1. Water the plant.\n2. Cut the stems.", {"1", "water", "the", "plant", "2", "cut", "the", "stems"}, {4, 8}},
        {"I counted to 3. Then I stopped.", {"i", "counted", "to", "3", "then", "i", "stopped"}, {4, 7}},
        {"It ends at 10:15 a.m.", {"it", "ends", "at", "10:15", "a.m."}, {5}},
        {"Salt & pepper, R&D.", {"salt", "&", "pepper", "r", "d"}, {5}},
        {"It was \u00A3" "3.50, or \u20AC" "5.50.", {"it", "was", "\u00A3" "3.50", "or", "\u20AC" "5.50"}, {5}},
        {"Add .5 cups to 0.5 cups.", {"add", ".5", "cups", "to", "0.5", "cups"}, {6}},
        {"It fell to -3 today, COVID-19 too.", {"it", "fell", "to", "-3", "today", "covid", "19", "too"}, {8}},
        {"We are #1 again.", {"we", "are", "#1", "again"}, {4}},
        {"Update to v2.0 now.", {"update", "to", "v2.0", "now"}, {4}},
        {"Go to www.example.com or mail jo.doe@example.com today.",
         {"go", "to", "www", "example", "com", "or", "mail", "jo", "doe", "example", "com", "today"}, {12}},
        {"Use 1/2 cup, open 24/7.", {"use", "1/2", "cup", "open", "24/7"}, {5}},
        {"So 2 + 2 = 4.", {"so", "2", "+", "2", "=", "4"}, {6}},
        {"It is 1.000.000 or 1.234,56 or 1\u00A0" "000 units.", {"it", "is", "1.000.000", "or", "1.234,56", "or", "1000", "units"}, {8}},
        {"Open at 9am and 10:30pm.", {"open", "at", "9am", "and", "10:30pm"}, {5}},
        {"It ends here.Then a new one.", {"it", "ends", "here", "then", "a", "new", "one"}, {3, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Tokenization t = SpeechText::tokenize(c.text, ScriptLanguage::english);
        EXPECT_EQ(texts(t), c.tokens);
        EXPECT_EQ(t.sentenceEnds, c.sentenceEnds);
        ASSERT_EQ(t.spokenForms.size(), t.tokens.size());
    }
    // A number's token covers what was written, sign and point included.
    const Tokenization price = SpeechText::tokenize("Now $19.99.", ScriptLanguage::english);
    // The dollar sign sits at 4 and the token is six units long; the closing full stop is left
    // out.
    EXPECT_EQ(price.tokens[1].range, (TextRange{4, 6}));
    EXPECT_THAT(said(price.spokenForms[1]), Contains(std::string("nineteen ninety nine")));
    // A unit is said as one only after a number.
    const Tokenization units = SpeechText::tokenize("16 GB of memory and a GB note", ScriptLanguage::english);
    // Tokens 1 and 6 are both gb, but just the first follows a number.
    EXPECT_THAT(said(units.spokenForms[1]), Contains(std::string("gigabytes")));
    EXPECT_THAT(said(units.spokenForms[6]), ::testing::Not(Contains(std::string("gigabytes"))));
}

TEST(SpeechText, ChineseAndThePlainTokenizationStayAsTheyWere) {
    for (const char* text : {"It costs $19.99 today. Dr. Patel came at 9:30 a.m.", "价格是3.5元。Dr. 王来了。", "1. 第一步",
                             "\u00A3" "3.50 or .5 or -3, #1, v2.0, 1/2, 2 + 2 = 4, 1.234,56, 1\u00A0" "000, www.example.com, jo@example.com"}) {
        SCOPED_TRACE(text);
        const Tokenization plain = SpeechText::tokenize(text);
        const Tokenization chinese = SpeechText::tokenize(text, ScriptLanguage::chinese);
        EXPECT_EQ(plain.tokens, chinese.tokens);
        EXPECT_EQ(plain.sentenceEnds, chinese.sentenceEnds);
        // Unlike in English, the list is empty here and not as long as the tokens, so code must
        // check before indexing it.
        EXPECT_TRUE(chinese.spokenForms.empty());
    }
    // The plain one still breaks a decimal and ends a sentence at its point.
    const Tokenization plain = SpeechText::tokenize("at 3.5 GHz");
    EXPECT_EQ(texts(plain), (std::vector<std::string>{"at", "3", "5", "ghz"}));
    // The point inside 3.5 closes a sentence after "at" and "3", hence the 2; the end of the text
    // gives the 4.
    EXPECT_EQ(plain.sentenceEnds, (std::vector<int>{2, 4}));
    EXPECT_EQ(SpeechText::spokenScript("价格是3.5元。", ScriptLanguage::chinese).text, "价格是3.5元。");
}

TEST(SpeechText, SpokenScriptSaysNumbersInWordsAndKeepsTheOtherWaysNearby) {
    const SpokenScript s = SpeechText::spokenScript("Dr. Patel paid $19.99 for 16 GB. Then she left.", ScriptLanguage::english);
    // The title's full stop goes (the model would end a sentence there); the sentence's stays.
    EXPECT_EQ(s.text, "doctor Patel paid nineteen dollars ninety nine for sixteen gigabytes. Then she left.");
    // A variant is another reading with up to two tokens on each side, folded and in their own
    // first form: patel paid before, for sixteen after.
    EXPECT_THAT(s.variants, Contains(std::string("patel paid nineteen ninety nine for sixteen")));
    // The neighbours are taken across the full stop, from the next sentence.
    EXPECT_THAT(s.variants, Contains(std::string("for sixteen g b then she")));
    // The written form is a variant too, since the text now says doctor. Nothing precedes it, so
    // only the two words after it are added.
    EXPECT_THAT(s.variants, Contains(std::string("dr patel paid")));
    EXPECT_TRUE(SpeechText::spokenScript("A plain sentence.", ScriptLanguage::english).variants.empty());
    // A dot or at sign inside an address is said, and ends no sentence of the model.
    EXPECT_EQ(SpeechText::spokenScript("Mail jo.doe@example.com for \u00A3" "3.50 at 9am.", ScriptLanguage::english).text,
              "Mail jo dot doe at example dot com for three pounds fifty at nine a m.");
}

// What the aligner takes for a spoken form must be words the recogniser's model can give back
// in a row: the model is built from the spoken script and its variants by the model's own word
// rules, and what the recogniser says is tokenized again.
TEST(SpeechText, EveryFormTheAlignerAcceptsIsInTheRecognizersModel) {
    const std::string script =
        "In 1999 and 2026, 13 of 100 paid $0.99, $1, $19.99, \u00A3" "3.50 or \u20AC" "5 for 16 GB at 3.5 GHz, 12 dB "
        "and 50% of 1,000,000. Meet Dr. Lee at 10:30 or 9am on the 21st, e.g. in the 1990s, 24/7, 1/2 of A4, v2.0, "
        "3D, IPv6, COVID-19, .5 and -3 vs. #1. Mail jo.doe@example.com or see www.example.com/path, No. 5, & 2 + 2 = 4.";
    const Tokenization t = SpeechText::tokenize(script, ScriptLanguage::english);
    const SpokenScript spoken = SpeechText::spokenScript(script, ScriptLanguage::english);
    std::vector<std::vector<std::string>> model;
    // Model sentences and forms go through the same tokenizer, so both lose case and punctuation
    // alike and can be compared token by token.
    for (const auto& sentence : readingModelSentences(spoken.variants, spoken.text)) {
        std::string text;
        for (const auto& w : sentence) text += w + " ";
        model.push_back(texts(SpeechText::tokenize(text, ScriptLanguage::english)));
    }
    int checked = 0;
    for (size_t k = 0; k < t.tokens.size(); ++k) {
        for (const auto& form : t.spokenForms[k]) {
            std::string text;
            for (const auto& w : form) text += w + " ";
            // Words can change here: o'clock loses its apostrophe, so comparing the raw words
            // could miss a match.
            const auto heard = texts(SpeechText::tokenize(text, ScriptLanguage::english));
            // The words must stand in a row inside one sentence: for $19.99 read as nineteen
            // ninety nine, all three have to follow one another in the text or in some variant.
            const bool found = std::any_of(model.begin(), model.end(), [&](const auto& sentence) {
                return std::search(sentence.begin(), sentence.end(), heard.begin(), heard.end()) != sentence.end();
            });
            EXPECT_TRUE(found) << t.tokens[k].text << ": " << text;
            ++checked;
        }
    }
    // Without any forms the loops above would pass having checked nothing.
    EXPECT_GT(checked, 60);
}
