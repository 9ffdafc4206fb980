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
bool isCJKUnit(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}
}  // namespace

int estimatedWordCount(std::string_view text) {
    int cjk = 0, words = 0;
    bool inWord = false;
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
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
    return std::max(units, 1);
}

std::string normalizedLineEnds(std::string text) {
    if (text.find("\r\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace PrompterScript

namespace {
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

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

PrompterScriptStore::PrompterScriptStore() : PrompterScriptStore(applicationSupportFolder()) {}

PrompterScriptStore::PrompterScriptStore(std::string folder)
    : folder_(std::move(folder)), path_(folder_.empty() ? std::string() : folder_ + "/script.txt") {}

PrompterScriptStore::Loaded PrompterScriptStore::load() const {
    Loaded out;
    if (path_.empty() || !exists(path_)) return out;
    auto bytes = readFile(path_);
    if (!bytes) {
        out.problem = "The script could not be read. " + bytes.error().message;
        return out;
    }
    if (!isValidUtf8(*bytes)) {
        // Keep the presenter's bytes where no save can reach them.
        std::string aside = path_ + ".unreadable";
        Status moved = renameWithoutReplacing(path_, aside);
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
    if (Status made = makeFolders(folder_); !made) return made;
    // A file set aside as unreadable must never be replaced by a save, and neither may a script
    // that could not be read: while "script.txt" is not UTF-8 it stays.
    if (exists(path_)) {
        auto bytes = readFile(path_);
        if (bytes && !isValidUtf8(*bytes)) return Error("The script file is not UTF-8 text, so it was not replaced.");
    }
    return writeFileAtomically(path_, text);
}

double PrompterSettings::fontSize(const UserDefaults& d) {
    auto v = d.number(fontSizeKey);
    return v && *v > 0 ? *v : defaultFontSize;
}

double PrompterSettings::wordsPerMinute(const UserDefaults& d) {
    auto v = d.number(wordsPerMinuteKey);
    return v && *v > 0 ? *v : defaultWordsPerMinute;
}

bool PrompterSettings::storedFollowVoice(const UserDefaults& d, bool speechAuthorized) {
    if (d.type(followVoiceKey) == UserDefaults::Type::boolean) return d.boolean(followVoiceKey);
    return speechAuthorized;
}

bool PrompterSettings::followVoiceSwitchedOff(const UserDefaults& d) {
    return d.type(followVoiceKey) == UserDefaults::Type::boolean && !d.boolean(followVoiceKey);
}

}  // namespace vantory
