#include "prompter/ScriptAligner.h"

#include <algorithm>

namespace vantory {

ScriptAligner::Tuning ScriptAligner::Tuning::forLanguage(ScriptLanguage language) {
    if (language == ScriptLanguage::chinese) return Tuning{18, 4, 3, 14, 4, 7, 60, 240, 3, 32, 4, 3};
    return Tuning{12, 3, 2, 8, 3, 5, 30, 130, 3, 20, 3, 2};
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
    Tokenization t = SpeechText::tokenize(script);
    tokens_ = std::move(t.tokens);
    sentenceEnds_ = std::move(t.sentenceEnds);
    scriptIDs_.reserve(tokens_.size());
    for (const auto& token : tokens_) scriptIDs_.push_back(vocabulary_.id(token));
}

ScriptAligner::Step ScriptAligner::ingest(int streamID, std::string_view text) {
    const Tokenization heard = SpeechText::tokenize(text);
    std::vector<int> ids;
    ids.reserve(heard.tokens.size());
    for (const auto& token : heard.tokens) ids.push_back(vocabulary_.id(token));

    auto existing = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.id == streamID; });
    if (existing != segments_.end()) {
        existing->ignoredPrefix = std::min(existing->ignoredPrefix, static_cast<int>(ids.size()));
        existing->tokenIDs = std::move(ids);
    } else if (!segments_.empty() && streamID < segments_.front().id) {
        // A late result of a stream that was already dropped.
        return Step{Outcome::held, position_, 0, 0.0};
    } else {
        auto at = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.id > streamID; });
        segments_.insert(at, Segment{streamID, std::move(ids), 0});
    }
    trimSegments();
    return align(recentTail());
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

ScriptAligner::Step ScriptAligner::align(const std::vector<int>& tail) {
    const int n = static_cast<int>(tail.size());
    const int count = static_cast<int>(tokens_.size());
    const int lo = std::max(0, position_ - tuning_.backContext);
    const int hi = std::min(position_ + forwardReach(position_), count);
    const int width = hi - lo;
    if (n == 0 || width < 1) return Step{Outcome::offScript, position_, 0, 0.0};

    previousRow_.assign(static_cast<size_t>(width) + 1, Path{});
    currentRow_.assign(static_cast<size_t>(width) + 1, Path{});
    std::optional<Candidate> best;

    for (int r = 1; r <= n; ++r) {
        const int h = tail[static_cast<size_t>(r) - 1];
        currentRow_[0] = Path{};
        for (int c = 1; c <= width; ++c) {
            const int s = lo + c - 1;
            const double sim = vocabulary_.cachedSimilarity(h, scriptIDs_[static_cast<size_t>(s)]);
            const Path& diagonal = previousRow_[static_cast<size_t>(c) - 1];
            const Path& up = previousRow_[static_cast<size_t>(c)];
            const Path& left = currentRow_[static_cast<size_t>(c) - 1];
            const double D = diagonal.score + (sim > 0 ? matchReward * sim : -mismatchPenalty);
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
                cell = diagonal.score > 0 ? diagonal : Path{};
                if (sim > 0) {
                    cell.matched += 1;
                    if (cell.lastMatch >= 0 && s - cell.lastMatch <= tuning_.anchorStep) cell.anchoredEnd = s + 1;
                    if (s < position_) {
                        cell.lastOld = s;
                        cell.lastOldHeardAt = r;
                    } else {
                        cell.newMatched += 1;
                        if (cell.firstNew < 0) {
                            cell.firstNew = s;
                            cell.firstNewHeardAt = r;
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
            currentRow_[static_cast<size_t>(c)] = cell;

            if (choice == fromDiagonal && sim > 0 && n - r <= tuning_.recentSlack) {
                const double jump = cell.firstNew < 0 ? 0.0 : std::max(0, cell.firstNew - (position_ + tuning_.continueSlack));
                const double adjusted = cell.score - trailingPenalty * (n - r) - jumpCostPerToken * jump -
                                        backCostPerToken * std::max(0, position_ - (s + 1));
                if (!best || adjusted > best->adjustedScore + 1e-9) best = Candidate{s + 1, cell, adjusted};
            }
        }
        std::swap(previousRow_, currentRow_);
    }
    if (!best) return Step{Outcome::offScript, position_, 0, 0.0};
    return decide(*best);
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
        if (position_ - a > t.backwardHoldTolerance && m >= t.minJumpMatches && S >= (2.0 * t.minJumpMatches) * 0.8) {
            if (pendingBackEnd_ && a >= *pendingBackEnd_ - t.backwardHoldTolerance) {
                position_ = a;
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
    if (p.lastOld >= 0 && d <= t.continueSlack && position_ - p.lastOld <= t.continueSlack + 1 &&
        p.firstNewHeardAt - p.lastOldHeardAt <= 2) {
        if (m >= t.minContinueMatches && S >= (2.0 * t.minContinueMatches) * 0.7) {
            position_ = a;
            return step(Outcome::advanced);
        }
        return step(Outcome::offScript);
    }
    const int need = d <= t.continueSlack ? t.minContinueMatches : d <= t.nearJump ? t.minContinueMatches + 1 : t.minJumpMatches;
    if (p.newMatched >= need && (a - p.firstNew) * 0.6 <= p.newMatched && S >= (2.0 * need) * 0.7) {
        position_ = a;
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
    pendingBackEnd_.reset();
    clearTranscript();
}

void ScriptAligner::clearTranscript() {
    for (auto& s : segments_) s.ignoredPrefix = static_cast<int>(s.tokenIDs.size());
}

void ScriptAligner::rewind() {
    position_ = 0;
    pendingBackEnd_.reset();
    clearTranscript();
}

}  // namespace vantory
