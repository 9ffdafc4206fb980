/*
 * Cuts text into folded tokens with UTF-16 ranges and sentence ends, and prepares from it what the
 * recogniser should expect to hear. One pass over the grapheme clusters feeds a word builder that
 * holds at most one open word and writes into the shared result; a word has to be closed before
 * its sentence is ended, or it would fall into the next one. For English a second pass gives the
 * tokens their spoken forms, looking at the token before and the characters around. The spoken
 * script then splices those forms into the original text by token range. The phrase list takes a
 * separate path, through the word tokenizer.
 */
#include "prompter/SpeechText.h"

#include "platform/text/UnicodeText.h"
#include "platform/text/WordTokenizer.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vantory::SpeechText {

namespace {

// Holds the single characters of sentenceTerminators() and has to stay in step with it. The CR LF
// pair needs no case here, because a cluster is tested scalar by scalar.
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

// Collects folded characters into one open word and writes to a Tokenization it holds by
// reference, which must outlive it. Offsets count units of the unfolded text while the word holds
// folded ones, so a token's text and range may differ in length: "don't" gives "dont" with a range
// of 5.
class Tokenizer {
public:
    explicit Tokenizer(Tokenization& out) : out_(out) {}

    // The offset is the exclusive end of the word. With no open word this does nothing, so callers
    // can close at every separator without asking first.
    void closeWord(int offset) {
        if (!pending_) return;
        out_.tokens.push_back(SpeechToken{UnicodeText::toUtf8(word_), TextRange{start_, offset - start_}, false});
        word_.clear();
        pending_ = false;
    }
    // The first piece fixes the start and resets the number state; later offsets are ignored. A
    // letter clears the number state for the rest of the word, so "v2,3" splits at its comma while
    // "2,300" does not.
    void extendWord(int offset, std::u16string_view folded) {
        if (!pending_) {
            pending_ = true;
            start_ = offset;
            numeric_ = true;
            sawComma_ = false;
        }
        for (char16_t c : folded) {
            // A currency sign may open a number; any other letter or non-ASCII character ends it.
            const bool currency = word_.empty() && (c == 0x20AC || c == 0xA3);
            if ((c < 0x80 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) || (c >= 0x80 && !currency)) numeric_ = false;
            word_ += c;
        }
    }
    bool hasPendingWord() const { return pending_; }
    const std::u16string& pendingWord() const { return word_; }
    bool pendingEndsWithDigit() const { return pending_ && !word_.empty() && word_.back() >= u'0' && word_.back() <= u'9'; }
    // The pending word is a number so far: digits and separators, perhaps after a sign.
    bool pendingIsNumber() const { return pending_ && numeric_; }
    // Whether the number so far has met a comma (kept or dropped).
    bool noteComma() { return std::exchange(sawComma_, true); }
    // Stores the token count as an exclusive end. A repeated terminator, as in "?!", or one before
    // the first token adds nothing, which keeps the ends strictly increasing.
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
    bool numeric_ = false;
    bool sawComma_ = false;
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
    // Besides the Han ranges this covers Hiragana and Katakana (3040 to 30FF) and Hangul syllables
    // (AC00 to D7AF), so those scripts also get one token per cluster.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Titles never end a sentence; the other abbreviations end one only before a capital.
bool isTitle(std::u16string_view w) {
    // The entries are lowercase and lack the full stop, like the open word they are compared with.
    for (std::u16string_view t : {u"dr", u"mr", u"mrs", u"ms", u"prof", u"st", u"mt", u"jr", u"sr"}) {
        if (w == t) return true;
    }
    return false;
}
bool isAbbreviation(std::u16string_view w) {
    for (std::u16string_view t : {u"vs", u"etc", u"approx", u"incl", u"dept", u"fig", u"ca", u"est", u"min", u"hr",
                                  u"jan", u"feb", u"mar", u"apr", u"jun", u"jul", u"aug", u"sep", u"sept", u"oct",
                                  u"nov", u"dec", u"mon", u"tue", u"tues", u"wed", u"thu", u"thurs", u"fri", u"sat",
                                  u"sun", u"ave", u"rd", u"co", u"inc", u"ltd"}) {
        if (w == t) return true;
    }
    return false;
}
// "e", "e.g", "u.s": letters joined by full stops so far.
bool isDottedLetters(std::u16string_view w) {
    // Letters stand at even places and full stops at odd ones, so a valid run has an odd length:
    // "e.g" passes, "e." does not. Eleven units allow six letters.
    if (w.empty() || w.size() % 2 == 0 || w.size() > 11) return false;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i % 2 == 0 ? !(w[i] >= u'a' && w[i] <= u'z') : w[i] != u'.') return false;
    }
    return true;
}

