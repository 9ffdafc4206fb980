/*
 * Drives the live teleprompter through a fixed run of states and records what it measures in each.
 * The steps share one controller, so their order matters: a script is set, applied and laid out
 * before its geometry is read. The script found at the start is put back after each sample text,
 * and the pictures are taken at the point where their state is in force. Each result goes out as
 * soon as it is known, so a run that stops halfway still leaves its earlier lines.
 */
#include "reports/PrompterReport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <cstdio>

#include "platform/core/Files.h"
#include "platform/core/ResultLine.h"
#include "platform/text/UnicodeText.h"
#include "prompter/PrompterFollowSimulation.h"
#include "prompter/ui/TeleprompterController.h"

namespace vantory {

namespace PrompterReportTexts {
std::string chinesePaceSample() {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "这是一段中文稿件用来校准语速";
    return s;
}
std::string englishPaceSample() {
    std::string s;
    // The trailing space keeps the repeats apart: ten times ten words make 100, while without it
    // "pacethis" would join nine pairs and leave 91.
    for (int i = 0; i < 10; ++i) s += "this is an english script used to calibrate the pace ";
    return s;
}
std::string chineseFollowScript() {
    return "大家好，欢迎来到这一期的节目。今天我们来聊一聊一气呵成的录制方式。\n\n"
           "所见即所得，预览里看到的就是最终保存的画面。没有时间线，也没有导出和二次剪辑。\n\n"
           "接下来我们一起来看看提词器是怎么跟上你的声音的。你停下来的时候，稿子也会停下来等你。";
}
}  // namespace PrompterReportTexts

std::string reportPicturePath(const std::string& outputPath, const std::string& extension) {
    const size_t slash = outputPath.find_last_of('/');
    const size_t dot = outputPath.find_last_of('.');
    // Three cases keep the whole path: no dot, a dot in a directory name ("out.d/report"), and a
    // name that starts with its last dot ("/tmp/.report"). Without a slash, npos + 1 wraps to 0,
    // so the last test also catches a bare ".report".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        return outputPath + "." + extension;
    }
    return outputPath.substr(0, dot) + "." + extension;
}

