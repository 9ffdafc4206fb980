#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QTest>

#include "app/logic/TakeTexts.h"
#include "app/ui/MainWindow.h"
#include "app/ui/RecordingCardView.h"
#include "app/ui/RecordingDragHandle.h"
#include "platform/media/MovieFileSink.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

MainWindow::Contents contents() {
    MainWindow::Contents s;
    s.version = "v0.1.0";
    for (const char* t : {"16:9", "4:3", "1:1", "9:16", "4:5", "3:4"}) s.ratios.push_back({t, QString(t) + " tip"});
    for (const char* t : {"720p", "1080p", "1440p"}) s.resolutions.push_back({t, QString(t) + " tip"});
    s.stageBackdrops = {{"Ink", QColor(14, 14, 14)}, {"Bone", QColor(224, 224, 224)}};
    return s;
}

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    void SetUp() override {
        window = std::make_unique<MainWindow>(controls, contents());
        window->show();
        settle();
    }
    void TearDown() override { window.reset(); }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QRect inStage(QWidget* w) const { return QRect(w->mapTo(window->previewStage(), QPoint(0, 0)), w->size()); }

    MainWindowControls controls;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ControlsStartInTheirBuiltStates) {
    EXPECT_EQ(window->windowTitle(), "Vantory");
    EXPECT_EQ(window->size(), QSize(940, 780));
    EXPECT_EQ(window->minimumSize(), QSize(920, 640));
    EXPECT_EQ(controls.modeControl->selectedSegment(), 0);
    EXPECT_EQ(controls.screenLayoutControl->label(2), "Blur");
    EXPECT_EQ(controls.screenLayoutControl->segmentToolTip(2), "Blur Background");
    EXPECT_EQ(controls.screenLayoutControl->selectedSegment(), 2);
    EXPECT_EQ(controls.screenAlignmentControl->selectedSegment(), 1);
    EXPECT_EQ(controls.pipPositionControl->selectedSegment(), 3);
    EXPECT_EQ(controls.pipPositionControl->segmentToolTip(0), "Top Left");
    EXPECT_EQ(controls.cameraFrameControl->selectedSegment(), 0);
    EXPECT_FALSE(controls.recordButton->isEnabled());
    EXPECT_FALSE(controls.recordButton->isRecordingAppearance());
    EXPECT_TRUE(controls.pauseButton->isHidden());
    EXPECT_TRUE(controls.stopScreenButton->isHidden());
    EXPECT_TRUE(controls.videoEffectsButton->isHidden());
    EXPECT_EQ(window->versionLabel()->text(), "v0.1.0");
    ASSERT_EQ(window->ratioButtons().size(), 6u);
    ASSERT_EQ(window->resolutionButtons().size(), 3u);
    EXPECT_TRUE(window->ratioButtons()[0]->selected);
    EXPECT_TRUE(window->resolutionButtons()[1]->selected);
    EXPECT_EQ(window->ratioButtons()[3]->size(), QSize(44, 24));
    EXPECT_EQ(window->resolutionButtons()[0]->size(), QSize(52, 24));
    EXPECT_EQ(controls.recordButton->size(), QSize(168, 38));
    EXPECT_EQ(controls.captureOptionsButton->size(), QSize(38, 38));
}

TEST_F(MainWindowTest, PreviewKeepsTheCanvasRatioCentredInTheStage) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{16, 9}, Case{9, 16}, Case{1, 1}}) {
        window->updatePreviewSize(c.w, c.h);
        settle();
        const QRect stage = window->previewStage()->rect();
        const QRect preview = inStage(controls.previewView);
        EXPECT_NEAR(static_cast<double>(preview.width()) / preview.height(), static_cast<double>(c.w) / c.h, 0.02);
        EXPECT_LE(preview.width(), stage.width() - 36);
        EXPECT_LE(preview.height(), stage.height() - 32);
        // One side touches the inner bound.
        EXPECT_TRUE(std::abs(preview.width() - (stage.width() - 36)) <= 1 ||
                    std::abs(preview.height() - (stage.height() - 32)) <= 1);
        EXPECT_NEAR(preview.center().x(), stage.center().x(), 1);
        EXPECT_NEAR(preview.center().y(), stage.center().y(), 1);
    }
}

