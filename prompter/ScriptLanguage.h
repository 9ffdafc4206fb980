#pragma once
#include <string_view>

namespace vantory {

// The script's language; the raw value is the recogniser's locale identifier.
enum class ScriptLanguage { chinese, english };

inline std::string_view localeIdentifier(ScriptLanguage l) { return l == ScriptLanguage::chinese ? "zh-CN" : "en-US"; }

}  // namespace vantory
