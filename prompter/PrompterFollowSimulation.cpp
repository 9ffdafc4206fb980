/*
 * Drives the follower and scroller through reading, settling, holding still and a drag back, then
 * packs the measurements into one line of key=value results. The phases depend on their order, as
 * each starts from the state the one before left. The objects passed in are really rewound and
 * scrolled, and they stay where the drag phase ends.
 */
#include "prompter/PrompterFollowSimulation.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "prompter/PrompterFollowScroller.h"
#include "prompter/PrompterVoiceFollow.h"
#include "prompter/SpeechText.h"

namespace vantory {

std::string PrompterFollowSimulation::run(PrompterVoiceFollow& follow, PrompterFollowScroller& scroller,
                                          PrompterScrollGeometry& view, const std::string& script) {
    const auto tokens = SpeechText::tokenize(script, follow.language()).tokens;
    const int n = static_cast<int>(tokens.size());
    // Integer division rounds down: 57 tokens give 34 spoken.
    const int spoken = n * 6 / 10;
    const std::string joint = follow.language() == ScriptLanguage::english ? " " : "";

    view.scrollTo(0);
    scroller.resetToTop();
    follow.rewind();
    scroller.begin(follow);
    std::string transcript;
    double t = 10000;
    double previous = view.scrollOffset();
    int backward = 0;
    auto tickOnce = [&] {
        t += 1.0 / 60;
        scroller.tick(follow, t);
    };

    for (int start = 0; start < spoken; start += 3) {
        const int end = std::min(start + 3, spoken);
        for (int i = start; i < end; ++i) {
            if (i > start) transcript += joint;
            transcript += tokens[static_cast<size_t>(i)].text;
        }
        transcript += joint;
        // The transcript is cumulative: each call passes all the text so far under the same stream
        // number, not just the three new tokens.
        follow.ingestForDiagnostics(1, transcript);
        // Fifteen ticks are a quarter of a second, so the simulated reader says 12 tokens a
        // second.
        for (int k = 0; k < 15; ++k) {
            tickOnce();
            const double y = view.scrollOffset();
            if (y < previous - 0.01) ++backward;
            previous = y;
        }
    }
    const int reached = follow.aligner().position();

    for (int k = 0; k < 180; ++k) tickOnce();
    const double settled = view.scrollOffset();
    double expected = 0;
    if (auto target = scroller.target(follow)) {
        const double range = view.documentHeight() - view.visibleHeight();
        if (range > 0) expected = std::clamp(*target, 0.0, range);
    }
    const bool onTarget = std::abs(settled - expected) < 1;

    for (int k = 0; k < 120; ++k) tickOnce();
    // Exact equality can hold because the spring lands on its target and rests there instead of
    // creeping closer.
    const bool still = view.scrollOffset() == settled;

    const int from = follow.aligner().nextCharacterLocation();
    // The script has to have scrolled by more than the one-point manual tolerance, or the drag
    // goes unnoticed and `to` equals `from`.
    const double dragTo = std::max(settled - 80, 0.0);
    view.scrollTo(dragTo);
    tickOnce();
    const int to = follow.aligner().nextCharacterLocation();
    // Two seconds outlast the 0.6 s manual pause, so this shows following resumed from the new
    // place rather than springing back to the old one.
    for (int k = 0; k < 120; ++k) tickOnce();
    const bool nearDrag = std::abs(view.scrollOffset() - dragTo) < 60;

    const bool ok = to < from && still && onTarget && reached >= spoken - 3 && backward == 0 && nearDrag;
    std::ostringstream out;
    auto b = [](bool v) { return v ? "true" : "false"; };
    out << "ok=" << b(ok) << " reached=" << reached << "/" << spoken << " backward_steps=" << backward
        << " settled=" << static_cast<long long>(settled) << " on_target=" << b(onTarget)
        << " still_after_speech=" << b(still) << " reanchored=" << from << "->" << to
        << " stayed_near_drag=" << b(nearDrag);
    return out.str();
}

}  // namespace vantory
