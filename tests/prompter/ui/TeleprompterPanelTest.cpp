/*
 * Drives the complete teleprompter panel in a small world of a host window, a settings store, a
 * scripted recogniser and a clock moved by hand. Scripts enter through show or the script file,
 * edits leave through commitEditing, and problems arrive as messages. Settings are read when the
 * panel is made, so tests that change them call make afterwards, and settle lets window events
 * finish before geometry is read. Scrolling tests advance the clock and call advanceScroll for
 * each tick, so their distances do not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "PanelTestSupport.h"

namespace vantory {
namespace {

using testing::PanelWorld;

// Binary mode keeps line ends and invalid bytes as they are stored. A file that cannot be opened
// reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Gives enough text to scroll. Paragraphs are numbered from 0 and parted by a blank line, with
// none after the last; the first ten are 72 characters long, so each starts 74 characters after
// the one before.
std::string longScript(int paragraphs = 30) {
    std::string s;
    for (int p = 0; p < paragraphs; ++p) {
        if (p) s += "\n\n";
        s += "Paragraph " + std::to_string(p) + " tells the story of one more take, spoken slowly and clearly.";
    }
    return s;
}

TEST(TeleprompterPanelTest, SitsInsideTheStageAndFollowsItsSize) {
    PanelWorld w;
    w.show("Hello");
    // The heights fit 42 % of the stage held between 120 and 240: 200 gives 84 and is raised to
    // 120, 400 gives 168, and 800 gives 336 and is cut to 240.
    const struct {
        int width, stageHeight, panelHeight;
    } cases[] = {{600, 200, 120}, {700, 400, 168}, {900, 800, 240}};
    for (auto c : cases) {
        w.host->setStage(c.width, c.stageHeight);
        w.settle();
        // The panel is a window of its own with screen coordinates, so the stage has to be mapped
        // to the screen before the two are compared. A 14 pixel margin on both sides takes 28 off
        // the width: 600 leaves 572.
        const QRect stage(w.host->stage->mapToGlobal(QPoint(0, 0)), w.host->stage->size());
        const QRect panel = w.prompter->overlayWindow->geometry();
        EXPECT_EQ(panel.height(), c.panelHeight) << c.stageHeight;
        EXPECT_EQ(panel.width(), stage.width() - 28);
        EXPECT_EQ(panel.x(), stage.x() + 14);
        EXPECT_EQ(panel.y(), stage.y() + 14);
    }
    // Moving the main window carries the panel along.
    const QPoint before = w.prompter->overlayWindow->pos();
    w.host->window.move(w.host->window.pos() + QPoint(30, 20));
    w.settle();
    EXPECT_EQ(w.prompter->overlayWindow->pos(), before + QPoint(30, 20));
}

TEST(TeleprompterPanelTest, WindowIsATransientToolHiddenFromCaptureWithoutAnXServer) {
    PanelWorld w;
    bool visible = false;
    w.prompter->onVisibilityChanged = [&](bool v) { visible = v; };
    w.show("Hello");
    // This pointer is used again after hide, so hiding must keep the window object alive.
    auto* panel = w.prompter->overlayWindow.data();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(w.prompter->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    // The window types share bits, so a plain test against Qt::Tool would also succeed for an
    // ordinary window. Masking out the hints allows an exact comparison.
    EXPECT_EQ(panel->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(w.prompter->isChildOfHost());
    EXPECT_EQ(w.prompter->sharingType(), 0);
    EXPECT_TRUE(panel->canBecomeKey());
    EXPECT_FALSE(w.prompter->isMarkedForCapture()) << "the offscreen platform has no X11 connection";
    // Minimised with the main window, back with it.
    w.host->window.showMinimized();
    w.settle();
    EXPECT_FALSE(panel->isVisible());
    w.host->window.showNormal();
    w.settle();
    EXPECT_TRUE(panel->isVisible());
    w.prompter->hide();
    EXPECT_FALSE(visible);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(w.prompter->isChildOfHost());
}

TEST(TeleprompterPanelTest, ReadingInsetAndTextSizeSlider) {
    PanelWorld w(true, 800, 381);  // 381 × 0.42 = 160 pt of panel
    w.show("Hello");
    ASSERT_EQ(w.prompter->overlayWindow->height(), 160);
    EXPECT_EQ(w.prompter->textView->viewport()->height(), 126) << "6 + 2 + 20 + 6 pt of frame";
    // Both margins in this test fit half the viewport less the text size: 63 - 34 = 29 here, and
    // 63 - 40 = 23 after the slider has moved.
    EXPECT_DOUBLE_EQ(w.prompter->textView->document()->rootFrame()->frameFormat().topMargin(), 29);
    EXPECT_EQ(w.prompter->fontSize, 34);

    // The slider's value is rounded to whole points: 33.6 becomes 34, the size already in use,
    // while 40.4 becomes 40 and is stored.
    w.prompter->fontSlider->setDoubleValue(33.6);
    EXPECT_EQ(w.prompter->fontSize, 34);
    EXPECT_FALSE(w.defaults->hasObject("teleprompter.fontSize")) << "within the same whole point nothing is stored";
    w.prompter->fontSlider->setDoubleValue(40.4);
    EXPECT_EQ(w.prompter->fontSize, 40);
    EXPECT_EQ(w.defaults->number("teleprompter.fontSize"), 40);
    EXPECT_DOUBLE_EQ(w.prompter->textView->document()->rootFrame()->frameFormat().topMargin(), 23);
    // Zero is no usable text size, so a panel made with it stored falls back to the default of 34.
    w.defaults->setReal("teleprompter.fontSize", 0);
    w.make();
    EXPECT_EQ(w.prompter->fontSize, 34);
}

TEST(TeleprompterPanelTest, EditingCommitsOnEscAndStoresWhatWasTyped) {
    PanelWorld w;
    w.show("");
    auto& t = *w.prompter;
    EXPECT_TRUE(t.placeholderLabel->isVisible());
    EXPECT_TRUE(t.placeholderLabel->text().contains("Click here to write or paste your script"));
    EXPECT_FALSE(t.playButton->isEnabled());
    EXPECT_EQ(t.playButton->toolTip().toStdString(), "Write a script to start scrolling");

    // Kept so that the plate's colour can be compared both during editing and after it, when it
    // has to return exactly.
    const QColor idle = t.containerView->background();
    t.beginEditing();
    ASSERT_TRUE(t.isEditing);
    EXPECT_TRUE(t.placeholderLabel->text().contains("Write or paste your script"));
    EXPECT_FALSE(t.editHintLabel->isHidden());
    EXPECT_EQ(t.editHintLabel->text().toStdString(), "Esc or click outside saves");
    EXPECT_GT(t.containerView->background().alpha(), idle.alpha()) << "darker plate while editing";
    EXPECT_FALSE(t.textView->isReadOnly());

    // Typed markup stays text.
    QTest::keyClicks(t.textView, "  <b>Hi</b> &amp;");
    QTest::keyClick(t.textView, Qt::Key_Return);
    QTest::keyClick(t.textView, Qt::Key_Return);
    EXPECT_FALSE(t.placeholderLabel->isVisible());
    // Escape commits here; it does not discard what was typed.
    QTest::keyClick(t.textView, Qt::Key_Escape);
    EXPECT_FALSE(t.isEditing);
    EXPECT_TRUE(t.editHintLabel->isHidden());
    EXPECT_EQ(t.containerView->background(), idle);
    EXPECT_EQ(t.script, "  <b>Hi</b> &amp;\n\n") << "leading spaces and trailing line breaks stay";
    EXPECT_EQ(readFile(w.scriptPath()), t.script);
    EXPECT_EQ(t.textView->toPlainText().toStdString(), t.script);
    EXPECT_FALSE(t.textView->document()->firstBlock().charFormat().font().bold());
    EXPECT_TRUE(t.playButton->isEnabled());

    // Unchanged: no write.
    ::unlink(w.scriptPath().c_str());
    t.beginEditing();
    t.commitEditing();
    struct stat st {};
    EXPECT_NE(::stat(w.scriptPath().c_str(), &st), 0);

    // Blank: the empty script, saved, with the placeholder.
    t.beginEditing();
    // Text made up of nothing but spaces and line breaks counts as blank, whereas the spaces
    // around real text were kept above.
    t.textView->setPlainText("   \n\n  ");
    t.commitEditing();
    EXPECT_EQ(t.script, "");
    EXPECT_EQ(readFile(w.scriptPath()), "");
    EXPECT_TRUE(t.placeholderLabel->isVisible());

    // Locked during a take: clicks and the command do nothing, until unlocked.
    t.setRecordingLocked(true);
    // Both ways into editing are tried, the click and the direct call, because the lock has to
    // hold for each.
    t.overlayClicked();
    t.beginEditing();
    EXPECT_FALSE(t.isEditing);
    t.setRecordingLocked(false);
    t.overlayClicked();
    EXPECT_TRUE(t.isEditing);
    t.hide();
    EXPECT_FALSE(t.isEditing) << "hiding commits";
}

// A click on the script starts editing with the caret where the click fell, as in any editor.
TEST(TeleprompterPanelTest, AClickOnTheScriptStartsEditingWithTheCaretWhereItFell) {
    PanelWorld w;
    w.show("First line of the take.\n\nSecond block, where the presenter wants to change a word.");
    auto& t = *w.prompter;
    QWidget* viewport = t.textView->viewport();
    // Both places lie in the first paragraph, one at the start of a word and one inside the
    // sentence further along.
    for (int position : {6, 17}) {
        QTextCursor c(t.textView->document());
        c.setPosition(position);
        // One pixel to the right keeps the point off the boundary between two characters. The
        // point is taken before editing starts, so the text may not shift when the editor opens.
        const QPoint at = t.textView->cursorRect(c).center() + QPoint(1, 0);
        ASSERT_TRUE(viewport->rect().contains(at)) << position;
        // Asking the view first shows that the point maps to the intended place, so a later
        // mismatch comes from handling the click and not from the choice of point.
        const int expected = t.textView->cursorForPosition(at).position();
        ASSERT_EQ(expected, position);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        w.settle();
        ASSERT_TRUE(t.isEditing) << position;
        EXPECT_EQ(t.textView->textCursor().position(), expected);
        QTest::keyClick(t.textView, Qt::Key_X);
        EXPECT_EQ(t.textView->toPlainText().at(expected), QChar('x')) << "typing goes where the click fell";
        // Takes the letter out again, so the commit finds the script unchanged and the second
        // round starts from the same text.
        QTest::keyClick(t.textView, Qt::Key_Backspace);
        t.commitEditing();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);  // separate clicks
    }
}

// While an empty script is edited the caret stands on the first line and the placeholder's two
// lines sit below it, never under the caret; outside editing they stand centred.
TEST(TeleprompterPanelTest, TheCaretIsNotDrawnThroughThePlaceholder) {
    // By the height rule these stages give panels of 168, 240 and 240, so both a panel that scales
    // and one at its upper limit are covered.
    for (int stageHeight : {400, 600, 800}) {
        PanelWorld w(true, 800, stageHeight);
        w.show("");
        auto& t = *w.prompter;
        QWidget* area = t.fadingView.data();
        ASSERT_TRUE(area);
        EXPECT_NEAR(t.placeholderLabel->geometry().center().y(), area->rect().center().y(), 1) << stageHeight;
        t.beginEditing();
        w.settle();
        ASSERT_TRUE(t.isEditing);
        // Where the caret is drawn: the empty line laid out afresh, as painting does.
        QTextDocument* doc = t.textView->document();
        // An empty document still counts one character, its closing paragraph mark, so the range
        // is not empty and the line really is laid out again.
        doc->markContentsDirty(0, doc->characterCount());
        const QRect caretInView = t.textView->cursorRect();
        // The caret is measured in the viewport and the placeholder in the fading view, so the
        // caret is moved into the latter's coordinates before the two are compared.
        const QRect caret(t.textView->viewport()->mapTo(area, caretInView.topLeft()), caretInView.size());
        const QRect placeholder = t.placeholderLabel->geometry();
        EXPECT_TRUE(t.placeholderLabel->isVisible());
        EXPECT_FALSE(caret.intersects(placeholder)) << stageHeight << ": caret " << caret.y() << "+" << caret.height()
                                                    << ", placeholder " << placeholder.y() << "+" << placeholder.height();
        EXPECT_TRUE(area->rect().contains(placeholder)) << stageHeight;
        t.commitEditing();
        w.settle();
        EXPECT_NEAR(t.placeholderLabel->geometry().center().y(), area->rect().center().y(), 1) << stageHeight;
    }
}

TEST(TeleprompterPanelTest, AClickOnTheMainWindowCommits) {
    PanelWorld w;
    w.show("Before");
    w.prompter->beginEditing();
    // Changing the view's text does not touch the script until a commit, so finding "After" in the
    // script proves that the click caused one.
    w.prompter->textView->setPlainText("After");
    QTest::mouseClick(w.host->stage, Qt::LeftButton);
    w.settle();
    EXPECT_FALSE(w.prompter->isEditing);
    EXPECT_EQ(w.prompter->script, "After");
}

TEST(TeleprompterPanelTest, ASaveThatFailsReachesTheStatusLine) {
    PanelWorld w;
    w.show("Before");
    ASSERT_EQ(::mkdir((w.folder.path() + "/data").c_str(), 0700), 0);
    // A folder in the file's place makes the save fail for any user, while removed permissions
    // would not stop root. The successful mkdir above also shows that showing a script writes
    // nothing.
    ASSERT_EQ(::mkdir(w.scriptPath().c_str(), 0700), 0);  // a folder where the file should be
    w.prompter->beginEditing();
    w.prompter->textView->setPlainText("After");
    w.prompter->commitEditing();
    ASSERT_EQ(w.messages.size(), 1u);
    // Searching backwards from position 0 matches a prefix only. The reason after it comes from
    // the system and is left open.
    EXPECT_EQ(w.messages[0].rfind("The script could not be saved. ", 0), 0u) << w.messages[0];
    EXPECT_EQ(w.prompter->script, "After") << "the text stays in the panel";
}

TEST(TeleprompterPanelTest, AnUnreadableScriptFileIsKeptAndSaid) {
    // With false the panel is not made yet, so the file can be put in place before make(true)
    // loads it.
    PanelWorld w(false);
    ASSERT_TRUE(makeFolders(w.folder.path() + "/data"));
    { std::ofstream(w.scriptPath(), std::ios::binary) << "caf\xe9"; }
    w.make(true);
    EXPECT_EQ(w.prompter->script, "");
    w.show("");
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_NE(w.messages[0].find("script.txt.unreadable"), std::string::npos);
    // A lone 0xE9 byte is not valid UTF-8. The copy has to hold the original bytes, or a later
    // save under the normal name would lose them.
    EXPECT_EQ(readFile(w.scriptPath() + ".unreadable"), "caf\xe9");
}

// The view's plain text turns a no-break space into a space and the separators into line breaks.
// Comparing that text with the stored script would therefore report an edit where none was made,
// and merely opening the editor would alter the file.
TEST(TeleprompterPanelTest, OpeningAndClosingTheEditorWithoutTypingWritesNothing) {
    // Characters the view shows otherwise than they are stored.
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"no-break space", "Vantory\u00A0Studio reads well."},
        {"line separator", "First line\u2028second line"},
        {"paragraph separator", "First part\u2029second part"},
        {"lone carriage return", "Old Mac line\rnext line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelWorld w(false);
        ASSERT_TRUE(makeFolders(w.folder.path() + "/data"));
        { std::ofstream(w.scriptPath(), std::ios::binary) << c.script; }
        w.make(true);
        w.show(w.prompter->script);
        // Taken after the panel has loaded and shown the script, so the comparison covers the
        // editing session alone.
        struct stat before {};
        ASSERT_EQ(::stat(w.scriptPath().c_str(), &before), 0);
        w.prompter->beginEditing();
        QTest::keyClick(w.prompter->textView, Qt::Key_Escape);
        EXPECT_FALSE(w.prompter->isEditing);
        EXPECT_EQ(readFile(w.scriptPath()), c.script);
        struct stat after {};
        ASSERT_EQ(::stat(w.scriptPath().c_str(), &after), 0);
        // Equal content cannot reveal a needless save, but a save that puts a new file in place of
        // the old one changes the inode.
        EXPECT_EQ(after.st_ino, before.st_ino) << "not even rewritten with the same bytes";
        EXPECT_EQ(w.prompter->script, c.script);
        // A real edit is still saved.
        w.prompter->beginEditing();
        // No click has set the caret, so the typing lands at the start. Checking the prefix alone
        // leaves open how the special character is stored after a real edit.
        QTest::keyClicks(w.prompter->textView, "Now ");
        QTest::keyClick(w.prompter->textView, Qt::Key_Escape);
        EXPECT_EQ(readFile(w.scriptPath()).rfind("Now ", 0), 0u);
    }
}

TEST(TeleprompterPanelTest, AHugeScriptOrPasteIsRefusedWithoutStallingTheWindow) {
    PanelWorld w(false);
    ASSERT_TRUE(makeFolders(w.folder.path() + "/data"));
    // 5 << 20 is 5,242,880 bytes, well over the limit, and without a single break, which makes it
    // costly to lay out.
    const std::string line(5 << 20, 'w');
    { std::ofstream(w.scriptPath(), std::ios::binary) << line; }
    QElapsedTimer elapsed;
    // The timer spans both loading and showing, since a stall could come from either.
    elapsed.start();
    w.make(true);
    w.show(w.prompter->script);
    EXPECT_LT(elapsed.elapsed(), 500) << "a 5 MB line is never laid out";
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].rfind("The script file is larger than 2 MB", 0), 0u) << w.messages[0];
    EXPECT_TRUE(w.prompter->script.empty()) << w.prompter->script.size() << " bytes shown";

    // A paste of the same line into the editor is refused whole, at once.
    w.prompter->beginEditing();
    QTest::keyClicks(w.prompter->textView, "Typed");
    QApplication::clipboard()->setText(QString::fromStdString(line));
    // Restarted once the clipboard is filled, so that only the paste and its events are timed.
    elapsed.restart();
    w.prompter->textView->paste();
    w.settle();
    EXPECT_LT(elapsed.elapsed(), 500);
    // Taking 100 characters keeps a failure readable if the huge paste did get in, and is still
    // long enough to show that it did.
    EXPECT_EQ(w.prompter->textView->toPlainText().left(100), "Typed");
    ASSERT_EQ(w.messages.size(), 2u);
    EXPECT_EQ(w.messages[1], "The pasted text was not added: a script holds at most 2 MB.");
    // A paste that fits goes in.
    QApplication::clipboard()->setText(" and pasted");
    w.prompter->textView->paste();
    EXPECT_EQ(w.prompter->textView->toPlainText().left(100), "Typed and pasted");
    // The typed text is small enough; it is the oversized file on disk that makes the save refuse.
    // This adds the third message, after those for loading and pasting.
    w.prompter->commitEditing();
    // EXPECT_TRUE rather than EXPECT_EQ, which would print both 5 MB strings on failure.
    EXPECT_TRUE(readFile(w.scriptPath()) == line) << "the large file stays as it was";
    ASSERT_EQ(w.messages.size(), 3u);
    EXPECT_EQ(w.messages[2], "The script could not be saved. The script file is larger than 2 MB, so it was not replaced.");
}

TEST(TeleprompterPanelTest, PlayingNeedsAVisibleScriptAndScrollsAtTheSetSpeed) {
    PanelWorld w;
    // Set before make, so the panel starts in set-speed mode and needs no recogniser to play.
    w.defaults->setBool("teleprompter.followVoice", false);
    w.make();
    auto& t = *w.prompter;
    // The refusals are tried one at a time, each with the earlier obstacle removed, so that every
    // condition is seen to block playing by itself.
    t.startScrolling();
    EXPECT_FALSE(t.isPlaying()) << "never shown";
    w.show("");
    t.startScrolling();
    EXPECT_FALSE(t.isPlaying()) << "empty script";
    w.show(longScript());
    t.beginEditing();
    t.startScrolling();
    EXPECT_FALSE(t.isPlaying()) << "editing";
    t.commitEditing();
    t.startScrolling();
    ASSERT_TRUE(t.isPlaying());
    EXPECT_EQ(t.playButton->accessibleName().toStdString(), "Pause");
    // 180 ticks of 1/60 s make 3 s of panel time.
    for (int i = 0; i < 180; ++i) {
        w.speech.clock->advance(1.0 / 60);
        t.advanceScroll();
    }
    const double after3s = t.textView->verticalScrollBar()->value();
    const double maxScroll = t.geometry()->largestOffset();
    // Computed from the panel's own scroll range and word count, so the expectation holds whatever
    // fonts the machine has.
    const double pace = PrompterPlayback::pace(maxScroll, t.wordsPerMinute, t.wordCount);
    // The text covers what full pace would cover in 2.4 s, although 3 s have passed. The 2 pixels
    // leave room for the scroll bar's whole numbers.
    EXPECT_NEAR(after3s, pace * (3 - 0.6), 2);
    t.scrollToTop();
    EXPECT_EQ(t.textView->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(t.isPlaying()) << "back to the top keeps playing";
    t.togglePlay();
    EXPECT_FALSE(t.isPlaying());
    EXPECT_EQ(t.playButton->accessibleName().toStdString(), "Play");
}

TEST(TeleprompterPanelTest, SpeechDeniedFallsBackToTheSetSpeedAndSaysWhy) {
    PanelWorld w;
    w.speech.speech->status = SpeechAuthorization::denied;
    w.defaults->setBool("teleprompter.followVoice", true);
    w.make();
    w.show(longScript());
    auto& t = *w.prompter;
    // Until playing is tried the panel still presents itself as following the voice, with the
    // speed hidden; the refusal takes effect on start.
    EXPECT_TRUE(t.speedControls[0]->isHidden());
    EXPECT_EQ(t.playButton->toolTip().toStdString(), "Start or pause following your voice");
    t.startScrolling();
    ASSERT_TRUE(t.isPlaying());
    EXPECT_TRUE(t.followFallback);
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back().rfind("Follow voice is unavailable, so the script scrolls at the set speed. ", 0), 0u)
        << w.messages.back();
    for (int i = 0; i < 120; ++i) {
        w.speech.clock->advance(1.0 / 60);
        t.advanceScroll();
    }
    // Two seconds of ticks only have to show movement, as the exact pace is checked in the test
    // for the set speed.
    EXPECT_GT(t.textView->verticalScrollBar()->value(), 0);
    // Switching follow mode off while playing restarts at the set speed and shows the speed.
    t.setFollowVoice(false);
    EXPECT_TRUE(t.isPlaying());
    EXPECT_FALSE(t.speedControls[0]->isHidden());
    // The type is checked as well, because a number or a string could also read back as false.
    EXPECT_EQ(w.defaults->type("teleprompter.followVoice"), UserDefaults::Type::boolean);
    EXPECT_FALSE(w.defaults->boolean("teleprompter.followVoice"));
}

TEST(TeleprompterPanelTest, FollowingMovesTheTextAndDimsWhatWasRead) {
    PanelWorld w;
    w.defaults->setBool("teleprompter.followVoice", true);
    w.make();
    w.show(longScript());
    auto& t = *w.prompter;
    t.startScrolling();
    ASSERT_TRUE(t.isPlaying());
    ASSERT_FALSE(t.followFallback);
    EXPECT_EQ(t.voiceFollow->status(), PrompterVoiceFollow::Status::listening());
    // Eighteen spoken words without punctuation, with "zero" and "one" where the script has
    // digits. They cover the first paragraph's 13 words and 5 of the next, so a position above 10
    // and more than 50 dimmed characters are modest demands.
    w.speech.speech->stream(0).partial("paragraph zero tells the story of one more take spoken slowly and clearly paragraph one tells the story");
    // The result is handed over through the queue, so the aligner has not moved until the queue
    // has run.
    w.speech.queue->runUntilIdle();
    EXPECT_GT(t.voiceFollow->aligner().position(), 10);
    EXPECT_GT(t.followScroller.dimmedUpTo, 50);
    // Four seconds of ticks give the text time to glide to its target.
    for (int i = 0; i < 240; ++i) {
        w.speech.clock->advance(1.0 / 60);
        t.advanceScroll();
    }
    const double y = t.textView->verticalScrollBar()->value();
    // The target may lie outside what can be scrolled, so it is limited to the range before it is
    // compared with the scroll bar.
    EXPECT_NEAR(y, std::clamp(*t.followScroller.target(*t.voiceFollow), 0.0, t.geometry()->largestOffset()), 1.5);
    EXPECT_GT(y, 0);
    // Follow off clears the dimming.
    t.setFollowVoice(false);
    EXPECT_EQ(t.followScroller.dimmedUpTo, 0);
    EXPECT_TRUE(t.textView->extraSelections().isEmpty());
}

// Changing the text size while playing keeps the place being read.
TEST(TeleprompterPanelTest, TextSizeChangeKeepsTheReadingPosition) {
    for (bool follow : {false, true}) {
        PanelWorld w;
        w.defaults->setBool("teleprompter.followVoice", follow);
        w.make();
        w.show(longScript());
        auto& t = *w.prompter;
        t.startScrolling();
        ASSERT_TRUE(t.isPlaying());
        auto* g = t.geometry();
        // The distance from the scroll offset to the reading line, in document coordinates. Adding
        // it to the offset gives the height of the text being read.
        const double line = PrompterFollowScroller::readingLine * g->visibleHeight() - g->insetHeight();
        if (follow) {
            // Character 800 falls in paragraph 10, which starts at 740. Snapping moves the text
            // there at once, so no ticks are needed before measuring.
            t.voiceFollow->reposition(800);
            t.followScroller.snap(*t.voiceFollow);
        } else {
            g->scrollTo(1500);
            // Records the jump as the player's own, or the next tick would take it for a scroll by
            // hand.
            t.playback.lastAppliedScrollY = g->scrollOffset();
        }
        const int positionBefore = t.voiceFollow->aligner().position();
        const int readBefore = *g->characterOffset(g->scrollOffset() + line);
        t.fontSlider->setDoubleValue(48);
        w.settle();
        ASSERT_EQ(t.fontSize, 48);
        EXPECT_GT(g->scrollOffset(), 0) << "follow=" << follow;
        // Worked out afresh because the inset shrinks as the text grows; the old distance would
        // point at a different line.
        const double newLine = PrompterFollowScroller::readingLine * g->visibleHeight() - g->insetHeight();
        const int readAfter = *g->characterOffset(g->scrollOffset() + newLine);
        EXPECT_EQ(t.voiceFollow->aligner().position(), positionBefore) << "follow=" << follow;
        // Larger text wraps at other places, so the character at the reading line may differ. 90
        // characters is a little more than one paragraph.
        EXPECT_NEAR(readAfter, readBefore, 90) << "follow=" << follow;
        // The next ticks do not take the restyle for a scroll by hand.
        for (int i = 0; i < 30; ++i) {
            w.speech.clock->advance(1.0 / 60);
            t.advanceScroll();
        }
        // Zero means that no scroll by hand was registered during this half second.
        EXPECT_EQ(t.followScroller.manualUntil, 0) << "follow=" << follow;
        EXPECT_EQ(t.voiceFollow->aligner().position(), positionBefore) << "follow=" << follow;
    }
}

}  // namespace
}  // namespace vantory
