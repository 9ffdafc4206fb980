#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vantory {

// The status line after a stop: whether the take has the audio it should have.
std::string savedStatusPrefix(bool hasAudio, bool microphoneDisabled, bool systemAudioOn);

struct SavedTake {
    bool hasAudio = false;
    std::string displayPath;                   // the movie's path, home shown as "~"
    std::optional<std::string> writerWarning;  // why a take that ended by itself stopped; shown first
    std::optional<std::string> unavailableFolderName;
    std::optional<std::string> soundCoverage = std::nullopt;  // how much of the take has the sound that stopped
};
std::string savedStatusText(const SavedTake& take, bool microphoneDisabled, bool systemAudioOn);

// A file size as a file manager shows it, 1000-based: "Zero KB", "512 bytes", "12 KB", "12.3 MB",
// "1.23 GB".
std::string fileSizeText(int64_t bytes);

// The card's detail line: length, size (left out when unknown) and folder, joined by " · ".
std::string recordingDetailLine(const std::string& length, std::optional<int64_t> size, const std::string& folder);

// The status line when neither a file manager nor a launcher could show a folder.
std::string folderNotShownText(const std::string& displayPath);

// What the card hands its owner when a rename is committed: the typed text trimmed, or nothing
// when it is empty or unchanged.
std::optional<std::string> renameRequest(const std::string& typed, const std::string& currentBaseName);

// The take's timestamp, "yyyyMMdd-HHmmss" in local time.
std::string takeTimestamp(std::time_t when);

// The status line while a take records, as four runs.
struct StatusRun {
    enum class Color { secondary, label };
    std::string text;
    Color color = Color::label;
    int sizeDelta = 0;  // points above the label's own font
    enum class Weight { regular, medium, bold } weight = Weight::regular;
};
std::vector<StatusRun> recordingStatusRuns(bool paused, const std::string& clock);

// The words of the pause button.
std::string pauseButtonTitle(bool paused);
std::string pauseButtonToolTip(bool paused, bool hotKeyRegistered);

}  // namespace vantory
