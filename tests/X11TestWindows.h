#pragma once
// Plain X11 windows for capture tests: solid colours painted by the server itself (window
// backgrounds), so no event loop is needed to keep their content.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vantory::testing {

class X11TestWindows {
public:
    X11TestWindows() {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    }
    ~X11TestWindows() {
        if (!conn_) return;
        for (auto w : windows_) xcb_destroy_window(conn_, w);
        sync();
        xcb_disconnect(conn_);
    }
    bool ok() const { return conn_ != nullptr; }
    xcb_connection_t* connection() const { return conn_; }

    // A top-level window of one colour (0xRRGGBB), mapped, with WM_CLASS instance and class.
    // `pid` sets _NET_WM_PID (0 leaves it unset).
    xcb_window_t create(int x, int y, int w, int h, uint32_t rgb, const std::string& instance, const std::string& cls,
                        uint32_t pid = 0) {
        xcb_window_t win = window(screen_->root, x, y, w, h, rgb);
        std::string wmClass = instance + '\0' + cls + '\0';
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
        if (pid) xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        windows_.push_back(win);
        xcb_map_window(conn_, win);
        sync();
        return win;
    }
    // A child filling part of `parent` with another colour.
    xcb_window_t child(xcb_window_t parent, int x, int y, int w, int h, uint32_t rgb) {
        xcb_window_t win = window(parent, x, y, w, h, rgb);
        xcb_map_window(conn_, win);
        sync();
        return win;
    }
    void raise(xcb_window_t w) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(conn_, w);
        std::erase(windows_, w);
        sync();
    }
    void setWindowProperty(xcb_window_t w, const char* name, xcb_window_t value) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom(name), XCB_ATOM_WINDOW, 32, 1, &value);
        sync();
    }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    int screenWidth() const { return screen_->width_in_pixels; }
    int screenHeight() const { return screen_->height_in_pixels; }

private:
    xcb_window_t window(xcb_window_t parent, int x, int y, int w, int h, uint32_t rgb) {
        xcb_window_t win = xcb_generate_id(conn_);
        const uint32_t values[] = {rgb};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        return win;
    }
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> windows_;
};

// Blue, green, red of a BGRA pixel as 0xRRGGBB.
inline uint32_t rgbAt(const uint8_t* bgra) { return (uint32_t(bgra[2]) << 16) | (uint32_t(bgra[1]) << 8) | bgra[0]; }

}  // namespace vantory::testing
