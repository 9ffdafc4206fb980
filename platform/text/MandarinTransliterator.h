#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

// Han characters to toneless Latin syllables («中» -> «zhong»). Each character is read alone, and
// «ü» comes out as «u». The engine takes about a tenth of a second to build, so it is built once,
// on first use or by prewarm(), and shared by all threads.
class MandarinTransliterator {
public:
    // The lower-cased, trimmed transliteration; none when the engine is missing or fails.
    static std::optional<std::string> toLatin(std::string_view text);
    // Builds the engine now (call it off the launch path, on a background queue).
    static void prewarm();
    static bool isAvailable();
};

}  // namespace vantory
