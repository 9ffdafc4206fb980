/*
 * Loads and saves the teleprompter script, estimates its length in words and reads the
 * teleprompter's settings with their fallbacks. A load checks the bytes as UTF-8 and normalises
 * line ends; a failure becomes a sentence in `problem` beside an empty text. Load also records the
 * identity of a file it could not read, and a later save on the same store consults that record,
 * so load comes first. Save examines the file already in place before it writes.
 */
#include "prompter/PrompterScript.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include "platform/core/Files.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

namespace PrompterScript {

namespace {
// Ideographs, kana and Hangul syllables. These are counted one by one, since such text cannot be
// split into words at spaces.
bool isCJKUnit(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}
}  // namespace

// "你好 world 42" gives 2 CJK characters, ceil(2 / 1.7) = 2, plus 2 runs, so 4. Anything that is
// neither letter nor digit ends a run: "well-known" counts as two.
int estimatedWordCount(std::string_view text) {
    int cjk = 0, words = 0;
    bool inWord = false;
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved `i` past the malformed bytes, so skipping them cannot stall
        // the loop.
        if (c < 0) {
            inWord = false;
            continue;
        }
        if (isCJKUnit(static_cast<char32_t>(c))) {
            ++cjk;
            inWord = false;
        } else if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (c >= '0' && c <= '9')) {
            if (!inWord) ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    const int units = words + static_cast<int>(std::ceil(cjk / 1.7));
    // Empty or purely punctuated text would give 0; the floor of 1 lets a caller divide by the
    // result.
    return std::max(units, 1);
}

std::string normalizedLineEnds(std::string text) {
    if (text.find("\r\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the '\r' of a pair is dropped and a lone one stays: "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace PrompterScript

namespace {
// Empty input is valid, so an empty script file loads as empty text without a problem.
bool isValidUtf8(const Bytes& bytes) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(bytes.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// lstat looks at the link itself, so a symbolic link whose target is absent still counts as
// existing; load() meets that case as ENOENT.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

PrompterScriptStore::PrompterScriptStore() : PrompterScriptStore(applicationSupportFolder()) {}

// An empty folder leaves `path_` empty: load() then returns an empty script without a problem, and
// save() returns an error.
PrompterScriptStore::PrompterScriptStore(std::string folder)
    : folder_(std::move(folder)), path_(folder_.empty() ? std::string() : folder_ + "/script.txt") {}

namespace {
std::string limitText() { return std::to_string(PrompterScriptStore::kMaxScriptBytes >> 20) + " MB"; }

// stat follows links, so this identifies the file behind "script.txt", the same one save() reaches
// through followSymbolicLinks.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}
}  // namespace

PrompterScriptStore::Loaded PrompterScriptStore::load() {
    Loaded out;
    unreadFile_.reset();
    if (path_.empty() || !exists(path_)) return out;
    auto bytes = readRegularFile(path_, kMaxScriptBytes);
    if (!bytes && bytes.error().code == ENOENT) return out;  // a link to a file not written yet
    if (!bytes) {
        unreadFile_ = identity(path_);
        if (bytes.error().code == EFBIG) {
            out.problem = "The script file is larger than " + limitText() +
                          ", so it was left as it is and the teleprompter starts empty.";
        } else {
            out.problem = "The script could not be read, so it was left as it is and the teleprompter starts empty. " +
                          bytes.error().message;
        }
        return out;
    }
    if (!isValidUtf8(*bytes)) {
        // Keep the presenter's bytes where no save can reach them.
        std::string aside = path_ + ".unreadable";
        Status moved = renameWithoutReplacing(path_, aside);
        // Only a name already taken leads to another try, from "-2" up to "-99"; a different error
        // ends the loop and is reported.
        for (int n = 2; !moved && moved.error().code == EEXIST && n < 100; ++n) {
            aside = path_ + ".unreadable-" + std::to_string(n);
            moved = renameWithoutReplacing(path_, aside);
        }
        if (moved) {
            out.problem = "The script file is not UTF-8 text, so it was kept as \"" + aside.substr(folder_.size() + 1) +
                          "\" and the teleprompter starts empty.";
        } else {
            out.problem = "The script file is not UTF-8 text and could not be set aside. " + moved.error().message;
        }
        return out;
    }
    out.text = PrompterScript::normalizedLineEnds(std::string(bytes->begin(), bytes->end()));
    return out;
}

Status PrompterScriptStore::save(std::string_view text) const {
    if (path_.empty()) return Error("The script has no folder to be saved in.");
    // A script of exactly the limit is still accepted.
    if (text.size() > kMaxScriptBytes)
        return Error("It is larger than " + limitText() + ", more than a teleprompter shows.", EFBIG);
    if (Status made = makeFolders(folder_); !made) return made;
    auto target = followSymbolicLinks(path_);
    if (!target) return target.error();
    // A file set aside as unreadable must never be replaced by a save, and neither may a script
    // that could not be read: while "script.txt" is not UTF-8, too large or unreadable, it stays.
    if (exists(*target)) {
        auto bytes = readRegularFile(*target, kMaxScriptBytes);
        if (!bytes && bytes.error().code == EFBIG)
            return Error("The script file is larger than " + limitText() + ", so it was not replaced.", EFBIG);
        if (!bytes) return Error("The script file could not be read, so it was not replaced. " + bytes.error().message,
                                 bytes.error().code);
        // The file may have become readable since load, but its text never reached the
        // teleprompter, so saving would lose it. A different file at that path has another inode
        // and passes. Testing `unreadFile_` first keeps two empty identities from matching.
        if (unreadFile_ && identity(*target) == unreadFile_)
            return Error("The script file could not be read when Vantory started, so it was not replaced.");
        // Reached when load() could not move the file aside, or when its content changed
        // afterwards.
        if (!isValidUtf8(*bytes)) return Error("The script file is not UTF-8 text, so it was not replaced.");
    }
    return writeFileAtomically(*target, text);
}

// A missing, zero, negative or NaN value gives the default, because NaN fails the comparison too.
double PrompterSettings::fontSize(const UserDefaults& d) {
    auto v = d.number(fontSizeKey);
    return v && *v > 0 ? *v : defaultFontSize;
}

double PrompterSettings::wordsPerMinute(const UserDefaults& d) {
    auto v = d.number(wordsPerMinuteKey);
    return v && *v > 0 ? *v : defaultWordsPerMinute;
}

// The type is tested first, so a value of another type counts as not stored instead of being read
// as a Bool.
bool PrompterSettings::storedFollowVoice(const UserDefaults& d, bool speechAuthorized) {
    if (d.type(followVoiceKey) == UserDefaults::Type::boolean) return d.boolean(followVoiceKey);
    return speechAuthorized;
}

// True only for a stored false; a missing setting is not a refusal.
bool PrompterSettings::followVoiceSwitchedOff(const UserDefaults& d) {
    return d.type(followVoiceKey) == UserDefaults::Type::boolean && !d.boolean(followVoiceKey);
}

}  // namespace vantory
