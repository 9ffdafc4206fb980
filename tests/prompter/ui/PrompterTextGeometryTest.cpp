#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextLayout>

#include "PanelTestSupport.h"
#include "prompter/SpeechText.h"

namespace vantory {
namespace {

using testing::PanelWorld;

TEST(PrompterTextGeometryTest, LinePositionsRiseAndConvertBack) {
    PanelWorld w;
    std::string script;
    for (int i = 0; i < 12; ++i) script += (i ? "\n\n" : "") + std::string("A line of the script that wraps inside the panel's column more than once.");
    w.show(script);
    QTextEdit* view = w.prompter->textView;
    const int length = static_cast<int>(script.size());
    double previous = -1;
    for (int offset : {0, 1, 40, length / 4, length / 2, length - 1, length, length + 50}) {
        auto line = prompterLinePosition(view, offset);
        ASSERT_TRUE(line) << offset;
        const double y = line->top + line->height * line->fraction;
        EXPECT_GE(y, previous) << offset;
        previous = y;
        auto back = prompterCharacterOffset(view, y);
        ASSERT_TRUE(back);
        EXPECT_LE(*back, std::min(offset, length));
        EXPECT_LE(std::min(offset, length) - *back, 80) << offset;
    }
    EXPECT_EQ(prompterLinePosition(view, 0)->top, 0);
    // The very end lies in the last line of the last block.
    QTextBlock last = view->document()->lastBlock();
    const auto end = *prompterLinePosition(view, length);
    const QTextLine lastLine = last.layout()->lineAt(last.layout()->lineCount() - 1);
    EXPECT_NEAR(end.height, lastLine.height(), 1e-9);
    EXPECT_EQ(end.fraction, 1);
    // An empty script has no lines.
    w.prompter->script.clear();
    w.prompter->applyScript();
    EXPECT_EQ(*prompterLinePosition(view, 0), (PrompterLinePosition{0, 0, 0}));
}

// "ab\r\ncd ef": after the line ends are mended, a read token's end is a character end in the
// view too, so the dimming stops exactly after "cd".
TEST(PrompterTextGeometryTest, CarriageReturnScriptsDimExactlyToTheTokenEnd) {
    PanelWorld w;
    w.show("ab\r\ncd ef\r\ngh");
    auto& t = *w.prompter;
    EXPECT_EQ(t.script, "ab\ncd ef\ngh");
    const auto& tokens = t.voiceFollow->aligner().tokens();
    ASSERT_EQ(tokens.size(), 4u);
    t.voiceFollow->reposition(tokens[2].range.location);  // "ab" and "cd" read
    const auto dim = t.textView->extraSelections();
    ASSERT_EQ(dim.size(), 1);
    EXPECT_EQ(dim[0].cursor.selectionStart(), 0);
    EXPECT_EQ(dim[0].cursor.selectedText().toStdString(), "ab\u2029cd");
    EXPECT_EQ(dim[0].format.foreground().color(), toQColor(t.followScroller.dimColor()));
    // The dimming is for display only.
    EXPECT_EQ(t.textView->toPlainText().toStdString(), t.script);
    QTextBlock second = t.textView->document()->firstBlock().next();
    EXPECT_NE(second.charFormat().foreground().color(), toQColor(t.followScroller.dimColor()));
}

}  // namespace
}  // namespace vantory
