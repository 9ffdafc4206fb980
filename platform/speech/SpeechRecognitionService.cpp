/*
 * Holds the one speech service of the process and decides whether speech is allowed. The service
 * is created on first use unless another was installed before. Authorisation is settled in a fixed
 * order: a value set in code, then the environment variable, then a search of the model folders.
 * One mutex guards the service slot and the value set in code.
 */
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/core/MainQueue.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechRecognizer.h"

namespace vantory {

namespace {

// Compares with the output of authorizationWord, so both directions share one spelling. The match
// is exact: "denied" is accepted, "Denied" gives nullopt.
std::optional<SpeechAuthorization> parseAuthorization(std::string_view word) {
    for (auto s : {SpeechAuthorization::notDetermined, SpeechAuthorization::denied, SpeechAuthorization::restricted,
                   SpeechAuthorization::authorized}) {
        if (word == authorizationWord(s)) return s;
    }
    return std::nullopt;
}

// Linux asks no one: speech is allowed when this computer has a model to recognise with.
class PocketsphinxService final : public SpeechRecognitionService {
public:
    SpeechAuthorization authorizationStatus() override {
        if (auto o = SpeechRecognitionService::authorizationOverride()) return *o;
        auto folders = speechModelFolders();
        for (const char* locale : {"en-US", "zh-CN", "de-DE", "fr-FR", "es-ES", "it-IT", "ru-RU", "nl-NL", "pt-BR"}) {
            if (findSpeechModel(locale, folders)) return SpeechAuthorization::authorized;
        }
        return SpeechAuthorization::restricted;
    }

    // The status is worked out at once on the caller's thread; only the completion is queued,
    // carrying its own copy of the status.
    void requestAuthorization(std::function<void(SpeechAuthorization)> completion) override {
        SpeechAuthorization status = authorizationStatus();
        MainQueue::shared()->async([completion = std::move(completion), status] {
            if (completion) completion(status);
        });
    }

    // Null means the language is out of reach. A recognisable language without a model still gets
    // a recogniser, built with an empty model.
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& locale) override {
        if (!isRecognizableLanguage(locale)) return nullptr;
        return std::make_shared<PocketsphinxRecognizer>(locale, findSpeechModel(locale, speechModelFolders()));
    }
};

// Not recursive: code holding it must not call shared() or authorizationOverride().
std::mutex serviceMutex;
std::shared_ptr<SpeechRecognitionService> installedService;
std::optional<SpeechAuthorization> authorizationOverrideValue;

}  // namespace

const char* authorizationWord(SpeechAuthorization status) {
    switch (status) {
        case SpeechAuthorization::notDetermined: return "not_determined";
        case SpeechAuthorization::denied: return "denied";
        case SpeechAuthorization::restricted: return "restricted";
        case SpeechAuthorization::authorized: return "authorized";
    }
    return "unknown";
}

// Callers get a reference without ownership, so it must not be kept across installForTesting.
SpeechRecognitionService& SpeechRecognitionService::shared() {
    std::lock_guard<std::mutex> g(serviceMutex);
    if (!installedService) installedService = std::make_shared<PocketsphinxService>();
    return *installedService;
}

// A null service empties the slot, and the next shared() call builds a fresh PocketsphinxService.
void SpeechRecognitionService::installForTesting(std::shared_ptr<SpeechRecognitionService> service) {
    std::lock_guard<std::mutex> g(serviceMutex);
    installedService = std::move(service);
}

void SpeechRecognitionService::overrideAuthorization(std::optional<SpeechAuthorization> status) {
    std::lock_guard<std::mutex> g(serviceMutex);
    authorizationOverrideValue = status;
}

std::optional<SpeechAuthorization> SpeechRecognitionService::authorizationOverride() {
    {
        std::lock_guard<std::mutex> g(serviceMutex);
        if (authorizationOverrideValue) return authorizationOverrideValue;
    }
    const char* env = std::getenv("VANTORY_SPEECH_AUTHORIZATION");
    // An empty variable counts as unset, and an unknown word also gives nullopt, so the model
    // search decides.
    if (env && *env) return parseAuthorization(env);
    return std::nullopt;
}

}  // namespace vantory
