#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "prompter/ScriptLanguage.h"
#include "prompter/SpeechText.h"
#include "prompter/SpeechVocabulary.h"

namespace vantory {

// Follows the spoken position in a script. Each update is the whole text so far of one
// recognition stream; the newest heard tokens are aligned locally against a window of the
// script around the position, with phonetic partial credit, and decision rules turn the best
// match into a step. Main thread only.
class ScriptAligner {
public:
    struct Tuning {
        int tailLength;
        int recentSlack;
        int continueSlack;
        int nearJump;
        int minContinueMatches;
        int minJumpMatches;
        int minimumForward;
        int maximumForward;
        int forwardSentences;
        int backContext;
        int backwardHoldTolerance;
        int anchorStep;
        // Matched tokens for a move back when the re-read words were heard after the position
        // last moved.
        int minBackMatches;
        // Stalled reading: heard tokens since the position last moved before the whole rest of
        // the script is searched, the matches a place there needs, and by how much its score
        // must beat any other place's.
        int stallTokens;
        int minFarMatches;
        int farMargin;
        // Of the matches at a far place, how many must be words that tell places apart (not
        // "the", "of", nor a word the script uses everywhere).
        int minFarInformative;
        // Matches at a far place that all tell places apart and so are enough by themselves
        // (0: never).
        int farTellingMatches;
        // Telling matches at a far place that need no sentence start before them (0: never).
        int farAnywhereInformative;
        // Whether the far matches needed, heard one after another from a sentence's start,
        // decide at once.
        int farInARow;
        // Matches at script tokens that tell places apart a move back needs: words the script
        // says everywhere ("before we go on" of a sentence every lesson ends with) may be an
        // aside the recogniser wrote as script words.
        int minBackInformative;
        // The same for a jump past the near reach: a reader who skips ahead says the sentence's
        // own words; "we go on let us" fits any lesson's end.
        int minJumpInformative;
        static Tuning forLanguage(ScriptLanguage language);
    };

    struct Segment {
        int id = 0;
        std::vector<int> tokenIDs;
        int ignoredPrefix = 0;
        int usableCount() const { return static_cast<int>(tokenIDs.size()) - ignoredPrefix; }
    };

    // One alignment cell. Heard rows count from 1 (the oldest token of the tail).
    struct Path {
        double score = 0;
        int matched = 0;
        int newMatched = 0;
        int firstNew = -1;
        int firstNewHeardAt = -1;
        int lastOld = -1;
        int lastOldHeardAt = -1;
        int lastMatch = -1;
        int anchoredEnd = -1;
        int anchoredRow = -1;  // the heard row of the match that anchored the end
        int firstMatch = -1;
        int firstMatchHeardAt = -1;
        int informative = 0;  // matches at script tokens that tell places apart
        int newInformative = 0;  // those of them at or after the position
    };

    struct Candidate {
        int end = 0;
        Path path;
        double adjustedScore = 0;
    };

    enum class Outcome { advanced, held, movedBack, offScript };

    struct Step {
        Outcome outcome = Outcome::offScript;
        int position = 0;
        int matched = 0;
        double score = 0;
    };

    static constexpr double matchReward = 2.0;
    static constexpr double mismatchPenalty = 1.0;
    static constexpr double transcriptGapPenalty = 0.9;
    static constexpr double scriptGapPenalty = 0.7;
    static constexpr double trailingPenalty = 0.6;
    static constexpr double jumpCostPerToken = 0.05;
    static constexpr double backCostPerToken = 0.08;

    // The language is the given one, or the script's dominant language.
    explicit ScriptAligner(std::string_view script, std::optional<ScriptLanguage> language = std::nullopt);