TEST_F(MainWindowTest, AtTheSmallestSizeTheStageStaysAndTheStatusLineGivesWay) {
    for (int r = 0; r < 3; ++r) window->setRowHidden(static_cast<MainWindow::Row>(r), false);
    controls.statusLabel->setFullText(QString(300, QChar('x')) + " the end");
    window->resize(920, 640);
    settle();
    EXPECT_GE(window->previewStage()->height(), 260);
    EXPECT_EQ(controls.recordButton->width(), 168);
    EXPECT_EQ(controls.audioMeter->width(), 104);
    const QString shown = controls.statusLabel->shownText();
    EXPECT_LT(shown.size(), controls.statusLabel->fullText().size());
    EXPECT_TRUE(shown.startsWith("xxx"));
    EXPECT_TRUE(shown.endsWith("the end"));
    // The status line never runs into the meter.
    EXPECT_LE(controls.statusLabel->geometry().right() + 16, controls.audioMeter->geometry().left() + 1);
}

TEST_F(MainWindowTest, PauseButtonOpensItsSpaceOnlyDuringATake) {
    const int recordLeft = controls.recordButton->geometry().left();
    window->setPauseButtonShown(true);
    settle();
    EXPECT_TRUE(controls.pauseButton->isVisible());
    EXPECT_EQ(controls.pauseButton->width(), 96);
    EXPECT_EQ(controls.recordButton->geometry().left() - controls.pauseButton->geometry().right() - 1, 8);
    EXPECT_EQ(controls.recordButton->geometry().left(), recordLeft);
    window->setPauseButtonShown(false);
    settle();
    EXPECT_FALSE(controls.pauseButton->isVisible());
}

// The plate takes its size from what it holds, whatever size the desktop's fonts have and
// whenever they arrive (here after the stage was laid out).
TEST_F(MainWindowTest, PausedBadgePlateHoldsItsContent) {
    PausedBadge& badge = *controls.pausedBadge;
    const QFont title = badge.title()->font(), detail = badge.detail()->font();
    for (double grow : {1.0, 1.5}) {
        badge.hide();
        QFont t = title, d = detail;
        t.setPointSizeF(title.pointSizeF() * grow);
        d.setPointSizeF(detail.pointSizeF() * grow);
        badge.title()->setFont(t);
        badge.detail()->setFont(d);
        settle();
        badge.show();
        settle();
        const QRect plate = badge.rect();
        const QRect stage = window->previewStage()->rect();
        EXPECT_LE(badge.width(), stage.width() - 32) << grow;
        EXPECT_NEAR(inStage(&badge).center().x(), stage.center().x(), 1) << grow;
        EXPECT_NEAR(inStage(&badge).center().y(), stage.center().y(), 1) << grow;
        const auto parts = badge.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(parts.size(), 3);  // symbol, title, detail
        int left = plate.width(), right = 0, top = plate.height(), bottom = 0;
        for (QWidget* part : parts) {
            const QRect g = part->geometry();
            const auto* label = qobject_cast<QLabel*>(part);
            const int ink = label && !label->text().isEmpty() ? g.x() + part->fontMetrics().horizontalAdvance(label->text()) - 1
                                                               : g.right();
            left = std::min(left, g.x());
            right = std::max(right, ink);
            top = std::min(top, g.y());
            bottom = std::max(bottom, g.bottom());
        }
        EXPECT_EQ(left, 20) << grow;
        EXPECT_LE(right, plate.width() - 1 - 22) << grow;
        EXPECT_GE(top, 14) << grow;
        EXPECT_LE(bottom, plate.height() - 1 - 14) << grow;
    }
    badge.title()->setFont(title);
    badge.detail()->setFont(detail);
}

