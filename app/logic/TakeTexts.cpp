/*
 * Builds the texts around a take: the status line while it records and after it is saved, the
 * card's detail line, file sizes, the timestamp and the pause button's words. The functions keep
 * no state. Saved texts are put together from the path outwards, with warnings placed in front and
 * the folder note behind.
 */
#include "app/logic/TakeTexts.h"

#include <cmath>
#include <cstdio>

namespace vantory {

namespace {
const char* kDot = " \u00b7 ";

// Strips blanks at both ends only; a text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// One unit's text; false when the rounded value reaches the next unit.
bool unitText(double value, int decimals, const char* unit, std::string& out) {
    double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // The test uses the rounded value, so 999,600 bytes, which is 999.6 KB, becomes "1 MB" and not
    // "1000 KB".
    if (rounded >= 1000) return false;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
    std::string text = buf;
    // Zeros are cut only behind a decimal point: "12.0" becomes "12", while a whole "100" must
    // keep its zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    out = text + " " + unit;
    return true;
}
}  // namespace

std::string savedStatusPrefix(bool hasAudio, bool microphoneDisabled, bool systemAudioOn) {
    if (hasAudio) return "Saved with audio \u00b7 ";
    // A silent take deserves a warning only if a source was asked for; with the microphone
    // disabled and system audio off, silence is what was chosen.
    if (!microphoneDisabled || systemAudioOn) return "Warning: saved without audio samples \u00b7 ";
    return "Saved (video only) \u00b7 ";
}

std::string savedStatusText(const SavedTake& take, bool microphoneDisabled, bool systemAudioOn) {
    std::string text = savedStatusPrefix(take.hasAudio, microphoneDisabled, systemAudioOn) + take.displayPath;
    // Why the take is not what was asked for comes first: a long line is cut in its middle.
    if (take.soundCoverage && !take.soundCoverage->empty()) text = *take.soundCoverage + kDot + text;
    // Added after the coverage sentence and also in front, so the writer's warning ends up first
    // when both are present.
    if (take.writerWarning && !take.writerWarning->empty()) text = *take.writerWarning + kDot + text;
    if (take.unavailableFolderName) {
        // The take went to the default folder: name it as the path shows it.
        const auto slash = take.displayPath.find_last_of('/');
        // A path without a slash has no folder part to cut out and is named whole.
        const std::string folder = slash == std::string::npos ? take.displayPath : take.displayPath.substr(0, slash);
        text += " \u00b7 \u201c" + *take.unavailableFolderName + "\u201d was unavailable, so it went to " + folder;
    }
    return text;
}

std::string fileSizeText(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    static const int decimals[] = {0, 1, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    std::string out;
    // Tries KB to TB and stops at the first unit that fits. 12,345,678 bytes round to 12346 KB,
    // which is too many, and then give "12.3 MB".
    for (int i = 0; i < 4; ++i) {
        if (unitText(value, decimals[i], units[i], out)) return out;
        value /= 1000.0;
    }
    char buf[48];
    // After four divisions the value is in PB. As the last unit it has no upper limit, and its two
    // decimals are kept even when they are zeros.
    std::snprintf(buf, sizeof buf, "%.2f PB", value);
    return buf;
}

std::string recordingDetailLine(const std::string& length, std::optional<int64_t> size, const std::string& folder) {
    std::string line = length;
    if (size) line += kDot + fileSizeText(*size);
    line += kDot + folder;
    return line;
}

std::string folderNotShownText(const std::string& displayPath) {
    return "Couldn't show the folder " + displayPath + " \u00b7 no file manager or launcher is set up";
}

std::optional<std::string> renameRequest(const std::string& typed, const std::string& currentBaseName) {
    std::string name = trimmed(typed);
    // Compared after trimming, so blanks typed around the old name do not count as a rename.
    if (name.empty() || name == currentBaseName) return std::nullopt;
    return name;
}

std::string takeTimestamp(std::time_t when) {
    std::tm local{};
    // Fills the local struct, where std::localtime would hand out a buffer shared by the whole
    // process.
    localtime_r(&when, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

std::vector<StatusRun> recordingStatusRuns(bool paused, const std::string& clock) {
    using C = StatusRun::Color;
    using W = StatusRun::Weight;
    // The blanks between the words belong to the runs themselves, so the texts can be set one
    // after another without adding any.
    return {
        {(paused ? "\u2759\u2759 Paused " : "\u25cf Recording ") + clock, C::secondary, 0, W::regular},
        {"   Press ", C::label, 1, W::medium},
        {"Space", C::label, 1, W::bold},
        {paused ? " to resume" : " to pause", C::label, 1, W::medium},
    };
}

std::string pauseButtonTitle(bool paused) { return paused ? "Resume" : "Pause"; }

std::string pauseButtonToolTip(bool paused, bool hotKeyRegistered) {
    std::string text = paused ? "Resume recording" : "Pause recording";
    return text + (hotKeyRegistered ? " (Space, or Ctrl+Alt+P from any app)" : " (Space or Ctrl+Alt+P)");
}

}  // namespace vantory
