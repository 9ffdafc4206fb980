/*
 * Picks the camera or microphone to use by falling through a list of preferences. A remembered or
 * preferred ID counts only while it is in the device list passed in, so one for an absent device
 * drops to the next rule. Both choices end at the first listed device and give nothing only when
 * the list is empty.
 */
#include "app/logic/DeviceChoice.h"

#include <algorithm>
#include <cctype>

namespace vantory {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool containsDevice(const std::vector<DeviceEntry>& devices, const std::optional<std::string>& uniqueID) {
    if (!uniqueID) return false;
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceEntry& d) { return d.uniqueID == *uniqueID; });
}

std::optional<std::string> chooseCamera(const std::vector<DeviceEntry>& cameras, const std::optional<std::string>& remembered,
                                        const std::optional<std::string>& preferred) {
    if (containsDevice(cameras, remembered)) return remembered;
    if (containsDevice(cameras, preferred)) return preferred;
    if (!cameras.empty()) return cameras.front().uniqueID;
    return std::nullopt;
}

std::optional<std::string> chooseMicrophone(const std::vector<DeviceEntry>& microphones,
                                            const std::optional<std::string>& remembered,
                                            const std::string& preferredNamePart) {
    if (containsDevice(microphones, remembered)) return remembered;
    // An empty part would be found in the first name looked at, so skipping the search ends at the
    // same microphone.
    if (!preferredNamePart.empty()) {
        const std::string part = lower(preferredNamePart);
        for (const auto& m : microphones) {
            if (lower(m.name).find(part) != std::string::npos) return m.uniqueID;
        }
    }
    if (!microphones.empty()) return microphones.front().uniqueID;
    return std::nullopt;
}

}  // namespace vantory
