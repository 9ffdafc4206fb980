#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

#include "platform/core/Result.h"

namespace vantory {

class UserDefaults;

namespace PrompterScript {

// Reading units: runs of letters or ASCII digits outside CJK characters, plus the CJK
// characters counted in units of 1.7 (rounded up); at least 1.
int estimatedWordCount(std::string_view text);

// Line ends as the text view counts them: "\r\n" becomes "\n", so that character offsets of
// the script and of the view agree.
std::string normalizedLineEnds(std::string text);

}  // namespace PrompterScript

// The teleprompter's script file: "script.txt" in the application's data folder, written through
// a flushed temporary file. A script that is a symbolic link is read and written through it: the
// file it points to is replaced, beside itself.
class PrompterScriptStore {
public:
    // Far more than an hour of speech, and what the panel lays out without stalling for long.
    static constexpr size_t kMaxScriptBytes = 2u << 20;

    // The standard location, or another folder (tests).
    PrompterScriptStore();
    explicit PrompterScriptStore(std::string folder);

    const std::string& path() const { return path_; }

    struct Loaded {
        std::string text;                   // empty when there is no script
        std::optional<std::string> problem;  // a sentence for the status line
    };
    // A file that is not UTF-8 is moved aside, byte for byte, as "script.txt.unreadable" (or a
    // numbered name beside it) before anything can overwrite it. A file that cannot be read (no
    // permission, an I/O error, larger than the limit) stays where it is, untouched, and no save
    // replaces it while it stands there.
    Loaded load();
    Status save(std::string_view text) const;

private:
    std::string folder_;
    std::string path_;
    // The file that could not be read at load, by device and inode.
    std::optional<std::pair<dev_t, ino_t>> unreadFile_;
};

// The three teleprompter settings in the user defaults.
struct PrompterSettings {
    static constexpr const char* fontSizeKey = "teleprompter.fontSize";
    static constexpr const char* wordsPerMinuteKey = "teleprompter.wordsPerMinute";
    static constexpr const char* followVoiceKey = "teleprompter.followVoice";
    static constexpr double defaultFontSize = 34;
    static constexpr double defaultWordsPerMinute = 130;

    static double fontSize(const UserDefaults& defaults);
    static double wordsPerMinute(const UserDefaults& defaults);
    // The stored Bool, or whether speech recognition is authorised when none is stored.
    static bool storedFollowVoice(const UserDefaults& defaults, bool speechAuthorized);
    static bool followVoiceSwitchedOff(const UserDefaults& defaults);
};

}  // namespace vantory
