// How quickly a window's main thread answers, seen from outside: sends the window manager's
// ping (_NET_WM_PING) to the first top-level window whose name contains NAME, every INTERVAL ms
// for SECONDS, and prints one line per second with the slowest answer in it, then a summary.
// A ping not answered within 5 s counts as 5000 ms. The window must list _NET_WM_PING in its
// WM_PROTOCOLS (Qt's windows do); the answer is read on the root window, as a window manager
// reads it.
// Usage: bench_window_ping NAME [INTERVAL_MS] [SECONDS]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Interns with only_if_exists 0, so a name the server doesn't know yet is created. XCB_ATOM_NONE
// therefore means the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

// Prefers the UTF-8 title and falls back to the older WM_NAME. The server sends no value for a
// property of another type, so a missing title and a wrongly typed one both come out empty. The
// length 256 counts 32-bit units, so at most 1024 bytes are read.
std::string windowName(xcb_connection_t* c, xcb_window_t w, xcb_atom_t utf8Name, xcb_atom_t utf8) {
    auto read = [&](xcb_atom_t property, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 256), nullptr);
        std::string s;
        if (reply) s.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return s;
    };
    std::string s = read(utf8Name, utf8);
    return s.empty() ? read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : s;
}

bool answersPings(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols, xcb_atom_t ping) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and an atom takes four: 12 bytes hold three protocols.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || atoms[i] == ping;
    }
    std::free(reply);
    return found;
}

// Breadth-first, so that a window manager's frames are looked into. Qt's hidden helper windows
// carry the same name but take no pings.
xcb_window_t findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
    const xcb_atom_t utf8Name = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");
    std::vector<xcb_window_t> queue{root};
    // Walks by index because push_back may reallocate the queue and would invalidate iterators.
    // Children join the end, so a whole level is tested before the next one.
    for (size_t i = 0; i < queue.size(); ++i) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, queue[i]), nullptr);
        // A window can be destroyed between being queued and being queried; it then gives no reply
        // and is skipped.
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int k = 0; k < xcb_query_tree_children_length(tree); ++k) {
            if (windowName(c, children[k], utf8Name, utf8).find(name) != std::string::npos &&
                answersPings(c, children[k], protocols, ping)) {
                // The child list lies inside the reply, so the id is copied out before the reply
                // is freed.
                const xcb_window_t found = children[k];
                std::free(tree);
                return found;
            }
            queue.push_back(children[k]);
        }
        std::free(tree);
    }
    return XCB_WINDOW_NONE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NAME [INTERVAL_MS] [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 50;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t window = XCB_WINDOW_NONE;
    const auto searchEnd = Clock::now() + std::chrono::seconds(30);
    // The search runs before the clock is checked, so it happens at least once. Retrying for 30 s
    // lets the bench be started before the application has opened its window.
    while ((window = findWindow(c, root, name)) == XCB_WINDOW_NONE && Clock::now() < searchEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (window == XCB_WINDOW_NONE) {
        std::fprintf(stderr, "no window named \"%s\"\n", name.c_str());
        return 1;
    }
    // Qt answers with the structure-notify mask, other toolkits with substructure-notify.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Must be selected before the first ping, or the answer would not be delivered here. Event
    // masks are kept per client, so a running window manager keeps its own selection.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");
    xcb_flush(c);

    std::vector<double> all;
    double worstThisSecond = 0;
    const auto start = Clock::now();
    auto nextReport = start + std::chrono::seconds(1);
    // Every ping has its own serial. An answer arriving after its ping timed out carries an older
    // number and can't be taken for the current one.
    for (uint32_t serial = 1; Clock::now() - start < std::chrono::duration<double>(seconds); ++serial) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = protocols;
        e.data.data32[0] = ping;
        e.data.data32[1] = serial;  // the "timestamp" the answer carries back
        e.data.data32[2] = window;
        const auto sent = Clock::now();
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c);
        // Stays at 5000 unless an answer arrives, so a timeout enters the statistics like any
        // other sample.
        double ms = 5000;
        while (Clock::now() - sent < std::chrono::seconds(5)) {
            // The 20 ms limit on the wait brings the loop back to check the deadline and the
            // connection even when the socket stays silent.
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 20);
            bool answered = false;
            // Empties the queue, since the root mask also brings in unrelated window events, each
            // of which has to be freed.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                // The top bit marks events made by SendEvent, as the answer is, so it is masked
                // off before comparing the type.
                if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
                    if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == serial) answered = true;
                }
                std::free(ev);
            }
            if (answered) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                break;
            }
            if (xcb_connection_has_error(c)) return 1;
        }
        all.push_back(ms);
        worstThisSecond = std::max(worstThisSecond, ms);
        // Checked only after a ping has finished, so a stall delays the line. If a ping times out
        // at t=5.5, the lines that fell due meanwhile follow one per ping until nextReport has
        // caught up.
        if (Clock::now() >= nextReport) {
            std::printf("t=%.0fs slowest=%.1fms\n", std::chrono::duration<double>(Clock::now() - start).count(), worstThisSecond);
            std::fflush(stdout);
            worstThisSecond = 0;
            nextReport += std::chrono::seconds(1);
        }
        // Counted from the sending, not the answer: with 50 ms and an answer after 12 ms it sleeps
        // about 38 ms. After a slower answer the time has passed and the next ping goes out at
        // once.
        std::this_thread::sleep_until(sent + std::chrono::milliseconds(intervalMs));
    }
    std::sort(all.begin(), all.end());
    // Reached with no samples when SECONDS is zero or not a number, and the indexing below needs
    // at least one.
    if (all.empty()) return 1;
    // Picks samples by index without interpolating: of 400 sorted pings the median is all[200] and
    // p99 is all[396], with three samples above it.
    std::printf("PING pings=%zu median=%.1fms p99=%.1fms max=%.1fms\n", all.size(), all[all.size() / 2],
                all[std::min(all.size() - 1, all.size() * 99 / 100)], all.back());
    xcb_disconnect(c);
    return 0;
}
