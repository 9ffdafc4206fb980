/*
 * Checks how a speech model is found on disk and how a script is turned into what the decoder
 * needs: words, sentences, an ARPA language model and a cut-down pronunciation dictionary. The
 * file searches run on throw-away folders filled with tiny files. The language model is checked by
 * parsing the generated text back and computing probabilities with back-off, so the tests look at
 * what the model says rather than at its exact text. Words missing from the dictionary are spelled
 * by rule, and those rules are tested on their own too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/speech/SpeechModel.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// Owns a folder of its own for the length of a test and deletes it with all its content at the end
// of the scope.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string t = (fs::temp_directory_path() / "speech-model-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of t and not
        // a constant string.
        path = mkdtemp(t.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    // Creates missing parent folders first. The default content will do where a test is about
    // which files exist.
    void file(const fs::path& relative, const std::string& text = "x") {
        fs::create_directories((path / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the tested code reads it.
        std::ofstream(path / relative) << text;
    }
};

TEST(SpeechModelTest, FindsModelsByLocaleThenLanguageThenRegion) {
    TempFolder user, system;
    // A complete model: acoustic model in a subfolder, a dictionary beside it.
    user.file("en-gb/en-gb/mdef");
    user.file("en-gb/cmudict.dict");
    system.file("en-us/en-us/mdef");
    system.file("en-us/cmudict-en-us.dict");
    system.file("en-us/en-us.lm.bin");
    // A second language model in the same folder, which must not be taken for the word model
    // expected below.
    system.file("en-us/en-us-phone.lm.bin");
    system.file("de/mdef");
    system.file("de/de.dic");
    system.file("zh-cn/zh-cn/mdef");  // no dictionary: not a model
    // The order counts, with the user's folder first. A folder that does not exist is passed over.
    std::vector<std::string> folders = {user.path.string(), system.path.string(), "/nonexistent"};

    auto us = findSpeechModel("en-US", folders);
    ASSERT_TRUE(us);
    EXPECT_EQ(us->acousticModel, (system.path / "en-us/en-us").string());
    EXPECT_EQ(us->dictionary, (system.path / "en-us/cmudict-en-us.dict").string());
    EXPECT_EQ(us->languageModel, (system.path / "en-us/en-us.lm.bin").string());

    // Underscore and capitals still match the folder en-gb. A model without a language model file
    // is accepted, with that path left empty.
    auto gb = findSpeechModel("en_GB", folders);
    ASSERT_TRUE(gb);
    EXPECT_EQ(gb->acousticModel, (user.path / "en-gb/en-gb").string());
    EXPECT_TRUE(gb->languageModel.empty());

    auto de = findSpeechModel("de-AT", folders);  // the bare language folder
    ASSERT_TRUE(de);
    EXPECT_EQ(de->acousticModel, (system.path / "de").string());

    auto au = findSpeechModel("en-AU", folders);  // another region of the language
    ASSERT_TRUE(au);
    // Both en-gb and en-us would serve; the result is the one in the folder listed first.
    EXPECT_EQ(au->acousticModel, (user.path / "en-gb/en-gb").string());

    EXPECT_FALSE(findSpeechModel("zh-CN", folders));
    EXPECT_FALSE(findSpeechModel("", folders));
}

TEST(SpeechModelTest, ModelFoldersFollowTheDataFolders) {
    setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    // /opt/share stands here twice but is expected once, at its first position and after the data
    // home.
    setenv("XDG_DATA_DIRS", "/opt/share:/usr/share:/opt/share", 1);
    EXPECT_EQ(speechModelFolders(), (std::vector<std::string>{"/home/u/.data/pocketsphinx/model",
                                                               "/opt/share/pocketsphinx/model",
                                                               "/usr/share/pocketsphinx/model"}));
    unsetenv("XDG_DATA_DIRS");
    auto defaults = speechModelFolders();
    EXPECT_EQ(defaults.back(), "/usr/share/pocketsphinx/model");
    EXPECT_TRUE(isRecognizableLanguage("zh-CN"));
    EXPECT_TRUE(isRecognizableLanguage("en_US"));
    EXPECT_FALSE(isRecognizableLanguage("tlh"));
}

TEST(SpeechModelTest, WordsAndSentencesForTheModel) {
    // The curly apostrophe becomes a plain one and stays inside a word, while quotes around a word
    // go. Digits are dropped and split words, so 4K leaves k and 2nd-take leaves nd and take.
    EXPECT_EQ(modelWords("Let\u2019s see: Vantory's café, 4K and 2nd-take 'quotes'"),
              (std::vector<std::string>{"let's", "see", "vantory's", "café", "k", "and", "nd", "take", "quotes"}));
    // Each phrase becomes a sentence of its own and the empty one is left out. A line break ends a
    // sentence just as a full stop does.
    auto sentences = modelSentences({"Teleprompter", "", "OpenAI"}, "One take. Done!\nNo timeline");
    EXPECT_EQ(sentences, (std::vector<std::vector<std::string>>{
                             {"teleprompter"}, {"openai"}, {"one", "take"}, {"done"}, {"no", "timeline"}}));
}

// Reads an ARPA text back into log10 probabilities and back-off weights.
struct Arpa {
    // The key is the history followed by the word, so its length is the order of the gram. The
    // value holds the log10 probability and the log10 back-off weight.
    std::map<std::vector<std::string>, std::pair<double, double>> grams;
    explicit Arpa(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        int order = 0;
        while (std::getline(in, line)) {
            if (line.size() > 3 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
                // The order is the digit after the backslash, so a header for 2-grams sets it to
                // 2.
                order = line[1] - '0';
                continue;
            }
            // Skips the counts ahead of the first section, blank lines and the closing marker.
            if (order == 0 || line.empty() || line[0] == '\\') continue;
            std::istringstream f(line);
            double p = 0;
            f >> p;
            std::vector<std::string> g(static_cast<size_t>(order));
            for (auto& w : g) f >> w;
            double b = 0;
            // Lines without a back-off weight leave b at 0, which is a factor of 1.
            f >> b;
            grams[g] = {p, b};
        }
    }
    // Back-off probability of w after history h.
    double prob(std::vector<std::string> h, const std::string& w) const {
        // A listed gram gives its probability directly. Otherwise the oldest word of the history
        // is dropped and the shorter history's result is scaled by the back-off weight of the
        // longer one, or by 1 if that history is not listed. For look after take and a, the order
        // is: take a look, then a look, then look alone. The weight must be read before erase
        // changes h.
        std::vector<std::string> g = h;
        g.push_back(w);
        if (auto it = grams.find(g); it != grams.end()) return std::pow(10.0, it->second.first);
        if (h.empty()) return 0;
        double alpha = 1;
        if (auto it = grams.find(h); it != grams.end()) alpha = std::pow(10.0, it->second.second);
        h.erase(h.begin());
        return alpha * prob(h, w);
    }
};

TEST(SpeechModelTest, ArpaModelIsNormalisedAtEveryHistory) {
    std::vector<std::vector<std::string>> sentences = {
        {"let's", "take", "a", "closer", "look"}, {"let's", "take", "a", "break"}, {"take", "a", "look"}, {"done"}};
    Arpa arpa(buildArpaModel(sentences));
    // The end marker belongs here because it can follow a word and takes part of the probability;
    // the start marker is only ever a history.
    std::set<std::string> vocabulary = {"let's", "take", "a", "closer", "look", "break", "done", "</s>"};
    // The last history does not occur in the sentences, so its sum tests the way back to shorter
    // ones.
    std::vector<std::vector<std::string>> histories = {{}, {"<s>"}, {"take"}, {"take", "a"}, {"<s>", "let's"}, {"a", "look"},
                                                       {"done", "look"}};
    for (const auto& h : histories) {
        double sum = 0;
        for (const auto& w : vocabulary) sum += arpa.prob(h, w);
        EXPECT_NEAR(sum, 1.0, 1e-4) << "history of " << h.size();
    }
    // Seen continuations beat unseen ones.
    EXPECT_GT(arpa.prob({"take", "a"}, "closer"), arpa.prob({"take", "a"}, "done"));
    EXPECT_TRUE(arpa.grams.count({"<s>", "let's", "take"}));
    // A script is read in its own order: a word seen once after its history keeps most of that
    // history's mass, and so does one seen after it every time.
    EXPECT_GE(arpa.prob({"a", "closer"}, "look"), 0.75);
    // Both sentences that begin with let's go on with take, so the floor is higher than for the
    // history seen once.
    EXPECT_GE(arpa.prob({"<s>", "let's"}, "take"), 0.85);
}

// Read aloud, "take" runs into "done" within one utterance: the model must not find that
// unlikely, while each sentence keeps its own start and end.
TEST(SpeechModelTest, ReadingModelKnowsTheWordsAcrossSentenceEnds) {
    const std::string text = "One take. Done twice!\nNo timeline";
    auto sentences = readingModelSentences({"Vantory"}, text);
    // One phrase, three sentences and the whole text as one running sentence make five.
    ASSERT_EQ(sentences.size(), 5u);
    EXPECT_EQ(sentences.back(), (std::vector<std::string>{"one", "take", "done", "twice", "no", "timeline"}));
    // With a single sentence the running text would only repeat it, so nothing is added.
    EXPECT_EQ(readingModelSentences({}, "Just one sentence here."), modelSentences({}, "Just one sentence here."));

    // The pairs and triples across each sentence end become grams of their own.
    const Arpa plain(buildArpaModel(modelSentences({}, text))), reading(buildArpaModel(sentences));
    for (const std::vector<std::string>& g : {std::vector<std::string>{"one", "take", "done"}, {"take", "done"},
                                             {"twice", "no", "timeline"}}) {
        EXPECT_FALSE(plain.grams.count(g)) << g[0] << " " << g[1];
        EXPECT_TRUE(reading.grams.count(g)) << g[0] << " " << g[1];
    }
    EXPECT_TRUE(reading.grams.count({"<s>", "done"})) << "sentences keep their starts";
}

TEST(SpeechModelTest, CutDictionaryKeepsAlternatesAndSpellsTheRest) {
    TempFolder t;
    // Holds the traps: alternates in brackets, reader, which merely begins like read, and a
    // trailing comment.
    t.file("full.dict", "a AH\na(2) EY\nread R IY D\nread(2) R EH D\nreader R IY D ER\ntake T EY K # comment\n");
    auto cut = cutDictionary((t.path / "full.dict").string(), {"read", "take", "vantory", "a", "日本"});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->guessed, std::vector<std::string>{"vantory"});
    EXPECT_EQ(cut->omitted, std::vector<std::string>{"日本"});
    std::istringstream in(cut->text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Two lines each for a and read, one for take and one for vantory. Found words keep the
    // dictionary's order, not that of the request, and the guessed word comes last.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "a AH");
    EXPECT_EQ(lines[1], "a(2) EY");
    EXPECT_EQ(lines[2], "read R IY D");
    EXPECT_EQ(lines[3], "read(2) R EH D");
    EXPECT_EQ(lines[4], "take T EY K");
    // A search fixed to position 0 tests the beginning only, so the rest of the guess is left
    // open.
    EXPECT_EQ(lines[5].rfind("vantory V AE N T", 0), 0u) << lines[5];
    EXPECT_FALSE(cutDictionary((t.path / "missing.dict").string(), {"a"}));
}

TEST(SpeechModelTest, SpelledPhonesUseOnlyTheModelsPhoneSet) {
    const std::set<std::string> phoneSet = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                                            "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                                            "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                                            "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
    struct Case {
        const char* word;
        std::vector<std::string> phones;
    };
    const Case cases[] = {
        {"vantory", {"V", "AE", "N", "T", "AO", "R", "IY"}},
        {"make", {"M", "EY", "K"}},
        {"chip", {"CH", "IH", "P"}},
        {"station", {"S", "T", "AE", "SH", "AH", "N"}},
        {"knight", {"N", "AY", "T"}},
        {"café", {"K", "AE", "F", "EY"}},
    };
    for (const auto& c : cases) EXPECT_EQ(spellingPhones(c.word), c.phones) << c.word;
    // No particular spelling is expected of these; they only have to give some phones, all from
    // the set.
    for (const char* w : {"xylophone", "queueing", "rhythm", "zzz", "aeiouy", "strengths", "jujitsu", "q", "e"}) {
        auto phones = spellingPhones(w);
        EXPECT_FALSE(phones.empty()) << w;
        for (const auto& p : phones) EXPECT_TRUE(phoneSet.count(p)) << w << ": " << p;
    }
    // No phones at all for this word, which is also the one cutDictionary lists as omitted above.
    EXPECT_TRUE(spellingPhones("日本").empty());
}

TEST(SpeechModelTest, DisplayNamesOfLocales) {
    EXPECT_EQ(localeDisplayName("en-US"), "English (United States)");
    EXPECT_EQ(localeDisplayName("zh-CN"), "Chinese (China)");
}

}  // namespace
}  // namespace vantory
