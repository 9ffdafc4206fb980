#pragma once
#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantory {

struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

enum class ScreenContentStyle { none, window, display, application };

// One monitor of the X screen (a RandR monitor), in root-window pixels.
struct ScreenDisplay {
    uint32_t displayID = 0;
    std::string name;
    ScreenRect frame;
};

// One top-level window as the window manager (or, without one, the server) lists it.
struct ScreenWindow {
    uint32_t windowID = 0;
    std::string title;
    std::string instanceName;  // WM_CLASS instance
    std::string className;     // WM_CLASS class
    int64_t processID = 0;     // _NET_WM_PID, 0 when unknown
    ScreenRect frame;          // root coordinates
    bool isOnScreen = false;   // viewable
    int depth = 24;
    // Windows without a WM_CLASS have no owning application.
    bool hasApplication() const { return !instanceName.empty() || !className.empty(); }
    bool matchesApplication(const std::string& id) const { return !id.empty() && (instanceName == id || className == id); }
};

// The windows of one program, grouped by WM_CLASS class and process.
struct ScreenApplication {
    std::string applicationIdentifier;  // WM_CLASS class
    std::string name;
    int64_t processID = 0;
    std::vector<uint32_t> windowIDs;
};

struct ShareableContent {
    // The X screen's monitors. Kept in a Wayland session too, where an application's windows
    // are still placed on one, but none can be picked there (`displaysCapturable`).
    std::vector<ScreenDisplay> displays;
    // False in a Wayland session: XWayland's root holds only X11 windows, over black.
    bool displaysCapturable = true;
    std::vector<ScreenApplication> applications;
    std::vector<ScreenWindow> windows;  // bottom of the stack first
};

// What a stream captures: one display, one window, or one application's windows on a display.
struct ScreenContentFilter {
    ScreenContentStyle style = ScreenContentStyle::none;
    std::string displayName;  // the X display ("" = $DISPLAY)
    ScreenDisplay display;
    uint32_t windowID = 0;
    ScreenRect contentRect;  // in points (pixels on X11, scale 1)
    double pointPixelScale = 1.0;
    std::string applicationIdentifier;
    int64_t processID = 0;            // the application's, 0 when unknown
    std::vector<uint32_t> windowIDs;  // the application's windows when picked
};

struct ScreenStreamConfiguration {
    int width = 0;
    int height = 0;
    ScreenRect destinationRect;
    int minimumFrameIntervalValue = 1;  // seconds = value / timescale
    int minimumFrameIntervalTimescale = 30;
    uint32_t pixelFormat = 0x42475241;  // 'BGRA'
    int queueDepth = 5;
    bool showsCursor = true;
    bool showMouseClicks = true;
    bool scalesToFit = true;
    bool preservesAspectRatio = true;
    bool ignoreShadowsSingleWindow = false;
    bool ignoreShadowsDisplay = false;
    bool captureResolutionBest = true;
    bool shouldBeOpaque = false;
    bool capturesAudio = false;
    std::string streamName;
    // Display capture repaints our teleprompter panel's rectangle from our main window.
    bool excludesPrompterPanel = true;
};

// Per-frame information attached to every screen frame, as a list of dictionaries.
using ScreenFrameInfo = std::map<std::string, std::any>;
inline constexpr const char* kScreenFrameInfoAttachment = "screen.frameInfo";  // std::vector<ScreenFrameInfo>
inline constexpr const char* kScreenFrameStatusKey = "status";                // int
enum class ScreenFrameStatus : int { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

enum class ScreenOutputType { screen, audio };

// The window property that marks our teleprompter panel; its value (WINDOW) names the main window.
inline constexpr const char* kPrompterPanelProperty = "_VANTORY_PROMPTER_PANEL";

}  // namespace vantory
