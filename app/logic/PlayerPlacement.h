#pragma once

namespace vantory {

// A rectangle on the desktop in pixels, top-left origin.
struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool intersects(const DesktopRect& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    bool operator==(const DesktopRect&) const = default;
};

// Where the player window opens (frames included): beside the main window on the main window's
// screen, to its right or else its left, top edges level; where neither side has room for it,
// centred on the main window but never over `keepClear` (the Record button): above it, else
// below it, else made smaller above it, down to `minimumWidth` × `minimumHeight`. It always
// stays inside `screen` (that screen's available area).
DesktopRect playerPlacement(const DesktopRect& mainFrame, const DesktopRect& screen, int width, int height,
                            const DesktopRect& keepClear, int minimumWidth, int minimumHeight);

}  // namespace vantory
