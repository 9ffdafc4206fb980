/*
 * Holds one xcb connection and answers questions about monitors, windows and applications over it.
 * Raw property reads are the base: the typed lookups build on them, window descriptions combine
 * those with geometry, and the shareable content groups the described windows by application. A
 * mark stored as a window property identifies teleprompter panels, both to find their placement
 * and to keep them out of the shareable content. Errors from the server are not reported one by
 * one; a missing reply counts as no answer, because windows can vanish between two requests.
 */
#include "platform/capture/X11Display.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantory {

Result<std::shared_ptr<X11Display>> X11Display::connect(const std::string& name) {
    const char* env = std::getenv("DISPLAY");
    std::string target = name.empty() ? (env ? env : "") : name;
    if (target.empty()) return Error("No X display is available (DISPLAY is not set).", 0);
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(target.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must still be released
    // with xcb_disconnect.
    if (int err = xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return Error("Unable to connect to the X display " + target + ".", err);
    }
    // The constructor is private, so make_shared cannot be used. Once conn_ is set, the destructor
    // closes the connection.
    std::shared_ptr<X11Display> d(new X11Display());
    d->conn_ = conn;
    d->name_ = target;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The screen number comes from the display name: ":0.1" gives 1, so the iterator moves one
    // screen on.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    d->screen_ = it.data;

    // Both questions are sent before either answer is read, which costs one round trip instead of
    // two.
    auto compCookie = xcb_composite_query_version(conn, 0, 4);
    auto shmCookie = xcb_shm_query_version(conn);
    if (auto* r = xcb_composite_query_version_reply(conn, compCookie, nullptr)) {
        // Version 0.2 introduced named window pixmaps. A server answering 0.4 passes, one
        // answering 0.1 does not.
        d->hasComposite_ = r->major_version > 0 || r->minor_version >= 2;
        free(r);
    }
    if (auto* r = xcb_shm_query_version_reply(conn, shmCookie, nullptr)) {
        d->hasShm_ = true;
        free(r);
    }
    return d;
}

X11Display::~X11Display() {
    if (conn_) xcb_disconnect(conn_);
}

xcb_atom_t X11Display::atom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    // The 0 asks the server to create the atom if it does not exist yet. A failed request yields
    // XCB_ATOM_NONE, which is cached like any other result.
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    atoms_[name] = a;
    return a;
}

std::optional<std::vector<uint8_t>> X11Display::property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t maxLongs) {
    // maxLongs counts units of four bytes, so 256 reads at most 1024 bytes and a longer value is
    // cut there.
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, maxLongs), nullptr);
    if (!r) return std::nullopt;
    std::optional<std::vector<uint8_t>> out;
    // Type none means the property is absent. If it exists with another type than the one asked
    // for, the server sends no data, and the result is an empty vector rather than nothing.
    // Callers must therefore check the size too.
    if (r->type != XCB_ATOM_NONE) {
        auto* p = static_cast<const uint8_t*>(xcb_get_property_value(r));
        int len = xcb_get_property_value_length(r);
        out = std::vector<uint8_t>(p, p + len);
    }
    free(r);
    return out;
}

std::optional<uint32_t> X11Display::cardinal(xcb_window_t w, const char* prop, xcb_atom_t type) {
    auto v = property(w, atom(prop), type, 1);
    // The size check covers a property of the wrong type as well as a value too short for 32 bits.
    if (!v || v->size() < 4) return std::nullopt;
    uint32_t x;
    std::memcpy(&x, v->data(), 4);
    return x;
}

std::vector<uint32_t> X11Display::windowList(xcb_window_t w, const char* prop) {
    std::vector<uint32_t> out;
    auto v = property(w, atom(prop), XCB_ATOM_WINDOW);
    if (!v) return out;
    // Rounds down to whole ids: 10 bytes give two ids and the last two bytes are dropped.
    out.resize(v->size() / 4);
    std::memcpy(out.data(), v->data(), out.size() * 4);
    return out;
}

std::vector<ScreenDisplay> X11Display::displays() {
    std::vector<ScreenDisplay> out;
    // The final 1 asks for active monitors only.
    auto* r = xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root(), 1), nullptr);
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
            ScreenDisplay d;
            // The atom of the monitor's name serves as its id; the readable name needs a request
            // of its own below.
            d.displayID = it.data->name;
            d.frame = {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
            if (auto* n = xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, it.data->name), nullptr)) {
                d.name.assign(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
                free(n);
            }
            if (d.frame.width > 0 && d.frame.height > 0) out.push_back(d);
        }
        free(r);
    }
    if (out.empty()) {
        // No RandR monitors: the whole screen is one display.
        out.push_back(ScreenDisplay{0, "Screen", {0, 0, double(screen_->width_in_pixels), double(screen_->height_in_pixels)}});
    }
    return out;
}

