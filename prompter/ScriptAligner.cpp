#include "prompter/ScriptAligner.h"

#include <algorithm>
#include <map>
#include <set>

namespace vantory {

ScriptAligner::Tuning ScriptAligner::Tuning::forLanguage(ScriptLanguage language) {
    if (language == ScriptLanguage::chinese) return Tuning{18, 4, 3, 14, 4, 7, 60, 240, 3, 32, 4, 3, 7, 7, 6, 4, 0, 0, 0, 0, 0, 0};
    return Tuning{12, 3, 2, 8, 3, 5, 30, 130, 3, 20, 3, 2, 4, 3, 4, 3, 2, 3, 5, 1, 1, 1};
}

const char* outcomeName(ScriptAligner::Outcome outcome) {
    switch (outcome) {
        case ScriptAligner::Outcome::advanced: return "advanced";
        case ScriptAligner::Outcome::held: return "held";
        case ScriptAligner::Outcome::movedBack: return "movedBack";
        case ScriptAligner::Outcome::offScript: return "offScript";
    }
    return "offScript";
}

ScriptAligner::ScriptAligner(std::string_view script, std::optional<ScriptLanguage> language)
    : language_(language ? *language : dominantLanguage(script)), tuning_(Tuning::forLanguage(language_)) {
    Tokenization t = SpeechText::tokenize(script, language_);
    tokens_ = std::move(t.tokens);
    sentenceEnds_ = std::move(t.sentenceEnds);
    scriptIDs_.reserve(tokens_.size());
    for (const auto& token : tokens_) scriptIDs_.push_back(vocabulary_.id(token));
    // Words that tell one place from another: in English not the small words every sentence has,
    // nor a word that stands all over the script.
    static const std::set<std::string> small = {
        "the", "a", "an", "and", "or", "but", "of", "to", "in", "on", "at", "for", "with", "by", "from", "as", "is",
        "are", "was", "were", "be", "been", "it", "its", "this", "that", "these", "those", "you", "your", "we", "our",
        "i", "my", "me", "he", "she", "they", "them", "his", "her", "their", "not", "no", "so", "if", "then", "than",
        "there", "here", "what", "which", "who", "when", "how", "all", "any", "can", "will", "would", "do", "does",
        "did", "have", "has", "had", "just", "up", "out", "about", "into", "over", "more", "one", "let", "us"};
    std::map<int, int> uses;
    for (int id : scriptIDs_) ++uses[id];
    const int common = std::max(4, static_cast<int>(tokens_.size()) / 200);
    informative_.resize(tokens_.size());
    for (size_t k = 0; k < tokens_.size(); ++k) {
        informative_[k] = uses[scriptIDs_[k]] <= common && (language_ != ScriptLanguage::english || !small.count(tokens_[k].text));
    }
    formIDs_.resize(tokens_.size());
    for (size_t k = 0; k < t.spokenForms.size(); ++k) {
        for (const auto& form : t.spokenForms[k]) {
            std::vector<int> ids;
            for (const auto& word : form) {
                for (const auto& heard : SpeechText::tokenize(word, language_).tokens) ids.push_back(vocabulary_.id(heard));
            }
            if (ids.empty()) continue;
            longestForm_ = std::max(longestForm_, ids.size());
            formIDs_[k].push_back(std::move(ids));
        }
    }
}

ScriptAligner::Step ScriptAligner::ingest(int streamID, std::string_view text) {
    const Tokenization heard = SpeechText::tokenize(text, language_);
    std::vector<int> ids;
    ids.reserve(heard.tokens.size());
    for (const auto& token : heard.tokens) ids.push_back(vocabulary_.id(token));

    auto existing = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.id == streamID; });
    if (existing != segments_.end()) {
        existing->ignoredPrefix = std::min(existing->ignoredPrefix, static_cast<int>(ids.size()));
        if (existing->id == markStream_) {
            // Words the recogniser took back are no longer what moved the position.
            const auto kept = std::mismatch(existing->tokenIDs.begin(), existing->tokenIDs.end(), ids.begin(), ids.end()).second;
            revisedCount_ = std::min(revisedCount_, static_cast<int>(kept - ids.begin()));
        }
        existing->tokenIDs = std::move(ids);
    } else if (!segments_.empty() && streamID < segments_.front().id) {
        // A late result of a stream that was already dropped.
        return Step{Outcome::held, position_, 0, 0.0};
    } else {
        auto at = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.id > streamID; });
        segments_.insert(at, Segment{streamID, std::move(ids), 0});
    }
    trimSegments();
    ++updatesSinceMove_;
    return align(recentTail());
}

