/*
 * Finds V4L2 capture nodes and streams decoded, time-stamped frames from a chosen one. Discovery
 * produces a V4L2CameraInfo, from which a camera picks its active format; start() then negotiates
 * that format with the driver, maps and queues buffers, and launches two threads. The capture
 * thread dequeues buffers and leaves the newest in a one-place slot; the delivery thread decodes
 * it, gives the buffer back and calls the frame handler. controlMutex_ serialises start, stop and
 * apply, mutex_ guards the description and the chosen format, and slotMutex_ guards the hand-over.
 * Buffers and negotiated values carry no lock, so they may change only while both threads are
 * stopped.
 */
#include "platform/capture/V4L2Camera.h"

#include "platform/capture/CaptureDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/core/Fatal.h"
#include "platform/core/HostClock.h"

namespace vantory {

namespace {

// O_NONBLOCK matters to captureLoop(), which dequeues until the driver answers EAGAIN; a blocking
// descriptor would hang there, out of reach of the wake-up descriptor.
constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
constexpr uint32_t kCapture = V4L2_BUF_TYPE_VIDEO_CAPTURE;

bool decodable(uint32_t pixelFormat) { return pixelFormat == V4L2_PIX_FMT_YUYV || pixelFormat == V4L2_PIX_FMT_MJPEG; }

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The driver's text fields have a fixed size, so strnlen bounds the scan in case no terminating
// zero is found.
std::string fixedText(const uint8_t* bytes, size_t size) {
    return trimmed(std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size)));
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "video12" gives 12; anything else is not a capture node name.
std::optional<int> nodeNumber(const std::string& name) {
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) return std::nullopt;
    int n = 0;
    for (size_t i = 5; i < name.size(); ++i) {
        // The limit is tested before the next digit is added, so n cannot overflow: at most 100000
        // * 10 + 9 is reached. For "video12", n goes 0, 1, 12.
        if (name[i] < '0' || name[i] > '9' || n > 100000) return std::nullopt;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// V4L2 gives intervals in seconds per frame, so 1/30 becomes value 1 with timescale 30. A zero on
// either side, or a denominator too big for the signed 32-bit timescale, gives no duration.
std::optional<MediaTime> durationOf(const v4l2_fract& f) {
    if (f.numerator == 0 || f.denominator == 0 || f.denominator > INT32_MAX) return std::nullopt;
    return MediaTime(f.numerator, static_cast<int32_t>(f.denominator));
}

std::string formatText(const V4L2Format& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + fourCCText(f.pixelFormat);
}

std::vector<V4L2FrameDurationRange> enumerateDurations(V4L2Syscalls& sys, int fd, uint32_t pixelFormat, int width,
                                                       int height) {
    std::vector<V4L2FrameDurationRange> ranges;
    // The driver ends the list by failing the ioctl; the cap ends the loop for one that keeps
    // answering.
    for (uint32_t index = 0; index < 64; ++index) {
        v4l2_frmivalenum e{};
        e.index = index;
        e.pixel_format = pixelFormat;
        e.width = static_cast<uint32_t>(width);
        e.height = static_cast<uint32_t>(height);
        if (sys.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) < 0) break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // A discrete interval is stored as a range whose ends are equal, which
            // nearestDuration() recognises as a fixed rate.
            if (auto d = durationOf(e.discrete)) ranges.push_back({*d, *d, MediaTime::invalid()});
            continue;
        }
        auto shortest = durationOf(e.stepwise.min), longest = durationOf(e.stepwise.max);
        if (shortest && longest) {
            // A continuous range gets an invalid step, so nearestDuration() may take any value
            // between its ends.
            auto step = e.type == V4L2_FRMIVAL_TYPE_STEPWISE ? durationOf(e.stepwise.step) : std::nullopt;
            ranges.push_back({*shortest, *longest, step.value_or(MediaTime::invalid())});
        }
        break;  // a range is the only answer
    }
    return ranges;
}