std::optional<ScreenRect> X11Display::rootFrame(xcb_window_t w, int* depth, bool* viewable) {
    // All three requests go out before the first reply is awaited, so the lookup takes one round
    // trip.
    auto gc = xcb_get_geometry(conn_, w);
    auto ac = xcb_get_window_attributes(conn_, w);
    // Geometry is relative to the parent, which may be a window manager's frame. Translating the
    // window's own origin gives its place on the root: a borderless client at (1, 25) inside a
    // borderless frame at (100, 200) comes out at (101, 225).
    auto tc = xcb_translate_coordinates(conn_, w, root(), 0, 0);
    auto* g = xcb_get_geometry_reply(conn_, gc, nullptr);
    auto* a = xcb_get_window_attributes_reply(conn_, ac, nullptr);
    auto* t = xcb_translate_coordinates_reply(conn_, tc, nullptr);
    std::optional<ScreenRect> out;
    if (g && t) {
        out = ScreenRect{double(t->dst_x), double(t->dst_y), double(g->width), double(g->height)};
        if (depth) *depth = g->depth;
    }
    // Viewable means the window and all its ancestors are mapped. It is written even when no frame
    // is returned, while depth is then left as it was.
    if (viewable) *viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(g);
    free(a);
    free(t);
    return out;
}

std::optional<ScreenWindow> X11Display::describeWindow(xcb_window_t w) {
    ScreenWindow sw;
    sw.windowID = w;
    bool viewable = false;
    auto frame = rootFrame(w, &sw.depth, &viewable);
    if (!frame) return std::nullopt;
    sw.frame = *frame;
    sw.isOnScreen = viewable;
    if (auto cls = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)) {
        std::string s(cls->begin(), cls->end());
        // WM_CLASS holds two zero-terminated strings, instance then class: "editor\0Editor\0"
        // splits into "editor" and "Editor". Without a zero the whole text becomes the instance
        // name and the class stays empty.
        size_t nul = s.find('\0');
        sw.instanceName = s.substr(0, nul);
        if (nul != std::string::npos) {
            std::string rest = s.substr(nul + 1);
            sw.className = rest.substr(0, rest.find('\0'));
        }
    }
    // The UTF-8 title is preferred. WM_NAME is read only if that property is absent, so a present
    // but empty title stays empty. WM_NAME may have several text types, hence any type is accepted
    // and its bytes are taken unconverted.
    if (auto t = property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 1024)) {
        sw.title.assign(t->begin(), t->end());
    } else if (auto t2 = property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024)) {
        sw.title.assign(t2->begin(), t2->end());
    }
    if (auto pid = cardinal(w, "_NET_WM_PID")) sw.processID = *pid;
    return sw;
}

xcb_window_t X11Display::clientInside(xcb_window_t frame, int levels) {
    // A window manager's frame holds the client, which carries WM_STATE.
    xcb_atom_t wmState = atom("WM_STATE");
    // Only the presence of WM_STATE matters here, not its value.
    if (property(frame, wmState, XCB_GET_PROPERTY_TYPE_ANY, 2)) return frame;
    // levels limits the depth and so the number of round trips. With 2, the window itself, its
    // children and its grandchildren are tested.
    if (levels == 0) return XCB_WINDOW_NONE;
    auto* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, frame), nullptr);
    if (!r) return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    xcb_window_t* kids = xcb_query_tree_children(r);
    // The server lists children bottom to top, so walking backwards finds the topmost client
    // first, and the loop ends there.
    for (int i = xcb_query_tree_children_length(r) - 1; i >= 0 && !found; --i) found = clientInside(kids[i], levels - 1);
    free(r);
    return found;
}

std::vector<ScreenWindow> X11Display::windows() {
    std::vector<uint32_t> ids = windowList(root(), "_NET_CLIENT_LIST_STACKING");
    // Tried when the stacking list is absent or empty; if this gives nothing either, the server's
    // own tree is used.
    if (ids.empty()) ids = windowList(root(), "_NET_CLIENT_LIST");
    if (ids.empty()) {
        auto* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root()), nullptr);
        if (r) {
            xcb_window_t* kids = xcb_query_tree_children(r);
            for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
                xcb_window_t client = clientInside(kids[i], 2);
                // A child without a client inside is kept itself, so windows still appear when no
                // window manager sets WM_STATE.
                ids.push_back(client ? client : kids[i]);
            }
            free(r);
        }
    }
    std::vector<ScreenWindow> out;
    for (uint32_t id : ids) {
        auto attrs = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, id), nullptr);
        bool inputOnly = attrs && attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        bool overrideRedirect = attrs && attrs->override_redirect;
        free(attrs);
        // A window closed since the list was read has no attributes, and an input-only window has
        // no picture to capture.
        if (!attrs || inputOnly) continue;
        auto w = describeWindow(id);
        if (!w) continue;
        // Menus and tooltips bypass the window manager and name no application.
        if (overrideRedirect && !w->hasApplication()) continue;
        out.push_back(*w);
    }
    return out;
}

