// The layout report as a user runs it: the real program in layout-report mode, offscreen.
#include <gtest/gtest.h>

#include <QImageReader>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace vantory {
namespace {

namespace fs = std::filesystem;

// What one run of the program left behind: its exit code and its two output streams, kept apart.
// The helpers below search standard output only; a test that wants the error text reads err
// itself.
struct ReportRun {
    // Stays -1 when there is no exit code to read, so comparing with 0 or 1 also fails for a run
    // that did not end normally.
    int status = -1;
    std::string out, err;
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    // The line that starts with `tag` and a blank; empty when there is none.
    std::string line(const std::string& tag) const {
        // Gives the first match when a tag is printed several times. The blank is part of the
        // search, so "TOUCH_UP" does not match a line that starts with "TOUCH_UP_POPOVER".
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind(tag + " ", 0) == 0) return l;
        return {};
    }
    // The first word of each line, in printed order and with repeats. A line without a blank
    // counts whole, because find then gives npos and substr takes everything.
    std::vector<std::string> tags() const {
        std::vector<std::string> t;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) t.push_back(l.substr(0, l.find(' ')));
        return t;
    }
};

// A fresh folder per test that lives as long as this object. Pictures must be checked before it
// goes out of scope.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the chosen letters over the six X in place, so this has to be a writable
        // array.
        char name[] = "/tmp/vantory-layout-report.XXXXXX";
        path = ::mkdtemp(name);
    }
    // Recursive, so side pictures and subfolders that a test or the program made go as well.
    ~TempFolder() { fs::remove_all(path); }
};

// Single quotes make the shell take blanks, "&" and "$" literally. The text itself must not
// contain a single quote, which would end the quoting early.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs the program through the shell and waits for its end. popen hands back one stream only, so
// standard output comes through the pipe while standard error goes to a temporary file that is
// read afterwards.
ReportRun runReport(const std::string& outputPath, const std::vector<std::string>& flags) {
    char errName[] = "/tmp/vantory-layout-report-err.XXXXXX";
    // mkstemp creates the file under a name nobody else has. Only the name is needed: the shell
    // opens the file again for the redirection.
    const int errFd = ::mkstemp(errName);
    ::close(errFd);
    const std::string errFile = errName;
    // The offscreen platform lets Qt draw without a display. Written in front of the command, the
    // variable holds for this one program and leaves the test's own environment alone.
    std::string command = "QT_QPA_PLATFORM=offscreen " + quote(VANTORY_EXECUTABLE) + " --layout-report " + quote(outputPath);
    for (const auto& f : flags) command += " " + quote(f);
    command += " 2>" + quote(errFile);
    ReportRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[4096];
    // Reads until the program closes its output, and must come before pclose: a program that fills
    // the pipe waits for a reader. The count n is used because a block may be short and has no
    // terminating zero.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    const int raw = ::pclose(pipe);
    // pclose gives a wait status, not the exit code: on Linux an exit with 1 arrives as 256, and
    // WEXITSTATUS turns it back into 1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Read only after pclose, when the program has ended and the error text is complete.
    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), {});
    fs::remove(errFile);
    return run;
}

// A picture from the source tree that gives --demo-scene the readable image it requires; without
// one the run ends with status 1.
const std::string kDemoImage = std::string(VANTORY_SOURCE_DIR) + "/resources/pictures/astronaut.png";

// Gives an invalid size when the file is missing or is no picture, so isValid() on the result also
// checks that the picture was written.
QSize pictureSize(const fs::path& path) { return QImageReader(QString::fromStdString(path.string())).size(); }

