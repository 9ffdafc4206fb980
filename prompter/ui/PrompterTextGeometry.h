#pragma once
#include <QPointer>
#include <QTextEdit>
#include <optional>

#include "prompter/PrompterScrollGeometry.h"

namespace vantory {

// Line geometry of a script in a QTextEdit, in text-container coordinates (document y minus the
// root frame's top margin, which carries the reading inset). Character offsets are UTF-16
// offsets, which are the document's positions for plain text with "\n" line ends.
std::optional<PrompterLinePosition> prompterLinePosition(QTextEdit* view, int characterOffset);
std::optional<int> prompterCharacterOffset(QTextEdit* view, double linePosition);
// Recolours the characters before `upTo` for display only: the document's text and formats
// stay as they are.
void prompterDimText(QTextEdit* view, int upTo, const QColor& color);

// The text was replaced: the next dimming goes over every block.
void prompterForgetDimming(QTextEdit* view);

QColor toQColor(const PrompterColor& c);

// The follow scroller's and the playback's view of a QTextEdit; the view is held weakly.
class TextEditScrollGeometry final : public PrompterScrollGeometry {
public:
    explicit TextEditScrollGeometry(QTextEdit* view) : view_(view) {}
    QTextEdit* view() const { return view_; }

    bool hasTextView() const override { return !view_.isNull(); }
    bool hasScrollView() const override { return !view_.isNull(); }
    double scrollOffset() const override;
    void scrollTo(double offset) override;
    double visibleHeight() const override;
    double documentHeight() const override;
    double insetHeight() const override;
    std::optional<PrompterLinePosition> linePosition(int characterOffset) override;
    std::optional<int> characterOffset(double linePosition) override;
    void dimText(int upTo, const PrompterColor& color) override;

private:
    QPointer<QTextEdit> view_;
};

}  // namespace vantory
