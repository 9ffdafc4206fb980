// Hooks for the prompter report: pace arithmetic, follow mode without saving it, and the
// line geometry that follow scrolling relies on.
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <sstream>

#include "prompter/ui/TeleprompterController.h"
#include "platform/text/UnicodeText.h"

namespace vantory {

// Reports figures and state for checking the prompter: how long the script takes, whether follow
// mode shows as set, and whether text positions map back to characters. Three of the four methods
// just read the controller's state, while the follow setter switches the mode on the live panel
// without writing the stored default. Pace comes from the text heights and the word count: as long
// as there is something to scroll, 300 words at 150 words a minute take 120 seconds, whatever the
// height.
TeleprompterController::Pace TeleprompterController::paceDiagnostics() const {
    Pace p;
    const auto* g = textGeometry_.get();
    p.documentHeight = g && g->hasTextView() ? g->documentHeight() : 0;
    p.visibleHeight = g && g->hasScrollView() ? g->visibleHeight() : 0;
    p.units = wordCount;
    const double travel = std::max(p.documentHeight - p.visibleHeight, 0.0);
    const double speed = travel * wordsPerMinute / (std::max(p.units, 1) * 60.0);
    p.secondsToEnd = speed > 0 ? travel / speed : 0;
    const double characters = static_cast<double>(UnicodeText::toScalars(std::string_view(script)).size());
    p.charactersPerMinute = p.secondsToEnd > 0 ? characters / p.secondsToEnd * 60 : 0;
    return p;
}

// Changes the visible state as setFollowVoice does, but neither calls prepare nor restarts a
// running scroll. The fraction is taken of the UTF-16 length, so 0.5 of 1000 units repositions to
// 500.
std::optional<double> TeleprompterController::setFollowVoiceForDiagnostics(bool on, std::optional<double> fraction) {
    followVoiceEnabled = on;
    for (QWidget* w : speedControls) w->setHidden(on);
    followControls->setOn(on);
    followControls->update(voiceFollow->status(), voiceFollow->language());
    if (playButton) playButton->setToolTip(on ? "Start or pause following your voice" : "Start or pause scrolling");
    if (!on || !fraction) {
        followScroller.clearDimming();
        return std::nullopt;
    }
    const auto length = static_cast<double>(UnicodeText::toUtf16(script).size());
    voiceFollow->reposition(static_cast<int>(*fraction * length));
    return followScroller.snap(*voiceFollow);
}

std::string TeleprompterController::followVoiceDiagnostics() const {
    bool hidden = true;
    // isHidden reads the explicit hide flag, so the answer holds even while the panel itself is
    // off screen.
    for (QWidget* w : speedControls) hidden = hidden && w->isHidden();
    std::ostringstream out;
    out << "enabled=" << (followVoiceEnabled ? "true" : "false") << " language=" << localeIdentifier(voiceFollow->language())
        << " speed_hidden=" << (hidden ? "true" : "false")
        << " toggle_state=" << (followControls->toggle->isChecked() ? "true" : "false");
    return out.str();
}

std::string TeleprompterController::followGeometryDiagnostics() const {
    if (!textView) return "geometry=missing";
    const int length = static_cast<int>(UnicodeText::toUtf16(script).size());
    const int samples[] = {0, length / 4, length / 2, 3 * length / 4, length};
    double positions[5];
    for (int i = 0; i < 5; ++i) {
        auto line = prompterLinePosition(textView, samples[i]);
        // A position without a line is recorded as -1, and one such value is enough to make rising
        // false.
        positions[i] = line ? line->top + line->height * line->fraction : -1;
    }
    bool rising = positions[0] == 0;
    for (int i = 1; i < 5; ++i) rising = rising && positions[i] >= positions[i - 1];
    bool roundTrip = true;
    for (int i = 0; i < 5 && roundTrip; ++i) {
        auto back = prompterCharacterOffset(textView, positions[i]);
        // The way back may land up to 59 units before the sample, but not after it.
        roundTrip = back && *back <= samples[i] && samples[i] - *back <= 59;
    }
    std::ostringstream out;
    out << "textkit2=false positions=[";
    for (int i = 0; i < 5; ++i) out << (i ? ", " : "") << static_cast<long long>(positions[i]);
    out << "] rising=" << (rising ? "true" : "false") << " round_trip=" << (roundTrip ? "true" : "false");
    return out.str();
}

}  // namespace vantory