// Sizes a stepwise or continuous range offers: the common camera sizes on its grid, and its largest.
std::vector<std::pair<int, int>> sizesInRange(const v4l2_frmsize_stepwise& r) {
    static const std::pair<int, int> common[] = {
        {160, 120},  {320, 240},  {352, 288},   {640, 360},   {640, 480},   {800, 600},   {960, 540},
        {1024, 768}, {1280, 720}, {1280, 960},  {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
    };
    // The lower bound is tested first, so the unsigned v - lo cannot wrap. A step of 0 or 1
    // accepts every value in the range. With a minimum of 120 and a step of 32, 360 is refused,
    // because 240 % 32 is 16.
    auto fits = [&](uint32_t v, uint32_t lo, uint32_t hi, uint32_t step) {
        return v >= lo && v <= hi && (step <= 1 || (v - lo) % step == 0);
    };
    std::vector<std::pair<int, int>> sizes;
    for (auto [w, h] : common) {
        if (fits(static_cast<uint32_t>(w), r.min_width, r.max_width, r.step_width) &&
            fits(static_cast<uint32_t>(h), r.min_height, r.max_height, r.step_height))
            sizes.emplace_back(w, h);
    }
    // The largest size may be an uncommon one, so it is added separately, unless the loop has
    // already listed it.
    std::pair<int, int> largest{static_cast<int>(r.max_width), static_cast<int>(r.max_height)};
    if (largest.first > 0 && largest.second > 0 && std::find(sizes.begin(), sizes.end(), largest) == sizes.end())
        sizes.push_back(largest);
    return sizes;
}

// Asks in three levels: pixel formats, then sizes for each, then durations for each size. Formats
// the decoder is not given are skipped, so a device with none of them yields an empty list, and
// discover() leaves it out.
std::vector<V4L2Format> enumerateFormats(V4L2Syscalls& sys, int fd) {
    std::vector<V4L2Format> formats;
    for (uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc desc{};
        desc.index = index;
        desc.type = kCapture;
        if (sys.ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
        if (!decodable(desc.pixelformat)) continue;
        std::vector<std::pair<int, int>> sizes;
        for (uint32_t s = 0; s < 256; ++s) {
            v4l2_frmsizeenum e{};
            e.index = s;
            e.pixel_format = desc.pixelformat;
            if (sys.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) < 0) break;
            if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height));
                continue;
            }
            // A stepwise or continuous answer describes all sizes at once, so it replaces the list
            // and ends the size loop.
            sizes = sizesInRange(e.stepwise);
            break;
        }
        for (auto [w, h] : sizes) {
            if (w <= 0 || h <= 0) continue;
            formats.push_back({desc.pixelformat, w, h, enumerateDurations(sys, fd, desc.pixelformat, w, h)});
        }
    }
    return formats;
}

// The code is ENODEV whichever error led here, so callers can test for one value.
Error goneError(const std::string& name) { return Error("The camera \u201c" + name + "\u201d is no longer connected.", ENODEV); }

bool isGone(int error) { return error == ENODEV || error == ENXIO || error == ENOENT; }

}  // namespace

// Discovery

