#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantory {

enum class WordTokenizerLanguage { english, simplifiedChinese };

// Word tokens of a text in text order, as written: spaces and punctuation are left out. Chinese
// is split with the dictionary segmentation.
std::vector<std::string> wordTokens(std::string_view text, WordTokenizerLanguage language);

}  // namespace vantory
