#include "prompter/SpeechText.h"

#include "platform/text/UnicodeText.h"
#include "platform/text/WordTokenizer.h"

#include <unordered_set>

namespace vantory::SpeechText {

namespace {

bool isTerminatorScalar(char32_t c) {
    switch (c) {
        case U'.': case U'!': case U'?': case U';': case U'\n': case U'\r':
        case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F: case 0xFF1B:
            return true;
        default:
            return false;
    }
}

bool isApostrophe(std::u16string_view cluster) {
    return cluster.size() == 1 && (cluster[0] == 0x27 || cluster[0] == 0x2019 || cluster[0] == 0x2BC);
}

class Tokenizer {
public:
    explicit Tokenizer(Tokenization& out) : out_(out) {}

    void closeWord(int offset) {
        if (!pending_) return;
        out_.tokens.push_back(SpeechToken{UnicodeText::toUtf8(word_), TextRange{start_, offset - start_}, false});
        word_.clear();
        pending_ = false;
    }
    void extendWord(int offset, std::u16string_view folded) {
        if (!pending_) {
            pending_ = true;
            start_ = offset;
        }
        word_.append(folded);
    }
    bool hasPendingWord() const { return pending_; }
    void endSentence() {
        const int count = static_cast<int>(out_.tokens.size());
        if (count > 0 && (out_.sentenceEnds.empty() || out_.sentenceEnds.back() != count)) out_.sentenceEnds.push_back(count);
    }
    void appendCJK(std::u16string_view folded, int offset, int length) {
        out_.tokens.push_back(SpeechToken{UnicodeText::toUtf8(folded), TextRange{offset, length}, true});
    }

private:
    Tokenization& out_;
    std::u16string word_;
    bool pending_ = false;
    int start_ = 0;
};

}  // namespace

const std::set<std::u16string>& sentenceTerminators() {
    static const std::set<std::u16string> s{u".", u"!", u"?", u";", u"\u2026", u"\u3002", u"\uFF01", u"\uFF1F", u"\uFF1B",
                                            u"\n", u"\r", u"\r\n"};
    return s;
}

const std::set<std::u16string>& apostrophes() {
    static const std::set<std::u16string> s{u"'", u"\u2019", u"\u02BC"};
    return s;
}

bool isCJK(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

Tokenization tokenize(std::string_view text) {
    Tokenization out;
    const std::u16string u = UnicodeText::toUtf16(text);
    const std::vector<int32_t> bounds = UnicodeText::graphemeBoundaries(u);
    Tokenizer t(out);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int offset = bounds[i];
        const int length = bounds[i + 1] - offset;
        const std::u16string_view cluster(u.data() + offset, static_cast<size_t>(length));

        if (length == 1 && cluster[0] < 0x80) {
            // Plain ASCII, the common case, without the folding machinery.
            char16_t c = cluster[0];
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
                t.extendWord(offset, cluster);
            } else if (c >= u'A' && c <= u'Z') {
                const char16_t lower = static_cast<char16_t>(c + 32);
                t.extendWord(offset, std::u16string_view(&lower, 1));
            } else if (c == u'\'' && t.hasPendingWord()) {
                continue;
            } else {
                t.closeWord(offset);
                if (isTerminatorScalar(c)) t.endSentence();
            }
            continue;
        }

        const std::u16string folded = UnicodeText::foldForMatching(cluster);
        const std::u32string scalars = UnicodeText::toScalars(folded);
        bool anyCJK = false, allAlnum = !scalars.empty(), anyTerminator = false;
        for (char32_t s : scalars) {
            anyCJK = anyCJK || isCJK(s);
            allAlnum = allAlnum && UnicodeText::isLetterMarkOrNumber(s);
            anyTerminator = anyTerminator || isTerminatorScalar(s);
        }
        if (anyCJK) {
            t.closeWord(offset);
            t.appendCJK(folded, offset, length);
        } else if (allAlnum) {
            t.extendWord(offset, folded);
        } else if (isApostrophe(cluster) && t.hasPendingWord()) {
            continue;
        } else {
            t.closeWord(offset);
            if (anyTerminator) t.endSentence();
        }
    }
    t.closeWord(static_cast<int>(u.size()));
    t.endSentence();
    return out;
}

std::vector<std::string> contextualPhrases(std::string_view text, ScriptLanguage language, int limit) {
    std::vector<std::string> important, others;
    std::unordered_set<std::string> seen;
    const auto words = wordTokens(text, language == ScriptLanguage::english ? WordTokenizerLanguage::english
                                                                            : WordTokenizerLanguage::simplifiedChinese);
    for (const std::string& w : words) {
        std::string key = UnicodeText::lowercased(w);
        if (seen.count(key)) continue;
        const std::u16string u = UnicodeText::toUtf16(w);
        int cjk = 0;
        for (char32_t s : UnicodeText::toScalars(u)) cjk += isCJK(s) ? 1 : 0;
        if (cjk == 1) continue;
        if (cjk >= 2) {
            seen.insert(std::move(key));
            (cjk == 2 ? others : important).push_back(w);
            continue;
        }
        // Characters are grapheme clusters; each is judged by its first scalar.
        std::vector<char32_t> chars;
        const auto bounds = UnicodeText::graphemeBoundaries(u);
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            chars.push_back(UnicodeText::toScalars(std::u16string_view(u).substr(bounds[i], bounds[i + 1] - bounds[i]))[0]);
        }
        if (chars.empty()) continue;
        const size_t n = chars.size();
        bool isImportant = n > 7;
        for (size_t i = 0; i < n && !isImportant; ++i) {
            if ((i > 0 && UnicodeText::isUppercase(chars[i])) || UnicodeText::isNumber(chars[i])) isImportant = true;
        }
        if ((language == ScriptLanguage::english || n < 2) && UnicodeText::isUppercase(chars[0]) && n >= 4) isImportant = true;
        if (language == ScriptLanguage::chinese && n >= 2) isImportant = true;
        if (n > 2) {
            seen.insert(std::move(key));
            (isImportant ? important : others).push_back(w);
        } else if (isImportant) {
            seen.insert(std::move(key));
            important.push_back(w);
        }
    }
    std::vector<std::string> result = std::move(important);
    result.insert(result.end(), others.begin(), others.end());
    if (limit < 0) limit = 0;
    if (result.size() > static_cast<size_t>(limit)) result.resize(static_cast<size_t>(limit));
    return result;
}

}  // namespace vantory::SpeechText