std::vector<V4L2CameraInfo> V4L2Camera::discover(V4L2Syscalls& sys) {
    std::vector<std::pair<int, std::string>> nodes;
    for (const auto& name : sys.listDirectory("/dev"))
        if (auto n = nodeNumber(name)) nodes.emplace_back(*n, name);
    // Pairs sort by number first, which puts video2 before video10; sorting by name would reverse
    // them.
    std::sort(nodes.begin(), nodes.end());

    std::map<std::string, std::string> byID;  // node name -> by-id link name
    auto links = sys.listDirectory("/dev/v4l/by-id");
    // emplace() keeps the first link stored for a node. Sorting first makes the choice independent
    // of directory order when several links lead to one node, so uniqueID stays the same between
    // discoveries.
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
        if (auto target = sys.readLink("/dev/v4l/by-id/" + link)) byID.emplace(baseName(*target), link);
    }

    std::vector<V4L2CameraInfo> cameras;
    for (const auto& [number, node] : nodes) {
        V4L2CameraInfo info;
        info.path = "/dev/" + node;
        const std::string sysfs = "/sys/class/video4linux/" + node;
        auto link = byID.find(node);
        info.uniqueID = link != byID.end() ? link->second : info.path;
        // A missing attribute reads as empty text, which leaves builtIn false.
        info.builtIn = trimmed(sys.readFile(sysfs + "/device/../removable").value_or("")) == "fixed";

        int fd = sys.open(info.path, kOpenFlags);
        if (fd < 0) {
            // errno is read before any other call can change it. Nodes that fail for reasons other
            // than permission, such as one that has just vanished, are left out.
            if (errno != EACCES && errno != EPERM) continue;
            // Without opening it we cannot ask what it is; a device's later nodes carry metadata.
            std::string index = trimmed(sys.readFile(sysfs + "/index").value_or("0"));
            if (index != "0") continue;
            info.accessDenied = true;
            info.name = trimmed(sys.readFile(sysfs + "/name").value_or(""));
            if (info.name.empty()) info.name = node;
            cameras.push_back(std::move(info));
            continue;
        }

        v4l2_capability cap{};
        if (sys.ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
            sys.close(fd);
            continue;
        }
        // capabilities covers the whole physical device, while device_caps describes this node.
        // Without the distinction, a metadata node could pass as a capture node because its
        // sibling can capture.
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
            sys.close(fd);
            continue;
        }
        info.name = fixedText(cap.card, sizeof cap.card);
        if (info.name.empty()) info.name = node;
        info.formats = enumerateFormats(sys, fd);

        v4l2_format current{};
        current.type = kCapture;
        if (sys.ioctl(fd, VIDIOC_G_FMT, &current) == 0) {
            for (const auto& f : info.formats) {
                if (f.pixelFormat == current.fmt.pix.pixelformat && f.width == static_cast<int>(current.fmt.pix.width) &&
                    f.height == static_cast<int>(current.fmt.pix.height)) {
                    // The listed entry is stored, not the driver's answer, because it also carries
                    // the durations and compares equal to an element of formats, as update() and
                    // apply() need.
                    info.current = f;
                    break;
                }
            }
        }
        v4l2_streamparm parm{};
        parm.type = kCapture;
        if (sys.ioctl(fd, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            if (auto d = durationOf(parm.parm.capture.timeperframe)) info.currentFrameDuration = *d;
        }
        sys.close(fd);
        // The descriptor is closed by now, so discovery holds no camera open.
        if (!info.formats.empty()) cameras.push_back(std::move(info));
    }
    return cameras;
}