// However long the recordings folder's text, the card stays on the stage with every button
// whole; its detail line gives way, cut in the middle so both the size and the folder's end
// stay readable, and its tooltip holds the whole line.
TEST(MainWindowCard, ALongFolderCutsTheDetailLineAndTheCardKeepsInsideTheStage) {
    test::ensureQApplication();
    MainWindowControls controls;
    auto* card = new RecordingCardView;
    controls.recordingCard = card;
    MainWindow window(controls, contents());
    window.show();
    for (QSize size : {QSize(940, 780), QSize(920, 640), QSize(1400, 780)}) {
        for (int length : {16, 40, 60, 120}) {
            const QString folder = "~/" + QString("Recordings for the spring launch campaign ").repeated(4).left(length - 8) + "/Takes";
            const QString detail = QString::fromUtf8("01:12 \u00b7 48.2 MB \u00b7 ") + folder;
            window.resize(size);
            card->show("/home/u/Videos/Vantory/Vantory-20260813-030405.mov", detail);
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            const std::string what = std::to_string(size.width()) + " wide, folder of " + std::to_string(folder.size());
            const QRect stage = window.previewStage()->rect();
            const QRect frame = card->geometry();
            EXPECT_LE(frame.width(), stage.width() - 32) << what;
            EXPECT_TRUE(stage.adjusted(15, 15, -15, -15).contains(frame)) << what;
            EXPECT_NEAR(frame.center().x(), stage.center().x(), 1) << what;
            EXPECT_EQ(stage.bottom() - frame.bottom(), 16) << what;
            EXPECT_EQ(card->thumbnail()->width(), RecordingCardView::kThumbnailWidth) << what;
            for (QPushButton* b : {card->playButton(), card->renameButton(), card->finderButton(), card->discardButton()}) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << what << " " << b->text().toStdString();
            }
            EXPECT_LE(card->closeButton()->geometry().right(), frame.width() - 1 - 12) << what;
            EXPECT_EQ(card->detailText(), detail);
            const QString shown = card->detailShownText();
            if (shown != detail) {
                EXPECT_TRUE(shown.startsWith(QString::fromUtf8("01:12 \u00b7 48.2 MB"))) << shown.toStdString();
                EXPECT_TRUE(shown.endsWith("/Takes")) << shown.toStdString();
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            }
            EXPECT_EQ(test::shownToolTip(card->detailLabel()->toolTip()), detail) << what;
        }
    }
    controls.recordingCard = nullptr;
}

// The dots stand invisible until the pointer is over the stage, then fade in over 0.16 s, and
// out again when it leaves; a reversal starts from where the fade stands.
TEST_F(MainWindowTest, StageBackdropDotsFadeWithThePointerOverTheStage) {
    QWidget* dots = window->stageBackdropDots();
    ASSERT_NE(dots, nullptr);
    EXPECT_TRUE(dots->isVisible()) << "faded out, not hidden";
    EXPECT_EQ(window->stageBackdropDotsOpacity(), 0);
    const QPropertyAnimation* fade = window->stageBackdropDotsFade();
    ASSERT_NE(fade, nullptr);
    auto settled = [&] {
        for (int i = 0; i < 100 && fade->state() == QAbstractAnimation::Running; ++i) QTest::qWait(10);
        return fade->state() != QAbstractAnimation::Running;
    };
    struct Step {
        bool inside;
        double end;
    };
    for (Step step : {Step{true, 1}, Step{false, 0}, Step{true, 1}}) {
        const double before = window->stageBackdropDotsOpacity();
        Q_EMIT window->previewStage()->hoverChanged(step.inside);
        EXPECT_EQ(fade->state(), QAbstractAnimation::Running) << step.inside;
        EXPECT_EQ(fade->duration(), 160);
        EXPECT_EQ(fade->endValue().toDouble(), step.end);
        EXPECT_DOUBLE_EQ(window->stageBackdropDotsOpacity(), before) << "nothing jumps";
        ASSERT_TRUE(settled());
        EXPECT_EQ(window->stageBackdropDotsOpacity(), step.end);
    }
    Q_EMIT window->previewStage()->hoverChanged(false);
    QTest::qWait(40);
    const double midway = window->stageBackdropDotsOpacity();
    Q_EMIT window->previewStage()->hoverChanged(true);
    EXPECT_DOUBLE_EQ(fade->startValue().toDouble(), midway);
    ASSERT_TRUE(settled());
    window->setStageBackdropDotsOpacity(0);  // as a report asks for it: at once
    EXPECT_EQ(window->stageBackdropDotsOpacity(), 0);
    EXPECT_NE(fade->state(), QAbstractAnimation::Running);
}

