/*
 * Imitates the V4L2 side of the kernel, so camera code can run without hardware. A device's
 * buffers move from user to queued on QBUF, to done in produceFrame and back to user on DQBUF. An
 * open file is a real eventfd that holds one token for each finished frame, so an ordinary poll
 * wakes when a frame is ready. One mutex guards devices, files and log; ioctl holds it around
 * control and then signals changed_, on which waitUntilTaken sleeps. Opens, closes and the format,
 * rate, buffer and stream calls are logged as text for tests to compare.
 */
#include "V4L2Fake.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace vantory::testing {

namespace {

// The first character sits in the lowest byte, so the code is read from the low end upwards.
std::string fourCC(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((code >> (8 * i)) & 0xff);
    return s;
}

// Spacing of the offsets that QUERYBUF hands out, from which mmap gets the index back: buffer 3
// has offset 3 << 20. It is an encoding and not a layout. Each buffer has its own memory, so one
// larger than the stride, such as 1280 * 720 * 2 = 1,843,200 bytes, still maps correctly.
constexpr off_t kOffsetStride = 1 << 20;

// Frames per second of an interval, so 1001/30000 gives 29.97. A zero numerator gives 0 instead of
// a division by zero.
double rate(const v4l2_fract& f) { return f.numerator ? static_cast<double>(f.denominator) / f.numerator : 0; }

// Reports an error as a system call does, with errno set and -1 returned.
int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

v4l2_fmtdesc fakeFormat(uint32_t pixelFormat) {
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    d.pixelformat = pixelFormat;
    std::snprintf(reinterpret_cast<char*>(d.description), sizeof d.description, "%s", fourCC(pixelFormat).c_str());
    return d;
}

v4l2_frmsizeenum fakeSize(uint32_t pixelFormat, uint32_t width, uint32_t height) {
    v4l2_frmsizeenum e{};
    e.pixel_format = pixelFormat;
    e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    e.discrete = {width, height};
    return e;
}

v4l2_frmsizeenum fakeStepwiseSize(uint32_t pixelFormat, uint32_t minWidth, uint32_t maxWidth, uint32_t stepWidth,
                                  uint32_t minHeight, uint32_t maxHeight, uint32_t stepHeight) {
    v4l2_frmsizeenum e{};
    e.pixel_format = pixelFormat;
    // V4L2 treats a range with steps of 1 in both directions as continuous, so the type follows
    // from the steps.
    e.type = (stepWidth == 1 && stepHeight == 1) ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
    e.stepwise = {minWidth, maxWidth, stepWidth, minHeight, maxHeight, stepHeight};
    return e;
}

v4l2_frmivalenum fakeInterval(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t numerator,
                              uint32_t denominator) {
    v4l2_frmivalenum e{};
    e.pixel_format = pixelFormat;
    e.width = width;
    e.height = height;
    e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    e.discrete = {numerator, denominator};
    return e;
}

// Shortest and longest are durations, so the shortest is the highest rate. A step with numerator 0
// stands for a continuous range, which is reported with step 1/1. Width and height 0 make the
// range apply to all sizes of the pixel format, as control() reads them.
v4l2_frmivalenum fakeIntervalRange(uint32_t pixelFormat, uint32_t width, uint32_t height, v4l2_fract shortest,
                                   v4l2_fract longest, v4l2_fract step) {
    v4l2_frmivalenum e{};
    e.pixel_format = pixelFormat;
    e.width = width;
    e.height = height;
    e.type = step.numerator == 0 ? V4L2_FRMIVAL_TYPE_CONTINUOUS : V4L2_FRMIVAL_TYPE_STEPWISE;
    e.stepwise.min = shortest;
    e.stepwise.max = longest;
    e.stepwise.step = step.numerator == 0 ? v4l2_fract{1, 1} : step;
    return e;
}

V4L2FakeNode fakeWebcam(std::string name) {
    V4L2FakeNode n;
    n.name = std::move(name);
    n.card = "HD Webcam C270";
    n.byID = "usb-046d_HD_Webcam_C270_2D4AA0A0-video-index0";
    const uint32_t Y = V4L2_PIX_FMT_YUYV, M = V4L2_PIX_FMT_MJPEG;
    n.formats = {fakeFormat(Y), fakeFormat(M)};
    n.sizes = {fakeSize(Y, 160, 120), fakeSize(Y, 320, 240), fakeSize(M, 320, 240), fakeSize(M, 640, 480)};
    // Order matters: S_FMT starts a format at the first interval listed for its size, so 1/30 is
    // the default wherever 1/15 is offered too.
    n.intervals = {fakeInterval(Y, 160, 120, 1, 30), fakeInterval(Y, 160, 120, 1, 15), fakeInterval(Y, 320, 240, 1, 30),
                   fakeInterval(M, 320, 240, 1, 30), fakeInterval(M, 320, 240, 1, 15), fakeInterval(M, 640, 480, 1, 30),
                   fakeInterval(M, 640, 480, 1, 15)};
    n.current.pixelformat = Y;
    n.current.width = 160;
    n.current.height = 120;
    n.current.bytesperline = 320;
    n.current.sizeimage = 160 * 120 * 2;
    n.currentInterval = {1, 30};
    return n;
}

V4L2FakeNode fakeStepwiseCamera(std::string name) {
    V4L2FakeNode n;
    n.name = std::move(name);
    n.card = "Integrated Camera";
    // This node sets no by-id name and reads "fixed" as removable, which is how discovery
    // recognises a built-in camera.
    n.removable = "fixed";
    const uint32_t Y = V4L2_PIX_FMT_YUYV, M = V4L2_PIX_FMT_MJPEG, H = V4L2_PIX_FMT_H264;
    n.formats = {fakeFormat(H), fakeFormat(Y), fakeFormat(M)};
    n.sizes = {fakeSize(H, 1920, 1080), fakeStepwiseSize(Y, 320, 1280, 16, 240, 720, 8), fakeSize(M, 1280, 720)};
    // The 0x0 entry serves each size in the YUYV range, while MJPG has a stepped range for its
    // single size.
    n.intervals = {fakeInterval(H, 1920, 1080, 1, 30), fakeIntervalRange(Y, 0, 0, {1, 60}, {1, 5}),
                   fakeIntervalRange(M, 1280, 720, {1, 30}, {1, 10}, {1, 30})};
    n.current.pixelformat = Y;
    n.current.width = 640;
    n.current.height = 480;
    n.current.bytesperline = 1280;
    n.current.sizeimage = 640 * 480 * 2;
    n.currentInterval = {1, 30};
    return n;
}

V4L2FakeNode fakeNtscCamera(std::string name) {
    V4L2FakeNode n;
    n.name = std::move(name);
    n.card = "USB Video Capture";
    n.byID = "usb-MACROSILICON_USB_Video-video-index0";
    const uint32_t Y = V4L2_PIX_FMT_YUYV;
    n.formats = {fakeFormat(Y)};
    n.sizes = {fakeSize(Y, 320, 240)};
    n.intervals = {fakeInterval(Y, 320, 240, 1001, 30000), fakeInterval(Y, 320, 240, 1001, 15000)};
    n.current.pixelformat = Y;
    n.current.width = 320;
    n.current.height = 240;
    n.current.bytesperline = 640;
    n.current.sizeimage = 320 * 240 * 2;
    // Differs on purpose of value from the first listed interval, 1001/30000: discovery sees
    // 1001/15000, and S_FMT moves the node to the other until S_PARM sets it back.
    n.currentInterval = {1001, 15000};
    return n;
}

// Makes two flat halves that meet at width / 2. Each pixel takes two bytes, luma first and then a
// chroma byte, where 128 means no colour. Padding lengthens the rows and stays zero, so a reader
// that ignores the stride would pick it up as picture: 160 pixels with padding 32 give a stride of
// 352.
std::vector<uint8_t> fakeYuyvFrame(int width, int height, uint8_t left, uint8_t right, int padding) {
    const size_t stride = static_cast<size_t>(width) * 2 + static_cast<size_t>(padding);
    std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2];
            p[0] = x < width / 2 ? left : right;
            p[1] = 128;
        }
    return bytes;
}