// Closeness is measured in frames per second, not in seconds. With 1/30 and 1/10 on offer, a wish
// for 1/18 gives 1/10: 18 is 8 away from 10 but 12 away from 30, although 1/30 is nearer in
// seconds. An invalid or non-positive wish, or a format without durations, returns the wish
// unchanged.
MediaTime V4L2Camera::nearestDuration(const V4L2Format& format, MediaTime wanted) {
    if (!wanted.isValid() || wanted.value <= 0 || format.durations.empty()) return wanted;
    const double wantedRate = 1.0 / wanted.seconds();
    MediaTime best;
    double bestDistance = INFINITY;
    for (const auto& r : format.durations) {
        MediaTime candidate;
        if (r.shortest == r.longest) {
            candidate = r.shortest;
        } else if (wanted <= r.shortest) {
            candidate = r.shortest;
        } else if (wanted >= r.longest) {
            candidate = r.longest;
        } else if (r.step.isValid() && r.step.value > 0) {
            // Rounds to the nearest step counted from the shortest duration. With shortest and
            // step both 1/60, a wish of 1/25 lies 1.4 steps up, so k is 1 and the result is 2/60.
            // Rounding up can pass the longest duration, hence the clamp.
            int64_t k = std::llround((wanted - r.shortest).seconds() / r.step.seconds());
            candidate = r.shortest + MediaTime(k * r.step.value, r.step.timescale);
            if (candidate > r.longest) candidate = r.longest;
        } else {
            candidate = wanted;
        }
        double distance = std::fabs(1.0 / candidate.seconds() - wantedRate);
        // The strict comparison keeps the earlier range when two are equally close.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// Camera state

V4L2Camera::V4L2Camera(std::shared_ptr<V4L2Syscalls> syscalls, V4L2CameraInfo info) : sys_(std::move(syscalls)) {
    update(std::move(info));
}

V4L2Camera::~V4L2Camera() { stop(); }

V4L2CameraInfo V4L2Camera::info() const {
    std::lock_guard<std::mutex> g(mutex_);
    return info_;
}

std::vector<V4L2Format> V4L2Camera::formats() const {
    std::lock_guard<std::mutex> g(mutex_);
    return info_.formats;
}

// Does nothing while streaming, since the running stream depends on the current choice. Otherwise
// the chosen format survives if the new list still has an equal one, durations included; if not,
// the choice falls back to the device's current format, then to the first listed, then to none.
void V4L2Camera::update(V4L2CameraInfo info) {
    std::lock_guard<std::mutex> g(mutex_);
    if (streaming_.load()) return;
    // An empty path marks the call from the constructor, when there is no earlier choice to keep.
    bool first = info_.path.empty();
    info_ = std::move(info);
    connected_.store(true);
    bool activeListed = active_ && std::find(info_.formats.begin(), info_.formats.end(), *active_) != info_.formats.end();
    if (first || !activeListed) {
        active_ = info_.current ? info_.current
                                : (info_.formats.empty() ? std::nullopt : std::optional<V4L2Format>(info_.formats.front()));
        activeDuration_ = info_.current ? info_.currentFrameDuration : MediaTime::invalid();
    }
}

std::optional<V4L2Format> V4L2Camera::activeFormat() const {
    std::lock_guard<std::mutex> g(mutex_);
    return active_;
}

MediaTime V4L2Camera::activeFrameDuration() const {
    std::lock_guard<std::mutex> g(mutex_);
    return activeDuration_;
}

bool V4L2Camera::isStreaming() const { return streaming_.load(); }

// Calls info(), which locks mutex_, so it must not be called with that mutex held. The error
// number arrives by value, so nothing done here can change it.
Error V4L2Camera::failure(const std::string& what, int error) const {
    std::string name = info().name;
    if (isGone(error)) return goneError(name);
    return Error("The camera \u201c" + name + "\u201d failed (" + what + "): " + std::strerror(error) + ".", error);
}

// start, stop and apply may join the delivery thread, and a thread cannot join itself. They call
// this before locking controlMutex_, so the misuse ends in a clear message instead of a hang.
void V4L2Camera::refuseOnDeliveryThread(const char* what) const {
    if (deliveryThreadID_.load() == std::this_thread::get_id())
        fatalError(std::string("V4L2Camera::") + what + " called from its own frame handler");
}

Result<int> V4L2Camera::openNode() {
    V4L2CameraInfo camera = info();
    int fd = sys_->open(camera.path, kOpenFlags);
    if (fd >= 0) return fd;
    int error = errno;
    if (error == EACCES || error == EPERM)
        return Error("Camera access is denied: \u201c" + camera.name + "\u201d (" + camera.path + ") cannot be opened.", error);
    // A refusal leaves connected_ alone, because the camera is still there; only a missing node or
    // device clears it.
    if (isGone(error)) connected_.store(false);
    return failure("open", error);
}

// Uses a descriptor of its own and leaves fd_ untouched, so it needs no controlMutex_ and can run
// beside a stream.
Status V4L2Camera::checkAccess() {
    auto fd = openNode();
    if (!fd) return fd.error();
    sys_->close(*fd);
    return Status::success();
}

// Device control (with controlMutex_ held)

Status V4L2Camera::openDevice() {
    auto fd = openNode();
    if (!fd) return fd.error();
    fd_ = *fd;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        // Saved first, because the close calls in closeDevice() may overwrite errno.
        int error = errno;
        closeDevice();
        return failure("eventfd", error);
    }
    return Status::success();
}

void V4L2Camera::closeDevice() {
    if (fd_ >= 0) sys_->close(fd_);
    // The event descriptor comes straight from the system, not through sys_, so it is closed the
    // same way. Resetting both to -1 makes a second call harmless and tells start() and stop()
    // that nothing is open.
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
}

Status V4L2Camera::setFormat() {
    std::optional<V4L2Format> wanted = activeFormat();
    if (!wanted) return Error("The camera \u201c" + info().name + "\u201d offers no format that can be shown.");
    v4l2_format f{};
    f.type = kCapture;
    f.fmt.pix.width = static_cast<uint32_t>(wanted->width);
    f.fmt.pix.height = static_cast<uint32_t>(wanted->height);
    f.fmt.pix.pixelformat = wanted->pixelFormat;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (sys_->ioctl(fd_, VIDIOC_S_FMT, &f) < 0) return failure("VIDIOC_S_FMT", errno);
    // The driver may adjust the request and still report success. Another size is accepted, and
    // the decoder then works with the size answered; another pixel format is refused.
    if (f.fmt.pix.pixelformat != wanted->pixelFormat || f.fmt.pix.width == 0 || f.fmt.pix.height == 0)
        return Error("The camera \u201c" + info().name + "\u201d did not accept the format " + formatText(*wanted) + ".");
    negotiatedFormat_ = f.fmt.pix.pixelformat;
    negotiatedWidth_ = static_cast<int>(f.fmt.pix.width);
    negotiatedHeight_ = static_cast<int>(f.fmt.pix.height);
    // Rows may be padded, so the decoder gets the driver's stride rather than one worked out from
    // the width.
    negotiatedBytesPerLine_ = f.fmt.pix.bytesperline;
    return Status::success();
}

Status V4L2Camera::setFrameDuration() {
    MediaTime wanted = activeFrameDuration();
    v4l2_streamparm parm{};
    parm.type = kCapture;
    if (!wanted.isValid()) {
        // Keep the driver's own rate; only learn it for the frames' durations.
        negotiatedDuration_ = MediaTime::invalid();
        if (sys_->ioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
            negotiatedDuration_ = durationOf(parm.parm.capture.timeperframe).value_or(MediaTime::invalid());
        std::lock_guard<std::mutex> g(mutex_);
        activeDuration_ = negotiatedDuration_;
        return Status::success();
    }
    // VIDIOC_S_PARM writes the rate really set back into parm. If 1/60 is asked for and 1/30
    // answered, both the frames and activeFrameDuration() report 1/30.
    parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(wanted.value);
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(wanted.timescale);
    if (sys_->ioctl(fd_, VIDIOC_S_PARM, &parm) < 0) {
        int error = errno;
        if (error == ENOTTY || error == EINVAL) {  // a driver without frame-rate control
            // The stream still runs, at whatever rate the driver uses, and its frames carry an
            // invalid duration.
            negotiatedDuration_ = MediaTime::invalid();
            return Status::success();
        }
        return failure("VIDIOC_S_PARM", error);
    }
    negotiatedDuration_ = MediaTime::invalid();
    if (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) {
        if (auto answered = durationOf(parm.parm.capture.timeperframe)) {
            negotiatedDuration_ = *answered;
            std::lock_guard<std::mutex> g(mutex_);
            activeDuration_ = *answered;
        }
    }
    return Status::success();
}

Status V4L2Camera::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = kCapture;
    request.memory = V4L2_MEMORY_MMAP;
    if (sys_->ioctl(fd_, VIDIOC_REQBUFS, &request) < 0) return failure("VIDIOC_REQBUFS", errno);
    // Set as soon as the driver has allocated, so unmapBuffers() frees the buffers on each later
    // failure, even when none is mapped yet.
    buffersRequested_ = true;
    // request.count now holds what the driver granted, which may differ from kBufferCount. With
    // fewer than two, the driver would have nothing to fill while a frame is being decoded.
    if (request.count < 2) {
        unmapBuffers();
        return Error("The camera \u201c" + info().name + "\u201d could not provide capture buffers.");
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = kCapture;
        b.memory = V4L2_MEMORY_MMAP;
        if (sys_->ioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) {
            // The error is built before unmapBuffers(), whose system calls may change errno.
            Error e = failure("VIDIOC_QUERYBUF", errno);
            unmapBuffers();
            return e;
        }
        void* address = sys_->mmap(b.length, fd_, static_cast<off_t>(b.m.offset));
        if (address == MAP_FAILED) {
            Error e = failure("mmap", errno);
            unmapBuffers();
            return e;
        }
        // Buffers are added in driver order, so a position in buffers_ is also the driver's index;
        // requeue() and deliveryLoop() rely on that.
        buffers_.push_back({address, b.length});
    }
    return Status::success();
}

// Mappings go first, since a driver may refuse to free buffers that are still mapped; a request
// for zero buffers then frees them. Both threads must have ended, because they read buffers_
// without a lock. A repeated call does nothing.
void V4L2Camera::unmapBuffers() {
    for (const auto& b : buffers_) sys_->munmap(b.address, b.length);
    buffers_.clear();
    if (buffersRequested_ && fd_ >= 0) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = kCapture;
        request.memory = V4L2_MEMORY_MMAP;
        sys_->ioctl(fd_, VIDIOC_REQBUFS, &request);
    }
    buffersRequested_ = false;
}

