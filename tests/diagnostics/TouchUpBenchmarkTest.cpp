/*
 * Runs the program's two touch-up commands from outside and checks what they print, return and
 * write. For the still command the tests compare the pixels of the side-by-side picture, the
 * reported face position and the behaviour on unreadable input, an output folder that is missing
 * and a full disk. For the benchmark they check the order and form of the lines and that the
 * printed figures agree with each other, without judging the speed. Standard error goes to a file
 * in a temporary folder, which the tests count as one of the files there.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/core/TempFolder.h"
#include "tests/platform/vision/Photo.h"

namespace vantory {
namespace {

struct ProgramOutput {
    int status = -1;
    std::string out, err;
};

// Runs the program with standard output and standard error kept apart.
// `shellPrefix` runs before the program in the same shell ("ulimit -f 8;").
ProgramOutput runProgram(const std::string& arguments, const std::string& errFile, const std::string& shellPrefix = "") {
    ProgramOutput r;
    FILE* pipe = ::popen((shellPrefix + "exec '" VANTORY_EXECUTABLE "' " + arguments + " 2>'" + errFile + "'").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) r.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the program to end, so the file is complete. If it
    // cannot be opened, err stays empty.
    FILE* e = std::fopen(errFile.c_str(), "r");
    if (e) {
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), e)) r.err.append(buffer.data(), n);
        std::fclose(e);
    }
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines that start with `prefix`; library chatter on standard error is left out.
std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines(text))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Needs two images with 4 bytes per pixel, so callers convert to the same 32-bit format first. It
// compares row by row and only width * 4 bytes, because a scan line may have padding after its
// pixels.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
    return true;
}

TEST(TouchUpStill, WritesInputAndResultSideBySideWithTheFaceFoundOrNot) {
    test::TempFolder folder;
    // A picture of a single colour has no face to find, which leads to the face=none line.
    QImage flat(96, 64, QImage::Format_RGB32);
    flat.fill(QColor(90, 120, 150));
    const std::string flatPath = folder / "flat.png";
    ASSERT_TRUE(flat.save(QString::fromStdString(flatPath)));
    const std::string defaults = "settings=TouchUpSettings(enabled: true, light: 0.35, warmth: 0.2, smooth: 0.4)";
    const std::string strongest = "settings=TouchUpSettings(enabled: true, light: 1.0, warmth: 1.0, smooth: 1.0)";
    const struct {
        std::string input, flags, settings;
        bool face;
    } cases[] = {
        {kAstronautPath, "", defaults, true},
        {kAstronautPath, " --max", strongest, true},
        {flatPath, "", defaults, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + c.flags);
        const std::string output = folder / "side-by-side.png";
        // The cases share one output path, so a picture from the case before must not stand in for
        // one that was not written.
        std::filesystem::remove(output);
        ProgramOutput r = runProgram("--touch-up-still '" + c.input + "' '" + output + "'" + c.flags, folder / "err.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "a successful run says nothing on standard error (no libpng warning either)";
        const auto l = lines(r.out);
        // Fatal because both lines are indexed: the face comes first, then the written path with
        // the settings.
        ASSERT_EQ(l.size(), 2u) << r.out;
        if (c.face) {
            std::smatch m;
            const std::string n = "([0-9.e-]+)";
            ASSERT_TRUE(std::regex_match(l[0], m, std::regex("TOUCH_UP_STILL face=\\(" + n + ", " + n + ", " + n + ", " + n + "\\)")))
                << l[0];
            // The astronaut's face: upper middle-left of the photograph (origin bottom left).
            double x = std::stod(m[1]), y = std::stod(m[2]), w = std::stod(m[3]), h = std::stod(m[4]);
            // The first two numbers are a corner, so half the size is added to get the centre.
            // With the origin at the bottom, 0.75 lies a quarter of the height below the top edge.
            EXPECT_NEAR(x + w / 2, 0.44, 0.06);
            EXPECT_NEAR(y + h / 2, 0.75, 0.06);
            EXPECT_NEAR(w, 0.18, 0.06);
        } else {
            EXPECT_EQ(l[0], "TOUCH_UP_STILL face=none \u00b7 smoothing needs a face; light and warmth only");
        }
        EXPECT_EQ(l[1], "TOUCH_UP_STILL wrote " + output + " " + c.settings);

        // Input and result are brought to the same pixel format, as samePixels compares raw bytes.
        QImage input = QImage(QString::fromStdString(c.input)).convertToFormat(QImage::Format_RGBA8888);
        QImage written(QString::fromStdString(output));
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(written.width(), 2 * input.width());
        EXPECT_EQ(written.height(), input.height());
        written = written.convertToFormat(QImage::Format_RGBA8888);
        // The left half has to equal the input exactly, so the file format and the drawing may not
        // alter a single value.
        EXPECT_TRUE(samePixels(written.copy(0, 0, input.width(), input.height()), input)) << "the untouched input on the left";
        QImage right = written.copy(input.width(), 0, input.width(), input.height());
        // Light and warmth raise red and lower blue on the right.
        const QColor before = input.pixelColor(input.width() / 2, input.height() / 2);
        // One pixel in the middle stands for the whole. More light can raise blue as well, so blue
        // is measured against green: warmth shows as a smaller difference.
        const QColor after = right.pixelColor(input.width() / 2, input.height() / 2);
        EXPECT_GT(after.red(), before.red());
        EXPECT_LT(after.blue() - after.green(), before.blue() - before.green());
    }
}

TEST(TouchUpStill, FailsWithItsLineAndStatusOne) {
    test::TempFolder folder;
    // The first case fails on reading and the second on writing, since its parent folders do not
    // exist. Neither may leave an output file.
    const struct {
        std::string input, output, line;
    } cases[] = {
        {folder / "missing.png", folder / "out.png",
         "TOUCH_UP_STILL_FAILED could not read " + (folder / "missing.png") + " or compile kernels"},
        {kAstronautPath, folder / "no/such/folder/out.png",
         "TOUCH_UP_STILL_FAILED could not write " + (folder / "no/such/folder/out.png")},
    };
    for (const auto& c : cases) {
        ProgramOutput r = runProgram("--touch-up-still '" + c.input + "' '" + c.output + "'", folder / "err.txt");
        EXPECT_EQ(r.status, 1);
        // Comparing whole vectors also demands that the failure line appears exactly once.
        EXPECT_EQ(linesWith(r.err, "TOUCH_UP_STILL_FAILED"), std::vector<std::string>{c.line}) << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.output));
    }

    // A disk that cannot hold the picture: the failure line, and the older picture stays whole.
    const std::string older = folder / "older.png";
    test::writeText(older, "an older picture");
    // The ignored SIGXFSZ is passed on through exec, so passing the size limit is an ordinary
    // write error that the program lives to report.
    ProgramOutput full = runProgram("--touch-up-still '" + std::string(kAstronautPath) + "' '" + older + "'", folder / "err.txt",
                                    "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(linesWith(full.err, "TOUCH_UP_STILL_FAILED"), std::vector<std::string>{"TOUCH_UP_STILL_FAILED could not write " + older})
        << full.err;
    EXPECT_EQ(test::readText(older), "an older picture");
    // The two entries are the older picture and err.txt. The failing cases above wrote no picture,
    // so a third entry could only be a leftover.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), std::filesystem::directory_iterator()), 2)
        << "no temporary left beside it";
}

TEST(TouchUpBench, PrintsEveryLineInOrderAndReturnsZero) {
    test::TempFolder folder;
    ProgramOutput r = runProgram("--touch-up-bench", folder / "err.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto l = lines(r.out);
    // One header, five cases, two face detection lines and two sustained runs make ten. Fatal
    // because the lines are indexed.
    ASSERT_EQ(l.size(), 10u) << r.out;
    EXPECT_TRUE(std::regex_match(l[0], std::regex("TOUCH_UP_BENCH device=.+ \\(\\d+ threads\\) frames=240 budget=33\\.3ms"))) << l[0];
    // These are pieces of regular expressions, so the plus sign in a name is escaped.
    const char* cases[] = {"\"camera 1080p\" camera=1920x1080 canvas=1920x1080",
                           "\"camera 1440p\" camera=3840x2160 canvas=2560x1440",
                           "\"screen\\+cutout 1080p\" camera=1920x1080 canvas=1920x1080",
                           "\"screen\\+cutout 1440p\" camera=1920x1080 canvas=2560x1440",
                           "\"screen\\+cutout 1440p 4K-cam\" camera=3840x2160 canvas=2560x1440"};
    // t has no group of its own, so the brackets put round it below are numbered m[1] for off,
    // m[2] for on and m[3] for added.
    const std::string t = "\\d+\\.\\d\\d", timing = t + "\\(p95 " + t + ", cpu " + t + "\\)";
    for (int i = 0; i < 5; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l[1 + i], m, std::regex("TOUCH_UP_BENCH case=" + std::string(cases[i]) + " off_ms=(" + t +
                                                             ")\\(p95 " + t + ", cpu " + t + "\\) on_ms=(" + t + ")\\(p95 " +
                                                             t + ", cpu " + t + "\\) added_ms=(-?" + t + ")")))
            << l[1 + i];
        // The three figures are printed with two decimals, so rounding can put them one step of
        // 0.01 apart: 1.004 and 2.006 print as 1.00 and 2.01, while their difference 1.002 prints
        // as 1.00. The extra 0.001 covers floating-point noise.
        EXPECT_NEAR(std::stod(m[3]), std::stod(m[2]) - std::stod(m[1]), 0.011) << "added is on minus off";
    }
    EXPECT_TRUE(std::regex_match(l[6], std::regex("TOUCH_UP_BENCH face_detection camera=1920x1080 input=640-px-long-side "
                                                  "mean_ms=" + t + " p95_ms=" + t)))
        << l[6];
    EXPECT_TRUE(std::regex_match(l[7], std::regex("TOUCH_UP_BENCH face_detection camera=3840x2160 input=640-px-long-side "
                                                  "mean_ms=" + t + " p95_ms=" + t)))
        << l[7];
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::regex_match(l[8 + i], std::regex(std::string("TOUCH_UP_BENCH sustained case=\"screen\\+cutout 1440p\" "
                                                                       "touch_up=") + (i ? "on" : "off") +
                                                          " frames=240 fps=\\d+\\.\\d mean_ms=" + t + " p95_ms=" + t +
                                                          " max_ms=" + t + " late_frames=\\d+")))
            << l[8 + i];
    }
}

}  // namespace
}  // namespace vantory
