/*
 * Finds installed speech models and turns a script into the two texts a decoder needs beside its
 * acoustic model: an ARPA language model and a small pronouncing dictionary. The model search
 * starts from the XDG data folders and takes the first folder that suits a locale and holds a
 * complete model. Script text is split into lower-case words and sentences, and those sentences
 * have the shape that the trigram builder takes as input. The dictionary step copies known
 * pronunciations from a full dictionary and guesses the rest from the spelling. The functions
 * share no changing state, so apart from the environment and the disk each result depends on the
 * arguments alone.
 */
#include "platform/speech/SpeechModel.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace vantory {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for negative values, and the bytes of
    // non-ASCII UTF-8 text are negative where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty parts are dropped, so "/a::/b" split at ':' gives "/a" and "/b", and an empty string gives
// an empty list.
std::vector<std::string> splitList(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// Languages with published pocketsphinx acoustic models.
const std::set<std::string>& modelLanguages() {
    static const std::set<std::string> languages = {"ca", "de", "el", "en", "es", "fa", "fr", "hi",
                                                    "it", "kk", "nl", "pt", "ru", "zh"};
    return languages;
}

// Cuts at the first separator of any locale style: "pt_BR.UTF-8" and "pt-BR" both give "pt". A
// name that starts with a separator gives an empty string, which callers have to expect.
std::string languageOf(const std::string& locale) {
    std::string l = lower(locale);
    size_t cut = l.find_first_of("-_.@");
    return cut == std::string::npos ? l : l.substr(0, cut);
}

// Folder names and requested locales both pass through here before they are compared, so "en_US"
// and "en-us" count as equal.
std::string normalisedLocale(const std::string& s) {
    std::string l = lower(s);
    std::replace(l.begin(), l.end(), '_', '-');
    return l;
}

// Looks for the three parts of a model directly in the folder, and for the acoustic model also one
// level down. The acoustic model and the dictionary are required; languageModel may come back
// empty, so a caller must check it before use.
std::optional<SpeechModelPaths> modelIn(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
    // Directory order is unspecified. Sorting makes the choice repeatable when several entries
    // would fit, since the first fit is kept for each part.
    std::sort(entries.begin(), entries.end());
    SpeechModelPaths paths;
    // An mdef file marks an acoustic model folder. One in the folder itself wins, because the loop
    // below only looks into subfolders while the path is still empty.
    if (fs::exists(folder / "mdef", ec)) paths.acousticModel = folder.string();
    for (const auto& e : entries) {
        if (paths.acousticModel.empty() && fs::is_directory(e, ec) && fs::exists(e / "mdef", ec)) {
            paths.acousticModel = e.string();
        }
        std::string ext = e.extension().string();
        if (paths.dictionary.empty() && (ext == ".dict" || ext == ".dic") && fs::is_regular_file(e, ec)) {
            paths.dictionary = e.string();
        }
        std::string name = e.filename().string();
        // Matches ".lm" anywhere in the name, so "en-us.lm.bin" counts as well as "en-us.lm".
        // Names with "phone" are passed over because a phone-level model such as
        // "en-us-phone.lm.bin" predicts phones, not words.
        bool lm = name.size() > 3 && (name.find(".lm") != std::string::npos) && name.find("phone") == std::string::npos;
        if (paths.languageModel.empty() && lm && fs::is_regular_file(e, ec)) paths.languageModel = e.string();
    }
    if (paths.acousticModel.empty() || paths.dictionary.empty()) return std::nullopt;
    return paths;
}

}  // namespace

