#pragma once
#include <optional>

namespace vantory {

// Where a character's line lies, in text-container coordinates (a view y minus the top inset).
struct PrompterLinePosition {
    double top = 0;
    double height = 0;
    double fraction = 0;  // how far along the line's characters the offset lies, 0 to 1
    bool operator==(const PrompterLinePosition&) const = default;
};

// A colour for read text, components 0 to 1.
struct PrompterColor {
    double red = 0.5, green = 0.5, blue = 0.5, alpha = 1;
    bool operator==(const PrompterColor&) const = default;
};

// The script's text view and its scrolling, as the follow scroller and the playback see them.
// Offsets grow downwards through the text; character offsets are UTF-16 offsets into the
// script. Each question answers from the live views; a view that is gone answers "missing".
class PrompterScrollGeometry {
public:
    virtual ~PrompterScrollGeometry() = default;

    virtual bool hasTextView() const = 0;
    virtual bool hasScrollView() const = 0;
    // The current scroll offset (0 without a scroll view).
    virtual double scrollOffset() const = 0;
    // Scrolls to `offset` and lets the view reflect it; read `scrollOffset()` for what stuck.
    virtual void scrollTo(double offset) = 0;
    // The visible height of the text (0 without a scroll view).
    virtual double visibleHeight() const = 0;
    // The text view's height, at least the visible height (0 without a text view).
    virtual double documentHeight() const = 0;
    // The text container's top inset (0 without a text view).
    virtual double insetHeight() const = 0;

    virtual std::optional<PrompterLinePosition> linePosition(int characterOffset) = 0;
    virtual std::optional<int> characterOffset(double linePosition) = 0;
    // Recolours the characters before `upTo` for display only.
    virtual void dimText(int upTo, const PrompterColor& color) = 0;

    // The largest scroll offset: the text's height beyond the visible part, 0 when it fits.
    double largestOffset() const {
        if (!hasTextView() || !hasScrollView()) return 0;
        const double d = documentHeight() - visibleHeight();
        return d > 0 ? d : 0;
    }
};

}  // namespace vantory
