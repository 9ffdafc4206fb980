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

    // The pair cache starts over once it holds this many values, so a long session cannot grow
    // it without bound (about 10 MB at the default); the values are pure functions of the entries,
    // so forgetting them only costs recomputation.
    static constexpr size_t defaultPairLimit = size_t{1} << 18;

    explicit SpeechVocabulary(size_t pairLimit = defaultPairLimit) : pairLimit_(pairLimit < 1 ? 1 : pairLimit) {}

    // The id of the token's folded text, adding an entry when the text is new.
    int id(const SpeechToken& token);
    int id(const std::string& text, bool isCJK);
    // 1 for equal ids; otherwise the similarity of the two entries, computed once per pair.
    double cachedSimilarity(int a, int b);

    const std::vector<Entry>& entries() const { return entries_; }
    const std::unordered_map<std::string, int>& ids() const { return ids_; }
    size_t cachedPairCount() const { return cache_.size(); }

    static Entry makeEntry(const std::string& text, bool isCJK);
    static std::optional<std::string> pinyin(std::string_view text);
    static std::string loosen(std::string_view pinyin);
    static std::optional<std::string> skeleton(std::string_view text);
    static int editDistance(std::u32string_view a, std::u32string_view b);
    static double similarity(const Entry& a, const Entry& b);

private:
    std::unordered_map<std::string, int> ids_;
    std::vector<Entry> entries_;
    std::unordered_map<uint64_t, double> cache_;
    size_t pairLimit_;
};

}  // namespace vantory