// The user's data folder comes before the system ones, and findSpeechModel keeps this order within
// each of its passes. A variable that is set but empty is treated as unset. With neither
// XDG_DATA_HOME nor HOME, only the system folders remain.
std::vector<std::string> speechModelFolders() {
    std::vector<std::string> dataDirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) {
        dataDirs.push_back(dataHome);
    } else if (home && *home) {
        dataDirs.push_back(std::string(home) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> system = splitList(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':');
    dataDirs.insert(dataDirs.end(), system.begin(), system.end());
    std::vector<std::string> folders;
    for (const auto& d : dataDirs) {
        std::string f = d + "/pocketsphinx/model";
        // A data folder listed twice keeps its first, higher place and is not searched again.
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    return folders;
}

// Tells only whether the language is in the list above; it does not look on the disk, so
// findSpeechModel can still come back empty for a language accepted here.
bool isRecognizableLanguage(const std::string& locale) { return modelLanguages().count(languageOf(locale)) > 0; }

std::optional<SpeechModelPaths> findSpeechModel(const std::string& locale, const std::vector<std::string>& folders) {
    const std::string wanted = normalisedLocale(locale);
    const std::string language = languageOf(locale);
    // An empty language would turn the last pass into a search for names that begin with "-".
    if (language.empty()) return std::nullopt;
    // Per folder, in order of preference: the exact locale, the bare language, another region of it.
    for (int pass = 0; pass < 3; ++pass) {
        // The pass is the outer loop, so an exact match in the last folder beats a bare-language
        // match in the first. For "en-GB" the order is "en-gb" in every folder, then "en", then
        // names that begin with "en-", such as "en-us".
        for (const auto& folder : folders) {
            std::error_code ec;
            std::vector<fs::path> candidates;
            // With the error code given, a folder that does not exist yields no entries instead of
            // throwing, which is the usual case for most data folders.
            for (const auto& e : fs::directory_iterator(folder, ec)) {
                if (e.is_directory(ec)) candidates.push_back(e.path());
            }
            std::sort(candidates.begin(), candidates.end());
            for (const auto& c : candidates) {
                std::string name = normalisedLocale(c.filename().string());
                bool match = pass == 0   ? name == wanted
                             : pass == 1 ? name == language
                                         : name.rfind(language + "-", 0) == 0;
                if (!match) continue;
                // A folder with the right name but without a complete model does not end the
                // search; the next candidate is tried.
                if (auto m = modelIn(c)) return m;
            }
        }
    }
    return std::nullopt;
}

// Gives the name in ICU's default locale and falls back to the identifier as it was passed in. A
// name too long for the buffer is reported by ICU as a failure, so it takes the same fallback.
std::string localeDisplayName(const std::string& locale) {
    std::string id = locale;
    std::replace(id.begin(), id.end(), '-', '_');
    UChar name[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uloc_getDisplayName(id.c_str(), nullptr, name, 256, &status);
    if (U_FAILURE(status) || len <= 0) return locale;
    std::string out;
    icu::UnicodeString(name, len).toUTF8String(out);
    // ICU echoes an unknown identifier back; that is no display name.
    if (lower(out) == lower(id)) return locale;
    return out;
}

// Splits text into lower-case words of letters and their combining marks. Everything else ends a
// word and is dropped, digits included: "Don’t add 3 eggs" gives "don't", "add", "eggs".
// cutDictionary compares words byte for byte, so this form decides which dictionary entries are
// found.
std::vector<std::string> modelWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // An apostrophe is held back until a letter follows. "don't" therefore stays one word, while
    // the closing one in "dogs' tails" is dropped by close().
    bool pendingApostrophe = false;
    auto close = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
        pendingApostrophe = false;
    };
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8. Such bytes end the word, so broken
        // input never gets into the model.
        if (c < 0) {
            close();
            continue;
        }
        // A combining mark only continues a word. Without a letter before it, it falls through and
        // is dropped, so no word starts with a mark.
        if (u_isalpha(c) || (u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK && !word.empty())) {
            if (pendingApostrophe) word += '\'';
            pendingApostrophe = false;
            char buf[4];
            int32_t len = 0;
            U8_APPEND_UNSAFE(buf, len, u_tolower(c));
            word.append(buf, static_cast<size_t>(len));
        } else if ((c == '\'' || c == 0x2019 || c == 0x02BC) && !word.empty() && !pendingApostrophe) {
            pendingApostrophe = true;
        } else {
            close();
        }
    }
    close();
    return words;
}

