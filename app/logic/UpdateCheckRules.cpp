/*
 * Decides when the automatic update check runs and when it alerts, and builds the texts of the
 * update alerts. The two decision functions work purely on the values passed in, so the caller
 * supplies the clock and the stored last check and skipped version. Feed texts pass through
 * shownFeedText, which walks them one code point at a time with decodeAt and applies the limits
 * and escapes before availableMessage and availableInformative put them into sentences.
 */
#include "app/logic/UpdateCheckRules.h"

#include "app/logic/VersionComparison.h"

namespace vantory {

bool UpdateCheckRules::automaticCheckDue(std::optional<double> last, double now) {
    if (!last || *last > now) return true;
    // The bound is inclusive: a last check at 1000 is due again at 87400, exactly 86400 seconds
    // later.
    return now - *last >= checkInterval;
}

bool UpdateCheckRules::automaticCheckAlerts(const std::string& feedVersion, const std::string& currentVersion,
                                            const std::optional<std::string>& skipped) {
    // Skipping compares the exact text while newness compares numbers, so a skipped "1.2" does not
    // silence a feed that says "1.2.0".
    return isVersionNewer(feedVersion, currentVersion) && (!skipped || *skipped != feedVersion);
}

namespace {

// The embedding, override and isolate controls.
bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// One code point of UTF-8 at `at`; `length` 1 for a byte that starts no valid sequence.
char32_t decodeAt(const std::string& s, size_t at, size_t& length) {
    const auto b = static_cast<unsigned char>(s[at]);
    length = 1;
    if (b < 0x80) return b;
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A stray continuation byte (0x80 to 0xBF) has n 0, and a sequence cut off by the end of the
    // text would read past it; both count as one replacement character.
    if (n == 0 || at + n > s.size()) return 0xFFFD;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = b & (0x3F >> (n - 1));
    for (size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (next & 0x3F);
    }
    // Set only once the continuation bytes have passed, so after a failure the caller advances by
    // a single byte and tries again from the next one.
    length = n;
    return c;
}

}  // namespace

std::string UpdateCheckRules::shownFeedText(const std::string& text, size_t maxCharacters, size_t maxLines) {
    std::string out;
    size_t characters = 0, lines = 1;
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const char32_t c = decodeAt(text, at, length);
        // Tested before the character is added, so a text of exactly maxCharacters gets no
        // ellipsis. With maxLines 1 the first line break ends the text: "1.2\nx" becomes "1.2…".
        if (characters == maxCharacters || (c == '\n' && lines == maxLines)) {
            out += "\u2026";
            break;
        }
        if (isBidiControl(c)) {
            static const char* hex = "0123456789ABCDEF";
            out += "<U+";
            // Four hex digits are enough because isBidiControl accepts nothing above 0x2069;
            // U+202E comes out as "<U+202E>" and counts as one character towards the limit.
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
            out += ">";
        } else {
            out.append(text, at, length);
        }
        if (c == '\n') ++lines;
        ++characters;
        at += length;
    }
    return out;
}

std::string UpdateCheckRules::availableMessage(const Appcast& feed) {
    return "Vantory " + shownFeedText(feed.version, shownVersionCharacters, 1) + " Is Available";
}

std::string UpdateCheckRules::availableInformative(const Appcast& feed, const std::string& currentVersion) {
    std::string text = "You have " + (currentVersion.empty() ? std::string("an unknown version") : currentVersion) + ".";
    if (feed.notes && !feed.notes->empty()) text += "\n\n" + shownFeedText(*feed.notes, shownNotesCharacters, shownNotesLines);
    return text;
}

std::string UpdateCheckRules::failedInformative(const std::string& errorDescription) {
    return "Could not reach the update server. " + errorDescription;
}

std::string UpdateCheckRules::upToDateInformative(const std::string& currentVersion) {
    return "Vantory " + currentVersion + " is the latest version.";
}

}  // namespace vantory