std::vector<uint8_t> jpegFromBgra(const std::vector<uint8_t>& bgra, int width, int height, int quality) {
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Pitch 0 tells the library that rows are tightly packed, width * 4 bytes here. As out is
    // null, the library allocates the output itself, so it must be copied before tjFree releases
    // it.
    tjCompress2(h, bgra.data(), width, 0, height, TJPF_BGRA, &out, &size, TJSAMP_422, quality, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
}

std::vector<uint8_t> fakeJpegFrame(int width, int height) {
    // A uniform light grey; the alpha byte is 200 as well, but JPEG stores no alpha.
    return jpegFromBgra(std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 200), width, height, 80);
}

V4L2Fake::V4L2Fake(std::vector<V4L2FakeNode> nodes) {
    for (auto& n : nodes) {
        Device d;
        d.node = std::move(n);
        devices_.push_back(std::move(d));
    }
}

V4L2Fake::~V4L2Fake() {
    // Closes eventfds that a test left open. It uses the system's close directly, so nothing is
    // logged.
    for (const auto& [fd, device] : files_) ::close(fd);
}

std::vector<std::string> V4L2Fake::listDirectory(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> names;
    if (path == "/dev") {
        // Names close to a camera node's, such as "video" and "videoX1", belong to no device here,
        // and opening them gives ENOENT.
        names = {"null", "v4l", "video", "videoX1", "zero"};
        for (const auto& d : devices_)
            if (!d.gone) names.push_back(d.node.name);
        std::reverse(names.begin(), names.end());  // directory order means nothing
    } else if (path == "/dev/v4l/by-id") {
        for (const auto& d : devices_)
            if (!d.gone && !d.node.byID.empty()) names.push_back(d.node.byID);
    }
    return names;
}

