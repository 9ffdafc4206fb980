/*
 * Converts between UTF-8, UTF-16 and code points and answers questions about text through ICU.
 * UTF-8 input is first turned into an ICU string, while UTF-16 input is read in place through an
 * alias or a raw pointer. Nothing is kept between calls except the grapheme iterator, which each
 * thread builds on first use and then reuses. Lengths are narrowed to the int32_t that ICU takes,
 * so a text has to fit in one. When ICU data cannot be had, grapheme splitting and folding give a
 * coarser result instead of an error.
 */
#include "platform/text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace vantory::UnicodeText {

namespace {

// The result borrows the view's memory, so it must not outlive the text behind it. The first
// argument, false, says that no terminating NUL follows, which a view cannot promise.
icu::UnicodeString aliasOf(std::u16string_view s) {
    // Read-only alias: no copy of the caller's text.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()));
}

std::u16string fromUnicodeString(const icu::UnicodeString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// Null when the iterator could not be created. The initializer runs once per thread, so a failure
// is remembered and that thread keeps getting null.
icu::BreakIterator* characterIterator() {
    // Creating an iterator loads rule data; keep one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) b.reset();
        return b;
    }();
    return it.get();
}

bool isWidthVariant(UChar32 c) { return c == 0x3000 || (c >= 0xFF00 && c <= 0xFFEF); }

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    return fromUnicodeString(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    aliasOf(utf16).toUTF8String(out);
    return out;
}

std::string toUtf8(std::u32string_view scalars) {
    icu::UnicodeString s;
    for (char32_t c : scalars) s.append(static_cast<UChar32>(c));
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::u32string toScalars(std::u16string_view utf16) {
    std::u32string out;
    out.reserve(utf16.size());
    int32_t i = 0;
    const auto* p = reinterpret_cast<const UChar*>(utf16.data());
    const auto n = static_cast<int32_t>(utf16.size());
    while (i < n) {
        UChar32 c;
        // Moves i by one unit, or by two for a surrogate pair. An unpaired surrogate comes out as
        // its own value, not as U+FFFD.
        U16_NEXT(p, i, n, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::u32string toScalars(std::string_view utf8) { return toScalars(toUtf16(utf8)); }

std::vector<int32_t> graphemeBoundaries(std::u16string_view text) {
    std::vector<int32_t> out{0};
    if (text.empty()) return out;
    icu::BreakIterator* it = characterIterator();
    const auto n = static_cast<int32_t>(text.size());
    if (!it) {
        // No rule data: fall back to code points so callers still make progress.
        int32_t i = 0;
        while (i < n) {
            // Steps over both halves of a surrogate pair: "a" followed by U+1F600 gives {0, 1, 3}.
            U16_FWD_1(reinterpret_cast<const UChar*>(text.data()), i, n);
            out.push_back(i);
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(text.data()), n, &status);
    it->setText(&ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
    // Detach the iterator from the caller's buffer.
    it->setText(icu::UnicodeString());
    utext_close(&ut);
    return out;
}

std::u16string foldForMatching(std::u16string_view text) {
    // ASCII fast path: most script text is plain letters and punctuation.
    bool ascii = true;
    for (char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::u16string out(text);
        for (auto& c : out) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        }
        return out;
    }
    // One status serves all three lookups: an ICU call that is handed a failed status does
    // nothing, so the single check below covers them. On failure the text comes back unfolded.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::u16string(text);

    // Width: only the full-width and half-width forms go through compatibility mapping, so
    // ligatures and superscripts keep their identity.
    icu::UnicodeString widened;
    icu::UnicodeString src = aliasOf(text);
    for (int32_t i = 0; i < src.length();) {
        UChar32 c = src.char32At(i);
        int32_t len = U16_LENGTH(c);
        if (isWidthVariant(c)) {
            // Mapped one code point at a time. A half-width voiced mark (U+FF9E) becomes the
            // combining mark U+3099, which the stripping below removes, so half-width and
            // full-width «ガ» both end as «カ».
            icu::UnicodeString one(c);
            icu::UnicodeString mapped;
            status = U_ZERO_ERROR;
            nfkc->normalize(one, mapped, status);
            widened.append(U_SUCCESS(status) ? mapped : one);
        } else {
            widened.append(c);
        }
        i += len;
    }
    // Full case folding can lengthen the text: «ß» becomes «ss».
    widened.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString decomposed;
    status = U_ZERO_ERROR;
    nfd->normalize(widened, decomposed, status);
    if (U_FAILURE(status)) return fromUnicodeString(widened);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Decomposition has split «é» into «e» and U+0301, and only the mark is dropped here.
        // Spacing marks (category Mc) stay.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    // Recompose, so Hangul syllables come back from their jamo.
    icu::UnicodeString composed;
    status = U_ZERO_ERROR;
    nfc->normalize(stripped, composed, status);
    return fromUnicodeString(U_SUCCESS(status) ? composed : stripped);
}

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isLetterMarkOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
// Tests the Uppercase property, not category Lu, so the Roman numeral «Ⅷ» is uppercase here
// although isLetter() is false for it.
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

std::optional<std::string> defaultLanguageCode() {
    const char* lang = icu::Locale::getDefault().getLanguage();
    if (!lang || !*lang) return std::nullopt;
    return std::string(lang);
}

}  // namespace vantory::UnicodeText