ShareableContent X11Display::shareableContent(bool onScreenOnly, int64_t excludedProcessID) {
    // A negative id stands for this process. Passing 0 excludes nobody by process, because windows
    // without a known process id are never matched below.
    if (excludedProcessID < 0) excludedProcessID = getpid();
    ShareableContent c;
    c.displays = displays();
    for (auto& w : windows()) {
        if (onScreenOnly && !w.isOnScreen) continue;
        if (w.processID != 0 && w.processID == excludedProcessID) continue;
        if (cardinal(w.windowID, kPrompterPanelProperty, XCB_ATOM_WINDOW)) continue;  // our panel, whoever asks
        c.windows.push_back(w);
        if (!w.hasApplication()) continue;
        // Windows are grouped by class name, or instance name if there is none, together with the
        // process id. Two processes of the same class therefore become two applications, while two
        // windows of one process and class share an entry.
        std::string id = w.className.empty() ? w.instanceName : w.className;
        auto app = std::find_if(c.applications.begin(), c.applications.end(), [&](const ScreenApplication& a) {
            return a.applicationIdentifier == id && a.processID == w.processID;
        });
        if (app == c.applications.end()) {
            c.applications.push_back(ScreenApplication{id, id, w.processID, {}});
            // push_back may move the elements and invalidate app, so the iterator is taken again.
            app = c.applications.end() - 1;
        }
        app->windowIDs.push_back(w.windowID);
    }
    return c;
}

std::vector<X11Display::PanelPlacement> X11Display::prompterPanels() {
    std::vector<PanelPlacement> out;
    xcb_atom_t prop = atom(kPrompterPanelProperty);
    auto* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root()), nullptr);
    if (!r) return out;
    std::vector<xcb_window_t> candidates;
    xcb_window_t* kids = xcb_query_tree_children(r);
    for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
        candidates.push_back(kids[i]);
        // The mark may sit on the top-level window or on a client inside a frame, so both are
        // asked, and a window that is its own client is listed once.
        xcb_window_t client = clientInside(kids[i], 2);
        if (client && client != kids[i]) candidates.push_back(client);
    }
    free(r);
    // Ask for every candidate's property at once: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> cookies;
    for (auto w : candidates) cookies.push_back(xcb_get_property(conn_, 0, w, prop, XCB_ATOM_WINDOW, 0, 1));
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto* p = xcb_get_property_reply(conn_, cookies[i], nullptr);
        xcb_window_t main = XCB_WINDOW_NONE;
        bool marked = p && p->type != XCB_ATOM_NONE;
        if (marked && xcb_get_property_value_length(p) >= 4) std::memcpy(&main, xcb_get_property_value(p), 4);
        free(p);
        if (!marked) continue;
        // A marked panel may carry no main window, either as a zero or as a value too short to
        // read. The window it is transient for then takes that role.
        if (!main) {
            std::vector<uint32_t> t = windowList(candidates[i], "WM_TRANSIENT_FOR");
            if (!t.empty()) main = t[0];
        }
        bool viewable = false, mainViewable = false;
        auto pf = rootFrame(candidates[i], nullptr, &viewable);
        auto mf = main ? rootFrame(main, nullptr, &mainViewable) : std::nullopt;
        // Both windows must still exist and be viewable, so a panel whose main window is unmapped
        // is left out.
        if (!pf || !viewable || !mf || !mainViewable) continue;
        out.push_back(PanelPlacement{candidates[i], main, *pf, *mf});
    }
    return out;
}

void X11Display::markPrompterPanel(xcb_window_t panel, xcb_window_t mainWindow) {
    // One 32-bit item of type WINDOW, the form both readers of the mark ask for. Replace mode
    // means marking again updates the main window.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, panel, atom(kPrompterPanelProperty), XCB_ATOM_WINDOW, 32, 1, &mainWindow);
    // No reply is awaited here, so without the flush the request could stay in xcb's output
    // buffer.
    xcb_flush(conn_);
}

}  // namespace vantory
