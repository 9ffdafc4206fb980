#pragma once
#include <cstdint>
#include <string>

namespace vantory {

// The alert shown when the system-sound capture cannot start outside a take.
struct SystemAudioAlertText {
    static constexpr const char* kMessage = "System Audio Is Not Available";
    static constexpr const char* kOpenSettings = "Open Settings";
    static constexpr const char* kNotNow = "Not Now";
    // Names the sound server's monitor stream and the status in decimal, minus sign kept.
    static std::string informativeText(int32_t status);
};

}  // namespace vantory
