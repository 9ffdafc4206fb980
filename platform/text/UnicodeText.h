#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantory::UnicodeText {

// UTF-8 <-> UTF-16 <-> scalars. Ill-formed UTF-8 becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
std::string toUtf8(std::u32string_view scalars);
std::u32string toScalars(std::u16string_view utf16);
std::u32string toScalars(std::string_view utf8);

// Offsets (UTF-16 units) of the extended grapheme cluster boundaries: 0, ..., size. An empty
// text gives {0}.
std::vector<int32_t> graphemeBoundaries(std::u16string_view text);

// Case-, diacritic- and width-insensitive folding with no locale: «É» -> «e», «Ａ» -> «a», a
// half-width katakana -> its full-width form. The result may be longer than the input.
std::u16string foldForMatching(std::u16string_view text);

// Lower-cased with the root locale.
std::string lowercased(std::string_view utf8);

// General categories L, M or N.
bool isLetterMarkOrNumber(char32_t c);
bool isLetter(char32_t c);
bool isUppercase(char32_t c);
bool isNumber(char32_t c);

// The language code of the process's default locale ("zh", "en"); none for the C/POSIX locale
// without a language.
std::optional<std::string> defaultLanguageCode();

}  // namespace vantory::UnicodeText