TEST(LayoutReportCommand, PlainRunPrintsEveryAlwaysLineInOrderAndThePictureAtWindowScale) {
    TempFolder dir;
    const fs::path png = dir.path / "report.png";
    ReportRun run = runReport(png.string(), {});
    // Stops here when the run failed, since each check below would only fail again; the program's
    // error text says why.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> always = {"STAGE_BACKDROP", "OVERLAY_DECK",   "SAVED_CARD", "LAYOUT_REPORT",
                                             "SPACE_PAUSE",    "SHORTCUT_HINTS", "RECORDING_MENU", "RECORD_ROW",
                                             "CONFIG_LOCK",    "TOUCH_UP",       "RECORDING_FORMAT", "MAIN_MENU",
                                             "RECORD_MENU"};
    std::vector<std::string> seen;
    // Folds neighbouring lines with the same tag into one, so the many RECORDING_MENU lines count
    // once. A tag that comes back after another one is added again, so the comparison also catches
    // lines that are out of place.
    for (const auto& t : run.tags())
        if (seen.empty() || seen.back() != t) seen.push_back(t);
    EXPECT_EQ(seen, always) << run.out;
    EXPECT_EQ(run.line("LAYOUT_REPORT"), "LAYOUT_REPORT size=(940.0, 780.0) ambiguous=false");
    EXPECT_EQ(run.line("STAGE_BACKDROP"), "STAGE_BACKDROP presets=4 selected=0 canvasWell=other");
    EXPECT_EQ(run.line("SAVED_CARD"), "SAVED_CARD hidden=true");
    // With no take, Space always passes through.
    EXPECT_EQ(run.line("SPACE_PAUSE"), "SPACE_PAUSE main=pass held=pass command_space=pass other_key=pass "
                                       "other_app_window=pass idle=pass typing=pass ok=true");
    // The touch-up control starts switched off at its default amounts.
    EXPECT_EQ(run.line("TOUCH_UP").rfind("TOUCH_UP button=visible buttonEnabled=true on=false light=35 warmth=+20 smooth=40 ", 0),
              0u)
        << run.out;
    EXPECT_TRUE(run.has("status=\"Preview active \u00B7 sample camera \u00B7 sample microphone\""));
    EXPECT_TRUE(run.has("recordTip=\"Start recording (Ctrl+Alt+R, from any app)\"")) << run.out;
    // Shortcuts the Linux way, the Shift of a capital included; the menu's subtitle is its tooltip.
    EXPECT_TRUE(run.has("RECORDING_MENU Start Recording=Ctrl+Alt+R enabled=true subtitle=\"\"\n")) << run.out;
    // The closing quote is missing on purpose: only the beginning of the subtitle is checked.
    EXPECT_TRUE(run.has("RECORDING_MENU Pause Recording=Ctrl+Alt+P enabled=false subtitle=\"Or press Space")) << run.out;
    EXPECT_TRUE(run.has("Redo=Ctrl+Shift+Z")) << run.out;
    EXPECT_TRUE(run.has("MAIN_MENU Camera [Refresh Devices=Ctrl+R]")) << run.out;
    // The same numbers as in the LAYOUT_REPORT line, so one point of the window is one pixel of
    // the picture.
    EXPECT_EQ(pictureSize(png), QSize(940, 780));
    // The popover's side picture belongs to --touch-up and must not appear without it.
    EXPECT_FALSE(fs::exists(dir.path / "report.touchup.png"));
}

// Each row: flags, then texts that must stand in the output and texts that must not.
struct FlagCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<std::string> flags;
    // Each text may stand anywhere in standard output, so a part of a line is enough. The order of
    // the entries does not matter.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// GoogleTest finds this by its argument type and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class LayoutReportFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(LayoutReportFlags, PrintTheirLines) {
    const FlagCase& c = GetParam();
    TempFolder dir;
    ReportRun run = runReport((dir.path / "report.png").string(), c.flags);
    ASSERT_EQ(run.status, 0) << run.err;
    // EXPECT and not ASSERT, so one run lists every text that is missing.
    for (const auto& p : c.present) EXPECT_TRUE(run.has(p)) << "missing: " << p << "\n" << run.out;
    for (const auto& a : c.absent) EXPECT_FALSE(run.has(a)) << "unexpected: " << a << "\n" << run.out;
}

// False means that the setting cannot be changed. Searched as one text, so the order of the ten
// names counts too. A pause turns backdrop and zoom back to true.
const std::string kAllLocked =
    "CONFIG_LOCK mode=false screenSource=false layout=false frame=false backdrop=false zoom=false ratio=false "
    "resolution=false devices=false format=false";