// Each phrase becomes one sentence whatever punctuation it holds, while the text is cut into
// several. Pieces without words are left out, so no sentence in the result is empty.
std::vector<std::vector<std::string>> modelSentences(const std::vector<std::string>& phrases, const std::string& text) {
    std::vector<std::vector<std::string>> sentences;
    for (const auto& p : phrases) {
        auto words = modelWords(p);
        if (!words.empty()) sentences.push_back(std::move(words));
    }
    // Cut at sentence punctuation (ASCII and the CJK full stops) and line breaks.
    std::string piece;
    auto flush = [&] {
        auto words = modelWords(piece);
        if (!words.empty()) sentences.push_back(std::move(words));
        piece.clear();
    };
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        bool ends = c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\n' || c == '\r' || c == 0x2026 ||
                    c == 0x3002 || c == 0xFF01 || c == 0xFF1F || c == 0xFF1B;
        if (ends) {
            flush();
        } else {
            // The original bytes are copied, not the decoded character, so that modelWords sees
            // the text unchanged, ill-formed bytes included.
            piece.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
        }
    }
    // Text that does not end in punctuation still has its last piece pending here.
    flush();
    return sentences;
}

std::vector<std::vector<std::string>> readingModelSentences(const std::vector<std::string>& phrases, const std::string& text) {
    auto sentences = modelSentences(phrases, text);
    if (auto own = modelSentences({}, text); own.size() > 1) {
        std::vector<std::string> run;
        for (const auto& t : own) run.insert(run.end(), t.begin(), t.end());
        sentences.push_back(std::move(run));
    }
    return sentences;
}

