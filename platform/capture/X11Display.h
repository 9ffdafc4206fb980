#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/ScreenContent.h"
#include "platform/core/Result.h"

namespace vantory {

// One connection to an X server and the lookups the screen picker and streams share.
class X11Display {
public:
    // `name` empty means $DISPLAY. Fails without an X server (for example Wayland alone).
    static Result<std::shared_ptr<X11Display>> connect(const std::string& name = "");
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    xcb_connection_t* connection() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    const std::string& name() const { return name_; }
    bool hasComposite() const { return hasComposite_; }
    bool hasShm() const { return hasShm_; }

    xcb_atom_t atom(const char* name);
    // The property's raw value, or nothing when it is absent.
    std::optional<std::vector<uint8_t>> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t maxLongs = 1 << 16);
    std::optional<uint32_t> cardinal(xcb_window_t w, const char* prop, xcb_atom_t type = XCB_ATOM_CARDINAL);
    std::vector<uint32_t> windowList(xcb_window_t w, const char* prop);

    std::vector<ScreenDisplay> displays();
    // Top-level client windows, bottom of the stack first: the window manager's stacking
    // list where it keeps one, else the server's tree (with frames looked into).
    std::vector<ScreenWindow> windows();
    std::optional<ScreenWindow> describeWindow(xcb_window_t w);
    // Windows of this process are left out; the picker never offers them.
    ShareableContent shareableContent(bool onScreenOnly = true, int64_t excludedProcessID = -1);

    // Our teleprompter panels on screen with the main window each lies over.
    struct PanelPlacement {
        xcb_window_t panel;
        xcb_window_t mainWindow;
        ScreenRect panelFrame;
        ScreenRect mainFrame;
    };
    std::vector<PanelPlacement> prompterPanels();
    // Marks `panel` as our teleprompter panel lying over `mainWindow`.
    void markPrompterPanel(xcb_window_t panel, xcb_window_t mainWindow);

    std::optional<ScreenRect> rootFrame(xcb_window_t w, int* depth = nullptr, bool* viewable = nullptr);

private:
    X11Display() = default;
    xcb_window_t clientInside(xcb_window_t frame, int levels);

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::string name_;
    bool hasComposite_ = false;
    bool hasShm_ = false;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace vantory