std::optional<std::string> V4L2Fake::readLink(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    // Gives a relative target, as such links have under /dev/v4l/by-id: "../../video0". When two
    // devices share a by-id name, the first one still present answers.
    for (const auto& d : devices_)
        if (!d.gone && !d.node.byID.empty() && path == "/dev/v4l/by-id/" + d.node.byID) return "../../" + d.node.name;
    return std::nullopt;
}

std::optional<std::string> V4L2Fake::readFile(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& d : devices_) {
        if (d.gone) continue;
        const std::string sysfs = "/sys/class/video4linux/" + d.node.name;
        // The values end in a newline, as sysfs files do, so the reader has to strip it. They can
        // be read even when openErrno refuses the node, which is how a locked camera still gets a
        // name.
        if (path == sysfs + "/name") return d.node.card + "\n";
        if (path == sysfs + "/index") return d.node.sysfsIndex + "\n";
        if (path == sysfs + "/device/../removable") return d.node.removable + "\n";
    }
    return std::nullopt;
}

// The caller must hold mutex_, and must not keep the pointer past it, because plugIn can
// reallocate devices_. The device found may be gone, so callers that care check that themselves.
V4L2Fake::Device* V4L2Fake::deviceOfNode(const std::string& node) {
    for (auto d = devices_.rbegin(); d != devices_.rend(); ++d)  // the newest under that name
        if (d->node.name == node) return &*d;
    return nullptr;
}

