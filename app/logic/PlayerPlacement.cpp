/*
 * Finds a place for the player window by trying positions in order of preference and returning the
 * first that fits: right of the main window, left of it, centred over it, then above or below the
 * area to keep clear. Shrinking is the last resort.
 */
#include "app/logic/PlayerPlacement.h"

#include <algorithm>

namespace vantory {

namespace {

constexpr int kGap = 12;

// When high is below low, low wins, so an oversized window lines up with the top or left edge.
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, std::max(low, high))); }

}  // namespace

DesktopRect playerPlacement(const DesktopRect& mainFrame, const DesktopRect& screen, int width, int height,
                            const DesktopRect& keepClear, int minimumWidth, int minimumHeight) {
    DesktopRect r;
    r.width = std::min(width, screen.width);
    r.height = std::min(height, screen.height);

    // Beside the main window, level with its top.
    r.y = clampInto(mainFrame.y, screen.y, screen.bottom() - r.height);
    r.x = mainFrame.right() + kGap;
    if (r.right() <= screen.right()) return r;
    r.x = mainFrame.x - kGap - r.width;
    if (r.x >= screen.x) return r;

    // Over the main window, centred, with the Record button left in sight.
    r.x = clampInto(mainFrame.x + (mainFrame.width - r.width) / 2, screen.x, screen.right() - r.width);
    r.y = clampInto(mainFrame.y + (mainFrame.height - r.height) / 2, screen.y, screen.bottom() - r.height);
    if (!r.intersects(keepClear)) return r;
    if (keepClear.y - kGap - r.height >= screen.y) {
        r.y = keepClear.y - kGap - r.height;
        return r;
    }
    if (keepClear.bottom() + kGap + r.height <= screen.bottom()) {
        r.y = keepClear.bottom() + kGap;
        return r;
    }
    // Smaller, keeping its shape, in the room above the button.
    const int room = keepClear.y - kGap - screen.y;
    // Gets here only when r is taller than the room, so it shrinks unless minimumHeight is already
    // as tall as r.
    const int shrunkHeight = std::max(minimumHeight, room);
    if (shrunkHeight < r.height) {
        // Multiplies before dividing to keep integer precision: 800 × 600 with a height of 300
        // gives 400.
        const int shrunkWidth = std::max(minimumWidth, r.width * shrunkHeight / std::max(1, r.height));
        // A large minimumWidth must not make the window wider than it was.
        r.width = std::min(r.width, shrunkWidth);
        r.height = shrunkHeight;
    }
    r.x = clampInto(mainFrame.x + (mainFrame.width - r.width) / 2, screen.x, screen.right() - r.width);
    r.y = clampInto(keepClear.y - kGap - r.height, screen.y, screen.bottom() - r.height);
    return r;
}

}  // namespace vantory
