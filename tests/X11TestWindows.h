#pragma once
// Plain X11 windows for capture tests: solid colours painted by the server itself (window
// backgrounds), so no event loop is needed to keep their content.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantory::testing {

class X11TestWindows {
public:
    // `display` empty means $DISPLAY.
    explicit X11TestWindows(const std::string& display = "") {
        conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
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
    // Repaints the window in another colour.
    void recolour(xcb_window_t w, uint32_t rgb) {
        xcb_change_window_attributes(conn_, w, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(conn_, 0, w, 0, 0, 0, 0);
        sync();
    }
    // Shows a glyph of the X cursor font while the pointer is over the window.
    void setCursorGlyph(xcb_window_t w, uint16_t glyph) {
        xcb_font_t font = xcb_generate_id(conn_);
        xcb_open_font(conn_, font, 6, "cursor");
        xcb_cursor_t cursor = xcb_generate_id(conn_);
        xcb_create_glyph_cursor(conn_, cursor, font, font, glyph, static_cast<uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF);
        xcb_change_window_attributes(conn_, w, XCB_CW_CURSOR, &cursor);
        xcb_free_cursor(conn_, cursor);
        xcb_close_font(conn_, font);
        sync();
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

// An Xvfb of the test's own, for checks that other tests' windows on the shared display would
// disturb. It takes a high display number of its own choosing: a server that scans for a free
// number (-displayfd) tries the sockets of running servers on its way and can break them.
class PrivateXServer {
public:
    PrivateXServer(int width, int height) {
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
            const int number = 300 + static_cast<int>((getpid() * 7 + attempt * 131) % 3000);
            if (!start(number, width, height)) stop();
        }
    }
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    bool start(int number, int width, int height) {
        const std::string name = ":" + std::to_string(number);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-ac", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        // Up when it answers; gone when the number was taken. Without -noreset the server
        // would reset as this probe leaves, refusing the next connection for a moment.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
            const bool answered = !xcb_connection_has_error(c);
            xcb_disconnect(c);
            if (answered) {
                display_ = name;
                return true;
            }
            usleep(20'000);
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// The WM_CLASS (instance, class) of a mapped top-level window whose _NET_WM_PID is `pid`, on
// $DISPLAY; nothing while the process shows no such window.
inline std::optional<std::pair<std::string, std::string>> windowClassOfProcess(pid_t pid) {
    X11TestWindows x;
    if (!x.ok()) return std::nullopt;
    xcb_connection_t* c = x.connection();
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::optional<std::pair<std::string, std::string>> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && pidAtom != XCB_ATOM_NONE && i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (!mapped) continue;
        auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<uint32_t*>(xcb_get_property_value(p)) == static_cast<uint32_t>(pid);
        std::free(p);
        if (!ours) continue;
        auto* cls = xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                                           nullptr);
        std::string both = cls ? std::string(static_cast<const char*>(xcb_get_property_value(cls)),
                                             static_cast<size_t>(xcb_get_property_value_length(cls)))
                               : std::string();
        std::free(cls);
        const size_t zero = both.find('\0');
        std::string second = zero == std::string::npos ? std::string() : both.substr(zero + 1);
        if (!second.empty() && second.back() == '\0') second.pop_back();
        found = std::make_pair(both.substr(0, zero), second);
    }
    std::free(tree);
    return found;
}

// Blue, green, red of a BGRA pixel as 0xRRGGBB.
inline uint32_t rgbAt(const uint8_t* bgra) { return (uint32_t(bgra[2]) << 16) | (uint32_t(bgra[1]) << 8) | bgra[0]; }

}  // namespace vantory::testing