// Each row is a run of its own. Some flags work only with a partner: --paused needs --recording,
// --renaming needs --saved-card and --cutout needs --screen-mode, which pausedAloneChangesNothing
// checks by giving the three without them. In savedCard, "&&" must be absent because Qt writes a
// literal "&" in a button title that way, and the report has to print the title as shown.
INSTANTIATE_TEST_SUITE_P(
    Flags, LayoutReportFlags,
    ::testing::Values(
        FlagCase{"recording",
                 {"--recording"},
                 {kAllLocked, "PAUSED_BADGE visible=false", "SPACE_PAUSE ", "record=\"\u25A0  Stop\"", "RECORD_ROW pause=Pause ",
                  "meterEnabled=true", "status=\"\u25CF Recording 01:12   Press Space to pause\"",
                  "RECORDING_MENU Stop Recording=Ctrl+Alt+R enabled=true", "RECORDING_MENU Pause Recording=Ctrl+Alt+P enabled=true",
                  "SPACE_PAUSE main=toggle held=swallow ", " ok=true\n", "TOUCH_UP button=visible buttonEnabled=false"},
                 {"Resume"}},
        FlagCase{"paused",
                 {"--recording", "--paused"},
                 {"PAUSED_BADGE visible=true", "insideStage=true ambiguous=false text=\"Paused | Not recording \u00B7 Space or Ctrl+Alt+P to resume\"",
                  "pause=\"Resume\"", "RECORD_ROW pause=Resume ", "status=\"\u2759\u2759 Paused 01:12   Press Space to resume\"",
                  "RECORDING_MENU Resume Recording=Ctrl+Alt+P enabled=true",
                  // Composition stays open during a pause; output stays locked.
                  "CONFIG_LOCK mode=false screenSource=false layout=false frame=false backdrop=true zoom=true ratio=false "
                  "resolution=false devices=false format=false"},
                 {}},
        FlagCase{"pausedAloneChangesNothing",
                 {"--paused", "--renaming", "--cutout"},
                 {"RECORD_ROW pause=hidden meterGap=14pt meterEnabled=false", "OVERLAY_DECK frame=Rectangle", "SAVED_CARD hidden=true",
                  "SPACE_PAUSE main=pass held=pass "},
                 {"PAUSED_BADGE", "Resume", "Stop Recording"}},
        FlagCase{"screenModeCutoutProres",
                 {"--screen-mode", "--cutout", "--prores"},
                 {"OVERLAY_DECK frame=Cutout zoom=hidden flip=visible", "RECORDING_FORMAT selected=proRes422",
                  "CONFIG_LOCK mode=true screenSource=true layout=true frame=true"},
                 {}},
        FlagCase{"savedCard",
                 {"--saved-card"},
                 {"insideStage=true renaming=false ambiguous=false actions=[\"Play\", \"Rename\", \"Show in Files\", "
                  "\"Discard & Retake\", \"\u00D7\"]",
                  "SAVED_CARD_BUTTON Play width=", "SAVED_CARD_BUTTON Rename width=", "SAVED_CARD_BUTTON Show in Files width=",
                  "SAVED_CARD_BUTTON Discard & Retake width=", "status=\"Saved with audio \u00B7 ",
                  "Vantory-20260813-030405.mov\""},
                 {"clipped=true", "SAVED_CARD hidden", "&&"}},
        FlagCase{"renamingCard",
                 {"--saved-card", "--renaming"},
                 {"renaming=true", "\"Done\"", "SAVED_CARD_BUTTON Done width="},
                 {"SAVED_CARD_BUTTON Rename"}},
        FlagCase{"minimumSize", {"--min-size"}, {"LAYOUT_REPORT size=(920.0, 640.0) ambiguous=false"}, {}},
        FlagCase{"capturableDemoPrompter",
                 {"--prompter", "--capturable-prompter", "--demo-scene", kDemoImage},
                 {"DEMO_PROMPTER sharingType=1 child=true frame=("},
                 {"PROMPTER_REPORT"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutReportCommand, TouchUpDrawsThePopoverBesideAPathWithoutExtension) {
    TempFolder dir;
    const fs::path out = dir.path / "report";
    ReportRun run = runReport(out.string(), {"--touch-up"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string popover = run.line("TOUCH_UP_POPOVER");
    EXPECT_EQ(popover.rfind("TOUCH_UP_POPOVER size=(", 0), 0u) << run.out;
    // The Touch-up button sits in the lower half of the window: the anchor counts from the bottom.
    const size_t anchor = popover.find(" anchor=(");
    // Must hold before the next step, which uses anchor as an offset into the text.
    ASSERT_NE(anchor, std::string::npos) << popover;
    double x = -1, y = -1, w = -1, h = -1;
    // sscanf returns how many numbers it filled in; 4 means that the whole rectangle was read and
    // no -1 is left over.
    ASSERT_EQ(std::sscanf(popover.c_str() + anchor, " anchor=(%lf, %lf, %lf, %lf)", &x, &y, &w, &h), 4) << popover;
    EXPECT_GT(y, 0);
    // 390 is half the window height of 780. Counted from the bottom, y + h is the button's upper
    // edge, so the whole button has to lie in the lower half.
    EXPECT_LT(y + h, 390) << popover;
    EXPECT_GT(w, 0);
    // The same amounts as in the plain run, where the control is off: the flag switches it on and
    // leaves the amounts alone.
    EXPECT_TRUE(run.has("on=true light=35 warmth=+20 smooth=40")) << run.out;
    // The main picture keeps the path exactly as given, with no extension added; only the side
    // picture gets one.
    EXPECT_EQ(pictureSize(out), QSize(940, 780));
    EXPECT_TRUE(pictureSize(dir.path / "report.touchup.png").isValid());
    // The popover line comes before the window's own.
    EXPECT_LT(run.out.find("TOUCH_UP_POPOVER"), run.out.find("LAYOUT_REPORT"));
}

TEST(LayoutReportCommand, PrompterRunsThePanelReportAndNamesItsPicturesAfterTheWholePath) {
    TempFolder dir;
    // The dot in the folder name is the point of this path: cutting at the last dot of the whole
    // path would give "v1.prompter.png" instead of "v1.0/report.prompter.png".
    const fs::path out = dir.path / "v1.0" / "report";
    // The program does not create missing folders, so the test has to.
    fs::create_directories(out.parent_path());
    ReportRun run = runReport(out.string(), {"--prompter"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.line("PROMPTER_REPORT").rfind("PROMPTER_REPORT size=(", 0), 0u) << run.out;
    EXPECT_TRUE(run.has("sharingType=0 child=true")) << run.out;
    // The panel report and the demo prompter are two separate outputs; the capturableDemoPrompter
    // row checks the opposite pair.
    EXPECT_FALSE(run.has("DEMO_PROMPTER"));
    // The panel's lines stand between the card's and the window's.
    EXPECT_LT(run.out.find("SAVED_CARD"), run.out.find("PROMPTER_REPORT"));
    EXPECT_LT(run.out.find("PROMPTER_BAR"), run.out.find("LAYOUT_REPORT"));
    EXPECT_TRUE(pictureSize(dir.path / "v1.0" / "report.prompter.png").isValid());
    EXPECT_TRUE(pictureSize(dir.path / "v1.0" / "report.prompter-follow.png").isValid());
    EXPECT_EQ(pictureSize(out), QSize(940, 780));
}

TEST(LayoutReportCommand, DemoSceneDrawsAtTwiceThePixelSize) {
    TempFolder dir;
    const fs::path png = dir.path / "demo.png";
    ReportRun run = runReport(png.string(), {"--demo-scene", kDemoImage});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.has("status=\"Demo scene \u00B7 illustrated presenter \u00B7 no live capture\"")) << run.out;
    // Twice 940 by 780, where the other runs give one pixel per point.
    EXPECT_EQ(pictureSize(png), QSize(1880, 1560));
}

TEST(LayoutReportCommand, FailuresSayWhatFailedAndEndWithStatusOne) {
    TempFolder dir;
    const std::string notAnImage = (dir.path / "notes.txt").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program opens the file.
    std::ofstream(notAnImage) << "not a picture";
    struct Case {
        std::string output;
        std::vector<std::string> flags;
        std::string message;
    };
    // The four ways to fail: the flag stands last with no path after it, the path names a file
    // that is no picture, and the folder of the main picture is missing, without and with a
    // popover to draw.
    const Case cases[] = {
        {(dir.path / "a.png").string(), {"--demo-scene"}, "LAYOUT_REPORT_FAILED: --demo-scene requires a readable image path.\n"},
        {(dir.path / "b.png").string(), {"--demo-scene", notAnImage}, "LAYOUT_REPORT_FAILED: --demo-scene requires a readable image path.\n"},
        {(dir.path / "missing" / "c.png").string(), {}, "LAYOUT_REPORT_FAILED: could not write the picture "},
        {(dir.path / "missing" / "d.png").string(), {"--touch-up"}, "LAYOUT_REPORT_FAILED: could not write the picture "},
    };
    for (const Case& c : cases) {
        ReportRun run = runReport(c.output, c.flags);
        EXPECT_EQ(run.status, 1) << c.output << "\n" << run.out;
        // Searched anywhere in the error text, so other messages may surround it. The two write
        // failures end in a blank because the rest of the line is left open.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(c.output));
        // Lines printed before the failure stay printed.
        EXPECT_TRUE(run.has("STAGE_BACKDROP ")) << run.out;
    }
    // A failed write must not have created the folder along the way.
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(LayoutReportCommand, OnboardingReportsOnlyTheSetupWindow) {
    TempFolder dir;
    const fs::path png = dir.path / "setup.png";
    ReportRun run = runReport(png.string(), {"--onboarding", "--recording", "--touch-up"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Exactly one line: the setup window replaces the whole layout report, and --recording and
    // --touch-up add nothing to it.
    ASSERT_EQ(run.tags(), std::vector<std::string>{"ONBOARDING_REPORT"}) << run.out;
    EXPECT_TRUE(run.has(" ambiguous=false")) << run.out;
    EXPECT_TRUE(pictureSize(png).isValid());
    EXPECT_FALSE(fs::exists(dir.path / "setup.touchup.png"));
}

}  // namespace
}  // namespace vantory
