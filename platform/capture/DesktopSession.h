#pragma once

namespace vantory {

// A Wayland session (XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set). There, X11
// reaches only XWayland: its root shows none of the native Wayland windows, and key grabs see
// only X11 windows.
bool isWaylandSession();

}  // namespace vantory
