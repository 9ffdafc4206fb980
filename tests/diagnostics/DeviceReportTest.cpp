/*
 * Tests the device report on two levels. First the report text is built in this process from fake
 * devices whose answers are fixed when they are constructed, and the whole text is compared. Then
 * the built program is started through a shell with chosen environment variables, and its standard
 * output and exit status are checked. The helper for the second level finds the program from the
 * place of the running test binary, so it depends on the layout of the build folder.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "diagnostics/DeviceReport.h"

namespace vantory {
namespace {

// Plays the microphone as well as the camera. Its mediaType() says video in both roles, so the
// AUDIO line expected below comes from the list a device is passed in.
class FakeCamera final : public CaptureDevice {
public:
    FakeCamera(std::string name, std::vector<CaptureDeviceFormat> formats, size_t active)
        : name_(std::move(name)), formats_(std::move(formats)), active_(active) {}
    std::string uniqueID() const override { return name_; }
    std::string localizedName() const override { return name_; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    CaptureDeviceType deviceType() const override { return CaptureDeviceType::externalCamera; }
    std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
    // at() throws for an index past the list, so a wrong active index fails the test instead of
    // reading stray memory.
    CaptureDeviceFormat activeFormat() const override { return formats_.at(active_); }
    Status checkAccess() override { return Status::success(); }
    Status startStreaming(SampleSink) override { return Error("not here"); }
    void stopStreaming() override {}
    bool isStreaming() const override { return false; }

private:
    std::string name_;
    std::vector<CaptureDeviceFormat> formats_;
    size_t active_;
};

CaptureDeviceFormat format(int w, int h, std::vector<FrameRateRange> ranges) {
    CaptureDeviceFormat f;
    f.width = w;
    f.height = h;
    f.frameRateRanges = std::move(ranges);
    return f;
}

TEST(DeviceReportTest, ReportsEachCameraFormatAndMicrophone) {
    // 1001/30000 s per frame is 29.97 frames a second, and the report is expected to say 29, so
    // the rate is cut down and not rounded. The slow range reaches only 15, which shows that the
    // highest rate of a format is the one printed. A format without ranges prints 0.
    const auto ntsc = FrameRateRange::fixed(MediaTime(1001, 30000));
    const auto slow = FrameRateRange::fromDurations(MediaTime(1, 15), MediaTime(1, 5));
    auto usb = std::make_shared<FakeCamera>("USB Camera HD", std::vector<CaptureDeviceFormat>{format(640, 480, {}), format(1280, 720, {slow, ntsc})}, 1);
    auto mic = std::make_shared<FakeCamera>("Desk Mic", std::vector<CaptureDeviceFormat>{format(1, 1, {})}, 0);
    EXPECT_EQ(DeviceReport::text({usb}, {mic}),
              "DEVICE_REPORT video_count=1 audio_count=1\n"
              "VIDEO name=USB Camera HD continuity=false portrait=false studio_light=false background=false center_stage=false\n"
              "  FORMATS active=1280x720@29 available=640x480@0,1280x720@29\n"
              "AUDIO name=Desk Mic\n");
    EXPECT_EQ(DeviceReport::text({}, {}), "DEVICE_REPORT video_count=0 audio_count=0\n");
}

std::string runReport(const std::string& env, int* status) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator, hence the spare byte. On failure n is -1 and the path becomes
    // empty.
    exe[n > 0 ? n : 0] = 0;
    std::string bin = std::string(exe);
    // Three cuts remove the file name and two folders: /b/tests/diagnostics/T becomes /b, and the
    // program is then /b/vantory.
    bin = bin.substr(0, bin.rfind('/'));
    bin = bin.substr(0, bin.rfind('/'));
    bin = bin.substr(0, bin.rfind('/')) + "/vantory";
    FILE* p = popen((env + " '" + bin + "' --device-report").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // Without a pipe raw is -1, which WIFEXITED does not accept as a normal exit, so the status is
    // -1 too.
    int raw = p ? pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(DeviceReportTest, CommandListsSyntheticDevicesOnlyWhenAskedAndAlwaysSucceeds) {
    int status = -1;
    std::string synthetic = runReport("VANTORY_SYNTHETIC_DEVICES=1", &status);
    EXPECT_EQ(status, 0);
    // rfind with position 0 can only match at the very start, so this is a test for a prefix.
    EXPECT_EQ(synthetic.rfind("DEVICE_REPORT video_count=1 audio_count=2\nVIDEO name=Vantory Test Camera ", 0), 0u) << synthetic;
    EXPECT_NE(synthetic.find("AUDIO name=Vantory Test Microphone\nAUDIO name=Sine source at 440 Hz\n"), std::string::npos) << synthetic;

    // The variable is set but empty here, which must count as not asked for. The sound server
    // address names a socket that does not exist, so the audio list stays empty.
    std::string none = runReport("VANTORY_SYNTHETIC_DEVICES= PULSE_SERVER=unix:/nonexistent/none", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none, "DEVICE_REPORT video_count=0 audio_count=0\n");
}

}  // namespace
}  // namespace vantory