// The flag switches on the number, sign and full stop rules and the spoken forms. Without it each
// of these characters is a plain separator: "3.5" becomes "3" and "5" with a sentence end between
// them.
Tokenization tokenizeText(std::string_view text, bool english) {
    Tokenization out;
    const std::u16string u = UnicodeText::toUtf16(text);
    const std::vector<int32_t> bounds = UnicodeText::graphemeBoundaries(u);
    Tokenizer t(out);
    // Gives 0 past the end and for clusters longer than one unit, so looking ahead by one or two
    // clusters needs no bounds check.
    auto at = [&](size_t cluster) -> char16_t {
        return cluster + 1 < bounds.size() && bounds[cluster + 1] - bounds[cluster] == 1 ? u[static_cast<size_t>(bounds[cluster])] : 0;
    };
    // The first character after the cluster that is not a space or tab; 0 at the end.
    auto nextVisible = [&](size_t cluster) -> char16_t {
        for (size_t k = static_cast<size_t>(bounds[cluster + 1]); k < u.size(); ++k) {
            if (u[k] != u' ' && u[k] != u'\t') return u[k];
        }
        return 0;
    };
    // Whether only spaces stand between the pending word and the line's start.
    auto opensLine = [&](int wordStart) {
        for (int k = wordStart - 1; k >= 0; --k) {
            if (u[static_cast<size_t>(k)] == u'\n' || u[static_cast<size_t>(k)] == u'\r') return true;
            if (u[static_cast<size_t>(k)] != u' ' && u[static_cast<size_t>(k)] != u'\t') return false;
        }
        return true;
    };
    int wordStart = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int offset = bounds[i];
        const int length = bounds[i + 1] - offset;
        const std::u16string_view cluster(u.data() + offset, static_cast<size_t>(length));
        // Follows the current cluster until a word opens, then stays at that word's first
        // character for opensLine.
        if (!t.hasPendingWord()) wordStart = offset;

        if (length == 1 && cluster[0] < 0x80) {
            // Plain ASCII, the common case, without the folding machinery.
            char16_t c = cluster[0];
            if (english) {
                const char16_t next = at(i + 1);
                // Testing for offset 0 first keeps the look back inside the text. An opening
                // bracket counts as a space, so "(-3)" holds the number "-3", while "3-4" stays
                // two numbers.
                const bool afterSpace = offset == 0 || u[static_cast<size_t>(offset - 1)] == u' ' ||
                                        u[static_cast<size_t>(offset - 1)] == u'\t' || u[static_cast<size_t>(offset - 1)] == u'\n' ||
                                        u[static_cast<size_t>(offset - 1)] == u'(';
                // Inside a number: "3.5", "9:30", "1/2", "v2.0"; "1,250" is the number 1250, but
                // "1.234,56" keeps its comma (a decimal comma after points that group thousands).
                if (t.pendingEndsWithDigit() && isAsciiDigit(next) &&
                    (c == u'.' || (t.pendingIsNumber() && (c == u':' || c == u'/' || c == u',')))) {
                    // In "1,250" no full stop came before, so the comma is dropped and the word
                    // goes on to "1250", its range still 5 long. In "1.234,56" the first comma
                    // after a full stop is kept. noteComma runs for commas alone, as the test
                    // before it short-circuits.
                    const bool keep = c != u',' || (!t.noteComma() && t.pendingWord().find(u'.') != std::u16string::npos);
                    if (keep) t.extendWord(offset, cluster);
                    continue;
                }
                // A sign that opens a number: "$5", "#1", ".5", "-3".
                if ((c == u'$' || c == u'#' || ((c == u'.' || c == u'-') && afterSpace)) && !t.hasPendingWord() && isAsciiDigit(next)) {
                    t.extendWord(offset, cluster);
                    continue;
                }
                if (c == u'%' && t.pendingEndsWithDigit()) {
                    t.extendWord(offset, cluster);
                    // Closing one past the sign takes it into the range: "50%" is one token of
                    // length 3.
                    t.closeWord(offset + 1);
                    continue;
                }
                // A symbol standing alone is said: "salt & pepper", "2 + 2 = 4".
                if ((c == u'&' || ((c == u'+' || c == u'=') && afterSpace)) && !t.hasPendingWord() && (next == u' ' || next == 0)) {
                    t.extendWord(offset, cluster);
                    t.closeWord(offset + 1);
                    continue;
                }
                // The order of these tests matters: dotted letters first, then titles, list
                // numbers and "no. 5", then abbreviations, then stops inside addresses. A full
                // stop that none of them takes leaves this block and ends the sentence as an
                // ordinary separator below.
                if (c == u'.' && t.hasPendingWord()) {
                    const std::u16string& word = t.pendingWord();
                    // The stop joins the word if one letter and another stop follow. In "e.g." the
                    // first stop passes; in "b.then" the unit after "t" is "h", so "b" and "then"
                    // become two tokens.
                    if (isDottedLetters(word) && isAsciiLetter(next) && at(i + 2) == u'.') {
                        t.extendWord(offset, cluster);
                        continue;
                    }
                    const char16_t after = nextVisible(i);
                    // The end of the text or of the line counts as a capital, so an abbreviation
                    // standing last still ends its sentence.
                    const bool capitalFollows = after == 0 || after == u'\n' || after == u'\r' || (after >= u'A' && after <= u'Z');
                    // This is the last stop of a dotted run: "e.g" takes it in and closes as
                    // "e.g.". A lone letter has no stop inside and goes on to the tests below.
                    if (word.find(u'.') != std::u16string::npos && isDottedLetters(word)) {
                        t.extendWord(offset, cluster);
                        t.closeWord(offset + 1);
                        if (capitalFollows) t.endSentence();
                        continue;
                    }
                    const bool number = std::all_of(word.begin(), word.end(), isAsciiDigit);
                    // "1. Open" at the start of a line closes the number without ending a
                    // sentence, but "Chapter 2. Next" does end one, because a word precedes the
                    // number on its line.
                    if (isTitle(word) || (number && opensLine(wordStart)) || (word == u"no" && isAsciiDigit(after))) {
                        t.closeWord(offset);
                        continue;
                    }
                    // "5 min. later" goes on; "5 min. Then" falls through and ends the sentence.
                    if (isAbbreviation(word) && !capitalFollows) {
                        t.closeWord(offset);
                        continue;
                    }
                    // A full stop between two words with no space ends no sentence: an address
                    // ("example.com", "jo.doe@example.com"), a file name. Before a capital it
                    // is taken for a sentence whose space was left out.
                    if ((next >= u'a' && next <= u'z') || isAsciiDigit(next)) {
                        t.closeWord(offset);
                        continue;
                    }
                }
            }
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
                t.extendWord(offset, cluster);
            } else if (c >= u'A' && c <= u'Z') {
                const char16_t lower = static_cast<char16_t>(c + 32);
                t.extendWord(offset, std::u16string_view(&lower, 1));
            } else if (c == u'\'' && t.hasPendingWord()) {
                // The apostrophe is left out but the word stays open, so the range covers it, even
                // at the end of a word: "dogs'" gives "dogs" with a range of 5.
                continue;
            } else {
                t.closeWord(offset);
                if (isTerminatorScalar(c)) t.endSentence();
            }
            continue;
        }

        if (english && (cluster == u"\u20AC" || cluster == u"\u00A3") && !t.hasPendingWord() && isAsciiDigit(at(i + 1))) {
            t.extendWord(offset, cluster);
            continue;
        }
        // A no-break or thin space groups thousands: "1 000 000".
        if (english && (cluster == u"\u00A0" || cluster == u"\u202F" || cluster == u"\u2009") && t.pendingIsNumber() &&
            t.pendingEndsWithDigit() && isAsciiDigit(at(i + 1))) {
            // The space is left out like a grouping comma and the number stays open, so the
            // example gives "1000000".
            continue;
        }
        const std::u16string folded = UnicodeText::foldForMatching(cluster);
        const std::u32string scalars = UnicodeText::toScalars(folded);
        // A cluster that folds to nothing must not count as a word character, hence the start
        // value; it then acts as a separator.
        bool anyCJK = false, allAlnum = !scalars.empty(), anyTerminator = false;
        for (char32_t s : scalars) {
            anyCJK = anyCJK || isCJK(s);
            allAlnum = allAlnum && UnicodeText::isLetterMarkOrNumber(s);
            anyTerminator = anyTerminator || isTerminatorScalar(s);
        }
        // CJK is tested first, because these characters are letters too and would otherwise be
        // joined into one word.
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
    // The last word may have no separator after it. Closing it before the final endSentence makes
    // the last sentence end equal the token count; a text without tokens gets no end at all.
    t.closeWord(static_cast<int>(u.size()));
    t.endSentence();
    if (!english) return out;

    out.spokenForms.resize(out.tokens.size());
    for (size_t k = 0; k < out.tokens.size(); ++k) {
        const SpeechToken& token = out.tokens[k];
        SpokenForms::Context context;
        context.afterNumber = k > 0 && SpokenForms::isNumberToken(out.tokens[k - 1].text);
        const size_t end = static_cast<size_t>(token.range.end());
        context.followedByPeriod = end < u.size() && u[end] == u'.';
        // Joined to the token before by one character: "example.com", "jo@example".
        const bool joined = k > 0 && out.tokens[k - 1].range.end() + 1 == token.range.location;
        // A joined token has a character before it, so the index cannot fall below 0.
        context.afterDot = joined && u[static_cast<size_t>(token.range.location - 1)] == u'.';
        context.afterAt = joined && u[static_cast<size_t>(token.range.location - 1)] == u'@';
        // Read from the unfolded text, since the token itself is lowercase: "US" counts as
        // capitals, "us" and the single letter "A" do not.
        const std::u16string_view written(u.data() + token.range.location, static_cast<size_t>(token.range.length));
        context.allCapitals = written.size() >= 2 && std::all_of(written.begin(), written.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
        out.spokenForms[k] = SpokenForms::formsOf(token.text, context);
    }
    return out;
}

