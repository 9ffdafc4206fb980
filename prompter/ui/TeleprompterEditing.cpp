// Editing the script in the panel, the placeholder, the lock during a take and the script file.
#include <QApplication>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <cmath>
#include <QToolButton>

#include "prompter/ui/TeleprompterController.h"

namespace vantory {

// Moves the script between the text view, memory and the script file. A click leads to
// beginEditing, which stops scrolling, opens the view for typing and remembers its text;
// commitEditing closes the view, compares with that text, saves a change if the controller
// persists scripts, and hands over to applyScript. applyScript reloads the view from the script
// field and brings the word count, voice follow, inset, placeholder and play button in line with
// it, so code that sets the field has to call it afterwards.
void TeleprompterController::beginEditing() {
    if (recordingLocked || isEditing || !overlayWindow || !textView) return;
    stopScrolling();
    // Set before the calls below, which read it for the play button, the colours and the
    // placeholder's wording.
    isEditing = true;
    clickRecognizerEnabled = false;
    textView->setReadOnly(false);
    textView->setTextInteractionFlags(Qt::TextEditorInteraction);
    // What the view shows is not always the stored text byte for byte (a no-break space reads
    // back as a space, U+2028 as a line feed): an edit counts as a change only against this.
    textAtEditingStart_ = textView->toPlainText();
    updatePlayAvailability();
    applyBackdrop();
    if (editHintLabel) editHintLabel->setHidden(false);
    overlayWindow->activateWindow();
    textView->setFocus(Qt::OtherFocusReason);
    setClickOutsideWatch(true);
}

void TeleprompterController::commitEditing() {
    if (!isEditing || !textView) return;
    setClickOutsideWatch(false);
    isEditing = false;
    // A lock set during the edit still holds here, so clicks stay off until
    // setRecordingLocked(false).
    clickRecognizerEnabled = !recordingLocked;
    textView->setReadOnly(true);
    textView->setTextInteractionFlags(Qt::NoTextInteraction);
    applyBackdrop();
    if (editHintLabel) editHintLabel->setHidden(true);
    const QString shown = textView->toPlainText();
    const std::string typed = shown.toStdString();
    // Three cases: an untouched view keeps the stored bytes, a view with nothing but white space
    // becomes an empty script, and other text is taken as typed. "  Hi" therefore keeps its
    // leading spaces, since trimming serves the test alone.
    const std::string next = shown == textAtEditingStart_ ? script : shown.trimmed().isEmpty() ? std::string() : typed;
    textAtEditingStart_.clear();
    if (next != script) {
        script = next;
        if (persistsScript) {
            // A failed save is reported but not rolled back: the new text stays in memory and on
            // the panel.
            if (Status saved = store_.save(script); !saved) reportSaveFailure(saved.error());
        }
    }
    applyScript();
    // The host is activated only if the panel still has the activation; after a click into another
    // window, that window keeps it.
    if (overlayWindow && overlayWindow->isActiveWindow() && hostWindow) hostWindow->activateWindow();
}

void TeleprompterController::reportSaveFailure(const Error& error) {
    const std::string sentence = "The script could not be saved. " + error.message;
    // Without a listener the sentence is kept in pendingStatus_, where a later failure replaces an
    // earlier one.
    if (onStatusMessage) onStatusMessage(sentence);
    else pendingStatus_ = sentence;
}

void TeleprompterController::setRecordingLocked(bool locked) {
    recordingLocked = locked;
    clickRecognizerEnabled = !locked && !isEditing;
}

void TeleprompterController::overlayClicked(std::optional<QPoint> at) {
    if (!clickRecognizerEnabled) return;
    // beginEditing may decline, for instance without a panel window, so isEditing is tested again
    // before the caret moves.
    beginEditing();
    // As in any editor, the caret goes where the click fell.
    if (isEditing && at && textView) textView->setTextCursor(textView->cursorForPosition(*at));
}

void TeleprompterController::applyScript() {
    if (!textView) return;
    // Normalised first, so that the view, the word count and voice follow work from the same text
    // and character offsets agree between them.
    script = PrompterScript::normalizedLineEnds(std::move(script));
    {
        const QSignalBlocker quiet(textView);
        textView->setPlainText(QString::fromStdString(script));  // plain text: markup shows as typed
    }
    prompterForgetDimming(textView);
    applyScriptAttributes();
    wordCount = estimatedWordCount(script);
    // The inset depends on the font size and view height, and has to be in place before the
    // scroller is told of the new geometry and sent to the top.
    updateReadingInset();
    voiceFollow->setScript(script);
    followScroller.textGeometryChanged();
    mirrorFollowMode();
    scrollToTop();
    updatePlaceholder();
    updatePlayAvailability();
}

void TeleprompterController::updatePlaceholder() {
    if (!placeholderLabel || !textView) return;
    // Tests the view's document rather than the script field, which stays unchanged while the user
    // types.
    const bool empty = textView->document()->isEmpty();
    placeholderLabel->setVisible(empty);
    if (!empty) return;
    const auto& c = TeleprompterBackdrop::standard();
    auto css = [](QColor col, double alpha) {
        col.setAlphaF(float(alpha));
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(col.red()).arg(col.green()).arg(col.blue()).arg(col.alphaF(), 0, 'f', 3);
    };
    const QString family = QApplication::font().family().toHtmlEscaped();
    const QString first = isEditing ? "Write or paste your script" : "Click here to write or paste your script";
    placeholderLabel->setText(
        QStringLiteral("<div style=\"font-family:'%1'\"><p style=\"margin-bottom:6px; font-size:17px; font-weight:500; color:%2\">%3</p>"
                       "<p style=\"margin:0; font-size:12px; color:%4\">%5</p></div>")
            .arg(family, css(c.text, 0.5), first.toHtmlEscaped(), css(c.text, 0.38),
                 QString("Blank lines become breathing room — one thought per block reads best on camera.").toHtmlEscaped()));
    if (textView) placeholderLabel->setFixedWidth(std::max(textView->width() - 24, 40));
    if (fadingView) {
        placeholderLabel->adjustSize();
        const QRect area = fadingView->rect();
        int top = area.center().y() - placeholderLabel->height() / 2;
        if (isEditing) {
            // The caret stands on the empty first line, at the reading inset: the two lines go
            // just below it instead of under it.
            const QTextDocument* doc = textView->document();
            const double lineTop = doc->rootFrame()->frameFormat().topMargin() - currentOffset();
            const double lineBottom = lineTop + std::ceil(QFontMetricsF(doc->defaultFont()).height());
            const int caretBottom = textView->viewport()->mapTo(fadingView, QPoint(0, int(std::ceil(lineBottom)))).y();
            // The caret can push the label down, but the lower edge has the last word. In an area
            // 200 high with a label of 60, centring gives 69; a caret bottom at 120 moves it to
            // 126, and the limit is 140.
            top = std::max(top, caretBottom + 6);
            top = std::min(top, area.bottom() + 1 - placeholderLabel->height());
        }
        placeholderLabel->move(area.center().x() - placeholderLabel->width() / 2, top);
        placeholderLabel->raise();
    }
}

}  // namespace vantory
