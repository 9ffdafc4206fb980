/*
 * Checks what V4L2Camera::discover makes of a set of fake nodes, and how nearestDuration picks a
 * frame duration from the result. The fake nodes cover metadata, output, locked and undecodable
 * devices, so the tests show which nodes are left out as well as which are listed. Discovery alone
 * is exercised here: no stream is started, and each test builds its own fake.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "V4L2Fake.h"
#include "platform/capture/V4L2Camera.h"

namespace vantory {
namespace {

using testing::V4L2Fake;
using testing::V4L2FakeNode;

constexpr uint32_t YUYV = V4L2_PIX_FMT_YUYV;
constexpr uint32_t MJPG = V4L2_PIX_FMT_MJPEG;

// A single interval is expressed as a range whose two ends are equal and whose step is invalid.
V4L2FrameDurationRange fixed(int64_t n, int32_t d) { return {MediaTime(n, d), MediaTime(n, d), MediaTime::invalid()}; }

std::vector<V4L2FakeNode> machine() {
    V4L2FakeNode metadata = testing::fakeWebcam("video1");
    // Same card as video0, but its device_caps lack video capture, so it must not be listed as a
    // second camera.
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    metadata.sysfsIndex = "1";
    metadata.byID = "usb-046d_HD_Webcam_C270_2D4AA0A0-video-index1";

    V4L2FakeNode denied;
    denied.name = "video4";
    denied.card = "Locked Camera";
    denied.byID = "usb-Locked_Camera-video-index0";
    denied.openErrno = EACCES;
    // Neither locked node can be opened, so their capabilities cannot be queried. The index in
    // sysfs and the by-id name are what mark this one as the secondary node, and video4 alone is
    // expected in the list.
    V4L2FakeNode deniedMetadata = denied;
    deniedMetadata.name = "video5";
    deniedMetadata.byID = "usb-Locked_Camera-video-index1";
    deniedMetadata.sysfsIndex = "1";
    deniedMetadata.openErrno = EPERM;

    V4L2FakeNode infrared = testing::fakeWebcam("video6");
    infrared.byID.clear();
    // A capture node whose single format is grey; it is expected to be left out for want of a
    // decodable format.
    infrared.formats = {testing::fakeFormat(V4L2_PIX_FMT_GREY)};
    infrared.sizes = {testing::fakeSize(V4L2_PIX_FMT_GREY, 640, 360)};

    V4L2FakeNode output = testing::fakeWebcam("video10");
    output.byID.clear();
    // Keeps the webcam's decodable formats, so its capabilities are the reason to leave it out.
    output.deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;

    return {output, infrared, deniedMetadata, denied, testing::fakeNtscCamera("video3"), testing::fakeStepwiseCamera("video2"),
            metadata, testing::fakeWebcam("video0")};
}

TEST(V4L2Discovery, ListsCaptureNodesWithDecodableFormatsInNodeOrder) {
    V4L2Fake fake(machine());
    auto cameras = V4L2Camera::discover(fake);

    struct Expected {
        const char* path;
        const char* uniqueID;
        const char* name;
        bool builtIn;
        bool denied;
    };
    // video2 has no by-id link, so its path becomes its uniqueID, and its removable file reads
    // "fixed", which makes it built in. video4 gets its name from sysfs, since it cannot be
    // opened.
    const Expected expected[] = {
        {"/dev/video0", "usb-046d_HD_Webcam_C270_2D4AA0A0-video-index0", "HD Webcam C270", false, false},
        {"/dev/video2", "/dev/video2", "Integrated Camera", true, false},
        {"/dev/video3", "usb-MACROSILICON_USB_Video-video-index0", "USB Video Capture", false, false},
        {"/dev/video4", "usb-Locked_Camera-video-index0", "Locked Camera", false, true},
    };
    ASSERT_EQ(cameras.size(), std::size(expected));
    for (size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(cameras[i].path, expected[i].path);
        EXPECT_EQ(cameras[i].uniqueID, expected[i].uniqueID);
        EXPECT_EQ(cameras[i].name, expected[i].name);
        EXPECT_EQ(cameras[i].builtIn, expected[i].builtIn);
        EXPECT_EQ(cameras[i].accessDenied, expected[i].denied);
    }
    EXPECT_TRUE(cameras[3].formats.empty());
    // Discovery must close again what it opened, also for the nodes it leaves out.
    EXPECT_EQ(fake.openFiles(), 0);
}

TEST(V4L2Discovery, DiscreteFormatsKeepTheDeviceOrderWithEveryInterval) {
    V4L2Fake fake({testing::fakeWebcam()});
    auto cameras = V4L2Camera::discover(fake);
    ASSERT_EQ(cameras.size(), 1u);
    const std::vector<V4L2Format> expected = {
        {YUYV, 160, 120, {fixed(1, 30), fixed(1, 15)}},
        {YUYV, 320, 240, {fixed(1, 30)}},
        {MJPG, 320, 240, {fixed(1, 30), fixed(1, 15)}},
        {MJPG, 640, 480, {fixed(1, 30), fixed(1, 15)}},
    };
    EXPECT_EQ(cameras[0].formats, expected);
    ASSERT_TRUE(cameras[0].current.has_value());
    // The fake's current format is 160x120 YUYV at 1/30, which is also the first entry of its
    // list.
    EXPECT_EQ(*cameras[0].current, expected[0]);
    EXPECT_EQ(cameras[0].currentFrameDuration, MediaTime(1, 30));
}

TEST(V4L2Discovery, SizeRangesOfferCommonSizesOnTheirGridAndIntervalRangesStayRanges) {
    V4L2Fake fake({testing::fakeStepwiseCamera()});
    auto cameras = V4L2Camera::discover(fake);
    ASSERT_EQ(cameras.size(), 1u);
    const auto& formats = cameras[0].formats;

    // 960x540 lies off the 8-line grid (540 - 240 = 300); H.264 cannot be shown.
    const std::pair<int, int> sizes[] = {{320, 240}, {352, 288}, {640, 360}, {640, 480}, {800, 600}, {1280, 720}};
    // The grid starts at the minimum, 320x240, with steps of 16 and 8. For example 800x600 fits,
    // as 480 = 30 * 16 and 360 = 45 * 8. The extra entry is the single MJPG size.
    ASSERT_EQ(formats.size(), std::size(sizes) + 1);
    // The driver reports a step of 1/1 for a continuous range; the result carries an invalid step
    // instead.
    const V4L2FrameDurationRange continuous{MediaTime(1, 60), MediaTime(1, 5), MediaTime::invalid()};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(formats[i], (V4L2Format{YUYV, sizes[i].first, sizes[i].second, {continuous}})) << i;
    }
    const V4L2FrameDurationRange stepwise{MediaTime(1, 30), MediaTime(1, 10), MediaTime(1, 30)};
    EXPECT_EQ(formats.back(), (V4L2Format{MJPG, 1280, 720, {stepwise}}));
    ASSERT_TRUE(cameras[0].current.has_value());
    EXPECT_EQ(cameras[0].current->width, 640);
    EXPECT_EQ(cameras[0].current->height, 480);
}

TEST(V4L2Discovery, TheNearestSupportedDurationIsTheClosestInRate) {
    V4L2Fake fake({testing::fakeWebcam(), testing::fakeStepwiseCamera(), testing::fakeNtscCamera()});
    auto cameras = V4L2Camera::discover(fake);
    ASSERT_EQ(cameras.size(), 3u);
    const V4L2Format& webcam = cameras[0].formats[0];
    const V4L2Format& continuous = cameras[1].formats[0];
    const V4L2Format& stepwise = cameras[1].formats.back();
    const V4L2Format& ntsc = cameras[2].formats[0];
    struct Case {
        const V4L2Format* format;
        MediaTime wanted;
        MediaTime expected;
    };
    // Distance is measured in frames per second. Wanting 1/20 is a tie in duration, 1/60 s from
    // both 1/30 and 1/15, but 20 fps is 5 from 15 and 10 from 30, so 1/15 wins. The stepwise range
    // holds 1/30, 2/30 and 3/30, that is 30, 15 and 10 fps; 24 goes to 30, 16 to 15 and 11 to 10.
    // A wish outside the continuous range ends at its nearer limit.
    const Case cases[] = {
        {&webcam, MediaTime(1, 30), MediaTime(1, 30)},
        {&webcam, MediaTime(1, 25), MediaTime(1, 30)},
        {&webcam, MediaTime(1, 20), MediaTime(1, 15)},
        {&ntsc, MediaTime(1, 30), MediaTime(1001, 30000)},
        {&continuous, MediaTime(1, 30), MediaTime(1, 30)},
        {&continuous, MediaTime(1, 120), MediaTime(1, 60)},
        {&continuous, MediaTime(1, 2), MediaTime(1, 5)},
        {&stepwise, MediaTime(1, 24), MediaTime(1, 30)},
        {&stepwise, MediaTime(1, 16), MediaTime(1, 15)},
        {&stepwise, MediaTime(1, 11), MediaTime(1, 10)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(V4L2Camera::nearestDuration(*c.format, c.wanted), c.expected)
            << c.format->width << "x" << c.format->height << " wanting " << c.wanted.description();
    }
}

}  // namespace
}  // namespace vantory
