/*
 * Scores how alike two tokens are, from 0 to 1: CJK text by its romanised reading, other text by
 * spelling and consonants. Each distinct text gets one entry whose keys are worked out once, and
 * the entry's index is its id. Pair scores go through a fixed-size cache in which a colliding pair
 * replaces the older one. Ids have to come from id() of the same object before they are compared.
 */
#include "prompter/SpeechVocabulary.h"

#include <algorithm>

#include "platform/text/MandarinTransliterator.h"
#include "platform/text/UnicodeText.h"

namespace vantory {

std::optional<std::string> SpeechVocabulary::pinyin(std::string_view text) {
    auto latin = MandarinTransliterator::toLatin(text);
    // Unchanged text (kana, Hangul) has no reading.
    if (!latin || latin->empty() || *latin == text) return std::nullopt;
    return latin;
}

// Merges sounds that are easily confused, at the start and end of the whole string: "shang"
// becomes "sang", then "san", and so equals "san".
std::string SpeechVocabulary::loosen(std::string_view pinyin) {
    std::string s(pinyin);
    auto dropLeading = [&](std::string_view from) {
        if (s.size() >= 2 && s.compare(0, 2, from) == 0) s.erase(1, 1);
    };
    dropLeading("zh");
    dropLeading("ch");
    dropLeading("sh");
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "ng") == 0) s.pop_back();
    return s;
}

// Keeps the first letter even if it is a vowel, then skips vowels, "y", "h", "w" and repeats of
// the last kept character: "letter" and "later" both give "ltr".
std::optional<std::string> SpeechVocabulary::skeleton(std::string_view text) {
    const std::u32string chars = UnicodeText::toScalars(text);
    if (chars.empty() || !UnicodeText::isLetter(chars[0])) return std::nullopt;
    std::u32string out(1, chars[0]);
    for (size_t i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (std::u32string_view(U"aeiouyhw").find(c) != std::u32string_view::npos) continue;
        if (c == out.back()) continue;
        out.push_back(c);
    }
    return UnicodeText::toUtf8(out);
}

// Keeps two rows of the distance table instead of all of it; after the last swap the finished row
// is in prev.
int SpeechVocabulary::editDistance(std::u32string_view a, std::u32string_view b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

SpeechVocabulary::Entry SpeechVocabulary::makeEntry(const std::string& text, bool isCJK) {
    Entry e;
    e.text = text;
    e.isCJK = isCJK;
    if (isCJK) {
        e.pinyin = pinyin(text);
        if (e.pinyin) e.loosePinyin = loosen(*e.pinyin);
    } else {
        e.skeleton = skeleton(text);
        e.characters = UnicodeText::toScalars(text);
    }
    return e;
}

double SpeechVocabulary::similarity(const Entry& a, const Entry& b) {
    if (a.isCJK != b.isCJK) return 0;
    if (a.isCJK) {
        if (a.pinyin && b.pinyin && *a.pinyin == *b.pinyin) return 0.8;
        if (!a.loosePinyin || !b.loosePinyin) return 0;
        return *a.loosePinyin == *b.loosePinyin ? 0.6 : 0;
    }
    // Entries from makeEntry carry their scalars; others are decoded here.
    std::u32string decodedA, decodedB;
    // The reference may point at the local string, which is why both strings are declared outside
    // the expression.
    const std::u32string& ca = a.characters.empty() && !a.text.empty() ? (decodedA = UnicodeText::toScalars(a.text)) : a.characters;
    const std::u32string& cb = b.characters.empty() && !b.text.empty() ? (decodedB = UnicodeText::toScalars(b.text)) : b.characters;
    const size_t m = std::min(ca.size(), cb.size());
    const size_t d = std::max(ca.size(), cb.size()) - m;
    // The length check comes first to spare the costlier distance.
    if (m >= 5 && d <= 1 && editDistance(ca, cb) <= 1) return 0.7;
    if (a.skeleton && UnicodeText::toScalars(*a.skeleton).size() >= 2 && a.skeleton == b.skeleton) return 0.6;
    if (m >= 5 && std::equal(ca.begin(), ca.begin() + 4, cb.begin())) return d < 4 ? 0.6 : 0;
    return 0;
}

// Rounds up to a power of two, at least 2: 1000 gives 1024 slots, 10 bits and a shift of 54. A
// shift by 64 would be undefined.
SpeechVocabulary::SpeechVocabulary(size_t pairSlots) {
    size_t slots = 1;
    int bits = 0;
    while ((slots < pairSlots || bits < 1) && bits < 40) {
        slots <<= 1;
        ++bits;
    }
    cache_.resize(slots);
    cacheShift_ = 64 - bits;
}

int SpeechVocabulary::id(const SpeechToken& token) { return id(token.text, token.isCJK); }

// Looks up by text alone, so isCJK matters on the first call for a text.
int SpeechVocabulary::id(const std::string& text, bool isCJK) {
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    const int n = static_cast<int>(entries_.size());
    entries_.push_back(makeEntry(text, isCJK));
    ids_.emplace(text, n);
    return n;
}

double SpeechVocabulary::cachedSimilarity(int a, int b) {
    if (a == b) return 1.0;
    // Ordering the ids gives (5, 2) and (2, 5) one key. The larger id is at least 1, so no key is
    // 0, the mark of an empty slot.
    const uint64_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    const uint64_t key = (lo << 32) | hi;
    CachedPair& slot = cache_[static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> cacheShift_)];
    // The full key is compared, so a collision leads to a new calculation, not to another pair's
    // score.
    if (slot.key == key) return slot.value;
    if (slot.key == 0) ++cachedPairs_;
    slot.key = key;
    slot.value = similarity(entries_[lo], entries_[hi]);
    return slot.value;
}

}  // namespace vantory