// A keyboard alone reaches every control: Tab walks the window in reading order (Record, the
// canvas buttons, the BG well and the stage's dots included; a segmented control is one stop,
// its chosen segment, and the arrow keys choose another), the focused control carries an accent
// ring 3 points off its edge, the dots come into view while one has the focus, and Space
// presses what has the focus. A mouse press that moves the focus draws no ring.
TEST_F(MainWindowTest, TabReachesEveryControlInReadingOrderWithAVisibleRing) {
    controls.recordButton->setEnabled(true);  // as soon as the camera runs
    controls.recordingFormatControl->setSelectedSegment(0);  // as the window build does
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::vector<QWidget*> expected;
    auto segments = [&](SegmentedControl* s) { expected.push_back(s->segment(s->selectedSegment())); };
    segments(controls.modeControl);
    expected.push_back(controls.prompterButton);
    for (QToolButton* dot : window->stageBackdropButtons()) expected.push_back(dot);
    expected.push_back(controls.chooseScreenButton);
    expected.push_back(controls.systemAudioCheckbox);
    segments(controls.screenLayoutControl);
    expected.push_back(controls.canvasBackdropWell);
    segments(controls.screenAlignmentControl);
    segments(controls.cameraFrameControl);
    expected.push_back(controls.cameraSizeSlider);
    segments(controls.pipPositionControl);
    expected.push_back(controls.zoomSlider);
    expected.push_back(controls.recenterButton);
    expected.push_back(controls.mirrorButton);
    for (auto* b : window->ratioButtons()) expected.push_back(b);
    for (auto* b : window->resolutionButtons()) expected.push_back(b);
    segments(controls.recordingFormatControl);
    expected.push_back(controls.recordButton);
    expected.push_back(controls.captureOptionsButton);

    // The keyboard brings the focus to the first control, round from the last (the window put
    // it on the first when it became active, which draws no ring).
    expected.back()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(expected.back(), Qt::Key_Tab);
    std::vector<QWidget*> walked;
    QWidget* content = window->centralWidget();
    FocusRing* ring = window->focusRing();
    ASSERT_NE(ring, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        walked.push_back(focused);
        if (!focused) break;
        const QRect own(focused->mapTo(content, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(ring->isVisible()) << i;
        EXPECT_EQ(ring->target(), focused) << i;
        EXPECT_EQ(ring->geometry(), own.adjusted(-5, -5, 5, 5)) << i;
        const bool onDot = window->stageBackdropDots()->isAncestorOf(focused);
        EXPECT_EQ(window->stageBackdropDotsFade()->endValue().toDouble(), onDot ? 1 : 0) << i;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(QApplication::focusWidget(), expected.front()) << "and round again";

    // Space presses the focused canvas button and Record.
    int ratio = 0, record = 0;
    QObject::connect(window->ratioButtons()[1], &QPushButton::clicked, [&] { ++ratio; });
    QObject::connect(controls.recordButton, &QPushButton::clicked, [&] { ++record; });
    window->ratioButtons()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->ratioButtons()[1], Qt::Key_Space);
    controls.recordButton->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(controls.recordButton, Qt::Key_Space);
    EXPECT_EQ(ratio, 1);
    EXPECT_EQ(record, 1);

    // Arrows choose another segment of the focused control.
    std::vector<int> chosen;
    QObject::connect(controls.recordingFormatControl, &SegmentedControl::activated, [&](int i) { chosen.push_back(i); });
    controls.recordingFormatControl->segment(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controls.recordingFormatControl->segment(0), Qt::Key_Right);
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(controls.recordingFormatControl->selectedSegment(), 1);
    EXPECT_EQ(QApplication::focusWidget(), controls.recordingFormatControl->segment(1));
    EXPECT_EQ(ring->target(), controls.recordingFormatControl->segment(1));

    // A click moves the focus without a ring.
    QTest::mouseClick(controls.chooseScreenButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), controls.chooseScreenButton);
    EXPECT_FALSE(ring->isVisible());
}

// The controls the keyboard reaches for recording (Record, Pause, the canvas buttons, the BG well,
// the dots, the segments) take the focus from Tab only: a click leaves it where it was, so a
// Space meant to pause never presses a Record or a segment clicked earlier, and the dots fade out
// when the pointer leaves the stage although one was clicked.
TEST_F(MainWindowTest, AClickOnARecordingControlLeavesTheKeyboardFocusWhereItWas) {
    controls.recordButton->setEnabled(true);
    controls.pauseButton->show();
    controls.pauseButton->setFixedWidth(96);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    const std::pair<const char*, QWidget*> clicked[] = {
        {"Record", controls.recordButton},
        {"Pause", controls.pauseButton},
        {"a ratio button", window->ratioButtons()[2]},
        {"a resolution button", window->resolutionButtons()[0]},
        {"a dot", window->stageBackdropButtons()[1]},
        {"a segment", controls.recordingFormatControl->segment(1)},
        {"the chosen segment", controls.modeControl->segment(0)},
    };
    for (const auto& [name, control] : clicked) {
        controls.prompterButton->setFocus(Qt::TabFocusReason);
        Q_EMIT window->previewStage()->hoverChanged(true);
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), controls.prompterButton) << name;
        Q_EMIT window->previewStage()->hoverChanged(false);
        EXPECT_EQ(window->stageBackdropDotsFade()->endValue().toDouble(), 0) << name << ": the dots fade out";
    }
    // The well's click opens the colour dialog: its policy says it.
    EXPECT_EQ(controls.canvasBackdropWell->focusPolicy(), Qt::TabFocus);
}