void ScriptAligner::moveTo(int position, int unexplained) {
    position_ = position;
    pendingFarEnd_.reset();
    updatesSinceMove_ = 0;
    if (segments_.empty()) {
        markStream_ = -1;
        markCount_ = 0;
        explainedCount_ = 0;
    } else {
        const Segment& last = segments_.back();
        markStream_ = last.id;
        markCount_ = static_cast<int>(last.tokenIDs.size());
        explainedCount_ = std::max(last.ignoredPrefix, markCount_ - std::max(0, unexplained));
    }
    revisedCount_ = markCount_;
}

int ScriptAligner::freshCount(Fresh kind) const {
    int fresh = 0;
    const int mark = kind == Fresh::sinceMove ? markCount_
                     : kind == Fresh::orRevised ? std::min(markCount_, revisedCount_)
                                                : std::min(explainedCount_, revisedCount_);
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->id < markStream_) break;
        const int from = it->id == markStream_ ? std::max(mark, it->ignoredPrefix) : it->ignoredPrefix;
        fresh += std::max(0, static_cast<int>(it->tokenIDs.size()) - from);
        if (it->id == markStream_) break;
    }
    return fresh;
}

void ScriptAligner::trimSegments() {
    int sum = 0;
    for (int i = static_cast<int>(segments_.size()) - 1; i >= 0; --i) {
        sum += segments_[i].usableCount();
        if (sum >= 2 * tuning_.tailLength) {
            segments_.erase(segments_.begin(), segments_.begin() + i);
            return;
        }
    }
}

std::vector<int> ScriptAligner::recentTail() const {
    std::vector<int> tail;
    for (auto it = segments_.rbegin(); it != segments_.rend() && static_cast<int>(tail.size()) < tuning_.tailLength; ++it) {
        const int missing = tuning_.tailLength - static_cast<int>(tail.size());
        const int take = std::min(missing, it->usableCount());
        if (take <= 0) continue;
        tail.insert(tail.begin(), it->tokenIDs.end() - take, it->tokenIDs.end());
    }
    return tail;
}

int ScriptAligner::forwardReach(int from) const {
    int seen = 0;
    int target = static_cast<int>(tokens_.size());
    for (int end : sentenceEnds_) {
        if (end <= from) continue;
        if (++seen == tuning_.forwardSentences) {
            target = end;
            break;
        }
    }
    return std::min(tuning_.maximumForward, std::max(tuning_.minimumForward, target - from));
}

