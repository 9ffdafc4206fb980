/*
 * Converts between character offsets and vertical positions in a laid-out script, and dims the
 * part already read. TextEditScrollGeometry forwards to the free functions here, and returns zero,
 * nothing or does no work once its view is gone. Both conversions force the layout first, since
 * positions in a part not yet laid out would be stale, and both use the same inset, so a position
 * from one can be passed to the other.
 */
#include "prompter/ui/PrompterTextGeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>

namespace vantory {

namespace {

double topInset(QTextDocument* doc) { return doc->rootFrame()->frameFormat().topMargin() + doc->documentMargin(); }

// Lays the whole document out: QTextDocumentLayout works lazily on long texts.
void ensureLayout(QTextDocument* doc) { (void)doc->documentLayout()->documentSize(); }

// The bounding rectangle is asked for only to have the layout reach this block; the position read
// next depends on it.
double blockTop(QTextDocument* doc, const QTextBlock& block) {
    (void)doc->documentLayout()->blockBoundingRect(block);
    return block.layout()->position().y();
}

}  // namespace

QColor toQColor(const PrompterColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

std::optional<PrompterLinePosition> prompterLinePosition(QTextEdit* view, int offset) {
    if (!view) return std::nullopt;
    QTextDocument* doc = view->document();
    // characterCount includes the final paragraph separator, so an empty document gives 0 and
    // "abc" gives 3.
    const int length = doc->characterCount() - 1;
    if (length <= 0) return PrompterLinePosition{0, 0, 0};
    ensureLayout(doc);
    const int m = std::clamp(offset, 0, length);
    QTextBlock block = doc->findBlock(m);
    if (!block.isValid()) block = doc->lastBlock();
    QTextLayout* layout = block.layout();
    if (!layout) return std::nullopt;
    const double top = blockTop(doc, block) - topInset(doc);
    if (layout->lineCount() == 0) return PrompterLinePosition{top, layout->boundingRect().height(), 0};
    const int d = m - block.position();
    // The last line is the default because an offset at the block's end lies past every line's
    // range. With lines of 6 and 5 characters, d = 6 finds the second line, d = 8 gives it a
    // fraction of 2 / 5 = 0.4, and d = 11 matches none and ends at 1.
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine l = layout->lineAt(i);
        if (l.textStart() + l.textLength() > d) {
            line = l;
            break;
        }
    }
    const double fraction =
        line.textLength() < 1 ? 0 : std::clamp(double(d - line.textStart()) / line.textLength(), 0.0, 1.0);
    return PrompterLinePosition{top + line.y(), line.height(), fraction};
}

std::optional<int> prompterCharacterOffset(QTextEdit* view, double y) {
    if (!view) return std::nullopt;
    QTextDocument* doc = view->document();
    ensureLayout(doc);
    const double docY = y + topInset(doc);
    // The first block whose bottom reaches y, else the last one.
    int lo = 0, hi = doc->blockCount() - 1;
    // Halving works because block bottoms do not decrease down the document. `hi = mid` keeps a
    // block that may be the answer, and a y below all text ends at the last block.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        QTextBlock b = doc->findBlockByNumber(mid);
        const double bottom = blockTop(doc, b) + b.layout()->boundingRect().height();
        if (bottom >= docY) hi = mid;
        else lo = mid + 1;
    }
    QTextBlock block = doc->findBlockByNumber(lo);
    if (!block.isValid()) return std::nullopt;
    QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return block.position();
    const double within = docY - blockTop(doc, block);
    int chosen = 0;
    // Searches upwards for the lowest line that starts at or above y. A y above the first line
    // leaves `chosen` at 0.
    for (int i = layout->lineCount() - 1; i >= 0; --i) {
        if (layout->lineAt(i).y() <= within) {
            chosen = i;
            break;
        }
    }
    return block.position() + layout->lineAt(chosen).textStart();
}

void prompterDimText(QTextEdit* view, int upTo, const QColor& color) {
    if (!view) return;
    // An extra selection colours at drawing time: no relayout and no change to the document.
    QList<QTextEdit::ExtraSelection> dim;
    const int length = view->document()->characterCount() - 1;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const int end = std::clamp(upTo, 0, std::max(length, 0));
    if (end > 0) {
        QTextEdit::ExtraSelection read;
        read.cursor = QTextCursor(view->document());
        // A new cursor stands at 0, so keeping the anchor selects from the start up to `end`.
        read.cursor.setPosition(end, QTextCursor::KeepAnchor);
        read.format.setForeground(color);
        dim.append(read);
    }
    // This replaces the view's whole list of extra selections; with `end` at 0 the list is empty
    // and the dimming goes away.
    view->setExtraSelections(dim);
}

void prompterForgetDimming(QTextEdit* view) {
    if (view) view->setExtraSelections({});
}

double TextEditScrollGeometry::scrollOffset() const { return view_ ? view_->verticalScrollBar()->value() : 0; }

void TextEditScrollGeometry::scrollTo(double offset) {
    if (!view_) return;
    // The scroll bar limits a value to its range, which grows with the layout; on a long text not
    // fully laid out, a far target would stop short.
    ensureLayout(view_->document());
    view_->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
}

double TextEditScrollGeometry::visibleHeight() const { return view_ ? view_->viewport()->height() : 0; }

double TextEditScrollGeometry::documentHeight() const {
    if (!view_) return 0;
    // Never less than the viewport, so subtracting visibleHeight() from it cannot give a negative
    // scroll range.
    return std::max(view_->document()->documentLayout()->documentSize().height(), visibleHeight());
}

double TextEditScrollGeometry::insetHeight() const { return view_ ? topInset(view_->document()) : 0; }

std::optional<PrompterLinePosition> TextEditScrollGeometry::linePosition(int characterOffset) {
    return prompterLinePosition(view_, characterOffset);
}

std::optional<int> TextEditScrollGeometry::characterOffset(double linePosition) {
    return prompterCharacterOffset(view_, linePosition);
}

void TextEditScrollGeometry::dimText(int upTo, const PrompterColor& color) { prompterDimText(view_, upTo, toQColor(color)); }

}  // namespace vantory