std::string buildArpaModel(const std::vector<std::vector<std::string>>& sentences) {
    // Absolute discounting with Katz-style back-off weights, so every order sums to one. The
    // discount is small: the speech follows the script's word order, and a pair seen once keeps
    // most of its history's mass.
    constexpr double discount = 0.2;
    using Gram = std::vector<std::string>;
    // Index 0 holds single words, 1 pairs and 2 triples; the arrays below that are sized 3 use the
    // same order - 1 index.
    std::map<Gram, double> counts[3];
    std::set<std::string> vocabulary;
    for (const auto& sentence : sentences) {
        Gram padded;
        padded.push_back("<s>");
        padded.insert(padded.end(), sentence.begin(), sentence.end());
        padded.push_back("</s>");
        for (const auto& w : sentence) vocabulary.insert(w);
        // Counts each run of one to three words from every start. "<s> a b </s>" gives the pairs
        // "<s> a", "a b" and "b </s>" and the triples "<s> a b" and "a b </s>".
        for (size_t i = 0; i < padded.size(); ++i) {
            for (size_t order = 1; order <= 3 && i + order <= padded.size(); ++order) {
                Gram g(padded.begin() + static_cast<long>(i), padded.begin() + static_cast<long>(i + order));
                // Nothing ever predicts <s>, so counting it as a single word would take
                // probability away from real words.
                if (order == 1 && g[0] == "<s>") continue;
                counts[order - 1][g] += 1;
            }
        }
    }
    // The sentence end is a predicted word like the others. It also keeps the vocabulary from
    // being empty: without any sentences, </s> gets probability (0 + 1) / (0 + 1) = 1.
    vocabulary.insert("</s>");

    // Unigrams: add-one over the vocabulary (<s> is only a history).
    std::map<std::string, double> p1;
    double total = 0;
    for (const auto& w : vocabulary) total += counts[0][Gram{w}];
    // For the single sentence "a b", the words a, b and </s> are each counted once, so each gets
    // (1 + 1) / (3 + 3) = 1/3.
    for (const auto& w : vocabulary) p1[w] = (counts[0][Gram{w}] + 1) / (total + static_cast<double>(vocabulary.size()));

    // Higher orders: p(w | h) = (c(h w) - D) / c(h ·) for seen pairs.
    std::map<Gram, double> historyTotal[3];
    for (int order = 2; order <= 3; ++order) {
        for (const auto& [g, c] : counts[order - 1]) historyTotal[order - 1][Gram(g.begin(), g.end() - 1)] += c;
    }
    std::map<Gram, double> prob[3];
    for (const auto& [w, p] : p1) prob[0][Gram{w}] = p;
    for (int order = 2; order <= 3; ++order) {
        for (const auto& [g, c] : counts[order - 1]) {
            // A pair that is its history's only one and was seen once gets (1 - 0.2) / 1 = 0.8. If
            // a history was followed once each by two words, both get 0.8 / 2 = 0.4, and again 0.2
            // is left for unseen words.
            prob[order - 1][g] = (c - discount) / historyTotal[order - 1][Gram(g.begin(), g.end() - 1)];
        }
    }
    // The back-off probability of the lower order, for a gram of order `order` (1 or 2).
    std::map<Gram, double> backoff[2];
    // A std::function because it calls itself: an unseen gram is priced as the back-off weight of
    // its history times the probability of the gram without its first word. A history without a
    // weight counts as 1, the ARPA meaning of a missing weight.
    std::function<double(const Gram&)> lowerProb = [&](const Gram& g) -> double {
        if (g.size() == 1) {
            auto it = p1.find(g[0]);
            return it == p1.end() ? 0 : it->second;
        }
        auto it = prob[g.size() - 1].find(g);
        if (it != prob[g.size() - 1].end()) return it->second;
        Gram history(g.begin(), g.end() - 1);
        auto b = backoff[g.size() - 2].find(history);
        double alpha = b == backoff[g.size() - 2].end() ? 1.0 : b->second;
        return alpha * lowerProb(Gram(g.begin() + 1, g.end()));
    };
    for (int order = 2; order <= 3; ++order) {
        std::map<Gram, std::pair<double, double>> sums;  // history -> (seen mass, lower-order mass of seen)
        for (const auto& [g, p] : prob[order - 1]) {
            Gram history(g.begin(), g.end() - 1);
            auto& s = sums[history];
            s.first += p;
            // The last two words of a counted triple are themselves a counted pair, so for triples
            // this finds the pair's probability directly.
            s.second += lowerProb(Gram(g.begin() + 1, g.end()));
        }
        // The weight spreads the mass left by the discount over the words not seen after this
        // history. In the "a b" example, <s> leaves 1 - 0.8 = 0.2, and the words other than a hold
        // 1 - 1/3 = 2/3, so the weight is 0.2 / (2/3) = 0.3.
        for (const auto& [history, s] : sums) {
            double left = std::max(1e-9, 1 - s.first);
            // When every word of the vocabulary has followed the history, nothing is left in the
            // lower order; the floor prevents a division by zero.
            double lowerLeft = std::max(1e-9, 1 - s.second);
            backoff[order - 2][history] = left / lowerLeft;
        }
    }

    auto log10p = [](double p) { return p > 0 ? std::log10(p) : -99.0; };
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(6);
    // One more than the vocabulary, for the <s> line written separately below. The counts in the
    // header have to agree with the number of lines in each section.
    size_t unigramCount = vocabulary.size() + 1;
    out << "\\data\\\n";
    out << "ngram 1=" << unigramCount << "\n";
    out << "ngram 2=" << prob[1].size() << "\n";
    out << "ngram 3=" << prob[2].size() << "\n\n";
    out << "\\1-grams:\n";
    // The back-off column is written only for grams that serve as a history. Triples, the highest
    // order, and grams that end in </s> get none. A weight of 0.3 is written as -0.522879.
    auto bow = [&](int order, const Gram& g) -> std::string {
        if (order > 2) return "";
        auto it = backoff[order - 1].find(g);
        if (it == backoff[order - 1].end()) return "";
        std::ostringstream b;
        b.setf(std::ios::fixed);
        b.precision(6);
        b << "\t" << std::log10(it->second);
        return b.str();
    };
    // <s> needs a line to carry its back-off weight, but -99, the customary ARPA value for zero
    // probability, keeps it from being predicted.
    out << "-99.000000\t<s>" << bow(1, Gram{"<s>"}) << "\n";
    for (const auto& w : vocabulary) out << log10p(p1[w]) << "\t" << w << bow(1, Gram{w}) << "\n";
    for (int order = 2; order <= 3; ++order) {
        out << "\n\\" << order << "-grams:\n";
        for (const auto& [g, p] : prob[order - 1]) {
            out << log10p(p) << "\t";
            for (size_t i = 0; i < g.size(); ++i) out << (i ? " " : "") << g[i];
            out << bow(order, g) << "\n";
        }
    }
    out << "\n\\end\\\n";
    return out.str();
}