ScriptAligner::Search ScriptAligner::search(const std::vector<int>& tail, int lo, int hi, bool far) {
    const int n = static_cast<int>(tail.size());
    const int width = hi - lo;
    Search found;
    if (n == 0 || width < 1) return found;
    // Rows of the table, as far back as the longest spoken form reaches; row 0 stays empty.
    const size_t ring = longestForm_ + 1;
    if (rows_.size() != ring) rows_.assign(ring, {});
    for (auto& row : rows_) row.assign(static_cast<size_t>(width) + 1, Path{});
    // With `far` every place counts alike, and the best match per script end is kept, so
    // that a second place can be told from the first.
    std::vector<std::optional<Candidate>> perEnd;
    if (far) perEnd.resize(static_cast<size_t>(width));
    const double jumpCost = far ? 0.0 : jumpCostPerToken, backCost = far ? 0.0 : backCostPerToken;

    for (int r = 1; r <= n; ++r) {
        const int h = tail[static_cast<size_t>(r) - 1];
        std::vector<Path>& current = rows_[static_cast<size_t>(r) % ring];
        const std::vector<Path>& previous = rows_[static_cast<size_t>(r - 1) % ring];
        current[0] = Path{};
        for (int c = 1; c <= width; ++c) {
            const int s = lo + c - 1;
            const double sim = vocabulary_.cachedSimilarity(h, scriptIDs_[static_cast<size_t>(s)]);
            const Path& diagonal = previous[static_cast<size_t>(c) - 1];
            const Path& up = previous[static_cast<size_t>(c)];
            const Path& left = current[static_cast<size_t>(c) - 1];
            double D = diagonal.score + (sim > 0 ? matchReward * sim : -mismatchPenalty);
            // A spoken form: the last k heard tokens say this one script token.
            int formLength = 0;
            if (!formIDs_[static_cast<size_t>(s)].empty()) {
                for (const auto& form : formIDs_[static_cast<size_t>(s)]) {
                    const int k = static_cast<int>(form.size());
                    if (k > r) continue;
                    // A long form keeps its credit with one word misheard ("four point on" for 4.9).
                    double sum = 0;
                    int misses = 0;
                    for (int j = 0; j < k && misses <= (k >= 3 ? 1 : 0); ++j) {
                        const double w = vocabulary_.cachedSimilarity(tail[static_cast<size_t>(r - k + j)], form[static_cast<size_t>(j)]);
                        if (w > 0) sum += w;
                        else ++misses;
                    }
                    if (misses > (k >= 3 ? 1 : 0) || sum <= 0) continue;
                    const double value = rows_[static_cast<size_t>(r - k) % ring][static_cast<size_t>(c) - 1].score + matchReward * sum -
                                         mismatchPenalty * misses;
                    if (value > D + 1e-9 || (sim <= 0 && value > D - 1e-9)) {
                        D = value;
                        formLength = k;
                    }
                }
            }
            const bool match = sim > 0 || formLength > 0;
            const double U = up.score - transcriptGapPenalty;
            const double L = left.score - scriptGapPenalty;

            enum { none, fromDiagonal, fromUp, fromLeft } choice;
            if (D > 0) {
                if (D < U) choice = U >= L ? fromUp : fromLeft;
                else choice = D >= L ? fromDiagonal : fromLeft;
            } else if (U > 0) {
                choice = U >= L ? fromUp : fromLeft;
            } else {
                choice = L > 0 ? fromLeft : none;
            }

            Path cell;
            if (choice == fromDiagonal) {
                const int k = formLength > 0 ? formLength : 1;
                const Path& from = formLength > 0 ? rows_[static_cast<size_t>(r - k) % ring][static_cast<size_t>(c) - 1] : diagonal;
                cell = from.score > 0 ? from : Path{};
                if (match) {
                    const int firstRow = r - k + 1;
                    cell.matched += k;
                    cell.informative += informative_[static_cast<size_t>(s)] ? 1 : 0;
                    if (cell.firstMatch < 0) {
                        cell.firstMatch = s;
                        cell.firstMatchHeardAt = firstRow;
                    }
                    // A form of several words holds on its own; one word needs a match close before.
                    if (k > 1 || (cell.lastMatch >= 0 && s - cell.lastMatch <= tuning_.anchorStep)) {
                        cell.anchoredEnd = s + 1;
                        cell.anchoredRow = r;
                    }
                    if (s < position_) {
                        cell.lastOld = s;
                        cell.lastOldHeardAt = r;
                    } else {
                        cell.newMatched += k;
                        cell.newInformative += informative_[static_cast<size_t>(s)] ? 1 : 0;
                        if (cell.firstNew < 0) {
                            cell.firstNew = s;
                            cell.firstNewHeardAt = firstRow;
                        }
                    }
                    cell.lastMatch = s;
                }
                cell.score = D;
            } else if (choice == fromUp) {
                cell = up;
                cell.score = U;
            } else if (choice == fromLeft) {
                cell = left;
                cell.score = L;
            }
            current[static_cast<size_t>(c)] = cell;

            if (choice == fromDiagonal && match && n - r <= tuning_.recentSlack) {
                const double jump = cell.firstNew < 0 ? 0.0 : std::max(0, cell.firstNew - (position_ + tuning_.continueSlack));
                const double adjusted = cell.score - trailingPenalty * (n - r) - jumpCost * jump -
                                        backCost * std::max(0, position_ - (s + 1));
                if (!found.best || adjusted > found.best->adjustedScore + 1e-9) found.best = Candidate{s + 1, cell, adjusted};
                if (far) {
                    auto& slot = perEnd[static_cast<size_t>(c) - 1];
                    if (!slot || adjusted > slot->adjustedScore) slot = Candidate{s + 1, cell, adjusted};
                }
            }
        }
    }
    if (far && found.best) {
        const int from = found.best->path.firstMatch - 2, to = found.best->end + 2;
        for (const auto& slot : perEnd) {
            if (!slot || (slot->end >= from && slot->end <= to)) continue;
            if (!found.other || slot->adjustedScore > found.other->adjustedScore) found.other = slot;
        }
    }
    return found;
}

