#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/V4L2Camera.h"

namespace vantory {

// A V4L2 camera as a capture device. Changes made while locked for configuration are applied
// together at unlock, so a new format and frame duration cost one streaming restart.
class V4L2CameraDevice final : public CaptureDevice {
public:
    explicit V4L2CameraDevice(std::shared_ptr<V4L2Camera> camera);
    ~V4L2CameraDevice() override;

    const std::shared_ptr<V4L2Camera>& camera() const { return camera_; }

    std::string uniqueID() const override;
    std::string localizedName() const override;
    CaptureMediaType mediaType() const override { return CaptureMediaType::video; }
    CaptureDeviceType deviceType() const override;
    bool isConnected() const override { return camera_->isConnected(); }

    std::vector<CaptureDeviceFormat> formats() const override;
    CaptureDeviceFormat activeFormat() const override;
    MediaTime activeVideoMinFrameDuration() const override { return camera_->activeFrameDuration(); }

    Status lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setActiveFormat(const CaptureDeviceFormat& format) override;
    void setActiveVideoMinFrameDuration(MediaTime duration) override;

    Status checkAccess() override { return camera_->checkAccess(); }
    Status startStreaming(SampleSink sink) override;
    void stopStreaming() override { camera_->stop(); }
    bool isStreaming() const override { return camera_->isStreaming(); }
    bool supportsVideoMirroring() const override { return true; }
    void setVideoMirrored(bool mirrored) override { camera_->setMirrored(mirrored); }

    static CaptureDeviceFormat deviceFormat(const V4L2Format& format);

private:
    std::shared_ptr<V4L2Camera> camera_;
    std::mutex mutex_;
    bool locked_ = false;
    std::optional<V4L2Format> pendingFormat_;
    std::vector<V4L2Format> refused_;  // formats the driver turned down
    MediaTime pendingDuration_;
};

// The V4L2 cameras of this computer, one object per camera for as long as the process runs.
class V4L2CameraProvider final : public CaptureDeviceProvider {
public:
    explicit V4L2CameraProvider(std::shared_ptr<V4L2Syscalls> syscalls = V4L2Syscalls::system());
    std::vector<CaptureDeviceRef> devices(CaptureMediaType type) override;

private:
    std::shared_ptr<V4L2Syscalls> sys_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<V4L2CameraDevice>> known_;  // by unique id
};

}  // namespace vantory
