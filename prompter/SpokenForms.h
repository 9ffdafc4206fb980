#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantory::SpokenForms {

// The words of one way to say a token ("nineteen", "ninety", "nine").
using Form = std::vector<std::string>;

// English number words: 1299 gives "one thousand two hundred ninety nine", or with `withAnd`
// "one thousand two hundred and ninety nine". Numbers up to 999,999,999,999.
std::string cardinal(uint64_t n, bool withAnd = false);
// "first", "twenty second", "one hundredth".
std::string ordinal(uint64_t n);

// What tells how a token is said besides its own characters.
struct Context {
    bool afterNumber = false;       // the token before is a number ("16 GB")
    bool followedByPeriod = false;  // "Dr.", "Sept."
    bool allCapitals = false;       // as written ("GB", "BA")
    bool afterDot = false;          // joined to the word before by a full stop ("example.com")
    bool afterAt = false;           // joined to the word before by an at sign ("jo@example")
};

// The ways an English reader says a script token, as written with its folded token text
// ("$19.99", "3.5", "2026", "31st", "gb", "dr", "e.g."), most usual first; empty for a plain
// word, which only its own text matches. At most `maximumForms`.
inline constexpr size_t maximumForms = 8;
std::vector<Form> formsOf(std::string_view folded, const Context& context);

// Whether a folded token is a number as the forms read it (digits, with a sign, point, colon,
// percent or ordinal ending).
bool isNumberToken(std::string_view folded);

}  // namespace vantory::SpokenForms
