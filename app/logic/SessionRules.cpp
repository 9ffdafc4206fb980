#include "app/logic/SessionRules.h"

namespace vantory {

StartupPlatform startupPlatform(const StartupSession& session) {
    if (!session.wayland) return StartupPlatform::asChosen;
    // Qt reads a list ("wayland;xcb") and options after a colon; the first entry decides.
    std::string first = session.qtPlatform.substr(0, session.qtPlatform.find(';'));
    first = first.substr(0, first.find(':'));
    const bool windowSystem = first.empty() || first == "xcb" || first.rfind("wayland", 0) == 0;
    if (!windowSystem) return StartupPlatform::asChosen;
    return session.hasDisplay ? StartupPlatform::xcb : StartupPlatform::refuse;
}

}  // namespace vantory