namespace {

const char* b(bool v) { return v ? "true" : "false"; }

// Shortest decimal form with at least one digit after the point.
std::string point(double v) {
    std::string s = formatDouble(v);
    // 'e' stands for an exponent and 'n' for "nan" and "inf", so ".0" is added to plain whole
    // numbers alone.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// Qt puts layout work off until its events are delivered, so sizes read right after a change may
// be old. The pending requests are delivered, the top layout is activated, and a second delivery
// handles requests which that activation posted.
void layOut(QWidget* w) {
    if (!w) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (w->layout()) w->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void writePicture(QWidget* view, const std::string& path) {
    if (!view) return;
    // The whole window is laid out, not just the view, because the view's size depends on what
    // surrounds it.
    layOut(view->window());
    const QImage image = view->grab().toImage();
    if (image.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so an encoding failure leaves the file untouched.
    // Failures are silent and the report continues without that picture.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return;
    (void)writeFileAtomically(path, std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

}  // namespace

std::vector<std::string> writePrompterReport(TeleprompterController& t, QWidget* hostWindow,
                                             const std::string& outputPath) {
    std::vector<std::string> lines;
    auto say = [&](std::string line) {
        line += "\n";
        writeAll(1, line);
        // The newline is for the output; the returned lines go without it.
        line.pop_back();
        lines.push_back(std::move(line));
    };
    QWidget* panel = t.overlayWindow;
    if (!panel || !t.containerView) {
        say("PROMPTER_REPORT panel missing");
        return lines;
    }
    layOut(panel);
    const bool child = (!panel && !hostWindow) || (hostWindow && hostWindow == t.hostWindow.data() && t.isChildOfHost());
    say("PROMPTER_REPORT size=(" + point(panel->width()) + ", " + point(panel->height()) + ") sharingType=" +
         std::to_string(t.sharingType()) + " child=" + b(child) + " canBecomeKey=" + b(t.overlayWindow->canBecomeKey()));

    // Editing stays open through the pace measurements until commitEditing below, so the two
    // PROMPTER_EDIT lines show the state on either side of the commit.
    t.beginEditing();

    const std::string zh = PrompterReportTexts::chinesePaceSample(), en = PrompterReportTexts::englishPaceSample();
    // Counts code points, not bytes: 14 characters repeated ten times give 140, though each takes
    // three bytes in UTF-8.
    say("PROMPTER_PACE zh_chars=" + std::to_string(UnicodeText::toScalars(std::string_view(zh)).size()) +
         " zh_units=" + std::to_string(TeleprompterController::estimatedWordCount(zh)) +
         " en_units=" + std::to_string(TeleprompterController::estimatedWordCount(en)));

    std::string curve = "PROMPTER_SLIDER_CURVE";
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        curve += " " + formatFixed(100 * v, 0) + "%=" + formatFixed(prompterSpeedForSliderPosition(v), 0);
    }
    say(curve);

    const std::string kept = t.script;
    t.script = zh;
    t.applyScript();
    // 700 has to stay last: the speed is not put back, and callers are promised that value
    // afterwards.
    for (double wpm : {130.0, 700.0}) {
        t.wordsPerMinute = wpm;
        layOut(panel);
        const auto p = t.paceDiagnostics();
        say("PROMPTER_MEASURED wpm=" + formatFixed(wpm, 0) + " doc=" + formatFixed(p.documentHeight, 0) +
             " visible=" + formatFixed(p.visibleHeight, 0) + " units=" + std::to_string(p.units) +
             " seconds=" + formatFixed(p.secondsToEnd, 1) + " chars_per_min=" + formatFixed(p.charactersPerMinute, 0));
    }
    t.script = kept;
    t.applyScript();

    // A missing play button counts as enabled.
    auto playEnabled = [&] { return !t.playButton || t.playButton->isEnabled(); };
    say(std::string("PROMPTER_EDIT begin editing=") + b(t.isEditing) + " playEnabled=" + b(playEnabled()));
    t.commitEditing();
    say(std::string("PROMPTER_EDIT commit editing=") + b(t.isEditing) + " playEnabled=" + b(playEnabled()) +
         " hasScript=" + b(!t.script.empty()));

    t.setFollowVoiceForDiagnostics(false, std::nullopt);
    say("PROMPTER_FOLLOW off " + t.followVoiceDiagnostics());
    // Taken before the follow script is set, so this picture shows the caller's own script with
    // following off.
    writePicture(t.containerView, reportPicturePath(outputPath, "prompter.png"));

    t.script = PrompterReportTexts::chineseFollowScript();
    t.applyScript();
    layOut(panel);
    const auto r = t.setFollowVoiceForDiagnostics(true, 0.4);
    // An empty result is printed as reading_offset=-1.
    say("PROMPTER_FOLLOW on " + t.followVoiceDiagnostics() + " reading_offset=" +
         std::to_string(static_cast<long long>(r ? *r : -1)) + " " + t.followGeometryDiagnostics());
    writePicture(t.containerView, reportPicturePath(outputPath, "prompter-follow.png"));

    // The simulation takes both the geometry and t.script, so it has to run while the follow
    // script is still applied; restoring comes after it.
    if (t.geometry() && t.scrollView()) {
        say("PROMPTER_FOLLOW_SIM " + PrompterFollowSimulation::run(*t.voiceFollow, t.followScroller, *t.geometry(), t.script));
    } else {
        say("PROMPTER_FOLLOW_SIM ok=false scroll view missing");
    }

    t.setFollowVoiceForDiagnostics(false, std::nullopt);
    t.script = kept;
    t.applyScript();

    double x[4];
    int i = 0;
    // Following is the outer loop and editing the inner one, which fills x as speed idle, speed
    // editing, follow idle, follow editing. The PROMPTER_BAR line reads the slots in that order.
    for (bool follow : {false, true}) {
        for (bool editing : {false, true}) {
            t.setFollowVoiceForDiagnostics(follow, std::nullopt);
            if (editing) t.beginEditing();
            layOut(t.containerView);
            // -1 marks a missing slider or container and is compared like a position. mapTo yields
            // whole pixels, so the exact comparison of doubles below is sound.
            x[i++] = t.fontSlider && t.containerView ? t.fontSlider->mapTo(t.containerView, QPoint(0, 0)).x() : -1;
            // Each editing round is closed here so that the next idle round does not start in
            // editing mode.
            if (editing) t.commitEditing();
        }
    }
    t.setFollowVoiceForDiagnostics(false, std::nullopt);
    const bool stable = x[0] == x[1] && x[1] == x[2] && x[2] == x[3];
    auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    say("PROMPTER_BAR size_slider_x speed_idle=" + whole(x[0]) + " speed_editing=" + whole(x[1]) +
         " follow_idle=" + whole(x[2]) + " follow_editing=" + whole(x[3]) + " stable=" + b(stable));
    return lines;
}

}  // namespace vantory
