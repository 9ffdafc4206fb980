#include "prompter/ui/PrompterTextGeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>

namespace vantory {

namespace {

double topInset(QTextDocument* doc) { return doc->rootFrame()->frameFormat().topMargin() + doc->documentMargin(); }

// Lays the whole document out: QTextDocumentLayout works lazily on long texts.
void ensureLayout(QTextDocument* doc) { (void)doc->documentLayout()->documentSize(); }

double blockTop(QTextDocument* doc, const QTextBlock& block) {
    (void)doc->documentLayout()->blockBoundingRect(block);
    return block.layout()->position().y();
}

const char* const dimEndProperty = "prompterDimEnd";
const char* const dimColorProperty = "prompterDimColor";
const char* const dimRevisionProperty = "prompterDimRevision";

// Sets one block's display formats for a dim end; gives whether they changed.
bool dimBlock(QTextDocument* doc, const QTextBlock& block, int upTo, const QColor& color) {
    QTextLayout* layout = block.layout();
    if (!layout) return false;
    const int length = block.length() - 1;  // without the block separator
    const int dimmed = std::clamp(upTo - block.position(), 0, std::max(length, 0));
    QList<QTextLayout::FormatRange> formats;
    if (dimmed > 0) {
        QTextLayout::FormatRange r;
        r.start = 0;
        r.length = dimmed;
        r.format.setForeground(color);
        formats.append(r);
    }
    const auto old = layout->formats();
    if (old.size() == formats.size() &&
        (formats.isEmpty() || (old[0].length == formats[0].length && old[0].format == formats[0].format))) {
        return false;
    }
    layout->setFormats(formats);
    doc->markContentsDirty(block.position(), block.length());
    return true;
}

}  // namespace

QColor toQColor(const PrompterColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

std::optional<PrompterLinePosition> prompterLinePosition(QTextEdit* view, int offset) {
    if (!view) return std::nullopt;
    QTextDocument* doc = view->document();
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
    QTextDocument* doc = view->document();
    upTo = std::max(upTo, 0);
    // What the last call left, while the text has not been edited since.
    const QVariant oldEnd = doc->property(dimEndProperty);
    const bool known = oldEnd.isValid() && doc->property(dimRevisionProperty).toInt() == doc->revision() &&
                       doc->property(dimColorProperty).value<QColor>() == color;
    QTextBlock first = doc->firstBlock(), last = doc->lastBlock();
    if (known) {
        const int from = std::min(oldEnd.toInt(), upTo), to = std::max(oldEnd.toInt(), upTo);
        first = doc->findBlock(from);
        last = doc->findBlock(to);
        if (!first.isValid()) first = doc->lastBlock();
        if (!last.isValid()) last = doc->lastBlock();
    }
    bool changed = false;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        changed |= dimBlock(doc, b, upTo, color);
        if (b == last) break;
    }
    doc->setProperty(dimEndProperty, upTo);
    doc->setProperty(dimColorProperty, color);
    doc->setProperty(dimRevisionProperty, doc->revision());
    if (changed) view->viewport()->update();
}

void prompterForgetDimming(QTextEdit* view) {
    if (view) view->document()->setProperty(dimEndProperty, QVariant());
}

double TextEditScrollGeometry::scrollOffset() const { return view_ ? view_->verticalScrollBar()->value() : 0; }

void TextEditScrollGeometry::scrollTo(double offset) {
    if (!view_) return;
    ensureLayout(view_->document());
    view_->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
}

double TextEditScrollGeometry::visibleHeight() const { return view_ ? view_->viewport()->height() : 0; }

double TextEditScrollGeometry::documentHeight() const {
    if (!view_) return 0;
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