int ScriptAligner::sentenceStartOf(int token) const {
    auto sentence = std::upper_bound(sentenceEnds_.begin(), sentenceEnds_.end(), token);
    return sentence == sentenceEnds_.begin() ? 0 : *(sentence - 1);
}

ScriptAligner::Step ScriptAligner::align(const std::vector<int>& tail) {
    const int count = static_cast<int>(tokens_.size());
    const int lo = std::max(0, position_ - tuning_.backContext);
    const int hi = std::min(position_ + forwardReach(position_), count);
    if (tail.empty() || hi - lo < 1) return Step{Outcome::offScript, position_, 0, 0.0};
    const Search local = search(tail, lo, hi, false);
    std::optional<Candidate> best = local.best;
    const int n = static_cast<int>(tail.size());
    const int heardSince = std::min(freshCount(Fresh::orRevised), n);
    if (best && best->path.anchoredEnd >= 0 && best->path.anchoredEnd <= position_ &&
        best->path.firstMatchHeardAt <= n - heardSince && heardSince >= tuning_.minBackMatches) {
        // The best alignment strings the first reading of a passage to the words just heard: the
        // words heard since the position moved may alone say that the reader went back to a
        // sentence's start (a recogniser that turns an aside into script words lands anywhere).
        const std::vector<int> since(tail.end() - heardSince, tail.end());
        const Search again = search(since, lo, position_, false);
        if (again.best && again.best->path.anchoredEnd >= 0 && again.best->path.anchoredEnd < position_ &&
            again.best->path.matched >= tuning_.minBackMatches &&
            again.best->path.firstMatch - sentenceStartOf(again.best->path.firstMatch) <= 2) {
            Candidate c = *again.best;
            const int shift = n - heardSince;
            for (int* row : {&c.path.firstNewHeardAt, &c.path.lastOldHeardAt, &c.path.firstMatchHeardAt, &c.path.anchoredRow}) {
                if (*row >= 0) *row += shift;
            }
            best = c;
        }
    }
    Step step{Outcome::offScript, position_, 0, 0.0};
    if (best) step = decide(*best);
    if (step.outcome == Outcome::advanced || step.outcome == Outcome::movedBack) return step;

    // A reader who skipped ahead: while the position stands although speech goes on, the fresh
    // words are looked for in the whole rest of the script.
    // Words taken back since the position moved count as heard anew: the reader may have said
    // the first words of the passage they skipped to.
    const int fresh = std::min(freshCount(Fresh::orUnexplained), static_cast<int>(tail.size()));
    if (fresh >= tuning_.stallTokens && updatesSinceMove_ >= 2) {
        const std::vector<int> recent(tail.end() - fresh, tail.end()), before(tail.begin(), tail.end() - fresh);
        if (auto place = farPlace(recent, before)) {
            const Outcome outcome = place->end > position_ ? Outcome::advanced : Outcome::movedBack;
            moveTo(place->end, place->unexplained);
            arrivedAt_ = position_;
            pendingBackEnd_.reset();
            return Step{outcome, position_, step.matched, step.score};
        }
    }
    return step;
}