    Step ingest(int streamID, std::string_view text);
    // The reader fell silent: with the position inside the last sentence and most of its
    // remaining words heard since the position last moved, the script is read to its end.
    // `unwrittenWords` are words the reader said after the last heard one that the recogniser
    // gave nothing for (speech in the audio, counted at the reader's pace); they count as heard
    // unless there are far more of them than words left, which is talk, not the script's end.
    // True when it moved.
    bool finishAtSilence(int unwrittenWords = 0);
    // The reader paused: with at most two tokens of the sentence left and as many words heard
    // after the last one read, the sentence is read to its end. True when it moved.
    bool finishSentenceAtPause();
    // UTF-16 offset of the next unread token (the end of the last token once all are read).
    int nextCharacterLocation() const;
    // Moves to the first token that starts at or after the offset and forgets what was heard.
    void reposition(int toCharacterOffset);
    // Ignores everything heard so far; the streams stay known.
    void clearTranscript();
    void rewind();

    ScriptLanguage language() const { return language_; }
    const std::vector<SpeechToken>& tokens() const { return tokens_; }
    const Tuning& tuning() const { return tuning_; }
    const std::vector<int>& sentenceEnds() const { return sentenceEnds_; }
    int position() const { return position_; }
    std::optional<int> pendingBackEnd() const { return pendingBackEnd_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const SpeechVocabulary& vocabulary() const { return vocabulary_; }

    // The ways each script token may be said, as vocabulary ids (English numbers and
    // abbreviations); empty for most tokens.
    const std::vector<std::vector<std::vector<int>>>& spokenForms() const { return formIDs_; }

private:
    // The best candidate of an alignment of `tail` against the script tokens [lo, hi), and the
    // best one that ends away from it (for telling one place from several).
    struct Search {
        std::optional<Candidate> best;
        std::optional<Candidate> other;
    };
    void trimSegments();
    std::vector<int> recentTail() const;
    Search search(const std::vector<int>& tail, int lo, int hi, bool withOther);
    Step align(const std::vector<int>& tail);
    int forwardReach(int from) const;
    Step decide(const Candidate& best);
    struct Place {
        int end = 0;
        int unexplained = 0;
    };
    // `before`: the heard tokens just before the fresh ones.
    std::optional<Place> farPlace(const std::vector<int>& fresh, const std::vector<int>& before);
    // `unexplained`: the newest heard tokens that did not bring the position here (heard after
    // the match it moved on); a skipped reader is looked for in them too.
    void moveTo(int position, int unexplained = 0);
    // Heard tokens since the position last moved; also those the recogniser has revised since
    // then; and also those that did not bring the position here.
    enum class Fresh { sinceMove, orRevised, orUnexplained };
    int freshCount(Fresh kind = Fresh::sinceMove) const;
    int heardAfterRead(int sentenceStart);
    // The first token of the sentence that holds `token`.
    int sentenceStartOf(int token) const;

    ScriptLanguage language_;
    std::vector<SpeechToken> tokens_;
    Tuning tuning_;
    std::vector<int> sentenceEnds_;
    SpeechVocabulary vocabulary_;
    std::vector<int> scriptIDs_;
    int position_ = 0;
    std::optional<int> pendingBackEnd_;
    std::vector<Segment> segments_;
    std::vector<std::vector<std::vector<int>>> formIDs_;
    std::vector<bool> informative_;
    size_t longestForm_ = 1;
    // What had been heard when the position last moved: the newest stream's id and token count.
    // Heard tokens after it are fresh.
    int markStream_ = -1;
    int markCount_ = 0;
    // How many of them brought the position here.
    int explainedCount_ = 0;
    // How many of the mark stream's first tokens have stood unrevised since the mark.
    int revisedCount_ = 0;
    int updatesSinceMove_ = 0;
    std::optional<int> pendingFarEnd_;
    // Where the position last came by a jump to a far place or by hand; unset while it came by
    // reading from the start.
    std::optional<int> arrivedAt_;
    // The rows of the alignment table that a spoken form can reach back to, kept to spare
    // allocations per update.
    std::vector<std::vector<Path>> rows_;
};

const char* outcomeName(ScriptAligner::Outcome outcome);

}  // namespace vantory
