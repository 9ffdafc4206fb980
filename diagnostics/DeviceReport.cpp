/*
 * Prints the cameras and microphones that discovery lists to standard output. run() adds the
 * system devices, asks discovery for both media types and passes the lists to text(), which builds
 * the whole report before a byte is written and uses describe() for the camera formats. text()
 * takes its devices as arguments, so it also works on lists that did not come from discovery.
 */
#include "diagnostics/DeviceReport.h"

#include <cmath>

#include "engine/CameraFormatSelection.h"
#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/capture/SyntheticDevices.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/core/ResultLine.h"

namespace vantory {

// The rate is cut, not rounded: 1920 x 1080 with a maximum of 59.94 gives "1920x1080@59".
std::string DeviceReport::describe(const CaptureDeviceFormat& format) {
    const CameraFormatCandidate c(format);
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
           std::to_string(static_cast<int64_t>(std::trunc(c.maximumFrameRate)));
}

std::string DeviceReport::text(const std::vector<CaptureDeviceRef>& cameras, const std::vector<CaptureDeviceRef>& microphones) {
    std::string out = ResultLine("DEVICE_REPORT")
                          .field("video_count", static_cast<int64_t>(cameras.size()))
                          .field("audio_count", static_cast<int64_t>(microphones.size()))
                          .str() +
                      "\n";
    for (const auto& camera : cameras) {
        // The effect fields below come from this format alone, so they tell what the camera
        // supports as it is set now, not what another of its formats would allow.
        const CaptureDeviceFormat active = camera->activeFormat();
        out += ResultLine("VIDEO")
                   .field("name", camera->localizedName())
                   .field("continuity", camera->isContinuityCamera())
                   .field("portrait", active.portraitEffectSupported)
                   .field("studio_light", active.studioLightSupported)
                   .field("background", active.backgroundReplacementSupported)
                   .field("center_stage", active.centerStageSupported)
                   .str() +
               "\n";
        std::string available;
        // The comma goes in front of an entry unless the string is still empty, so none trails. A
        // camera without formats leaves "available=" with nothing after it.
        for (const auto& f : camera->formats()) available += (available.empty() ? "" : ",") + describe(f);
        out += "  FORMATS active=" + describe(active) + " available=" + available + "\n";
    }
    for (const auto& mic : microphones) out += ResultLine("AUDIO").field("name", mic->localizedName()).str() + "\n";
    return out;
}

int32_t DeviceReport::run() {
    // Has to come before the queries below, or the report could miss the system's devices.
    addSystemCaptureDevices();
    // Discovery's own rule decides whether the synthetic devices are listed.
    auto seen = [](CaptureMediaType type) { return CaptureDeviceDiscovery::devices(type); };
    const auto cameras = seen(CaptureMediaType::video);
    const auto microphones = seen(CaptureMediaType::audio);
    writeAll(1, text(cameras, microphones));
    return 0;
}

}  // namespace vantory