std::optional<ScriptAligner::Place> ScriptAligner::farPlace(const std::vector<int>& fresh, const std::vector<int>& before) {
    const int count = static_cast<int>(tokens_.size());
    // The whole script: a place behind is only taken on stronger evidence (below), so that a
    // reader carried off by mistake is found again.
    const Search far = search(fresh, 0, count, true);
    if (!far.best) {
        pendingFarEnd_.reset();
        return std::nullopt;
    }
    const Path& p = far.best->path;
    const int a = p.anchoredEnd;
    const Tuning& t = tuning_;
    // Several heard words in the script's order at one place, close together, and clearly
    // better than anywhere else (a repeated sentence matches twice and never counts).
    const bool dense = a >= 0 && (a - p.firstMatch) <= p.matched + p.matched / 2 + 1;
    const int sentenceStart = sentenceStartOf(p.firstMatch);
    // The words heard just before the fresh ones may be the place's first words: the
    // recogniser's first guess at them can have moved the position a step. Aligned with the
    // fresh ones against the place's sentence, they count as evidence too.
    Path whole = p;
    if (!before.empty() && a > sentenceStart) {
        std::vector<int> heard = before;
        heard.insert(heard.end(), fresh.begin(), fresh.end());
        const Search lead = search(heard, sentenceStart, a, true);
        if (lead.best && lead.best->path.anchoredEnd >= a - 1 && lead.best->path.matched > p.matched) whole = lead.best->path;
    }
    const int matched = whole.matched, informative = std::max(p.informative, whole.informative);
    const double score = std::max(p.score, whole.score);
    const bool strong = matched >= t.minFarMatches && score >= (2.0 * t.minFarMatches) * 0.8 && informative >= t.minFarInformative;
    // Words that each tell places apart place the reader with fewer of them.
    const bool telling = t.farTellingMatches > 0 && matched >= t.farTellingMatches && informative >= t.farTellingMatches &&
                         score >= (2.0 * t.farTellingMatches) * 0.8;
    const bool alone = !far.other || far.other->adjustedScore <= far.best->adjustedScore - t.farMargin;
    // The place must explain most of what was heard since the position stood: an aside that
    // happens to end in a few of the script's words does not.
    const bool explains = p.matched * 5 >= static_cast<int>(fresh.size()) * 3;
    // A reader who skips picks up at the start of a sentence (a first word or two may go
    // unheard); a recogniser that turns an aside into script words lands anywhere, but hardly
    // on many words in a row that each tell places apart.
    const bool resumes = std::min(p.firstMatch, whole.firstMatch) - sentenceStart <= 2 ||
                         (t.farAnywhereInformative > 0 && p.informative >= t.farAnywhereInformative);
    const bool behind = a <= position_;
    // Only a position that a jump (or a hand) put there, and that reading has not yet carried
    // on from, can be a wrong one to go back from: a recogniser that writes a far sentence of
    // the script where the reader read on must not take the reader there.
    const bool unconfirmed = arrivedAt_ && position_ - *arrivedAt_ < 2 * t.tailLength;
    if (!dense || !(strong || telling) || !alone || !explains || !resumes ||
        (behind && (position_ - a <= t.backContext || !unconfirmed))) {
        pendingFarEnd_.reset();
        return std::nullopt;
    }
    // Decided at once ahead: one telling word more than needed, the telling words alone, or the
    // words needed heard one after another from the sentence's start, as a reader says them.
    // Otherwise, and always behind (one telling word more, too), a second update must agree.
    const bool inARow = t.farInARow && p.matched >= t.minFarMatches && p.informative >= t.minFarInformative &&
                        a - p.firstMatch == p.matched && p.firstMatch - sentenceStart <= 1;
    // Agreeing means reading on there: an update that adds no match to the place (one word more
    // of an aside whose first words the recogniser wrote as a sentence's start) is no second sign.
    const bool agreed = pendingFarEnd_ && a > *pendingFarEnd_ && a <= *pendingFarEnd_ + 3;
    const bool clear = strong && informative > t.minFarInformative;
    if (behind ? agreed && clear : clear || telling || inARow || (agreed && strong)) return Place{a, static_cast<int>(fresh.size()) - p.anchoredRow};
    // Only the needed matches make a place a later update can agree with.
    if (strong) pendingFarEnd_ = a;
    else pendingFarEnd_.reset();
    return std::nullopt;
}

