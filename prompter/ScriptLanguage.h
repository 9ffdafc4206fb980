#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

// The script's language; the raw value is the recogniser's locale identifier.
enum class ScriptLanguage { chinese, english };

inline constexpr std::array<ScriptLanguage, 2> allScriptLanguages{ScriptLanguage::chinese, ScriptLanguage::english};

inline std::string_view localeIdentifier(ScriptLanguage l) { return l == ScriptLanguage::chinese ? "zh-CN" : "en-US"; }

// Chinese when the text's CJK tokens are at least 1.7 times its other tokens; a text without
// tokens follows the system language.
ScriptLanguage dominantLanguage(std::string_view text);

// The system language code ("zh", "en"; none when the system gives none). Tests replace it;
// an empty function restores the system's.
using SystemLanguageProvider = std::function<std::optional<std::string>()>;
void setSystemLanguageProvider(SystemLanguageProvider provider);
std::optional<std::string> systemLanguageCode();

}  // namespace vantory
