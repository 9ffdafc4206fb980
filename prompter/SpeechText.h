#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "prompter/ScriptLanguage.h"
#include "prompter/SpokenForms.h"

namespace vantory {

// Location and length in UTF-16 code units.
struct TextRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// One comparable unit of a script or transcript: a folded word of letters and digits, or one
// CJK character. `range` points into the unfolded text.
struct SpeechToken {
    std::string text;
    TextRange range;
    bool isCJK = false;
    bool operator==(const SpeechToken&) const = default;
};

struct Tokenization {
    std::vector<SpeechToken> tokens;
    // Exclusive token indices, strictly increasing; the last equals the token count.
    std::vector<int> sentenceEnds;
    // English only: per token, the other ways a reader says it ("$19.99": "nineteen dollars
    // ninety nine", ...); empty for a plain word. Empty altogether for the plain tokenization.
    std::vector<std::vector<SpokenForms::Form>> spokenForms;
};

// A script as a reader says it, for the recogniser's model: every number, unit and
// abbreviation in its most usual spoken form, and one short piece of text around each other
// form, so that any of them is expected in its place.
struct SpokenScript {
    std::string text;
    std::vector<std::string> variants;
};

namespace SpeechText {

// The twelve grapheme clusters that end a sentence, and the three apostrophes.
const std::set<std::u16string>& sentenceTerminators();
const std::set<std::u16string>& apostrophes();

bool isCJK(char32_t scalar);

// One pass over the grapheme clusters; no regular expressions (it runs for every recogniser
// result).
Tokenization tokenize(std::string_view text);
// The tokenization of a text in a language. English keeps numbers whole ("3.5", "9:30",
// "$19.99", "50%"), keeps dotted abbreviations as one token ("e.g."), ends no sentence at a
// title ("Dr."), at an abbreviation followed by a small letter ("vs. the") or at a list number
// that opens a line ("1."), and gives every token its spoken forms; Chinese is the plain one.
Tokenization tokenize(std::string_view text, ScriptLanguage language);

SpokenScript spokenScript(std::string_view text, ScriptLanguage language);

// At most `limit` words of the text, as written, for the recogniser to expect: important words
// (names, long words, words with digits or inner capitals, CJK words of three or more
// characters) first, then the others, each group in text order, without case-insensitive
// duplicates.
std::vector<std::string> contextualPhrases(std::string_view text, ScriptLanguage language, int limit);

}  // namespace SpeechText

}  // namespace vantory
