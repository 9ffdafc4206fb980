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
    // Builds the engine now, on the calling thread.
    static void prewarm();
    // Builds it on a thread of its own, so that the first Chinese script does not wait for it on
    // the main thread. A reading asked for meanwhile waits for the build to finish.
    static void prewarmInBackground();
    static bool isAvailable();
};

}  // namespace vantory
