#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prompter/SpeechText.h"

namespace vantory {

// Small integer ids for the distinct tokens of one aligner, with phonetic and letter-pattern keys
// that give partial credit to tokens that sound or look alike. Used on one thread.
class SpeechVocabulary {
public:
    struct Entry {
        std::string text;
        bool isCJK = false;
        std::optional<std::string> pinyin;
        std::optional<std::string> loosePinyin;
        std::optional<std::string> skeleton;
        std::u32string characters;  // the text's scalars, for the letter comparisons
    };

    // The pair cache is a fixed table of `pairSlots` slots (a power of two; 2 MB at the default):
    // a pair whose slot is taken by another replaces it. A long session cannot grow it, no update
    // ever pays for emptying it, and a replaced pair is simply computed again (the values are pure
    // functions of the entries).
    static constexpr size_t defaultPairSlots = size_t{1} << 17;

    explicit SpeechVocabulary(size_t pairSlots = defaultPairSlots);

    // The id of the token's folded text, adding an entry when the text is new.
    int id(const SpeechToken& token);
    int id(const std::string& text, bool isCJK);
    // 1 for equal ids; otherwise the similarity of the two entries, computed once per pair.
    double cachedSimilarity(int a, int b);

    const std::vector<Entry>& entries() const { return entries_; }
    const std::unordered_map<std::string, int>& ids() const { return ids_; }
    size_t cachedPairCount() const { return cachedPairs_; }

    static Entry makeEntry(const std::string& text, bool isCJK);
    static std::optional<std::string> pinyin(std::string_view text);
    static std::string loosen(std::string_view pinyin);
    static std::optional<std::string> skeleton(std::string_view text);
    static int editDistance(std::u32string_view a, std::u32string_view b);
    static double similarity(const Entry& a, const Entry& b);

private:
    std::unordered_map<std::string, int> ids_;
    std::vector<Entry> entries_;
    struct CachedPair {
        uint64_t key = 0;  // 0 marks an empty slot: equal ids are never stored, so no pair has key 0
        double value = 0;
    };
    std::vector<CachedPair> cache_;
    int cacheShift_ = 64;
    size_t cachedPairs_ = 0;
};

}  // namespace vantory
