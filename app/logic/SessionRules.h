#pragma once
#include <string>

namespace vantory {

// What X11 can record in a Wayland session: said in the screen picker's Displays tab and, once,
// on the status line at the first switch to Screen + Camera.
inline constexpr const char* kWaylandCaptureSentence =
    "Displays and Wayland windows can be recorded only in an X11 session (\u201cGNOME on Xorg\u201d).";

// Said on standard error when a Wayland session offers no X11 display to run on.
inline constexpr const char* kNoX11DisplaySentence =
    "Vantory needs an X11 display, and this Wayland session has none (DISPLAY is not set): turn on XWayland "
    "or log in with \u201cGNOME on Xorg\u201d, then start Vantory again.";

struct StartupSession {
    bool wayland = false;     // a Wayland session
    bool hasDisplay = false;  // DISPLAY names an X server (XWayland there)
    std::string qtPlatform;   // QT_QPA_PLATFORM as set, empty when unset
};

// How the desktop application starts. Screen capture, the panel's place over the stage and the
// hot keys all speak X11, so a Wayland session runs on XWayland; a platform chosen by hand
// that is neither Wayland nor X11 (offscreen, for reports and tests) is kept.
enum class StartupPlatform {
    asChosen,  // leave Qt's choice alone
    xcb,       // run on X11 (XWayland)
    refuse,    // no X11 to run on: say kNoX11DisplaySentence and end with a non-zero status
};
StartupPlatform startupPlatform(const StartupSession& session);

}  // namespace vantory
