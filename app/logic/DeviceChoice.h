#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vantory {

struct DeviceEntry {
    std::string uniqueID;
    std::string name;
};

// The camera: the remembered one, else the system's preferred one, else the first.
std::optional<std::string> chooseCamera(const std::vector<DeviceEntry>& cameras, const std::optional<std::string>& remembered,
                                        const std::optional<std::string>& preferred);
// The microphone: the remembered one, else the first whose name contains `preferredNamePart`
// (case-insensitive), else the first.
std::optional<std::string> chooseMicrophone(const std::vector<DeviceEntry>& microphones,
                                            const std::optional<std::string>& remembered,
                                            const std::string& preferredNamePart);
bool containsDevice(const std::vector<DeviceEntry>& devices, const std::optional<std::string>& uniqueID);

}  // namespace vantory
