/*
 * Runs voice following as a loop of ticks that either step the spring towards the next word's
 * offset or, when the view has moved by itself, take that as a scroll by hand and move the aligner
 * instead. lastApplied tells the two cases apart, so every path that scrolls the view here reads
 * the offset back into it. begin comes before a run of ticks, and textGeometryChanged has to
 * follow a change of layout because targets are cached by location alone.
 */
#include "prompter/PrompterFollowScroller.h"

#include <algorithm>
#include <cmath>

#include "prompter/PrompterVoiceFollow.h"

namespace vantory {

double PrompterFollowScroller::readingLineDistance() const {
    if (!geometry_ || !geometry_->hasTextView() || !geometry_->hasScrollView()) return 0;
    return readingLine * geometry_->visibleHeight() - geometry_->insetHeight();
}

// std::clamp needs an upper bound of at least 0, so largestOffset() must not be negative.
double PrompterFollowScroller::clamp(double target) const {
    const double largest = geometry_ ? geometry_->largestOffset() : 0;
    return std::clamp(target, 0.0, largest);
}

void PrompterFollowScroller::begin(PrompterVoiceFollow& follow) {
    const double y = geometry_ && geometry_->hasScrollView() ? geometry_->scrollOffset() : 0;
    // With no applied offset yet, a view already more than one point down counts as moved by hand,
    // so reading starts from what is on the reading line.
    if ((!lastApplied && y > manualTolerance) || (lastApplied && std::abs(y - *lastApplied) > manualTolerance)) {
        reanchor(follow, y);
    }
    spring.rest(y);
    lastApplied = y;
    lastTick.reset();
    manualUntil = 0;
    refreshDimming(follow);
}

void PrompterFollowScroller::reanchor(PrompterVoiceFollow& follow, double y) {
    if (!geometry_ || !geometry_->hasTextView()) return;
    auto offset = geometry_->characterOffset(y + readingLineDistance());
    if (!offset) return;
    follow.aligner().reposition(*offset);
    if (follow.onProgress) follow.onProgress();
}

void PrompterFollowScroller::tick(PrompterVoiceFollow& follow, double now) {
    if (!geometry_ || !geometry_->hasScrollView()) return;
    // The first tick after begin has dt 0, and a stall advances the spring by at most 0.25 s.
    const double dt = lastTick ? std::min(now - *lastTick, maximumStep) : 0;
    lastTick = now;
    const double y = geometry_->scrollOffset();
    if (lastApplied && std::abs(y - *lastApplied) > manualTolerance) {
        // Each tick that finds the view moved again restarts the pause, so it runs from the last
        // movement.
        manualUntil = now + manualPause;
        spring.rest(y);
        lastApplied = y;
        reanchor(follow, y);
        return;
    }
    if (now < manualUntil) return;
    auto t = target(follow);
    if (!t) return;
    const double next = spring.step(clamp(*t), dt);
    // Smaller moves are held back but not lost: the spring keeps its own offset, so they add up
    // until they pass the threshold.
    if (std::abs(next - y) >= scrollThreshold) geometry_->scrollTo(next);
    lastApplied = geometry_->hasScrollView() ? geometry_->scrollOffset() : 0;
}

std::optional<double> PrompterFollowScroller::target(PrompterVoiceFollow& follow) {
    const int location = follow.aligner().nextCharacterLocation();
    if (cachedTarget && cachedTarget->location == location) return cachedTarget->offset;
    if (!geometry_ || !geometry_->hasTextView()) return std::nullopt;
    auto line = geometry_->linePosition(location);
    if (!line) return std::nullopt;
    // A line at 600, 30 high, with fraction 0.5 and a reading line distance of 190, gives 600 + 15
    // - 190 = 425.
    const double offset = line->top + line->height * line->fraction - readingLineDistance();
    cachedTarget = CachedTarget{location, offset};
    return offset;
}

double PrompterFollowScroller::snap(PrompterVoiceFollow& follow) {
    if (!geometry_ || !geometry_->hasScrollView()) return 0;
    auto t = target(follow);
    if (!t) return 0;
    const double clamped = clamp(*t);
    spring.rest(clamped);
    geometry_->scrollTo(clamped);
    lastApplied = geometry_->scrollOffset();
    refreshDimming(follow);
    return clamped;
}

void PrompterFollowScroller::refreshDimming(PrompterVoiceFollow& follow) {
    const ScriptAligner& aligner = follow.aligner();
    const int p = aligner.position();
    const auto& tokens = aligner.tokens();
    int end = 0;
    // The position counts tokens already passed, so the last one read is at p - 1; at 0 nothing is
    // dimmed.
    if (p >= 1 && p <= static_cast<int>(tokens.size())) end = tokens[static_cast<size_t>(p - 1)].range.end();
    if (end == dimmedUpTo) return;
    if (geometry_ && geometry_->hasTextView()) geometry_->dimText(end, dimColor_);
    dimmedUpTo = end;
}

void PrompterFollowScroller::clearDimming() {
    if (geometry_ && geometry_->hasTextView()) geometry_->dimText(0, dimColor_);
    dimmedUpTo = 0;
}

void PrompterFollowScroller::textGeometryChanged() {
    cachedTarget.reset();
    // No token end equals -1, so the next refreshDimming paints again even if the position is
    // unchanged.
    dimmedUpTo = -1;
}

void PrompterFollowScroller::resetToTop() {
    lastApplied = 0;
    spring.rest(0);
    cachedTarget.reset();
}

void PrompterFollowScroller::adoptLayoutOffset() {
    if (!lastApplied || !geometry_ || !geometry_->hasScrollView()) return;
    const double y = geometry_->scrollOffset();
    if (std::abs(spring.offset - y) > manualTolerance) spring.rest(y);
    lastApplied = y;
}

}  // namespace vantory
