#include "platform/text/MandarinTransliterator.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <thread>

namespace vantory {

namespace {

struct Engine {
    std::once_flag once;
    std::unique_ptr<icu::Transliterator> transliterator;
    // A transliterator is not documented as safe for concurrent use: one caller at a time.
    std::mutex use;
};

Engine& engine() {
    static Engine* e = new Engine();  // never destroyed: may be used from threads at exit
    std::call_once(e->once, [] {
        UErrorCode status = U_ZERO_ERROR;
        e->transliterator.reset(icu::Transliterator::createInstance(
            "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) e->transliterator.reset();
    });
    return *e;
}

}  // namespace

void MandarinTransliterator::prewarm() { (void)engine(); }

void MandarinTransliterator::prewarmInBackground() {
    // The engine is never destroyed, so the thread may outlive everything else.
    std::thread([] { (void)engine(); }).detach();
}

bool MandarinTransliterator::isAvailable() { return engine().transliterator != nullptr; }

std::optional<std::string> MandarinTransliterator::toLatin(std::string_view text) {
    Engine& e = engine();
    if (!e.transliterator) return std::nullopt;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    {
        std::lock_guard<std::mutex> g(e.use);
        e.transliterator->transliterate(s);
    }
    s.toLower(icu::Locale::getRoot());
    s.trim();
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace vantory
