/*
 * Presents a V4L2 camera through the capture-device interface and keeps one device object per
 * camera found. Configuration works as a small transaction: the lock call opens it and clears old
 * wishes, the setters only record new ones, and the unlock call hands them to the camera in a
 * single apply. Setters called outside that bracket have no effect. The provider looks cameras up
 * by unique id, so one that is found again gets fresh info instead of a second object.
 */
#include "platform/capture/V4L2CameraDevice.h"

#include <algorithm>
#include <mutex>

namespace vantory {

V4L2CameraDevice::V4L2CameraDevice(std::shared_ptr<V4L2Camera> camera) : camera_(std::move(camera)) {}

V4L2CameraDevice::~V4L2CameraDevice() { camera_->stop(); }

std::string V4L2CameraDevice::uniqueID() const { return camera_->info().uniqueID; }

std::string V4L2CameraDevice::localizedName() const { return camera_->info().name; }

CaptureDeviceType V4L2CameraDevice::deviceType() const {
    return camera_->info().builtIn ? CaptureDeviceType::builtInWideAngleCamera : CaptureDeviceType::externalCamera;
}

CaptureDeviceFormat V4L2CameraDevice::deviceFormat(const V4L2Format& format) {
    CaptureDeviceFormat f;
    f.width = format.width;
    f.height = format.height;
    f.pixelFormat = format.pixelFormat;  // V4L2 fourccs and ours are the same codes
    // The shortest duration is the highest rate: 1/30 s to 1/15 s covers 15 to 30 frames per
    // second.
    for (const auto& r : format.durations) f.frameRateRanges.push_back(FrameRateRange::fromDurations(r.shortest, r.longest));
    return f;
}

std::vector<CaptureDeviceFormat> V4L2CameraDevice::formats() const {
    std::vector<CaptureDeviceFormat> list;
    for (const auto& f : camera_->formats()) list.push_back(deviceFormat(f));
    return list;
}

CaptureDeviceFormat V4L2CameraDevice::activeFormat() const {
    auto active = camera_->activeFormat();
    return active ? deviceFormat(*active) : CaptureDeviceFormat{};
}

Status V4L2CameraDevice::lockForConfiguration() {
    if (!camera_->isConnected()) return Error("The camera \u201c" + localizedName() + "\u201d is no longer connected.");
    // The mutex is held only for this call; locked_ is what stays set until unlock. Locking again
    // before unlocking does not wait, it discards the changes recorded so far.
    std::lock_guard<std::mutex> g(mutex_);
    locked_ = true;
    pendingFormat_.reset();
    pendingDuration_ = MediaTime::invalid();
    return Status::success();
}

void V4L2CameraDevice::setActiveFormat(const CaptureDeviceFormat& format) {
    const auto native = camera_->formats();
    // Callers hold the converted form, so each native format is converted for the comparison. The
    // first match wins, and a format the camera does not list is ignored.
    auto it = std::find_if(native.begin(), native.end(), [&](const V4L2Format& f) { return deviceFormat(f) == format; });
    std::lock_guard<std::mutex> g(mutex_);
    if (!locked_ || it == native.end()) return;
    // Asking again for a format the driver refused would only restart the stream for nothing.
    if (std::find(refused_.begin(), refused_.end(), *it) != refused_.end()) return;
    pendingFormat_ = *it;
}

void V4L2CameraDevice::setActiveVideoMinFrameDuration(MediaTime duration) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!locked_ || !duration.isValid()) return;
    pendingDuration_ = duration;
}

void V4L2CameraDevice::unlockForConfiguration() {
    std::optional<V4L2Format> format;
    MediaTime duration;
    {
        // Takes the wishes out and releases the mutex before the camera is called, so apply never
        // runs under it.
        std::lock_guard<std::mutex> g(mutex_);
        if (!locked_) return;
        locked_ = false;
        format = pendingFormat_;
        duration = pendingDuration_;
    }
    if (!format && !duration.isValid()) return;
    // With only a duration asked, the running format is applied again. Remembering who chose it
    // keeps a failed duration change from putting the running format on the refused list.
    const bool formatAsked = format.has_value();
    if (!format) format = camera_->activeFormat();
    if (!format) return;
    // The camera keeps its previous format after a refusal; `activeFormat` says what runs.
    Status applied = camera_->apply(*format, duration);
    if (!applied && formatAsked) {
        std::lock_guard<std::mutex> g(mutex_);
        refused_.push_back(*format);
    }
}

Status V4L2CameraDevice::startStreaming(SampleSink sink) {
    // Losing the camera shows as isConnected() turning false.
    return camera_->start(std::move(sink));
}

V4L2CameraProvider::V4L2CameraProvider(std::shared_ptr<V4L2Syscalls> syscalls) : sys_(std::move(syscalls)) {}

std::vector<CaptureDeviceRef> V4L2CameraProvider::devices(CaptureMediaType type) {
    if (type != CaptureMediaType::video) return {};
    auto found = V4L2Camera::discover(*sys_);
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<CaptureDeviceRef> list;
    for (auto& info : found) {
        auto it = known_.find(info.uniqueID);
        if (it == known_.end()) {
            // The id is copied first because info is moved into the new camera before the map
            // needs its key.
            std::string id = info.uniqueID;
            auto device = std::make_shared<V4L2CameraDevice>(std::make_shared<V4L2Camera>(sys_, std::move(info)));
            it = known_.emplace(id, std::move(device)).first;
        } else {
            it->second->camera()->update(std::move(info));
        }
        list.push_back(it->second);
    }
    // Cameras missing from this scan stay in the map and are only marked, so holders keep a valid
    // object and a returning camera gets the same one.
    for (auto& [id, device] : known_) {
        if (std::find(list.begin(), list.end(), device) == list.end()) device->camera()->markDisconnected();
    }
    return list;
}

}  // namespace vantory