int ScriptAligner::heardAfterRead(int sentenceStart) {
    // The heard words after the last one that matches what was read of the sentence are what
    // the reader said of the rest, however the recogniser wrote them.
    const std::vector<int> tail = recentTail();
    const int n = static_cast<int>(tail.size());
    auto matches = [&](int h, int s) {
        if (vocabulary_.cachedSimilarity(h, scriptIDs_[static_cast<size_t>(s)]) > 0) return true;
        for (const auto& form : formIDs_[static_cast<size_t>(s)]) {
            if (std::find(form.begin(), form.end(), h) != form.end()) return true;
        }
        return false;
    };
    // The last read words, not any earlier one: a misheard "the" at the end matches many.
    const int from = std::max(0, std::min(sentenceStart, position_ - 2));
    for (int r = n - 1; r >= 0; --r) {
        for (int s = std::max(from, position_ - 2); s < position_; ++s) {
            if (matches(tail[static_cast<size_t>(r)], s)) return n - 1 - r;
        }
    }
    return 0;
}

bool ScriptAligner::finishSentenceAtPause() {
    const int count = static_cast<int>(tokens_.size());
    if (position_ >= count) return false;
    auto end = std::upper_bound(sentenceEnds_.begin(), sentenceEnds_.end(), position_);
    if (end == sentenceEnds_.end()) return false;
    const int start = end == sentenceEnds_.begin() ? 0 : *(end - 1);
    const int remaining = *end - position_, after = heardAfterRead(start);
    if (remaining > 2 || after < remaining) return false;
    // Words beyond the ones taken to say the rest of the sentence may be the next one's.
    moveTo(*end, after - remaining);
    pendingBackEnd_.reset();
    return true;
}

bool ScriptAligner::finishAtSilence(int unwrittenWords) {
    const int count = static_cast<int>(tokens_.size());
    if (count == 0 || position_ >= count) return false;
    const int lastStart = sentenceEnds_.size() >= 2 ? sentenceEnds_[sentenceEnds_.size() - 2] : 0;
    if (position_ < lastStart) return false;
    const int remaining = count - position_;
    const int unwritten = unwrittenWords > 2 * remaining + 1 ? 0 : std::max(0, unwrittenWords);
    const int after = heardAfterRead(lastStart) + unwritten;
    if (after == 0 || after * 2 < remaining) return false;
    moveTo(count);
    pendingBackEnd_.reset();
    return true;
}

