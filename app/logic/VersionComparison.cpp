/*
 * Compares dotted version strings as lists of numbers. Each string is split at its dots by parts,
 * each piece is turned into a number by partValue, and isVersionNewer looks for the first position
 * where the lists differ.
 */
#include "app/logic/VersionComparison.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace vantory {

namespace {

// A part that is a whole number in base 10 (optionally signed) gives that number, anything
// else 0. Huge numbers saturate instead of wrapping.
int64_t partValue(const std::string& part) {
    std::string_view text = part;
    // from_chars accepts a minus sign but no plus, so one leading plus is removed by hand.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return 0;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "3-beta" ends early and gives 0,
    // not 3. An overflowing number is still consumed whole and reaches the range test below.
    if (end != text.data() + text.size()) return 0;
    if (ec == std::errc::result_out_of_range) return text[0] == '-' ? INT64_MIN : INT64_MAX;
    if (ec != std::errc()) return 0;
    return value;
}

std::vector<int64_t> parts(const std::string& version) {
    std::vector<int64_t> out;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string::npos) dot = version.size();
        // Empty pieces are dropped and take no position, so "1..2" gives {1, 2} and a trailing dot
        // adds nothing.
        if (dot > start) out.push_back(partValue(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

}  // namespace

bool isVersionNewer(const std::string& candidate, const std::string& current) {
    const auto a = parts(candidate), b = parts(current);
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        // The first difference decides: "1.10" is newer than "1.9" because 10 > 9.
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace vantory
