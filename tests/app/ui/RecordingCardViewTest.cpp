/*
 * Exercises the card that shows a finished take: its texts and buttons, renaming, Esc and Return,
 * the poster frame and dragging the file out. The fixture puts one card in an active window and
 * connects its callbacks to plain lists and counters, so a test acts through clicks, keys or
 * direct calls and then reads what the card asked for. A call to show() requests a poster under a
 * new generation number, and applyPosterFrame() takes a frame only if it carries the latest one.
 * The closing test checks the player's time text and needs no window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/Controls.h"
#include "app/ui/PlayerWindow.h"
#include "app/ui/RecordingCardView.h"
#include "app/ui/RecordingDragHandle.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

// The callbacks capture this and write into the fields below, so those records start empty for
// each test.
class RecordingCardViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_app_ui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(900, 120);
        auto* layout = new QVBoxLayout(window.get());
        card = new RecordingCardView(window.get());
        layout->addWidget(card);
        // The qualified call goes straight to QWidget's hide(). A child hidden explicitly stays
        // hidden when its parent is shown, so each test starts without a visible card.
        card->QWidget::hide();
        window->show();
        window->activateWindow();
        // Key focus and window shortcuts work only in the active window. A failure here also keeps
        // the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Stands in for the rename on disk: "Intro" yields "/takes/Intro.mov", and nullopt means
        // the rename was refused. The request is recorded before the answer, so refused names
        // count too.
        card->onRename = [this](const QString& name) -> std::optional<QString> {
            renames << name;
            if (refuseRename) return std::nullopt;
            return "/takes/" + name + ".mov";
        };
        card->onDismiss = [this] { ++dismissals; };
        card->onPlay = [this] { events << "play"; };
        card->onDiscard = [this] { events << "discard"; };
        // Only the generation is noted and no frame is delivered, so a test decides itself when a
        // poster arrives and under which number.
        card->onPosterWanted = [this](const QString&, qint64 g) { posterGenerations << g; };
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link, so it must not be deleted separately.
    RecordingCardView* card = nullptr;
    QStringList renames;
    QStringList events;
    QList<qint64> posterGenerations;
    bool refuseRename = false;
    int dismissals = 0;
};

TEST_F(RecordingCardViewTest, ShowsTheTakeAsPlainTextWithItsButtons) {
    EXPECT_FALSE(card->escapeClosesCard());
    // The name holds both a tag and an entity. If it were read as markup, the bold tag would
    // vanish and "&amp;" would turn into "&".
    card->show("/takes/<b>Take &amp; 1.mov", "00:12 \u00b7 1.2 MB \u00b7 ~/Videos/Vantory");
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->displayedName(), "<b>Take &amp; 1.mov");
    EXPECT_EQ(card->detailText(), QString::fromUtf8("00:12 \u00b7 1.2 MB \u00b7 ~/Videos/Vantory"));
    EXPECT_EQ(card->buttonTitles(), (QStringList{"Play", "Rename", "Show in Files", "Discard & Retake", "\u00d7"}));
    EXPECT_EQ(card->thumbnail()->size(), QSize(76, 44));
    EXPECT_EQ(card->closeButton()->size(), QSize(20, 20));
    // Esc belongs to the card only while it is shown and no rename is running; before show() the
    // answer was false.
    EXPECT_TRUE(card->escapeClosesCard());
    EXPECT_EQ(posterGenerations, (QList<qint64>{1}));
    // Buttons sit in one row, left to right, inside the card.
    const QPushButton* order[] = {card->playButton(), card->renameButton(), card->finderButton(), card->discardButton(),
                                  card->closeButton()};
    for (int i = 1; i < 5; ++i) EXPECT_GT(order[i]->x(), order[i - 1]->x());
    // right() is the last pixel inside the button, x + width - 1, so a margin of exactly 12 gives
    // width() - 13 and passes.
    EXPECT_LE(card->closeButton()->geometry().right(), card->width() - 12);
}

// Names and paths come from outside: every tooltip that carries one shows it letter for letter,
// never as markup (no big red text, no image loaded).
TEST_F(RecordingCardViewTest, NamesReachTooltipsAsPlainText) {
    // The samples cover styling, an image reference, a tag next to a bare ampersand, ordinary text
    // and a line break.
    const QString names[] = {"<font color=red size=6>Take", "<img src=/tmp/vantory-tooltip.png>", "<b>Take</b> & 1",
                             "Take 1", "a\nb"};
    ElidingLabel status("Starting\u2026");
    for (const QString& name : names) {
        const QString path = "/takes/" + name + ".mov";
        card->show(path, "00:12 \u00b7 1.2 MB \u00b7 ~/" + name);
        EXPECT_EQ(test::shownToolTip(card->nameLabel()->toolTip()).toStdString(), path.toStdString());
        card->beginRenaming();
        card->nameEditor()->setText(name + " 2");
        // The tooltip must follow a rename as well: for "Take 1" the editor holds "Take 1 2", and
        // the callback answers "/takes/Take 1 2.mov".
        card->finishRenaming(true);
        EXPECT_EQ(test::shownToolTip(card->nameLabel()->toolTip()).toStdString(), ("/takes/" + name + " 2.mov").toStdString());

        status.setFullText("Saved with audio \u00b7 " + path);
        EXPECT_EQ(test::shownToolTip(status.toolTip()).toStdString(), ("Saved with audio \u00b7 " + path).toStdString());
        EXPECT_EQ(status.textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(plainToolTip(QString()), QString()) << "no text, no tooltip";
}

TEST_F(RecordingCardViewTest, ReturnCommitsTheTrimmedNameOnceAndARefusalRestoresTheName) {
    card->show("/takes/Take.mov", "d");
    card->beginRenaming();
    EXPECT_TRUE(card->isRenaming());
    EXPECT_FALSE(card->escapeClosesCard());
    EXPECT_EQ(card->buttonTitles()[1], "Done");
    // The editor offers the name without its extension, and the callback puts ".mov" back.
    EXPECT_EQ(card->nameEditor()->text(), "Take");
    card->nameEditor()->setText("  Intro  ");
    // A QLineEdit emits both returnPressed and editingFinished for Return, so a commit bound to
    // both must guard against running twice.
    QTest::keyClick(card->nameEditor(), Qt::Key_Return);
    EXPECT_EQ(renames, QStringList{"Intro"});  // once, although editing also finished
    // The path is the one the callback returned; the card takes it over as its new file.
    EXPECT_EQ(card->url(), "/takes/Intro.mov");
    EXPECT_EQ(card->displayedName(), "Intro.mov");

    refuseRename = true;
    card->beginRenaming();
    card->nameEditor()->setText("a/b");
    card->renameButton()->click();  // Done commits
    // The refused "a/b" did reach the callback, which makes two requests, while the card keeps the
    // name it had.
    EXPECT_EQ(renames.size(), 2);
    EXPECT_EQ(card->displayedName(), "Intro.mov");

    card->beginRenaming();
    card->nameEditor()->setText("   ");
    // Only spaces are left, so trimming gives an empty name and the rename ends without asking the
    // callback.
    card->finishRenaming(true);
    card->beginRenaming();
    card->finishRenaming(true);  // unchanged
    EXPECT_EQ(renames.size(), 2);
}

TEST_F(RecordingCardViewTest, ReturnInTheNameIsNotTakenByTheWindowsReturnShortcut) {
    int windowReturns = 0;
    // Qt offers a key to shortcuts before it delivers the key press, unless the focused widget
    // claims it through a ShortcutOverride event. Without such a claim this shortcut would take
    // the Return meant for the editor.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), window.get());
    QObject::connect(returnKey, &QShortcut::activated, [&] { ++windowReturns; });
    card->show("/takes/Take.mov", "d");
    card->beginRenaming();
    card->nameEditor()->setText("Intro");
    QTest::keyClick(card->nameEditor(), Qt::Key_Return);
    EXPECT_EQ(renames, QStringList{"Intro"});
    EXPECT_EQ(windowReturns, 0);
    QTest::keyClick(window.get(), Qt::Key_Return);  // outside the rename the window has it
    EXPECT_EQ(windowReturns, 1);
}

TEST_F(RecordingCardViewTest, EscCancelsARenameFirstThenClosesTheCard) {
    card->show("/takes/Take.mov", "d");
    card->beginRenaming();
    card->nameEditor()->setText("Other");
    // The first Esc is used up by the rename: the typed name is dropped and the card stays, hence
    // no dismissal yet.
    QTest::keyClick(card->nameEditor(), Qt::Key_Escape);
    EXPECT_FALSE(card->isRenaming());
    EXPECT_TRUE(renames.isEmpty());
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(card->displayedName(), "Take.mov");
    // The key goes to the window, not to the card, so the card has to react to Esc anywhere in its
    // own window.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 1);

    // Another window's Esc is its own.
    QWidget other;
    auto* editor = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Escape);
    // The count is still the 1 from before: Esc in a different active window must not close this
    // card.
    EXPECT_EQ(dismissals, 1);
}

TEST_F(RecordingCardViewTest, PlayCommitsFirstDiscardDropsTheTypedName) {
    card->show("/takes/Take.mov", "d");
    card->beginRenaming();
    card->nameEditor()->setText("Kept");
    // The click arrives in the middle of a rename, and the typed name has to be committed, not
    // lost.
    card->playButton()->click();
    EXPECT_EQ(renames, QStringList{"Kept"});
    EXPECT_EQ(events, QStringList{"play"});
    card->beginRenaming();
    card->nameEditor()->setText("Dropped");
    card->discardButton()->click();
    // "Dropped" never reached the callback, so a take about to be discarded is not renamed first.
    EXPECT_EQ(renames, QStringList{"Kept"});
    EXPECT_EQ(events, (QStringList{"play", "discard"}));
}

TEST_F(RecordingCardViewTest, OnlyTheLatestTakesPosterFrameIsApplied) {
    QImage red(320, 180, QImage::Format_ARGB32);
    red.fill(Qt::red);
    card->show("/takes/A.mov", "d");
    // The second show() raises the generation to 2, which makes any frame still on its way for
    // A.mov outdated.
    card->show("/takes/B.mov", "d");
    ASSERT_EQ(posterGenerations, (QList<qint64>{1, 2}));
    card->applyPosterFrame(1, red);
    // The thumbnail is 76 by 44, so (38, 22) is its centre, away from edges and corners.
    EXPECT_NE(card->thumbnail()->pixmap().toImage().pixelColor(38, 22), QColor(Qt::red));
    card->applyPosterFrame(2, red);
    EXPECT_EQ(card->thumbnail()->pixmap().toImage().pixelColor(38, 22), QColor(Qt::red));
    card->hide();
    QImage blue = red;
    // QImage shares its pixels until one copy is written to; fill() detaches this one and leaves
    // red unchanged.
    blue.fill(Qt::blue);
    // The number 2 is still the latest, so it is the hidden state alone that rejects this frame.
    card->applyPosterFrame(2, blue);  // hidden meanwhile: dropped
    EXPECT_EQ(card->thumbnail()->pixmap().toImage().pixelColor(38, 22), QColor(Qt::red));
}

TEST_F(RecordingCardViewTest, TheThumbnailDragsTheFileAfterThreePointsAndOpensOnDoubleClick) {
    card->show("/takes/Take.mov", "d");
    RecordingDragHandle* handle = card->thumbnail();
    QStringList dragged;
    // Replaces the real drag, which would run its own event loop. The mime data is handed over to
    // this callback, which therefore deletes it.
    handle->startDrag = [&](QMimeData* mime) {
        for (const QUrl& u : mime->urls()) dragged << u.toString();
        EXPECT_TRUE(mime->hasFormat(RecordingDragHandle::kTakeMimeType));
        delete mime;
    };
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(12, 12));  // 2.8 points: not yet
    EXPECT_TRUE(dragged.isEmpty());
    // Now 4 points from the press at (10, 10), past the threshold of 3. The single entry shows
    // that one drag began.
    QTest::mouseMove(handle, QPoint(14, 10));
    EXPECT_EQ(dragged, QStringList{"file:///takes/Take.mov"});
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(14, 10));
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(events.contains("play"));
}

TEST(PlayerWindowText, TimeTexts) {
    EXPECT_EQ(PlayerWindow::timeText(0, 0), "0:00 / 0:00");
    // Minutes are not padded but seconds are: 62'000 ms is 1 minute and 2 seconds, shown as 1:02.
    EXPECT_EQ(PlayerWindow::timeText(7'400, 62'000), "0:07 / 1:02");
    // 3723 seconds are 3600 + 120 + 3. Once there are hours, the minutes get two digits as well.
    EXPECT_EQ(PlayerWindow::timeText(3'723'000, 3'723'000), "1:02:03 / 1:02:03");
}

}  // namespace
}  // namespace vantory