int V4L2Fake::open(const std::string& path, int) {
    std::lock_guard<std::mutex> g(mutex_);
    Device* d = path.rfind("/dev/", 0) == 0 ? deviceOfNode(path.substr(5)) : nullptr;
    if (!d || d->gone) return fail(ENOENT);
    if (d->node.openErrno) return fail(d->node.openErrno);
    // EFD_SEMAPHORE makes each read take a single token, so the file stays readable until as many
    // reads as finished frames have been made. EFD_NONBLOCK lets drain() stop at an empty counter.
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE | EFD_CLOEXEC);
    // An index is stored because it stays valid when devices_ grows, where a pointer might not. A
    // refused open has returned by now and leaves no log entry.
    files_[fd] = static_cast<size_t>(d - devices_.data());
    log_.push_back("open " + d->node.name);
    return fd;
}

// Works for a device that is gone too, so a camera can let go of it after an unplug. Buffers and
// mappings are not touched here; the camera has to release them itself.
int V4L2Fake::close(int fd) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return fail(EBADF);
    log_.push_back("close " + devices_[it->second].node.name);
    files_.erase(it);
    return ::close(fd);
}

void V4L2Fake::signal(int fd, uint64_t count) { [[maybe_unused]] ssize_t n = ::write(fd, &count, sizeof count); }

// In semaphore mode a read removes one token, so this loops once for each token left and ends when
// the read fails on an empty counter.
void V4L2Fake::drain(int fd) {
    uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

int V4L2Fake::ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return fail(EBADF);
    Device& d = devices_[it->second];
    // An unplugged device fails here, before any request is handled, so nothing is logged and no
    // token is read for it.
    if (d.gone) return fail(ENODEV);
    // control() runs with mutex_ held and must not lock it again. The notify after it lets
    // waitUntilTaken check whether a DQBUF or STREAMOFF has emptied doneOrder.
    int r = control(d, fd, request, argument);
    changed_.notify_all();
    return r;
}