std::string joined(const SpokenForms::Form& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

}  // namespace

Tokenization tokenize(std::string_view text) { return tokenizeText(text, false); }

Tokenization tokenize(std::string_view text, ScriptLanguage language) {
    return tokenizeText(text, language == ScriptLanguage::english);
}

// For a language other than English the text comes back unchanged and without variants. For
// English, the first loop builds the text and each token's primary wording, which the second loop
// needs as context for the variants.
SpokenScript spokenScript(std::string_view text, ScriptLanguage language) {
    SpokenScript out;
    if (language != ScriptLanguage::english) {
        out.text = std::string(text);
        return out;
    }
    const Tokenization t = tokenize(text, language);
    const std::u16string u = UnicodeText::toUtf16(text);
    // The ends are exclusive, running from 1 to the token count, hence one extra slot; entry k + 1
    // tells whether token k closes its sentence.
    std::vector<bool> endsSentence(t.tokens.size() + 1, false);
    for (int e : t.sentenceEnds) endsSentence[static_cast<size_t>(e)] = true;
    // The text with each token that has forms said its first way; a full stop that ends no
    // sentence (after "Dr", a list number, inside an address) goes, since the model cuts
    // sentences there, and so does an address's at sign, which the next token's form says.
    std::u16string spoken;
    std::vector<std::string> primary(t.tokens.size());
    // Everything in u before this index is already in the output or was dropped on purpose. It may
    // not move back, or text would be repeated.
    size_t copied = 0;
    for (size_t k = 0; k < t.tokens.size(); ++k) {
        const SpeechToken& token = t.tokens[k];
        const auto& forms = t.spokenForms[k];
        primary[k] = forms.empty() ? token.text : joined(forms.front());
        const size_t start = static_cast<size_t>(token.range.location);
        size_t end = static_cast<size_t>(token.range.end());
        const bool quietStop = end < u.size() && u[end] == u'.' && !endsSentence[k + 1];
        // The index stays where it is, so the next append copies this token as written, with its
        // capitals and apostrophes.
        if (forms.empty() && !quietStop) continue;
        // Requiring start > copied makes sure the at sign has not been consumed yet, and keeps the
        // length below from wrapping. If the form begins with "at ", "jo@example" gives "jo", a
        // space, then the form.
        const bool saidAt = start > copied && u[start - 1] == u'@' && primary[k].rfind("at ", 0) == 0;
        spoken.append(u, copied, start - copied - (saidAt ? 1 : 0));
        if (saidAt) spoken += u' ';
        spoken += forms.empty() ? UnicodeText::toUtf16(token.text) : UnicodeText::toUtf16(primary[k]);
        if (quietStop) {
            ++end;
            // A dropped stop with text right behind it leaves a space, so "example.com" does not
            // run together as "examplecom".
            if (end < u.size() && u[end] != u' ' && u[end] != u'\t' && u[end] != u'\n' && u[end] != u'\r') spoken += u' ';
        }
        copied = end;
    }
    spoken.append(u, copied, std::u16string::npos);
    out.text = UnicodeText::toUtf8(spoken);
    // Every other form with two words of script on either side.
    for (size_t k = 0; k < t.tokens.size(); ++k) {
        const auto& forms = t.spokenForms[k];
        if (forms.empty()) continue;
        std::string before, after;
        // The window is cut off at the ends of the script; testing k first keeps the unsigned
        // subtraction from wrapping.
        for (size_t b = k >= 2 ? k - 2 : 0; b < k; ++b) before += primary[b] + " ";
        for (size_t a = k + 1; a < std::min(t.tokens.size(), k + 3); ++a) after += " " + primary[a];
        // Starts at 1, since the first form is already in the text.
        for (size_t f = 1; f < forms.size(); ++f) out.variants.push_back(before + joined(forms[f]) + after);
        // The token as written, for a reader who says the abbreviation itself.
        const std::string& written = t.tokens[k].text;
        if (std::all_of(written.begin(), written.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            out.variants.push_back(before + written + after);
        }
    }
    return out;
}

// Sorts words into two groups and joins them at the end, so the limit cuts the less important ones
// first. A word is marked as seen when it is accepted, and its first spelling decides its group:
// after "will", a later "Will" is skipped.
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
        // A word with exactly one CJK character is dropped, even if it has Latin letters beside
        // it.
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
        // Eight characters or more are enough; otherwise a digit anywhere or a capital after the
        // first character will do, as in "iPhone".
        bool isImportant = n > 7;
        for (size_t i = 0; i < n && !isImportant; ++i) {
            if ((i > 0 && UnicodeText::isUppercase(chars[i])) || UnicodeText::isNumber(chars[i])) isImportant = true;
        }
        // In English "Anna" is important by its capital, while "The" is too short. In a Chinese
        // script, other words of two characters or more are important.
        if ((language == ScriptLanguage::english || n < 2) && UnicodeText::isUppercase(chars[0]) && n >= 4) isImportant = true;
        if (language == ScriptLanguage::chinese && n >= 2) isImportant = true;
        // Words of one or two characters must be important to be kept: "5G" stays, "of" goes in an
        // English script.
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
    // A negative limit would turn into a huge unsigned number below and let the whole list
    // through.
    if (limit < 0) limit = 0;
    if (result.size() > static_cast<size_t>(limit)) result.resize(static_cast<size_t>(limit));
    return result;
}

}  // namespace vantory::SpeechText
