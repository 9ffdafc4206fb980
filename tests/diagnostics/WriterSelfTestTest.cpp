/*
 * Runs the movie writer's self-test and checks its report, its exit status and what it leaves on
 * disk. Three tests start the built program through a shell, keeping standard output and standard
 * error apart, and the first of them also has ffprobe read the finished movie. The last test calls
 * WriterSelfTest::run in this process, because it swaps in rendering functions that are wrong on
 * purpose. Each run gets its own temporary folder, so files from one case cannot affect the next.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "diagnostics/WriterSelfTest.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Returns standard output, and stores the exit status only if the caller passes a pointer. If the
// pipe cannot be opened the pointer is left alone, so callers start their variable at -1; an end
// by signal also gives -1.
std::string readPipe(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int raw = ::pclose(p);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

ProgramRun runSelfTest(const std::string& arguments, const std::string& errFile) {
    ProgramRun run;
    // A pipe from popen carries one stream only, so standard error goes to a file, which is read
    // after the pipe is closed and the program has ended.
    run.out = readPipe("'" VANTORY_EXECUTABLE "' --self-test " + arguments + " 2>'" + errFile + "'", &run.status);
    run.err = test::readText(errFile);
    return run;
}

// ffprobe's fields of one stream ("v:0", "a:0"), frames counted.
std::map<std::string, std::string> probeStream(const std::string& path, const std::string& stream) {
    // Stays empty if ffprobe prints nothing. Looking up an absent field then gives an empty
    // string, which fails the comparison in the caller instead of crashing it.
    std::map<std::string, std::string> fields;
    std::istringstream in(readPipe("ffprobe -v error -count_frames -select_streams " + stream +
                                   " -show_entries stream=codec_name,width,height,nb_read_frames,color_space,"
                                   "color_transfer,color_primaries,sample_rate,channels -of default=nw=1 '" +
                                   path + "'"));
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

// Both formats through the command line: every field of the result line, and the movie as a
// reader other than ours sees it. A stale regular file at the path is replaced.
TEST(WriterSelfTest, BothFormatsWriteAPortraitMovieWithSoundAndReportEveryCheck) {
    // The two codec names differ because the program and ffprobe spell them differently: proRes422
    // in the result line is prores to ffprobe.
    struct Case {
        const char* flag;
        const char* codecField;
        const char* ffprobeCodec;
    };
    for (const Case& c : {Case{"", "h264", "h264"}, Case{" --prores", "proRes422", "prores"}}) {
        SCOPED_TRACE(c.codecField);
        test::TempFolder folder;
        const std::string movie = folder / "out.mov";
        test::writeText(movie, "an older file");
        const ProgramRun run = runSelfTest("'" + movie + "'" + c.flag, folder / "err.txt");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        // This is a regular expression, not plain text. The movie path has its special characters
        // escaped so that a dot in it matches only a dot, and measured values are given as ranges:
        // the pass-through peak may run from 0.220 to 0.269. The count after outside_changed=0/
        // must start with a nonzero digit, so a check that looked at no pixels cannot pass.
        const std::string expected =
            "SELF_TEST_OK path=" + std::regex_replace(movie, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + " width=1080 height=1920 frames=90 codec=" + c.codecField +
            " audio=aac software_zoom_crop=verified software_zoom_clamped=verified screen_camera_pip=verified"
            " camera_frames=rect_circle_cutout_hidden cutout_placement=mask_anchored_uncropped"
            " camera_placement=drag_size_pan_verified screen_layouts=fit_fill_blur canvas_backdrop=verified"
            " transparent_corners=flattened tall_window_ratio=verified"
            " camera_format=\\[16:9=1920x1080 9:16=1080x1920 1:1=1552x1552 4:5=1328x1760 4:3=1760x1328\\]"
            " camera_output_limit=verified lanczos_upscale=verified color_roundtrip=maxRGBError=[0-4]/255"
            " pause_resume=video=2\\.0[0-9]s audio=2\\.[01][0-9]s frames=60"
            " audio_mix=passthrough_peak=0\\.2[2-6][0-9] mixed_peak=0\\.[45][0-9]{2}"
            " touch_up=\\[off_identity=verified smooth_noise=[0-9.]+→[0-9.]+\\(default\\)→[0-9.]+\\(max\\)"
            " outside_changed=0/[1-9][0-9]* iris_contrast_kept=[0-9.]+ brow_contrast_kept=[0-9.]+"
            " warmth_gray=\\+[1-6]R/-[0-9]+B cool_gray=-[1-6]R/\\+[0-9]+B light_lift=[0-9]+@40,[0-9]+@128,-?[0-9]+@245"
            " clipped=0 screen_untouched=verified face_tracking=deadband_ease_fade settings_persist=verified\\]"
            " average_luma=0\\.[0-9]+\n";
        // The whole output has to match, up to the final newline, so an extra line before or after
        // the result also fails.
        EXPECT_TRUE(std::regex_match(run.out, std::regex(expected))) << run.out;

        auto video = probeStream(movie, "v:0");
        EXPECT_EQ(video["codec_name"], c.ffprobeCodec);
        EXPECT_EQ(video["width"], "1080");
        EXPECT_EQ(video["height"], "1920");
        // ffprobe is asked to count frames by reading them, so this tests the frames really in the
        // movie and not a number in its header.
        EXPECT_EQ(video["nb_read_frames"], "90");
        EXPECT_EQ(video["color_primaries"], "bt709");
        EXPECT_EQ(video["color_transfer"], "bt709");
        EXPECT_EQ(video["color_space"], "bt709");
        auto audio = probeStream(movie, "a:0");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["sample_rate"], "48000");
        EXPECT_EQ(audio["channels"], "1");
    }
}

// Only a regular file is replaced: a folder, or a link to someone's file, is refused and left as
// it was.
TEST(WriterSelfTest, RefusesAnythingButARegularFileAndDeletesNothing) {
    for (bool folderAtPath : {true, false}) {
        SCOPED_TRACE(folderAtPath ? "folder" : "link");
        test::TempFolder folder;
        const std::string target = folder / "take.mov", kept = folder / "keep.txt";
        test::writeText(kept, "kept");
        if (folderAtPath) {
            fs::create_directories(target);
            // Moving the file inside makes the folder non-empty, so its contents can show whether
            // anything was removed.
            fs::rename(kept, target + "/keep.txt");
        } else {
            fs::create_symlink(kept, target);
        }
        const ProgramRun run = runSelfTest("'" + target + "'", folder / "err.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "SELF_TEST_FAILED the output path is not a regular file; nothing was removed\n");
        // In the link case the text is read through the link, which shows both that the link still
        // leads to the file and that the file was not overwritten.
        EXPECT_EQ(test::readText(folderAtPath ? target + "/keep.txt" : target), "kept");
        // is_directory follows links, and the link leads to a text file, so the answer is true in
        // the folder case only.
        EXPECT_EQ(fs::is_directory(target), folderAtPath);
    }
}

// A movie the disk cannot hold ends the check at once with the writer's own sentence, not as an
// input that stopped taking data, and the good movie already at the path is left as it was.
TEST(WriterSelfTest, AWriteFailureIsReportedInTheWritersWords) {
    test::TempFolder folder;
    const std::string movie = folder / "out.mov", errFile = folder / "err.txt";
    test::writeText(movie, "a good older movie");
    int status = -1;
    // Going past the file size limit normally kills a process with SIGXFSZ. With the signal
    // ignored, which lasts across exec, the write returns an error that the program can report.
    // The limit is set in this shell only, and exec makes the status read here the program's own.
    const std::string out = readPipe("trap '' XFSZ; ulimit -f 16; exec '" VANTORY_EXECUTABLE "' --self-test '" + movie + "' 2>'" +
                                         errFile + "'",
                                     &status);
    const std::string err = test::readText(errFile);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("SELF_TEST_FAILED The movie reached the largest file size allowed: the take was kept up to that point."),
              std::string::npos)
        << err;
    EXPECT_EQ(test::readText(movie), "a good older movie");
    // The two entries are out.mov and err.txt; a third would be a partly written movie left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2) << "no scratch movie left";
}

// A broken recipe is caught by its own check: the check's diagnostic line, then its sentence, on
// standard error; exit status 1; and an older file at the path is untouched.
TEST(WriterSelfTest, ABrokenRecipeFailsItsCheck) {
    using Recipes = WriterSelfTest::Recipes;
    // Each case spoils one rendering function in an otherwise default set, then names the start of
    // the diagnostic line and the full sentence that must follow it.
    struct Case {
        const char* name;
        std::function<void(Recipes&)> breakRecipe;
        const char* diagnostic;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"zoom ignored",
         [](Recipes& r) {
             // The requested zoom is dropped and 1 passed in its place, so the picture stays
             // uncropped whatever the check asks for.
             r.cameraOnlyCanvas = [](const Image& camera, int w, int h, double) { return FrameCompositor::cameraOnlyCanvas(camera, w, h, 1); };
         },
         "SOFTWARE_ZOOM_DIAGNOSTIC one=",
         "software zoom did not crop toward the center as expected, or did not clamp below 1×"},
        {"dragged origin ignored",
         [](Recipes& r) {
             r.screenModeCanvas = [](const Image& base, const std::optional<CameraLayer>& layer, int w, int h,
                                     CameraPlacementSettings s) {
                 // The settings arrive by value, so clearing the origin affects this drawing alone
                 // and not the caller's copy.
                 s.origin.reset();
                 return FrameCompositor::screenModeCanvas(base, layer, w, h, s);
             };
         },
         "CAMERA_PLACEMENT_DIAGNOSTIC hidden=",
         "hidden camera, dragged placement, overlay size, or screen panning did not render as expected"},
        // Fill and Blur whose left edge is only three-quarters opaque: the colours there still pass
        // every layout probe and are not the magenta underneath, so only the opacity shows it.
        {"edge not opaque",
         [](Recipes& r) {
             r.screenCanvas = [](const Image& screen, int w, int h, ScreenLayoutMode layout, ScreenVerticalAlignment a, Point offset,
                                 Color backdrop) {
                 Image canvas = FrameCompositor::screenCanvas(screen, w, h, layout, a, offset, backdrop);
                 // Fit is returned as drawn, so the failure has to come from the other layouts.
                 if (layout == ScreenLayoutMode::fit) return canvas;
                 // The mask is 0.75 in a strip 8 pixels wide at the left and white elsewhere.
                 // Blending with a clear image through it lowers the opacity of that strip and
                 // leaves the rest of the canvas alone.
                 const Image mask = Image::constant({0.75, 0.75, 0.75, 1}).cropped({0, 0, 8, double(h)}).over(Image::constant(Color::white()));
                 return Image::blend(canvas, Image::constant({0, 0, 0, 0}), mask).cropped({0, 0, double(w), double(h)});
             };
         },
         "TRANSPARENT_CORNER_DIAGNOSTIC fit=",
         "a transparent source corner was not flattened onto the canvas backdrop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string movie = folder / "out.mov";
        test::writeText(movie, "an older file");
        // A new set for each case keeps an earlier broken function from causing the failure that a
        // later case expects.
        Recipes recipes;
        c.breakRecipe(recipes);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = WriterSelfTest::run(movie, VideoRecordingFormat::h264, recipes);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind(c.diagnostic, 0), 0u) << err;
        // The newlines on both sides require the sentence to be a complete line that comes after
        // another one. With the prefix test above and the count of two below, this fixes the whole
        // layout of standard error.
        EXPECT_NE(err.find("\nSELF_TEST_FAILED " + std::string(c.sentence) + "\n"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        EXPECT_EQ(test::readText(movie), "an older file");
    }
}

}  // namespace
}  // namespace vantory
