/*
 * Stands in for a laid-out text view by computing every position from a character count and fixed
 * line sizes, so scrolling code can be tested without a window. Tests set the fields, let the code
 * scroll and dim, then read back the offset and the recorded dim calls.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "prompter/PrompterScrollGeometry.h"

namespace vantory::testing {

// A text of fixed-height lines, each holding `lineLength` characters, in a view that clamps
// and rounds its scroll offset the way a scroll bar does.
struct FakeScrollGeometry final : PrompterScrollGeometry {
    int characters = 0;
    int lineLength = 10;
    double lineHeight = 40;
    double visible = 200;
    double inset = 30;
    double offset = 0;
    bool textView = true, scrollView = true;
    std::vector<int> dimCalls;
    PrompterColor lastColor;

    // Rounds up, so 25 characters at 10 a line give 3 lines; an empty text still has one.
    int lines() const { return std::max(1, (characters + lineLength - 1) / lineLength); }
    bool hasTextView() const override { return textView; }
    bool hasScrollView() const override { return scrollView; }
    double scrollOffset() const override { return scrollView ? offset : 0; }
    // Rounding swallows small steps: from 10, scrolling to 10.4 leaves the offset at 10.
    void scrollTo(double y) override { offset = std::round(std::clamp(y, 0.0, largestOffset())); }
    double visibleHeight() const override { return scrollView ? visible : 0; }
    double documentHeight() const override {
        // Never shorter than the view: one line gives 40 + 2 * 30 = 100, which is raised to 200.
        return textView ? std::max(lines() * lineHeight + 2 * inset, visibleHeight()) : 0;
    }
    double insetHeight() const override { return textView ? inset : 0; }
    std::optional<PrompterLinePosition> linePosition(int c) override {
        c = std::clamp(c, 0, characters);
        const int line = std::min(c / lineLength, lines() - 1);
        const double fraction = double(c - line * lineLength) / lineLength;
        return PrompterLinePosition{line * lineHeight, lineHeight, std::min(fraction, 1.0)};
    }
    std::optional<int> characterOffset(double y) override {
        const int line = std::clamp(static_cast<int>(std::floor(y / lineHeight)), 0, lines() - 1);
        return line * lineLength;
    }
    void dimText(int upTo, const PrompterColor& color) override {
        dimCalls.push_back(upTo);
        lastColor = color;
    }
};

}  // namespace vantory::testing
