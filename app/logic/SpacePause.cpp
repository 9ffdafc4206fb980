/*
 * Sorts a key press into pass, toggle or swallow from facts gathered beforehand, and prints such
 * decisions as one self-check line. It keeps no state between presses.
 */
#include "app/logic/SpacePause.h"

namespace vantory {

SpacePause::Decision SpacePause::decide(const Facts& f) {
    if (!(f.recording && f.isSpace && f.windowBelongs && !f.qualityCheckRunning && !f.typing)) return Decision::pass;
    if (f.commandModifiers) return Decision::pass;
    // Holding Space sends repeats; swallowing them makes one long press toggle once instead of
    // flipping between pause and resume.
    return f.isAutoRepeat ? Decision::swallow : Decision::toggle;
}

const char* SpacePause::word(Decision decision) {
    switch (decision) {
        case Decision::pass: return "pass";
        case Decision::toggle: return "toggle";
        case Decision::swallow: return "swallow";
    }
    return "pass";
}

std::string SpacePause::reportLine(const std::vector<ReportItem>& items) {
    std::string line;
    bool ok = true;
    for (const auto& item : items) {
        if (!line.empty()) line += ' ';
        line += item.name + "=" + (item.hasEvent ? word(item.decision) : "no_event");
        ok = ok && item.hasEvent && item.decision == item.expected;
    }
    // One missing event or one unexpected decision turns the whole line to false.
    return line + " ok=" + (ok ? "true" : "false");
}

}  // namespace vantory
