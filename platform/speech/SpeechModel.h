#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

// An installed pocketsphinx model for one language.
struct SpeechModelPaths {
    std::string acousticModel;  // folder holding mdef, means, ...
    std::string dictionary;     // the language's full pronouncing dictionary
    std::string languageModel;  // the language's general model, when the folder has one
};

// "<data dir>/pocketsphinx/model" for the user's and the system's data folders
// (XDG_DATA_HOME, then XDG_DATA_DIRS, with their standard defaults).
std::vector<std::string> speechModelFolders();

// Whether pocketsphinx could recognise the locale's language at all with a model for it.
bool isRecognizableLanguage(const std::string& locale);

// The model for a locale: a folder named after the locale ("en-us", "en_US", "en", ...) inside
// one of `folders`, holding an acoustic model (itself or a subfolder with mdef) and a .dict file.
std::optional<SpeechModelPaths> findSpeechModel(const std::string& locale, const std::vector<std::string>& folders);

// Lower-case words of a text as the model and dictionary know them: letters (any script) and
// inner apostrophes; digits and punctuation separate words.
std::vector<std::string> modelWords(const std::string& text);

// The display name of a locale's language in the user's own locale ("English (United States)"),
// or the identifier itself when there is none.
std::string localeDisplayName(const std::string& locale);

// A trigram language model in ARPA text form over sentences of words (each is wrapped in
// <s> ... </s>); absolute discounting with back-off to the lower orders.
std::string buildArpaModel(const std::vector<std::vector<std::string>>& sentences);

// The sentences a model is built from: each phrase is one, and the text is cut at sentence
// punctuation and line breaks.
std::vector<std::vector<std::string>> modelSentences(const std::vector<std::string>& phrases, const std::string& text);

// The sentences for listening to `text` read aloud: modelSentences, and the text's words once
// more as one run when it has several sentences. A reader runs one sentence into the next
// within an utterance; without the run every sentence end would look unlikely to the model.
std::vector<std::vector<std::string>> readingModelSentences(const std::vector<std::string>& phrases, const std::string& text);

// Phones (CMU set) for a word without a dictionary entry, by English spelling rules.
std::vector<std::string> spellingPhones(const std::string& word);

struct CutDictionary {
    std::string text;                  // dictionary file text, one "word PH ON ES" a line
    std::vector<std::string> guessed;  // words whose phones came from spellingPhones
    std::vector<std::string> omitted;  // words left out: neither an entry nor spelled phones
};

// The entries of the full dictionary at `path` for `words` (alternate pronunciations kept),
// with spelled pronunciations for the words it lacks. Words without any phones are left out.
Result<CutDictionary> cutDictionary(const std::string& path, const std::vector<std::string>& words);

}  // namespace vantory