// Needs every buffer to be out of the driver's queue, which holds after mapping and after
// streamOff().
Status V4L2Camera::queueAll() {
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = kCapture;
        b.memory = V4L2_MEMORY_MMAP;
        if (sys_->ioctl(fd_, VIDIOC_QBUF, &b) < 0) return failure("VIDIOC_QBUF", errno);
    }
    return Status::success();
}

Status V4L2Camera::streamOn() {
    int type = kCapture;
    if (sys_->ioctl(fd_, VIDIOC_STREAMON, &type) < 0) return failure("VIDIOC_STREAMON", errno);
    return Status::success();
}

// The result is ignored because this also runs during clean-up, when the stream may not be on or
// the device may be gone.
void V4L2Camera::streamOff() {
    int type = kCapture;
    if (fd_ >= 0) sys_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
}

// Each step runs only if the one before succeeded. On failure the buffers are already released, so
// start() has just the device left to close.
Status V4L2Camera::beginStreaming() {
    Status s = mapBuffers();
    if (s) s = queueAll();
    if (s) s = streamOn();
    if (!s) unmapBuffers();
    return s;
}

// Streaming

Status V4L2Camera::start(FrameHandler onFrame, InterruptionHandler onInterrupted) {
    refuseOnDeliveryThread("start");
    std::lock_guard<std::mutex> control(controlMutex_);
    if (streaming_.load()) return Error("The camera \u201c" + info().name + "\u201d is already streaming.");
    if (fd_ >= 0) {  // the last stream was interrupted: clear it away
        // After an interruption the loops have returned, but the thread objects are still
        // joinable, and assigning a new thread to one of those would terminate the program.
        stopThreads();
        streamOff();
        unmapBuffers();
        closeDevice();
    }
    Status s = openDevice();
    if (!s) return s;
    s = setFormat();
    if (s) s = setFrameDuration();
    if (s) s = beginStreaming();
    if (!s) {
        closeDevice();
        return s;
    }
    connected_.store(true);
    // The delivery thread reads the handlers without a lock, so they are set before it starts, and
    // stop() clears them after it has been joined.
    onFrame_ = std::move(onFrame);
    onInterrupted_ = std::move(onInterrupted);
    startThreads();
    streaming_.store(true);
    return Status::success();
}

