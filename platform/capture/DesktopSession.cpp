/*
 * Two environment variables decide the answer, and either one is enough; an empty WAYLAND_DISPLAY
 * counts as unset.
 */
#include "platform/capture/DesktopSession.h"

#include <cstdlib>
#include <cstring>

namespace vantory {

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}

}  // namespace vantory
