/*
 * Converts backdrop colours between floating-point components and "#RRGGBB" text, and words the
 * messages for the preview and canvas backdrops. Opaque colour, text and canvas status all go
 * through the same byte rounding, so they agree on the value.
 */
#include "app/logic/BackdropRules.h"

#include <algorithm>
#include <cmath>


namespace vantory {

Color stageBackdropColor(const StageBackdropPreset& p) { return {p.red, p.green, p.blue, 1}; }

std::string stageBackdropTooltip(const StageBackdropPreset& p) {
    return std::string(p.name) + " preview backdrop · app only, never recorded";
}
std::string stageBackdropStatus(const StageBackdropPreset& p) {
    return "Preview backdrop · " + std::string(p.name) + " · app only, not recorded";
}

namespace {
int byte(double component) {
    // std::clamp passes not-a-number through and lround has no defined result for it, so it
    // becomes 0 here.
    if (std::isnan(component)) return 0;
    return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Color opaqueBackdrop(Color c) {
    // Snapping to whole bytes makes the colour survive a save and reload: 0.5 becomes 128 / 255.0,
    // is written as "80" and parses back to the same double.
    return {byte(c.red) / 255.0, byte(c.green) / 255.0, byte(c.blue) / 255.0, 1};
}

std::string backdropColorText(Color c) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "#";
    for (int b : {byte(c.red), byte(c.green), byte(c.blue)}) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::optional<Color> parseBackdropColor(const std::string& text) {
    // The exact length keeps the indices below, 1 to 6, inside the text.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hexDigit(text[1 + 2 * i]), lo = hexDigit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = hi * 16 + lo;
    }
    return Color{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1};
}

std::string canvasBackdropStatus(Color c) {
    return "Canvas backdrop · R" + std::to_string(byte(c.red)) + " G" + std::to_string(byte(c.green)) + " B" +
           std::to_string(byte(c.blue)) + " · recorded into the canvas";
}

}  // namespace vantory
