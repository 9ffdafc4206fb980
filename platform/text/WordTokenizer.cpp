/*
 * Splits UTF-8 text with an ICU word iterator built for each call, walking pairs of neighbouring
 * boundaries and keeping the spans that hold a word. An empty list can mean empty text, no words,
 * or an iterator that could not be created.
 */
#include "platform/text/WordTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace vantory {

std::vector<std::string> wordTokens(std::string_view text, WordTokenizerLanguage language) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    icu::Locale locale = language == WordTokenizerLanguage::english ? icu::Locale("en") : icu::Locale("zh", "CN", "", "");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(locale, status));
    if (U_FAILURE(status) || !it) return out;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The iterator refers to s instead of copying it, so s must stay alive and unchanged during
    // the loop.
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // Spaces and punctuation carry the "none" rule status.
        if (it->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
        std::string word;
        s.tempSubStringBetween(start, end).toUTF8String(word);
        out.push_back(std::move(word));
    }
    return out;
}

}  // namespace vantory