// Also cleans up after an interrupted stream, because it tests fd_ and not streaming_. Joining the
// threads first ensures that nobody reads a buffer or calls a handler once the teardown begins.
void V4L2Camera::stop() {
    refuseOnDeliveryThread("stop");
    std::lock_guard<std::mutex> control(controlMutex_);
    if (fd_ < 0) return;
    stopThreads();
    streamOff();
    unmapBuffers();
    closeDevice();
    streaming_.store(false);
    onFrame_ = nullptr;
    onInterrupted_ = nullptr;
}

// Stores the choice at once; without a running stream that is all, and the next start() uses it. A
// running stream is restarted, and if that fails the former choice is restored and restarted too.
// The first error is returned even when going back succeeds.
Status V4L2Camera::apply(const V4L2Format& format, MediaTime frameDuration) {
    refuseOnDeliveryThread("apply");
    std::lock_guard<std::mutex> control(controlMutex_);
    std::optional<V4L2Format> previous;
    MediaTime previousDuration;
    MediaTime duration = nearestDuration(format, frameDuration);
    bool formatChanges = false, durationChanges = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // mutex_ is held here, so the error text reads info_ directly; info() would lock the same
        // mutex again.
        if (std::find(info_.formats.begin(), info_.formats.end(), format) == info_.formats.end())
            return Error("The camera \u201c" + info_.name + "\u201d has no format " + formatText(format) + ".");
        previous = active_;
        previousDuration = activeDuration_;
        formatChanges = !active_ || !(*active_ == format);
        durationChanges = duration.isValid() && !(duration == activeDuration_);
        if (!formatChanges && !durationChanges) return Status::success();
        active_ = format;
        // A new format runs at the driver's default rate unless one is asked for.
        if (duration.isValid() || formatChanges) activeDuration_ = duration;
        if (!streaming_.load()) return Status::success();
    }

    // Restart the stream: drivers refuse new formats and rates while streaming.
    stopThreads();
    // Stopping the stream takes all buffers out of the driver's queue. For a new rate alone the
    // mappings stay and are queued again; a new format needs them freed, since their size depends
    // on it and drivers refuse a format change while buffers are allocated.
    streamOff();
    if (formatChanges) unmapBuffers();
    Status s = formatChanges ? setFormat() : Status::success();
    if (s) s = setFrameDuration();
    if (s) s = formatChanges ? beginStreaming() : queueAll();
    if (s && !formatChanges) s = streamOn();
    if (s) {
        startThreads();
        return s;
    }

    // Go back to what ran before, so that a refused format leaves the camera working.
    {
        std::lock_guard<std::mutex> g(mutex_);
        active_ = previous;
        activeDuration_ = previousDuration;
    }
    streamOff();
    unmapBuffers();
    Status back = setFormat();
    if (back) back = setFrameDuration();
    if (back) back = beginStreaming();
    if (back) {
        startThreads();
    } else {
        // Neither choice runs, so the camera ends up stopped and start() can open it afresh.
        closeDevice();
        streaming_.store(false);
        if (isGone(back.error().code)) connected_.store(false);
    }
    return s;
}