int V4L2Fake::control(Device& d, int fd, unsigned long request, void* argument) {
    V4L2FakeNode& n = d.node;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = {};
        std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "uvcvideo");
        std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", n.card.c_str());
        std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "usb-0000:00:14.0-1");
        cap->device_caps = n.deviceCaps;
        // capabilities describes the whole device and device_caps this node alone. Metadata
        // capture therefore shows up here even on the picture node, and a caller has to go by
        // device_caps.
        cap->capabilities = n.deviceCaps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* e = static_cast<v4l2_fmtdesc*>(argument);
        if (e->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || e->index >= n.formats.size()) return fail(EINVAL);
        uint32_t index = e->index;
        *e = n.formats[index];
        // The copy overwrote the caller's index with the one in the table, so it is put back.
        // EINVAL past the end is how an enumeration finishes.
        e->index = index;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(argument);
        uint32_t index = e->index, seen = 0;
        for (const auto& s : n.sizes) {
            if (s.pixel_format != e->pixel_format) continue;
            // The index counts matching sizes and not table rows. For the webcam, MJPG with index
            // 1 passes over both YUYV rows and the first MJPG row and gives 640x480.
            if (seen++ == index) {
                *e = s;
                e->index = index;
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(argument);
        uint32_t index = e->index, seen = 0;
        for (const auto& i : n.intervals) {
            // An entry with width 0 matches any size of its pixel format.
            if (i.pixel_format != e->pixel_format || (i.width && (i.width != e->width || i.height != e->height))) continue;
            if (seen++ == index) {
                *e = i;
                e->index = index;
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        f->fmt.pix = n.current;
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        // Logged ahead of the checks, so a refused attempt can be seen in the log too.
        log_.push_back("S_FMT " + fourCC(f->fmt.pix.pixelformat) + " " + std::to_string(f->fmt.pix.width) + "x" +
                       std::to_string(f->fmt.pix.height));
        if (refuseFormat_) {
            int error = refuseFormat_;
            // Cleared on use, so a retry or a return to the earlier format is not refused again.
            refuseFormat_ = 0;
            return fail(error);
        }
        // Buffers are sized for the current format, so they must be freed with REQBUFS 0 before it
        // can change.
        if (!d.buffers.empty()) return fail(EBUSY);
        v4l2_pix_format p = f->fmt.pix;
        bool known = std::any_of(n.formats.begin(), n.formats.end(), [&](const auto& x) { return x.pixelformat == p.pixelformat; });
        // As with a V4L2 driver, an unsupported request is adjusted and not refused. The result
        // goes back through the caller's struct, so a caller has to compare it with what it asked
        // for.
        if (!known) p.pixelformat = n.formats.front().pixelformat;
        bool sized = false;
        for (const auto& s : n.sizes) {
            if (s.pixel_format != p.pixelformat) continue;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sized = sized || (s.discrete.width == p.width && s.discrete.height == p.height);
            } else {
                // A size range clamps without snapping to the step: 200x1000 on the range
                // 320..1280 by 240..720 becomes 320x720.
                p.width = std::clamp(p.width, s.stepwise.min_width, s.stepwise.max_width);
                p.height = std::clamp(p.height, s.stepwise.min_height, s.stepwise.max_height);
                sized = true;
            }
        }
        if (!sized) {
            for (const auto& s : n.sizes) {
                if (s.pixel_format == p.pixelformat) {
                    // An unknown discrete size falls back to the first one listed for the format,
                    // so YUYV 640x480 on the webcam becomes 160x120.
                    p.width = s.discrete.width;
                    p.height = s.discrete.height;
                    break;
                }
            }
        }
        p.field = V4L2_FIELD_NONE;
        // YUYV takes two bytes a pixel; a compressed format has no fixed row length and reports 0.
        // sizeimage is two bytes a pixel in either case and fixes the size of the buffers REQBUFS
        // makes.
        p.bytesperline = p.pixelformat == V4L2_PIX_FMT_YUYV ? p.width * 2 : 0;
        p.sizeimage = p.width * p.height * 2;
        n.current = p;
        f->fmt.pix = p;
        // Like UVC, a new format starts at its default (first) interval.
        for (const auto& i : n.intervals) {
            if (i.pixel_format == p.pixelformat && (!i.width || (i.width == p.width && i.height == p.height))) {
                n.currentInterval = i.type == V4L2_FRMIVAL_TYPE_DISCRETE ? i.discrete : i.stepwise.min;
                break;
            }
        }
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(argument);
        if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_G_PARM) {
            log_.push_back("G_PARM");
        } else {
            const v4l2_fract want = p->parm.capture.timeperframe;
            log_.push_back("S_PARM " + std::to_string(want.numerator) + "/" + std::to_string(want.denominator));
            if (d.streaming) return fail(EBUSY);
            // A zero in the fraction, or a node without timePerFrame, leaves the interval as it
            // is; the call still succeeds and reports the result.
            if (n.timePerFrame && want.numerator && want.denominator) {
                // The driver runs the supported interval nearest the one asked for.
                double best = INFINITY;
                for (const auto& i : n.intervals) {
                    if (i.pixel_format != n.current.pixelformat ||
                        (i.width && (i.width != n.current.width || i.height != n.current.height)))
                        continue;
                    v4l2_fract c = want;
                    if (i.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                        c = i.discrete;
                    } else if (rate(want) > rate(i.stepwise.min)) {
                        c = i.stepwise.min;
                    } else if (rate(want) < rate(i.stepwise.max)) {
                        c = i.stepwise.max;
                    }
                    double distance = std::fabs(rate(c) - rate(want));
                    // The strict comparison keeps the earlier entry on a tie. Wanting 1/16 with
                    // 1/30 and 1/15 listed gives distances of 14 and 1, so 1/15 is chosen.
                    if (distance < best) {
                        best = distance;
                        n.currentInterval = c;
                    }
                }
            }
        }
        // Shared by both requests: S_PARM also answers with the interval now running, which may
        // differ from the one asked for.
        p->parm.capture = {};
        if (n.timePerFrame) {
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = n.currentInterval;
        }
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(argument);
        log_.push_back("REQBUFS " + std::to_string(r->count));
        if (r->memory != V4L2_MEMORY_MMAP || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (d.streaming) return fail(EBUSY);
        // A mapping points straight into a buffer's memory, which the clear below frees, so each
        // buffer must be unmapped first.
        if (std::any_of(d.buffers.begin(), d.buffers.end(), [](const Buffer& b) { return b.mapped; })) return fail(EBUSY);
        d.buffers.clear();
        d.queueOrder.clear();
        d.doneOrder.clear();
        // The granted count goes back to the caller and may be lower than the request; the log
        // shows the request. A count of 0 just frees the buffers.
        r->count = std::min<uint32_t>(r->count, 8);
        for (uint32_t i = 0; i < r->count; ++i) {
            Buffer b;
            b.memory.assign(n.current.sizeimage, 0);
            d.buffers.push_back(std::move(b));
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (b->index >= d.buffers.size()) return fail(EINVAL);
        b->length = static_cast<uint32_t>(d.buffers[b->index].memory.size());
        // mmap accepts exactly this length and offset for the buffer.
        b->m.offset = static_cast<uint32_t>(b->index * kOffsetStride);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        // A buffer can be queued only while the caller owns it. Queueing it twice, or before its
        // frame was dequeued, gives EINVAL.
        if (b->index >= d.buffers.size() || d.buffers[b->index].state != Buffer::State::user) return fail(EINVAL);
        d.buffers[b->index].state = Buffer::State::queued;
        d.queueOrder.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (!d.streaming) return fail(EINVAL);
        // Finished buffers leave in the order they were filled. An empty list gives EAGAIN, as a
        // non-blocking device does.
        if (d.doneOrder.empty()) return fail(EAGAIN);
        uint32_t index = d.doneOrder.front();
        d.doneOrder.erase(d.doneOrder.begin());
        Buffer& buffer = d.buffers[index];
        buffer.state = Buffer::State::user;
        b->index = index;
        b->bytesused = buffer.bytesUsed;
        b->flags = n.timestampFlags;
        b->sequence = buffer.sequence;
        b->timestamp.tv_sec = buffer.stamp / 1'000'000'000;
        // A timeval holds microseconds, so smaller digits are cut off. A stamp of 4'990'000'000
        // becomes 4 s and 990'000 us.
        b->timestamp.tv_usec = (buffer.stamp % 1'000'000'000) / 1000;
        uint64_t count;
        // Takes the one token that produceFrame added for this frame. Leaving it would make poll
        // report a frame when doneOrder is empty.
        [[maybe_unused]] ssize_t r = ::read(fd, &count, sizeof count);
        return 0;
    }
    case VIDIOC_STREAMON:
        log_.push_back("STREAMON");
        if (d.buffers.empty()) return fail(EINVAL);
        d.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        log_.push_back("STREAMOFF");
        d.streaming = false;
        // Buffers stay allocated but go back to the caller, with unread frames discarded, so they
        // have to be queued again before the next frame. Tokens go with them, or poll would keep
        // waking. The call also succeeds when nothing was streaming.
        for (auto& b : d.buffers) b.state = Buffer::State::user;
        d.queueOrder.clear();
        d.doneOrder.clear();
        drain(fd);
        return 0;
    default:
        return fail(ENOTTY);
    }
}

void* V4L2Fake::mmap(size_t length, int fd, off_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    Device& d = devices_[it->second];
    size_t index = static_cast<size_t>(offset / kOffsetStride);
    // The offset must be an exact multiple of the stride and the length that of the buffer, so a
    // caller that makes up either gets EINVAL.
    if (offset % kOffsetStride || index >= d.buffers.size() || length != d.buffers[index].memory.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    d.buffers[index].mapped = true;
    return d.buffers[index].memory.data();
}

// Finds the buffer by its address and ignores the length. Devices that are gone are searched too,
// so a camera can unmap after an unplug.
int V4L2Fake::munmap(void* address, size_t) {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& d : devices_)
        for (auto& b : d.buffers)
            if (b.memory.data() == address && b.mapped) {
                b.mapped = false;
                return 0;
            }
    return fail(EINVAL);
}

// Runs without mutex_: a poll that held it while waiting would keep produceFrame from ever adding
// the token it waits for.
int V4L2Fake::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) { return ::poll(fds, count, timeoutMilliseconds); }

int64_t V4L2Fake::monotonicNanoseconds() {
    std::lock_guard<std::mutex> g(mutex_);
    // A value of 0 or more is a fixed time set by a test and does not advance; a negative one
    // means the system's monotonic clock.
    if (monotonic_ >= 0) return monotonic_;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::vector<std::string> V4L2Fake::log() const {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void V4L2Fake::clearLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
}

// Plays the hardware filling the oldest queued buffer. Returns false, without using up a sequence
// number, when the device is unknown, gone or not streaming, or when the camera holds all the
// buffers. Bytes beyond the buffer's size are cut off and bytesUsed says how many were kept. It
// returns before the frame is dequeued.
bool V4L2Fake::produceFrame(const std::string& node, const std::vector<uint8_t>& bytes, int64_t stampNanoseconds) {
    std::lock_guard<std::mutex> g(mutex_);
    Device* d = deviceOfNode(node);
    if (!d || d->gone || !d->streaming || d->queueOrder.empty()) return false;
    uint32_t index = d->queueOrder.front();
    d->queueOrder.erase(d->queueOrder.begin());
    Buffer& b = d->buffers[index];
    std::copy_n(bytes.begin(), std::min(bytes.size(), b.memory.size()), b.memory.begin());
    b.bytesUsed = static_cast<uint32_t>(std::min(bytes.size(), b.memory.size()));
    b.stamp = stampNanoseconds;
    b.sequence = d->sequence++;
    b.state = Buffer::State::done;
    d->doneOrder.push_back(index);
    for (const auto& [fd, device] : files_)
        if (&devices_[device] == d) signal(fd, 1);
    return true;
}

bool V4L2Fake::waitUntilTaken(const std::string& node) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty doneOrder means the frame was dequeued, or dropped by STREAMOFF, and not that a
    // handler has seen it. The node must exist, since the result of the lookup is used directly.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return deviceOfNode(node)->doneOrder.empty(); });
}

void V4L2Fake::plugIn(V4L2FakeNode node) {
    std::lock_guard<std::mutex> g(mutex_);
    Device d;
    d.node = std::move(node);
    // Appended even when a device of that name was there before: the old entry keeps its index for
    // files still open, and deviceOfNode finds the new one.
    devices_.push_back(std::move(d));
}

void V4L2Fake::disconnect(const std::string& node) {
    std::lock_guard<std::mutex> g(mutex_);
    Device* d = deviceOfNode(node);
    // Buffers and open files stay in place, so the camera can still unmap and close. The node must
    // name a known device.
    d->gone = true;
    d->streaming = false;
    for (const auto& [fd, device] : files_)
        if (&devices_[device] == d) signal(fd, 1 << 20);  // stays readable, as a hung-up device does
}

// Holds for the next S_FMT on any device of this fake, not on one particular node.
void V4L2Fake::refuseNextFormat(int error) {
    std::lock_guard<std::mutex> g(mutex_);
    refuseFormat_ = error;
}

void V4L2Fake::setMonotonicNanoseconds(int64_t ns) {
    std::lock_guard<std::mutex> g(mutex_);
    monotonic_ = ns;
}

int V4L2Fake::openFiles() const {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int>(files_.size());
}

int V4L2Fake::mappedBuffers() const {
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    // Counts devices that are gone as well, so a mapping left behind after an unplug shows up.
    for (const auto& d : devices_)
        for (const auto& b : d.buffers) n += b.mapped ? 1 : 0;
    return n;
}

}  // namespace vantory::testing
