/*
 * Runs the teleprompter report on a live panel from PanelWorld and checks the lines it returns,
 * the two pictures it writes and the state it leaves behind. The panel exists only after show()
 * has been given a script, so that call comes before the report, except where the missing panel is
 * the case under test. Two smaller tests run the voice-follow simulation on a longer script and
 * check how the picture paths are built.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

#include "prompter/PrompterFollowSimulation.h"
#include "reports/PrompterReport.h"
#include "tests/prompter/ui/PanelTestSupport.h"

namespace vantory {
namespace {

using testing::PanelWorld;

// The first line with this beginning. When there is none the text is empty, so a search for an
// expected part in it fails as it should.
std::string lineWith(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return {};
}

TEST(PrompterReportTest, PrintsEveryLineAndLeavesThePanelAsItFoundIt) {
    PanelWorld w(false, 940, 560);
    w.show("Let's turn an idea into one take.\n\nShare your screen. Tell your story.");
    // A copy, because the report goes through an edit of the script; the end of the test compares
    // the two.
    const std::string kept = w.prompter->script;
    const std::string out = w.folder.path() + "/report.png";
    const auto lines = writePrompterReport(*w.prompter, &w.host->window, out);
    // The pictures for a person to look at, when asked for.
    if (const char* dir = std::getenv("VANTORY_SCREENSHOT_DIR")) {
        // The second run starts from the same script as the first. Its lines are not looked at,
        // but the state checks at the end then apply to what it left.
        w.prompter->script = kept;
        w.prompter->applyScript();
        writePrompterReport(*w.prompter, &w.host->window, std::string(dir) + "/report.png");
    }

    // The beginnings of all lines in their fixed order. The slider curve is two straight pieces,
    // 60 to 130 over the first half and 130 to 700 over the second: 75% gives 130 + 570 / 2 = 415.
    const std::vector<std::string> tags = {
        "PROMPTER_REPORT size=(", "PROMPTER_PACE zh_chars=140 zh_units=83 en_units=100",
        "PROMPTER_SLIDER_CURVE 0%=60 25%=95 50%=130 75%=415 100%=700", "PROMPTER_MEASURED wpm=130 ",
        "PROMPTER_MEASURED wpm=700 ", "PROMPTER_EDIT begin editing=true playEnabled=false",
        "PROMPTER_EDIT commit editing=false playEnabled=true hasScript=true",
        "PROMPTER_FOLLOW off enabled=false language=en-US speed_hidden=false toggle_state=false",
        "PROMPTER_FOLLOW on enabled=true language=zh-CN speed_hidden=true toggle_state=true reading_offset=",
        "PROMPTER_FOLLOW_SIM ok=true ", "PROMPTER_BAR size_slider_x "};
    // Has to stop the test, because the checks below index into lines.
    ASSERT_EQ(lines.size(), tags.size());
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(lines[i].rfind(tags[i], 0), 0u) << lines[i];

    EXPECT_NE(lines[0].find("sharingType=0 child=true canBecomeKey=true"), std::string::npos) << lines[0];
    // The time follows from units and pace: 83 / 130 * 60 = 38.3 seconds, and at 700 it is 7.1.
    EXPECT_NE(lineWith(lines, "PROMPTER_MEASURED wpm=130").find("units=83 seconds=38.3"), std::string::npos);
    EXPECT_NE(lineWith(lines, "PROMPTER_MEASURED wpm=700").find("units=83 seconds=7.1"), std::string::npos);
    const std::string follow = lineWith(lines, "PROMPTER_FOLLOW on");
    EXPECT_NE(follow.find("rising=true round_trip=true"), std::string::npos) << follow;
    EXPECT_EQ(follow.find("reading_offset=-1"), std::string::npos) << follow;
    EXPECT_NE(lines.back().find("stable=true"), std::string::npos) << lines.back();

    for (const char* name : {"/report.prompter.png", "/report.prompter-follow.png"}) {
        QImage picture(QString::fromStdString(w.folder.path() + name));
        EXPECT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.size(), w.prompter->containerView->size());
    }
    EXPECT_EQ(w.prompter->script, kept);
    EXPECT_FALSE(w.prompter->followVoiceEnabled);
    EXPECT_FALSE(w.prompter->isEditing);
    // 700 is the pace of the last PROMPTER_MEASURED line. It may stay in the panel, but the two
    // checks below make sure that neither it nor voice following reached the stored settings.
    EXPECT_EQ(w.prompter->wordsPerMinute, 700);
    EXPECT_FALSE(w.defaults->hasObject("teleprompter.followVoice"));
    EXPECT_FALSE(w.defaults->hasObject("teleprompter.wordsPerMinute"));
}

TEST(PrompterReportTest, ChildIsFalseWhenEitherWindowIsMissingAndThePanelMustExist) {
    PanelWorld w(false);
    // Nothing has been shown yet, so there is no panel and the report is this single line.
    EXPECT_EQ(writePrompterReport(*w.prompter, &w.host->window, w.folder.path() + "/r.png"),
              (std::vector<std::string>{"PROMPTER_REPORT panel missing"}));
    w.show("Hello there.");
    // Without a host window the report still runs; the panel just cannot be its child.
    const auto lines = writePrompterReport(*w.prompter, nullptr, w.folder.path() + "/r.png");
    EXPECT_NE(lines[0].find("child=false"), std::string::npos) << lines[0];
}

TEST(PrompterReportTest, TheSimulationFollowsAnEnglishScript) {
    PanelWorld w(false);
    std::string script;
    // Eight paragraphs with a blank line between them and none before the first. The number at the
    // end makes each one different.
    for (int i = 0; i < 8; ++i)
        script += (i ? "\n\n" : "") + std::string("Everything you see in the preview is exactly what ends up in the file, paragraph ") +
                  std::to_string(i) + ".";
    w.show(script);
    const std::string r = PrompterFollowSimulation::run(*w.prompter->voiceFollow, w.prompter->followScroller,
                                                        *w.prompter->geometry(), w.prompter->script);
    EXPECT_EQ(r.rfind("ok=true ", 0), 0u) << r;
}

TEST(PrompterReportTest, PicturePaths) {
    EXPECT_EQ(reportPicturePath("/a/report.png", "prompter.png"), "/a/report.prompter.png");
    // The dot belongs to the folder, so nothing is cut off and the ending is only added.
    EXPECT_EQ(reportPicturePath("/a.b/report", "prompter.png"), "/a.b/report.prompter.png");
    EXPECT_EQ(reportPicturePath("report", "prompter-follow.png"), "report.prompter-follow.png");
}

}  // namespace
}  // namespace vantory