void V4L2Camera::startThreads() {
    {
        std::lock_guard<std::mutex> g(slotMutex_);
        stopThreads_ = false;
        // A leftover slot would name a buffer of the previous run, and a leftover interruption
        // would end the new delivery thread at once.
        slot_.reset();
        interruption_.reset();
    }
    uint64_t count = 0;
    // captureLoop() leaves the wake-up unread, so it is drained here; otherwise the new capture
    // thread would see it and return immediately. The descriptor is non-blocking, so the loop ends
    // once the counter is empty.
    while (::read(wakeFd_, &count, sizeof count) > 0) {
    }
    captureThread_ = std::thread([this] { captureLoop(); });
    deliveryThread_ = std::thread([this] {
        deliveryThreadID_.store(std::this_thread::get_id());
        deliveryLoop();
    });
}

// Returns after both threads have ended, which includes waiting for a handler in progress. A
// buffer still in slot_ is dropped without being requeued, so callers must follow with streamOff()
// and then queue or unmap all buffers.
void V4L2Camera::stopThreads() {
    if (!captureThread_.joinable() && !deliveryThread_.joinable()) return;
    {
        // Changing the flag under the mutex keeps the delivery thread from missing it between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> g(slotMutex_);
        stopThreads_ = true;
    }
    slotReady_.notify_all();
    // The condition variable cannot reach the capture thread, which sleeps in poll(); the event
    // descriptor wakes it.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    if (captureThread_.joinable()) captureThread_.join();
    if (deliveryThread_.joinable()) deliveryThread_.join();
    // The system may reuse a thread's id, so an old one could make refuseOnDeliveryThread() reject
    // an unrelated caller.
    deliveryThreadID_.store(std::thread::id());
    std::lock_guard<std::mutex> g(slotMutex_);
    slot_.reset();
}

// Called from both threads. An index outside buffers_ is ignored, which lets captureLoop() pass on
// a bad one unchecked.
void V4L2Camera::requeue(uint32_t index) {
    if (index >= buffers_.size()) return;
    v4l2_buffer b{};
    b.index = index;
    b.type = kCapture;
    b.memory = V4L2_MEMORY_MMAP;
    sys_->ioctl(fd_, VIDIOC_QBUF, &b);
}

