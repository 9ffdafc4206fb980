/*
 * Holds the screen picker's settings and observers, gathers what may be shared, and turns a choice
 * into a capture filter. The presenter shows the dialog, which takes its list from the content
 * call, builds a filter with one of the static functions and reports the outcome to the observers.
 * A mutex guards the shared state, but the presenter and observers are called on copies taken
 * under it, so they may call back into the picker.
 */
#include "platform/capture/ScreenContentPicker.h"

#include <unistd.h>

#include <algorithm>

#include "platform/capture/DesktopSession.h"
#include "platform/capture/X11Display.h"

namespace vantory {

ScreenContentPicker& ScreenContentPicker::shared() {
    static ScreenContentPicker picker;
    return picker;
}

void ScreenContentPicker::addObserver(const std::shared_ptr<ScreenPickerObserver>& observer) {
    std::lock_guard<std::mutex> g(mutex_);
    // Expired entries are cleared only here. Nothing checks for duplicates, so an observer added
    // twice hears each report twice.
    std::erase_if(observers_, [](const std::weak_ptr<ScreenPickerObserver>& w) { return w.expired(); });
    observers_.push_back(observer);
}

// The strong references keep each observer alive until its report has been made, even if its owner
// lets go meanwhile.
std::vector<std::shared_ptr<ScreenPickerObserver>> ScreenContentPicker::liveObservers() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::shared_ptr<ScreenPickerObserver>> out;
    for (auto& w : observers_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

bool ScreenContentPicker::isActive() const {
    std::lock_guard<std::mutex> g(mutex_);
    return active_;
}

void ScreenContentPicker::setActive(bool active) {
    std::lock_guard<std::mutex> g(mutex_);
    active_ = active;
}

int ScreenContentPicker::maximumStreamCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return maximumStreamCount_;
}

void ScreenContentPicker::setMaximumStreamCount(int count) {
    std::lock_guard<std::mutex> g(mutex_);
    maximumStreamCount_ = count;
}

ScreenPickerConfiguration ScreenContentPicker::configuration() const {
    std::lock_guard<std::mutex> g(mutex_);
    return configuration_;
}

void ScreenContentPicker::setConfiguration(ScreenPickerConfiguration configuration) {
    std::lock_guard<std::mutex> g(mutex_);
    configuration_ = std::move(configuration);
}

void ScreenContentPicker::setPresenter(Presenter presenter) {
    std::lock_guard<std::mutex> g(mutex_);
    presenter_ = std::move(presenter);
}

void ScreenContentPicker::present() { present(nullptr, ScreenContentStyle::none); }

void ScreenContentPicker::present(ScreenStream* stream, ScreenContentStyle style) {
    Presenter p;
    {
        std::lock_guard<std::mutex> g(mutex_);
        p = presenter_;
    }
    // Without a presenter the request does nothing, and no observer hears of it.
    if (p) p(stream, style);
}

Result<ShareableContent> ScreenContentPicker::content(const std::string& displayName) const {
    auto display = X11Display::connect(displayName);
    if (!display) return display.error();
    ShareableContent c = (*display)->shareableContent(true, getpid());
    c.displaysCapturable = !isWaylandSession();
    // One snapshot serves all the filtering below, so a configuration set meanwhile applies from
    // the next call.
    const ScreenPickerConfiguration config = configuration();
    auto excluded = [&](const std::string& id) {
        return std::find(config.excludedBundleIDs.begin(), config.excludedBundleIDs.end(), id) != config.excludedBundleIDs.end();
    };
    // Names must match exactly. A window goes if either its class or its instance name is
    // excluded, an application only by its class.
    std::erase_if(c.windows, [&](const ScreenWindow& w) { return excluded(w.className) || excluded(w.instanceName); });
    std::erase_if(c.applications, [&](const ScreenApplication& a) { return excluded(a.applicationIdentifier); });
    // Only the three single modes are consulted: a set holding nothing but `multipleWindows`
    // leaves all three lists empty.
    if (!config.allowedPickerModes.count(ScreenPickerMode::singleWindow)) c.windows.clear();
    if (!config.allowedPickerModes.count(ScreenPickerMode::singleApplication)) c.applications.clear();
    if (!config.allowedPickerModes.count(ScreenPickerMode::singleDisplay)) c.displays.clear();
    return c;
}

ScreenContentFilter ScreenContentPicker::filterForDisplay(const ScreenDisplay& display, const std::string& displayName) {
    ScreenContentFilter f;
    f.style = ScreenContentStyle::display;
    f.displayName = displayName;
    f.display = display;
    // The rectangle is relative to the display, so its origin is zero: a 1920x1080 monitor at x
    // 1920 gives {0, 0, 1920, 1080}, and its place on the root stays in `display.frame`.
    f.contentRect = {0, 0, display.frame.width, display.frame.height};
    return f;
}

// `display` keeps its default value here; the window is identified by its ID alone.
ScreenContentFilter ScreenContentPicker::filterForWindow(const ScreenWindow& window, const std::string& displayName) {
    ScreenContentFilter f;
    f.style = ScreenContentStyle::window;
    f.displayName = displayName;
    f.windowID = window.windowID;
    f.contentRect = {0, 0, window.frame.width, window.frame.height};
    f.applicationIdentifier = window.className;
    f.processID = window.processID;
    return f;
}

ScreenContentFilter ScreenContentPicker::filterForApplication(const ScreenApplication& application, const ShareableContent& content,
                                                              const std::string& displayName) {
    ScreenContentFilter f;
    f.style = ScreenContentStyle::application;
    f.displayName = displayName;
    f.applicationIdentifier = application.applicationIdentifier;
    f.processID = application.processID;
    f.windowIDs = application.windowIDs;
    // The display holding the largest share of the application's windows.
    double best = -1;
    for (const auto& d : content.displays) {
        double area = 0;
        for (const auto& w : content.windows) {
            if (std::find(application.windowIDs.begin(), application.windowIDs.end(), w.windowID) == application.windowIDs.end()) continue;
            // Intersects the window with the display in root coordinates. With monitors at x 0 and
            // 1920, each 1920 wide, a 400x100 window at x 1800 adds 120 * 100 = 12000 to the first
            // and 280 * 100 = 28000 to the second, which is chosen.
            double x0 = std::max(w.frame.x, d.frame.x), y0 = std::max(w.frame.y, d.frame.y);
            double x1 = std::min(w.frame.x + w.frame.width, d.frame.x + d.frame.width);
            double y1 = std::min(w.frame.y + w.frame.height, d.frame.y + d.frame.height);
            // Without overlap a difference is zero or negative, and two negative ones would
            // multiply to a false positive area. Windows covering each other both count in full.
            if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
        }
        // The strict comparison keeps the earlier display on a tie.
        if (area > best) {
            best = area;
            f.display = d;
        }
    }
    // The filter covers the whole chosen display, not the bounds of the application's windows.
    f.contentRect = {0, 0, f.display.frame.width, f.display.frame.height};
    return f;
}

void ScreenContentPicker::select(const ScreenContentFilter& filter, ScreenStream* stream) {
    // Observers are called one after another in the order they were added; one added during the
    // loop first hears the next report.
    for (auto& o : liveObservers()) o->contentSharingPickerDidUpdate(filter, stream);
}

void ScreenContentPicker::cancel(ScreenStream* stream) {
    for (auto& o : liveObservers()) o->contentSharingPickerDidCancel(stream);
}

void ScreenContentPicker::fail(const Error& error) {
    for (auto& o : liveObservers()) o->contentSharingPickerStartDidFail(error);
}

}  // namespace vantory