ScriptAligner::Step ScriptAligner::decide(const Candidate& best) {
    const Path& p = best.path;
    const int m = p.matched, a = p.anchoredEnd;
    const double S = p.score;
    const Tuning& t = tuning_;
    auto step = [&](Outcome o) { return Step{o, position_, m, S}; };

    if (a < 0) {
        pendingBackEnd_.reset();
        return step(Outcome::offScript);
    }
    if (a <= position_) {
        // Words heard before the position last moved brought it here: a revision that drops
        // them again is no re-read. A move back needs words heard since, or revised into others
        // since when they go back to a sentence's start, where a reader who re-reads begins.
        const std::vector<int> tail = recentTail();
        const int n = static_cast<int>(tail.size());
        const bool reheard = p.firstMatchHeardAt > n - std::min(freshCount(), n) ||
                             (p.firstMatch - sentenceStartOf(p.firstMatch) <= 2 && p.firstMatchHeardAt > n - std::min(freshCount(Fresh::orRevised), n));
        // Close behind the position only words heard twice move it back: the tail holds the
        // first reading of what lies between the re-read words and the position.
        auto readPast = [&] {
            int found = 0;
            for (int r = 0; r + 1 < p.firstMatchHeardAt; ++r) {
                for (int s = a; s < position_; ++s) {
                    if (vocabulary_.cachedSimilarity(tail[static_cast<size_t>(r)], scriptIDs_[static_cast<size_t>(s)]) > 0) {
                        ++found;
                        break;
                    }
                }
            }
            return found >= 2;
        };
        const bool far = position_ - a > t.backwardHoldTolerance;
        if ((far || (a < position_ && reheard && readPast())) && reheard && m >= t.minBackMatches &&
            S >= (2.0 * t.minBackMatches) * 0.8 && p.informative >= t.minBackInformative) {
            if (pendingBackEnd_ && a >= *pendingBackEnd_ - t.backwardHoldTolerance) {
                moveTo(a);
                pendingBackEnd_.reset();
                return step(Outcome::movedBack);
            }
            pendingBackEnd_ = a;
            return step(Outcome::held);
        }
        pendingBackEnd_.reset();
        return step(m < t.minContinueMatches ? Outcome::offScript : Outcome::held);
    }

    pendingBackEnd_.reset();
    const int d = p.firstNew - position_;
    const int unexplained = static_cast<int>(recentTail().size()) - p.anchoredRow;
    if (p.lastOld >= 0 && d <= t.continueSlack && position_ - p.lastOld <= t.continueSlack + 1 &&
        p.firstNewHeardAt - p.lastOldHeardAt <= 2) {
        if (m >= t.minContinueMatches && S >= (2.0 * t.minContinueMatches) * 0.7) {
            moveTo(a, unexplained);
            return step(Outcome::advanced);
        }
        return step(Outcome::offScript);
    }
    const int need = d <= t.continueSlack ? t.minContinueMatches : d <= t.nearJump ? t.minContinueMatches + 1 : t.minJumpMatches;
    const bool telling = d <= t.nearJump || p.newInformative >= t.minJumpInformative;
    if (p.newMatched >= need && telling && (a - p.firstNew) * 0.6 <= p.newMatched && S >= (2.0 * need) * 0.7) {
        moveTo(a, unexplained);
        return step(Outcome::advanced);
    }
    return step(Outcome::offScript);
}

int ScriptAligner::nextCharacterLocation() const {
    if (tokens_.empty()) return 0;
    if (position_ < static_cast<int>(tokens_.size())) return tokens_[static_cast<size_t>(position_)].range.location;
    return tokens_.back().range.end();
}

void ScriptAligner::reposition(int toCharacterOffset) {
    auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const SpeechToken& t) { return t.range.location >= toCharacterOffset; });
    position_ = static_cast<int>(it - tokens_.begin());
    arrivedAt_ = position_;
    pendingBackEnd_.reset();
    clearTranscript();
}

void ScriptAligner::clearTranscript() {
    for (auto& s : segments_) s.ignoredPrefix = static_cast<int>(s.tokenIDs.size());
    markStream_ = -1;
    markCount_ = 0;
    explainedCount_ = 0;
    revisedCount_ = 0;
    updatesSinceMove_ = 0;
    pendingFarEnd_.reset();
}

void ScriptAligner::rewind() {
    position_ = 0;
    arrivedAt_.reset();
    pendingBackEnd_.reset();
    clearTranscript();
}

}  // namespace vantory
