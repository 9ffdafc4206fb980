/*
 * Runs the device report in process with the V4L2 layer replaced by fake cameras, and compares the
 * camera lines it prints with an expected list. The output is captured, reduced to names and
 * formats, and checked with the synthetic camera switched on and then off. The fake layer and the
 * environment variable belong to the whole process, so they are cleared again for later tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "V4L2Fake.h"
#include "diagnostics/DeviceReport.h"
#include "platform/capture/V4L2Syscalls.h"

namespace vantory {
namespace {

// The report's camera lines: each VIDEO line's name, then its FORMATS line.
std::vector<std::string> cameraLines(const std::string& report) {
    // A camera contributes two entries in a row, its name and then its formats.
    std::vector<std::string> out;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // The prefix is 11 characters long. Names may contain spaces, so the cut is made at the
        // next field: "VIDEO name=HD Webcam C270 continuity=" yields "HD Webcam C270".
        if (line.rfind("VIDEO name=", 0) == 0) out.push_back(line.substr(11, line.find(" continuity=") - 11));
        else if (line.rfind("  FORMATS ", 0) == 0) out.push_back(line.substr(10));
    }
    return out;
}

std::string runReport(int32_t* status) {
    ::testing::internal::CaptureStdout();
    *status = DeviceReport::run();
    return ::testing::internal::GetCapturedStdout();
}

// The command's own discovery, with the machine's V4L2 layer swapped for recorded cameras.
TEST(DeviceReportCameras, TheCommandListsV4L2CamerasAfterTheSyntheticOneBuiltInFirst) {
    // A camera that is present but refuses to open must still be listed by name, with a zero
    // active format and no available ones.
    auto denied = testing::fakeWebcam("video4");
    denied.card = "Locked Camera";
    denied.byID = "usb-Locked_Camera-video-index0";
    denied.openErrno = EACCES;
    V4L2Syscalls::installForTesting(std::make_shared<testing::V4L2Fake>(std::vector{
        testing::fakeWebcam("video0"), testing::fakeStepwiseCamera("video2"), testing::fakeNtscCamera("video3"), denied}));

    const std::vector<std::string> real = {
        "Integrated Camera",
        "active=640x480@60 available=320x240@60,352x288@60,640x360@60,640x480@60,800x600@60,1280x720@60,1280x720@30",
        "HD Webcam C270",
        "active=160x120@30 available=160x120@30,320x240@30,320x240@30,640x480@30",
        "USB Video Capture",
        "active=320x240@29 available=320x240@29",
        "Locked Camera",
        "active=0x0@0 available=",
    };
    int32_t status = -1;
    setenv("VANTORY_SYNTHETIC_DEVICES", "1", 1);
    std::string report = runReport(&status);
    EXPECT_EQ(status, 0);
    // Four fake cameras and the synthetic one.
    EXPECT_EQ(report.rfind("DEVICE_REPORT video_count=5 ", 0), 0u) << report;
    std::vector<std::string> lines = cameraLines(report);
    // Two entries for the synthetic camera plus eight for the fakes. The assertion also protects
    // the indexing below.
    ASSERT_EQ(lines.size(), 2 + real.size()) << report;
    EXPECT_EQ(lines[0], "Vantory Test Camera");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), real) << report;

    unsetenv("VANTORY_SYNTHETIC_DEVICES");
    report = runReport(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report.rfind("DEVICE_REPORT video_count=4 ", 0), 0u) << report;
    EXPECT_EQ(cameraLines(report), real) << report;
    // Removes the fakes so that later tests in this process do not see them.
    V4L2Syscalls::installForTesting(nullptr);
}

}  // namespace
}  // namespace vantory
