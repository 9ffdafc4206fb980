/*
 * Weighs a text's CJK tokens against its others to choose a language, and asks a replaceable,
 * mutex-guarded provider when there are no tokens.
 */
#include "prompter/ScriptLanguage.h"

#include <mutex>

#include "platform/text/UnicodeText.h"
#include "prompter/SpeechText.h"

namespace vantory {

namespace {
std::mutex providerMutex;
SystemLanguageProvider& provider() {
    static SystemLanguageProvider p;
    return p;
}
}  // namespace

void setSystemLanguageProvider(SystemLanguageProvider p) {
    std::lock_guard<std::mutex> g(providerMutex);
    provider() = std::move(p);
}

std::optional<std::string> systemLanguageCode() {
    SystemLanguageProvider p;
    {
        // Copy under the lock and call after it is released: a provider that sets another would
        // otherwise deadlock.
        std::lock_guard<std::mutex> g(providerMutex);
        p = provider();
    }
    return p ? p() : UnicodeText::defaultLanguageCode();
}

ScriptLanguage dominantLanguage(std::string_view text) {
    const auto tokens = SpeechText::tokenize(text).tokens;
    size_t cjk = 0;
    for (const auto& t : tokens) cjk += t.isCJK ? 1 : 0;
    const size_t latin = tokens.size() - cjk;
    // 3 CJK to 2 others gives 1.76 < 2, English; 2 to 1 gives 1.18, Chinese.
    if (!tokens.empty()) return static_cast<double>(cjk) / 1.7 < static_cast<double>(latin) ? ScriptLanguage::english : ScriptLanguage::chinese;
    return systemLanguageCode() == std::optional<std::string>("zh") ? ScriptLanguage::chinese : ScriptLanguage::english;
}

}  // namespace vantory