MediaTime V4L2Camera::stampOf(const v4l2_buffer& b) {
    const Clock& clock = HostClock::shared();
    bool monotonic = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // A stamp from another clock, or one left at zero, cannot be placed on the host clock, so the
    // time of dequeuing is used.
    if (!monotonic || (b.timestamp.tv_sec == 0 && b.timestamp.tv_usec == 0)) return clock.nowTime();
    int64_t stamp = static_cast<int64_t>(b.timestamp.tv_sec) * 1'000'000'000 + static_cast<int64_t>(b.timestamp.tv_usec) * 1000;
    // The host clock is CLOCK_MONOTONIC itself; a stand-in clock gets the stamp's age.
    if (dynamic_cast<const HostClock*>(&clock)) return MediaTime(stamp, 1'000'000'000);
    // If the system's monotonic time is 100 s and the other clock reads 3 s, the offset is -97 s,
    // and a stamp of 99.9 s becomes 2.9 s: still 0.1 s old.
    double offset = clock.now() * 1e9 - static_cast<double>(sys_->monotonicNanoseconds());
    return MediaTime(stamp + std::llround(offset), 1'000'000'000);
}

// Runs on the capture thread, and only records the end of the stream; the delivery thread makes
// the call to the handler. streaming_ is cleared first, so isStreaming() is already false in that
// handler. Device and buffers stay open until the next start() or stop().
void V4L2Camera::interrupt(const Error& error) {
    // failure() turns ENXIO and ENOENT into goneError(), so this one code covers them too.
    if (error.code == ENODEV) connected_.store(false);
    streaming_.store(false);
    {
        std::lock_guard<std::mutex> g(slotMutex_);
        interruption_ = error;
    }
    slotReady_.notify_all();
}

void V4L2Camera::captureLoop() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (sys_->poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            interrupt(failure("poll", errno));
            return;
        }
        // Tested before the camera, so a stop request wins over a waiting frame.
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;

        std::optional<Dequeued> newest;
        int error = 0;
        // Empties the driver's queue and keeps the last good buffer. If three are ready, the first
        // two go straight back, dropped_ rises by 2 and the third goes to the slot.
        for (;;) {
            v4l2_buffer b{};
            b.type = kCapture;
            b.memory = V4L2_MEMORY_MMAP;
            if (sys_->ioctl(fd_, VIDIOC_DQBUF, &b) < 0) {
                // EAGAIN just means the queue is empty; any other error is kept until the frame
                // already in hand has been passed on.
                if (errno != EAGAIN) error = errno;
                break;
            }
            if ((b.flags & V4L2_BUF_FLAG_ERROR) || b.index >= buffers_.size()) {
                requeue(b.index);
                dropped_.fetch_add(1);
                continue;
            }
            if (newest) {
                requeue(newest->index);
                dropped_.fetch_add(1);
            }
            newest = Dequeued{b.index, b.bytesused, stampOf(b)};
        }
        if (newest) {
            std::optional<Dequeued> replaced;
            {
                std::lock_guard<std::mutex> g(slotMutex_);
                // A buffer still in the slot was not picked up in time, so it goes back to the
                // driver. The slot and the decoder hold at most one buffer each, which out of four
                // leaves two for the driver between passes.
                replaced = slot_;
                slot_ = newest;
            }
            slotReady_.notify_all();
            if (replaced) {
                requeue(replaced->index);
                dropped_.fetch_add(1);
            }
        }
        if (error) {
            interrupt(failure("VIDIOC_DQBUF", error));
            return;
        }
        // With an error flag and no frame, poll() would keep returning at once, so the loop ends
        // here instead of spinning.
        if (!newest && (fds[0].revents & (POLLERR | POLLHUP))) {
            interrupt(goneError(info().name));
            return;
        }
    }
}

void V4L2Camera::deliveryLoop() {
    for (;;) {
        Dequeued d;
        {
            std::unique_lock<std::mutex> lock(slotMutex_);
            // The order of the tests below matters: a stop ends the thread silently, and an
            // interruption is reported ahead of a frame still in the slot.
            slotReady_.wait(lock, [&] { return stopThreads_ || slot_ || interruption_; });
            if (stopThreads_) return;
            if (interruption_) {
                Error error = *interruption_;
                // Unlocked first, so the handler does not run with slotMutex_ held.
                lock.unlock();
                if (onInterrupted_) onInterrupted_(error);
                return;
            }
            d = *slot_;
            slot_.reset();
        }
        const Buffer& buffer = buffers_[d.index];
        // Compressed frames fill only part of a buffer: with 80,000 bytes used out of 600,000, the
        // decoder gets 80,000. A count of 0 means the whole buffer, and the minimum keeps the
        // decoder inside the mapping.
        size_t size = d.bytesUsed > 0 ? std::min<size_t>(d.bytesUsed, buffer.length) : buffer.length;
        auto frame = decoder_.decode(negotiatedFormat_, negotiatedWidth_, negotiatedHeight_, negotiatedBytesPerLine_,
                                     static_cast<const uint8_t*>(buffer.address), size, mirrored_.load());
        // Not before decoding, as the driver may overwrite a queued buffer; not after the handler
        // either, so that a slow one keeps no buffer from the driver.
        requeue(d.index);
        if (!frame.ok() || !frame.value()) {
            dropped_.fetch_add(1);
            continue;
        }
        delivered_.fetch_add(1);
        if (onFrame_) onFrame_(SampleBuffer::makeVideo(std::move(frame.value()), d.presentationTime, negotiatedDuration_));
    }
}

}  // namespace vantory