// Guesses a pronunciation by English spelling habits: the word is reduced to plain letters and
// then read from left to right, letter groups before single letters. Characters without a mapping,
// such as apostrophes or Cyrillic letters, are skipped. If nothing remains the list is empty, and
// cutDictionary reports the word as omitted.
std::vector<std::string> spellingPhones(const std::string& word) {
    // Only ASCII letters carry sound here; accented letters lose their marks first.
    std::string w;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
    for (int32_t i = 0; i < u.length(); ++i) {
        UChar32 c = u.char32At(i);
        if (U_IS_SUPPLEMENTARY(c)) ++i;
        c = u_tolower(c);
        if (c >= 'a' && c <= 'z' && c != 'E') {
            w += static_cast<char>(c);
            continue;
        }
        // Map common Latin letters with marks to their base letter.
        static const std::u16string from = u"àáâãäåèéêëìíîïòóôõöùúûüýÿçñ";
        static const std::string to = "aaaaaaeEeeiiiiooooouuuuyycn";  // é is sounded: E
        size_t at = from.find(static_cast<char16_t>(c));
        if (at != std::u16string::npos) w += to[at];
    }
    std::vector<std::string> phones;
    if (w.empty()) return phones;

    auto isVowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y' || c == 'E'; };
    // A final silent e ("make", "time") makes the vowel before it long.
    bool silentE = w.size() > 2 && w.back() == 'e' && !isVowel(w[w.size() - 2]) && w[w.size() - 2] != 'l';
    // The silent e is kept out of the range that is read, so it gets no phone of its own and no
    // letter group can take it in.
    size_t end = silentE ? w.size() - 1 : w.size();
    struct Rule {
        const char* letters;
        const char* phones;
    };
    // The first match wins, so a group must stand before any shorter one it contains: "tch" before
    // "ch", "ough" before "ou" and "gh". "shipping" is read as sh, i, pp, i, ng and gives SH IH P
    // IH NG.
    static const Rule rules[] = {
        {"tion", "SH AH N"}, {"sion", "ZH AH N"}, {"ough", "AO"},  {"augh", "AO"},  {"igh", "AY"},  {"tch", "CH"},
        {"sch", "S K"},      {"dge", "JH"},       {"ch", "CH"},    {"sh", "SH"},    {"th", "TH"},   {"ph", "F"},
        {"wh", "W"},         {"ck", "K"},         {"ng", "NG"},    {"qu", "K W"},   {"kn", "N"},    {"wr", "R"},
        {"gh", "G"},         {"ee", "IY"},        {"ea", "IY"},    {"oo", "UW"},    {"ai", "EY"},   {"ay", "EY"},
        {"ei", "EY"},        {"ey", "EY"},        {"oa", "OW"},    {"ow", "OW"},    {"ou", "AW"},   {"oi", "OY"},
        {"oy", "OY"},        {"au", "AO"},        {"aw", "AO"},    {"ew", "UW"},    {"ie", "IY"},   {"ue", "UW"},
        {"er", "ER"},        {"ir", "ER"},        {"ur", "ER"},    {"ar", "AA R"},  {"or", "AO R"}, {"ll", "L"},
        {"ss", "S"},         {"tt", "T"},         {"pp", "P"},     {"mm", "M"},     {"nn", "N"},    {"rr", "R"},
        {"ff", "F"},         {"dd", "D"},         {"bb", "B"},     {"gg", "G"},     {"zz", "Z"},    {"cc", "K"},
    };
    size_t i = 0;
    auto emit = [&](const char* p) {
        std::istringstream in(p);
        std::string ph;
        while (in >> ph) phones.push_back(ph);
    };
    while (i < end) {
        bool matched = false;
        for (const auto& r : rules) {
            size_t len = std::char_traits<char>::length(r.letters);
            if (i + len <= end && w.compare(i, len, r.letters) == 0) {
                emit(r.phones);
                i += len;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        char c = w[i];
        char next = i + 1 < end ? w[i + 1] : 0;
        // True for a vowel with exactly one letter between it and the silent e. In "make", end is
        // 3 and a stands at 1, so it becomes EY and the word M EY K. In "paste" two letters
        // follow, and a stays AE.
        bool lastVowelBeforeE = silentE && i + 2 == end && isVowel(c);
        switch (c) {
            case 'a': emit(lastVowelBeforeE ? "EY" : "AE"); break;
            case 'e': emit(i + 1 == end && end > 1 ? "IY" : "EH"); break;
            case 'i': emit(lastVowelBeforeE ? "AY" : "IH"); break;
            case 'o': emit(lastVowelBeforeE || i + 1 == end ? "OW" : "AA"); break;
            case 'u': emit(lastVowelBeforeE ? "UW" : "AH"); break;
            case 'y': emit(i == 0 ? "Y" : (i + 1 == end ? "IY" : "IH")); break;
            case 'c': emit(next == 'e' || next == 'i' || next == 'y' ? "S" : "K"); break;
            case 'g': emit(next == 'e' || next == 'i' || next == 'y' ? "JH" : "G"); break;
            case 'x': emit(i == 0 ? "Z" : "K S"); break;
            // The capital marks a sounded é, which the test for a silent e does not match: "café"
            // gives K AE F EY.
            case 'E': emit("EY"); break;
            case 'j': emit("JH"); break;
            case 'q': emit("K"); break;
            // A single final s is voiced after a vowel: "has" ends in Z, "cats" in S.
            case 's': emit(i > 0 && i + 1 == end && isVowel(w[i - 1]) ? "Z" : "S"); break;
            default: {
                // Indexed by the letter's distance from 'a'. The null entries are the letters that
                // have a case of their own above.
                static const char* const simple[26] = {nullptr, "B", nullptr, "D", nullptr, "F", nullptr, "HH",
                                                       nullptr, nullptr, "K", "L", "M", "N", nullptr, "P",
                                                       nullptr, "R", nullptr, "T", nullptr, "V", "W", nullptr,
                                                       nullptr, "Z"};
                if (c >= 'a' && c <= 'z') {
                    if (const char* p = simple[c - 'a']) emit(p);
                }
            }
        }
        ++i;
    }
    return phones;
}

// Reduces a large dictionary to the given words, reading it line by line and keeping only the
// lines that match. Repeated words count once, and matching is case-sensitive. Each word ends up
// with its dictionary lines, with a guess that is also listed in guessed, or in omitted with no
// line at all.
Result<CutDictionary> cutDictionary(const std::string& path, const std::vector<std::string>& words) {
    std::unordered_set<std::string> wanted(words.begin(), words.end());
    std::ifstream in(path);
    if (!in) return Error("The pronouncing dictionary " + path + " cannot be read.");
    std::unordered_map<std::string, std::vector<std::string>> found;  // word -> its pronunciation lines
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find_first_of(" \t");
        if (space == std::string::npos || space == 0) continue;
        std::string key = line.substr(0, space);
        std::string base = key;
        // Further pronunciations are written as "read(2)". They are looked up under "read", but
        // the line keeps its full key, so the decoder still gets every variant.
        if (size_t paren = key.find('('); paren != std::string::npos && paren > 0) base = key.substr(0, paren);
        if (!wanted.count(base)) continue;
        size_t phonesAt = line.find_first_not_of(" \t", space);
        if (phonesAt == std::string::npos) continue;
        std::string phones = line.substr(phonesAt);
        // Drops a trailing comment, which would otherwise be read as phones. The trimming after it
        // also removes the carriage return of files with Windows line ends.
        if (size_t hash = phones.find('#'); hash != std::string::npos) phones.erase(hash);
        while (!phones.empty() && std::isspace(static_cast<unsigned char>(phones.back()))) phones.pop_back();
        if (!phones.empty()) found[base].push_back(key + " " + phones);
    }
    CutDictionary cut;
    // The unordered set has no fixed order; sorting makes the same words always give the same
    // text.
    std::set<std::string> ordered(wanted.begin(), wanted.end());
    for (const auto& w : ordered) {
        auto it = found.find(w);
        if (it != found.end()) {
            for (const auto& l : it->second) cut.text += l + "\n";
            continue;
        }
        auto phones = spellingPhones(w);
        if (phones.empty()) {
            cut.omitted.push_back(w);
            continue;
        }
        cut.text += w;
        for (const auto& p : phones) cut.text += " " + p;
        cut.text += "\n";
        cut.guessed.push_back(w);
    }
    return cut;
}

}  // namespace vantory
