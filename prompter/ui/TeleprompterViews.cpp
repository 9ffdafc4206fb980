// The panel's views, its control bar, colours, the script's text style and the text size.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/core/UserDefaults.h"
#include "prompter/ui/TeleprompterController.h"

namespace vantory {

namespace {
// Builds the panel's widgets and keeps their look, text style and scroll offset consistent as
// size, colours or editing state change. makeContentView nests the text view in a fading clip on
// the backdrop plate and puts the control bar below. Colours flow from TeleprompterBackdrop
// through applyBackdrop, which redraws each icon from the symbol name kept on its widget. Changes
// in text size or view height alter the reading inset and so the layout, after which the follow
// scroller and playback must be told the new offset, or they would work from an old one.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}
// Replaces the alpha where withAlpha scales it: for a colour of alpha 0.8 and an argument of 0.35,
// this gives 0.35 and withAlpha gives 0.28.
QColor opaque(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}
}  // namespace

// Needs overlayWindow to exist. The text view and its geometry come before the control bar, and
// applyBackdrop comes last because it colours what the earlier steps created.
QWidget* TeleprompterController::makeContentView() {
    auto* plate = new TeleprompterContainerView(overlayWindow);
    plate->setToolTip("Click the text to edit the script");
    containerView = plate;
    auto* windowLayout = new QVBoxLayout(overlayWindow);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(plate);

    auto* fading = new FadingClipView(plate);
    fadingView = fading;
    auto* text = new PrompterTextView(fading);
    text->setFrameShape(QFrame::NoFrame);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setAcceptRichText(false);  // the script is plain text, pasted or loaded
    text->setUndoRedoEnabled(true);
    // The view starts closed to typing; beginEditing and commitEditing switch these two settings
    // together.
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setAttribute(Qt::WA_TranslucentBackground);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet("QTextEdit { background: transparent; }");
    // The space around the text comes from the root frame's margins in updateReadingInset, so a
    // document margin would shift the first line away from the inset.
    text->document()->setDocumentMargin(0);
    QTextOption option = text->document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    text->document()->setDefaultTextOption(option);
    text->setMaximumWidth(620);
    text->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse events of a QTextEdit arrive at its viewport, so a filter on the text view itself
    // would miss the clicks.
    text->viewport()->installEventFilter(this);
    text->viewport()->setCursor(Qt::IBeamCursor);
    text->onCancel = [this] { commitEditing(); };
    text->onTextChanged = [this] { updatePlaceholder(); };
    text->maxBytes = static_cast<qint64>(PrompterScriptStore::kMaxScriptBytes);
    text->onInsertionRefused = [this] {
        if (onStatusMessage)
            onStatusMessage("The pasted text was not added: a script holds at most " +
                            std::to_string(PrompterScriptStore::kMaxScriptBytes >> 20) + " MB.");
    };
    textView = text;
    textGeometry_ = std::make_shared<TextEditScrollGeometry>(text);
    followScroller.attach(textGeometry_);

    auto* fadingLayout = new QHBoxLayout(fading);
    fadingLayout->setContentsMargins(0, 0, 0, 0);
    // The stretches take up width beyond the text's maximum and keep it centred: in 800 points,
    // the 620 wide text has 90 on either side.
    fadingLayout->addStretch(0);
    fadingLayout->addWidget(text, 1);
    fadingLayout->addStretch(0);

    // Left out of the layout on purpose: it lies over the text, and updatePlaceholder works out
    // its position.
    auto* placeholder = new PlaceholderLabel(fading);
    placeholder->setTextFormat(Qt::RichText);  // our own two lines; the script never goes here
    placeholderLabel = placeholder;

    QWidget* bar = makeControlBar();
    bar->setParent(plate);
    auto* plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(14, 6, 14, 6);
    plateLayout->setSpacing(2);
    plateLayout->addWidget(fading, 1);
    auto* barRow = new QHBoxLayout();
    barRow->setContentsMargins(-2, 0, -2, 0);
    barRow->addWidget(bar);
    plateLayout->addLayout(barRow);

    applyBackdrop();
    return plate;
}

// Makes a button that calls the given member function. It joins tintedControls, so applyBackdrop
// redraws it with the others.
QToolButton* TeleprompterController::iconButton(const QString& symbol, const QString& tooltip,
                                                void (TeleprompterController::*action)(), int width) {
    auto* b = new QToolButton();
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFixedSize(width, 20);
    b->setIconSize(QSize(14, 14));
    // A click on the bar must not take the keyboard focus from the script during an edit.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet("QToolButton { border: none; background: transparent; }");
    setSymbol(b, symbol);
    connect(b, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
    tintedControls.append(b);
    return b;
}

QLabel* TeleprompterController::sliderIcon(const QString& symbol, const QString& tooltip) {
    auto* l = new QLabel();
    l->setToolTip(tooltip);
    l->setAccessibleName(tooltip);
    l->setFixedSize(14, 14);
    setSymbol(l, symbol);
    tintedControls.append(l);
    return l;
}

// Stores the symbol name on the widget so that the icon can be redrawn later without knowing what
// it shows. A widget without prompterAlpha counts as fully available; the play button at 0.35 ends
// up with 0.8 * 0.35 = 0.28.
void TeleprompterController::setSymbol(QWidget* w, const QString& symbol) {
    w->setProperty("prompterSymbol", symbol);
    const QVariant alpha = w->property("prompterAlpha");
    const QColor tint = withAlpha(TeleprompterBackdrop::standard().controlTint, alpha.isValid() ? alpha.toDouble() : 1.0);
    if (auto* b = qobject_cast<QToolButton*>(w)) {
        b->setIcon(prompterSymbol(symbol, tint));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // Labels are drawn fainter than buttons: 0.8 * 0.75 gives an alpha of 0.6.
        l->setPixmap(prompterSymbol(symbol, withAlpha(tint, 0.75)).pixmap(14, 14));
    }
}

QWidget* TeleprompterController::makeControlBar() {
    auto* bar = new QWidget();
    bar->setFixedHeight(20);
    controlBar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    playButton = iconButton("play.fill", "Start or pause scrolling", &TeleprompterController::togglePlay, 22);
    row->addWidget(playButton);
    row->addWidget(iconButton("arrow.up.to.line", "Back to the top", &TeleprompterController::scrollToTop, 22));
    row->addWidget(followControls->toggle);

    auto* speedGroup = new QWidget();
    auto* speedRow = new QHBoxLayout(speedGroup);
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->setSpacing(6);
    speedRow->addWidget(sliderIcon("tortoise.fill", "Slower"));
    auto* speed = new PrompterSlider(0, 1);
    speed->setFixedWidth(96);
    // Set before the signal is connected, so that building the bar does not write the speed back
    // to the defaults. The text size slider below follows the same order.
    speed->setDoubleValue(prompterSliderPositionForSpeed(wordsPerMinute));
    connect(speed, &QSlider::valueChanged, this, [this] { speedSliderChanged(); });
    speedSlider = speed;
    speedRow->addWidget(speed);
    speedRow->addWidget(sliderIcon("hare.fill", "Faster"));
    // Hiding this one group takes the slider and both its icons away together.
    speedControls = {speedGroup};
    updateSpeedTooltip();

    // The speed group and the follow status share one place; one of them shows at a time.
    auto* holder = new QWidget();
    // Fixed at the speed group's width, so the controls to the right stay put when the two swap
    // places.
    holder->setFixedSize(speedGroup->sizeHint().width(), 20);
    auto* holderGrid = new QGridLayout(holder);
    holderGrid->setContentsMargins(0, 0, 0, 0);
    holderGrid->addWidget(speedGroup, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    holderGrid->addWidget(followControls->panel, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    followControls->panel->setMaximumWidth(holder->width());
    row->addWidget(holder);
    // The row's spacing of 6 comes on top, which makes a gap of 16 before the text size group.
    row->addSpacing(16 - 6);

    auto* sizeGroup = new QWidget();
    auto* sizeRow = new QHBoxLayout(sizeGroup);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(6);
    sizeRow->addWidget(sliderIcon("textformat.size.smaller", "Smaller text"));
    auto* size = new PrompterSlider(22, 60);
    size->setFixedWidth(72);
    size->setToolTip("Text size");
    size->setDoubleValue(fontSize);
    connect(size, &QSlider::valueChanged, this, [this] { fontSliderChanged(); });
    fontSlider = size;
    sizeRow->addWidget(size);
    sizeRow->addWidget(sliderIcon("textformat.size.larger", "Bigger text"));
    row->addWidget(sizeGroup);
    row->addStretch(1);

    auto* hint = new QLabel("Esc or click outside saves");
    QFont hintFont = QApplication::font();
    hintFont.setPointSize(10);
    hint->setFont(hintFont);
    hint->setHidden(true);
    editHintLabel = hint;
    row->addWidget(hint);

    // Comes after playButton and speedControls are set, as it updates both to the current follow
    // mode.
    mirrorFollowMode();
    return bar;
}

// Can be called again at any time; beginEditing and commitEditing do so after changing isEditing,
// which selects the plate's fill and border.
void TeleprompterController::applyBackdrop() {
    const auto& c = TeleprompterBackdrop::standard();
    if (containerView) {
        const QColor accent = containerView->palette().color(QPalette::Highlight);
        containerView->setColors(isEditing ? c.editingBackground : c.background,
                                 isEditing ? opaque(accent, 0.85) : c.border);
    }
    if (textView) {
        QPalette p = textView->palette();
        p.setColor(QPalette::Text, c.text);
        textView->setPalette(p);
    }
    if (editHintLabel) editHintLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(rgba(opaque(c.text, 0.55))));
    // The placeholder's wording and position depend on isEditing too, so it is refreshed along
    // with the colours.
    updatePlaceholder();
    for (QWidget* w : tintedControls) setSymbol(w, w->property("prompterSymbol").toString());
    followControls->applyTint(c.controlTint);
    const QColor dim = opaque(c.text, 0.42);
    followScroller.setDimColor(PrompterColor{dim.redF(), dim.greenF(), dim.blueF(), dim.alphaF()});
}

// Gives the whole document one style, replacing the earlier block and character formats. It has to
// run again after setPlainText or a change of fontSize.
void TeleprompterController::applyScriptAttributes() {
    if (!textView) return;
    QTextDocument* doc = textView->document();
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(fontSize)));
    font.setWeight(QFont::Medium);
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(TeleprompterBackdrop::standard().text);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
    // The gap after a paragraph grows with the text: 18 at a size of 30.
    block.setBottomMargin(fontSize * 0.6);
    doc->setDefaultFont(font);
    QTextCursor all(doc);
    // Groups both format changes into one edit, so that they count as a single undo step.
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.setBlockFormat(block);
    all.setCharFormat(chars);
    all.endEditBlock();
    // Text typed next, including the first character in an empty script, takes this format.
    textView->setCurrentCharFormat(chars);
}

void TeleprompterController::updateReadingInset() {
    if (!textView) return;
    const double visible = textView->viewport()->height();
    // Whole points: the layout places blocks on whole points, and the first line must start
    // exactly at the inset.
    const double inset = std::round(std::max(visible * 0.5 - fontSize, 20.0));
    QTextFrame* root = textView->document()->rootFrame();
    QTextFrameFormat f = root->frameFormat();
    // Setting the frame format causes a new layout, so it is skipped when the margins already
    // match.
    if (std::abs(f.topMargin() - inset) > 0.5 || std::abs(f.bottomMargin() - inset) > 0.5) {
        f.setTopMargin(inset);
        f.setBottomMargin(inset);
        root->setFrameFormat(f);
    }
}

void TeleprompterController::scrollViewFrameChanged() {
    updateReadingInset();
    followScroller.textGeometryChanged();
    // A resize can clamp the offset: that move is the layout's, not the presenter's.
    followScroller.adoptLayoutOffset();
    // Read after the inset and layout have settled, so that playback records the offset the view
    // really has.
    playback.lastAppliedScrollY = currentOffset();
    updatePlaceholder();
}

void TeleprompterController::fontSliderChanged() {
    if (!fontSlider) return;
    const double v = std::round(fontSlider->doubleValue());
    // The slider can move within one whole size; such moves neither write the default nor lay out
    // the text again.
    if (v == fontSize) return;
    fontSize = v;
    defaults_.setReal(PrompterSettings::fontSizeKey, v);
    restyleScript();
}

void TeleprompterController::restyleScript() {
    if (!textView) return;
    if (isEditing) {
        // During an edit the selection is what has to survive, so it is put back after the restyle
        // and no reading position is restored.
        const QTextCursor selection = textView->textCursor();
        applyScriptAttributes();
        textView->setTextCursor(selection);
        updateReadingInset();
        updatePlaceholder();
        return;
    }
    // In place: the presenter keeps the place being read. The character on the reading line
    // (or the next unread word when following) goes back onto the reading line after the new
    // layout.
    auto* g = textGeometry_.get();
    // Geometry positions are counted from the first line, without the inset. If the reading line
    // were at half of a 200 high view with an inset of 60, the distance would be 40, and an offset
    // of 100 would look up the character at 140.
    const double lineDistance =
        PrompterFollowScroller::readingLine * g->visibleHeight() - g->insetHeight();
    // Looked up before the restyle, since the old offset means nothing in the new layout.
    const auto anchor = g->characterOffset(g->scrollOffset() + lineDistance);
    applyScriptAttributes();
    prompterForgetDimming(textView);
    updateReadingInset();
    followScroller.textGeometryChanged();
    const bool following = isPlaying() && followVoiceEnabled && !followFallback;
    if (following) {
        followScroller.snap(*voiceFollow);
    } else {
        // A script still at the top stays there instead of being moved to an anchor.
        if (anchor && g->scrollOffset() > 0.5) {
            if (auto line = g->linePosition(*anchor)) {
                // Worked out again because the inset changes with the text size. A line top of 180
                // and a distance of 50 scroll to 130, kept within the range the view can reach.
                const double newDistance = PrompterFollowScroller::readingLine * g->visibleHeight() - g->insetHeight();
                g->scrollTo(std::clamp(line->top - newDistance, 0.0, g->largestOffset()));
            }
        }
        followScroller.refreshDimming(*voiceFollow);
    }
    // Both values take the new offset, so that the next tick goes on from here and does not take
    // the jump for a scroll by the presenter.
    playback.scrollOffset = playback.lastAppliedScrollY = currentOffset();
    followScroller.adoptLayoutOffset();
}

// Gives 0 until the panel has been built, and turns a negative offset into 0.
double TeleprompterController::currentOffset() const {
    return textGeometry_ ? std::max(textGeometry_->scrollOffset(), 0.0) : 0;
}

}  // namespace vantory
