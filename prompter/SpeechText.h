#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "prompter/ScriptLanguage.h"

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
};

namespace SpeechText {

// The twelve grapheme clusters that end a sentence, and the three apostrophes.
const std::set<std::u16string>& sentenceTerminators();
const std::set<std::u16string>& apostrophes();

bool isCJK(char32_t scalar);

// One pass over the grapheme clusters; no regular expressions (it runs for every recogniser
// result).
Tokenization tokenize(std::string_view text);

// At most `limit` words of the text, as written, for the recogniser to expect: important words
// (names, long words, words with digits or inner capitals, CJK words of three or more
// characters) first, then the others, each group in text order, without case-insensitive
// duplicates.
std::vector<std::string> contextualPhrases(std::string_view text, ScriptLanguage language, int limit);

}  // namespace SpeechText

}  // namespace vantory