// A window hands its focus to a control nobody chose when it first becomes active (a launch):
// no ring until the keyboard is used.
TEST_F(MainWindowTest, TheFocusAWindowGivesBeforeAnyKeyCarriesNoRing) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    FocusRing* ring = window->focusRing();
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(ring->isVisible()) << "ringed at activation: " << first->metaObject()->className();
    QTest::keyClick(first, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, first);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->target(), next);
}

// Record is disabled while a take starts and while it saves, and Qt then hands the focus to the
// next control that takes it (round to the header's teleprompter button). That control was not
// chosen: it carries no ring, and once the control is enabled again the focus is back on it, with
// the ring only when the keyboard pressed it. A focus moved on meanwhile stays where it was put.
TEST_F(MainWindowTest, AControlKeepsTheFocusWhileItIsBrieflyDisabled) {
    controls.recordButton->setEnabled(true);
    controls.recordingFormatControl->setSelectedSegment(0);  // as the window build does
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    FocusRing* ring = window->focusRing();
    QPushButton* record = controls.recordButton;
    QPushButton* choose = controls.chooseScreenButton;  // a control the mouse focuses
    // As the take room does: Record is disabled from the press until the take runs.
    for (QPushButton* b : {record, choose}) QObject::connect(b, &QPushButton::clicked, [b] { b->setEnabled(false); });
    struct Case {
        const char* name;
        QPushButton* control;
        bool keyboard;
        bool tabMeanwhile;
    };
    for (const Case c : {Case{"Space on Record", record, true, false}, Case{"a click on Choose", choose, false, false},
                         Case{"Space on Record, then Tab", record, true, true}}) {
        QWidget* format = controls.recordingFormatControl->segment(controls.recordingFormatControl->selectedSegment());
        format->setFocus(Qt::TabFocusReason);
        if (c.keyboard) {
            QTest::keyClick(format, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), c.control) << c.name;
            ASSERT_TRUE(ring->isVisible()) << c.name;
            QTest::keyClick(c.control, Qt::Key_Space);
        } else {
            QTest::mouseClick(c.control, Qt::LeftButton);
        }
        settle();
        ASSERT_FALSE(c.control->isEnabled()) << c.name;
        QWidget* standIn = QApplication::focusWidget();
        EXPECT_NE(standIn, c.control) << c.name;
        EXPECT_FALSE(ring->isVisible()) << c.name << ": no ring on a control nobody chose";
        if (c.tabMeanwhile) QTest::keyClick(standIn, Qt::Key_Tab);
        QWidget* put = QApplication::focusWidget();
        c.control->setEnabled(true);
        settle();
        if (c.tabMeanwhile) {
            EXPECT_EQ(QApplication::focusWidget(), put) << c.name;
            EXPECT_EQ(ring->target(), put) << c.name;
            EXPECT_TRUE(ring->isVisible()) << c.name;
        } else {
            EXPECT_EQ(QApplication::focusWidget(), c.control) << c.name;
            EXPECT_EQ(ring->isVisible(), c.keyboard) << c.name;
        }
    }
}

TEST_F(MainWindowTest, StageBackdropColoursTheStage) {
    window->setStageBackdrop(1);
    EXPECT_EQ(window->previewStage()->backgroundColor(), QColor(224, 224, 224));
    window->setStageBackdrop(9);  // outside the table: unchanged
    EXPECT_EQ(window->previewStage()->backgroundColor(), QColor(224, 224, 224));
}

}  // namespace
}  // namespace vantory

namespace vantory {
namespace {

TEST_F(MainWindowTest, ReturnPressesRecordOnlyWhenItIsEnabled) {
    int clicks = 0;
    QObject::connect(controls.recordButton, &QPushButton::clicked, [&] { ++clicks; });
    const auto shortcuts = window->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 2);
    Q_EMIT shortcuts[0]->activated();
    EXPECT_EQ(clicks, 0);  // disabled at first
    controls.recordButton->setEnabled(true);
    Q_EMIT shortcuts[0]->activated();
    EXPECT_EQ(clicks, 1);
}

// The window moves only once the pointer, button held, has gone past the drag distance: a tap
// (press and release in place, as a touchpad sends) never leaves the window stuck to the pointer.
TEST_F(MainWindowTest, ABackgroundDragMovesTheWindowAndControlsKeepTheirPresses) {
    int moves = 0;
    window->startWindowMove = [&] { return ++moves, true; };
    const int far = QApplication::startDragDistance() + 1;
    const int near = std::max(0, QApplication::startDragDistance() - 2);
    struct Case {
        const char* what;
        QWidget* widget;
        Qt::MouseButton button;
        std::vector<QPoint> path;  // pointer moves while the button is held
        int moves;
    };
    const Case cases[] = {
        {"a tap on the title", window->titleLabel(), Qt::LeftButton, {}, 0},
        {"a tap on the controls surface", window->controlsSurface(), Qt::LeftButton, {}, 0},
        {"a jitter within the drag distance", window->titleLabel(), Qt::LeftButton, {{near, 0}, {0, near}}, 0},
        {"a drag of the title", window->titleLabel(), Qt::LeftButton, {{1, 0}, {far, 0}, {far * 3, far}}, 1},
        {"a drag of the controls surface", window->controlsSurface(), Qt::LeftButton, {{0, far}}, 1},
        {"the title, right button", window->titleLabel(), Qt::RightButton, {{far, 0}}, 0},
        {"the preview", controls.previewView, Qt::LeftButton, {{far, 0}}, 0},
        {"the mode control", controls.modeControl, Qt::LeftButton, {{far, 0}}, 0},
        {"the teleprompter button", controls.prompterButton, Qt::LeftButton, {{far, 0}}, 0},
    };
    for (const Case& c : cases) {
        moves = 0;
        ASSERT_TRUE(c.widget->isVisible()) << c.what;
        // The press goes where a pointer there would: to the deepest widget under it.
        const QPoint at = c.widget->mapTo(window.get(), QPoint(c.widget->width() / 4, c.widget->height() / 2));
        QWidget* target = window->childAt(at);
        ASSERT_TRUE(target) << c.what;
        const QPoint local = target->mapFrom(window.get(), at);
        QTest::mousePress(target, c.button, Qt::NoModifier, local);
        for (const QPoint& step : c.path) QTest::mouseMove(target, local + step);
        QTest::mouseRelease(target, c.button, Qt::NoModifier, local + (c.path.empty() ? QPoint() : c.path.back()));
        settle();
        EXPECT_EQ(moves, c.moves) << c.what;
    }

    // After the release, moving the pointer (no button held) starts nothing.
    moves = 0;
    QWidget* title = window->titleLabel();
    QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTest::mouseMove(title, QPoint(4 + far * 2, 4));
    settle();
    EXPECT_EQ(moves, 0);
}


// A take that stopped by itself: at the window's default width the status line still says why
// and that the take was kept, whatever else had to be cut.
TEST_F(MainWindowTest, ATakeThatStoppedByItselfSaysWhyAtTheDefaultWidth) {
    window->resize(940, 780);
    settle();
    SavedTake take;
    take.hasAudio = true;
    take.displayPath = "~/Videos/Vantory/Vantory-20270104-153000.mov";
    const std::string kept = "The take was kept as it was written while recording, because it could not be finished as an ordinary movie.";
    for (const std::string& warning : {writeFailureSentence(ENOSPC), writeFailureSentence(ENOSPC) + " " + kept}) {
        take.writerWarning = warning;
        controls.statusLabel->setFullText(QString::fromStdString(savedStatusText(take, false, false)));
        settle();
        const QString shown = controls.statusLabel->shownText();
        EXPECT_TRUE(shown.contains("The disk is full")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("kept")) << shown.toStdString();
    }
}

}  // namespace
}  // namespace vantory
