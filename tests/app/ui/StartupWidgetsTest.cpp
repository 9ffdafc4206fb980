/*
 * Checks the widgets a user meets around startup: the setup window with its permission rows, the
 * menu bar and its edit commands, the update question and the About box. Setup and menu tests
 * build the widget and read its properties or send it keys. The two message boxes block their
 * caller until they are answered, so those tests first arm a timer that inspects and closes the
 * box from inside its own event loop, and compare the collected values afterwards.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ui/MainMenuBuilder.h"
#include "app/ui/OnboardingWindow.h"
#include "app/ui/UpdateAlerts.h"

using namespace vantory;

namespace {

// These tests have no fixture, so each calls this before it creates a widget. Repeated calls do
// nothing, since a process may hold only one QApplication.
void ensureApp() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_app_ui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

}  // namespace

TEST(OnboardingWindow, LayoutAndRowsFollowTheirStates) {
    ensureApp();
    OnboardingWindow w;
    w.show();
    // Lets pending layout and show events run, so that the sizes and positions read below are
    // final.
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "Vantory Setup");
    EXPECT_EQ(w.width(), 600);
    for (auto kind : {PermissionKind::camera, PermissionKind::microphone, PermissionKind::speech}) {
        EXPECT_EQ(w.row(kind)->width(), 520);
        EXPECT_EQ(w.rowButton(kind)->width(), 132);
        // The button sits inside its row, 16 points from the right edge.
        const QRect b = w.rowButton(kind)->geometry();
        // right() is x + width - 1, hence the extra 1. In a row of 520, a button of 132 starts at
        // 372 and has right() at 503, and 520 - 503 - 1 is 16.
        EXPECT_EQ(w.row(kind)->width() - b.right() - 1, 16);
    }
    EXPECT_EQ(w.row(PermissionKind::camera)->height(), 92);
    EXPECT_EQ(w.row(PermissionKind::speech)->height(), 124);
    EXPECT_EQ(w.continueButton()->text(), "Continue");
    EXPECT_TRUE(w.continueButton()->isDefault());
    // Rows are stacked top to bottom in order, inside the window.
    EXPECT_LT(w.row(PermissionKind::camera)->y(), w.row(PermissionKind::microphone)->y());
    EXPECT_LT(w.row(PermissionKind::microphone)->y(), w.row(PermissionKind::speech)->y());
    EXPECT_LT(w.row(PermissionKind::speech)->geometry().bottom(), w.continueButton()->y());
    EXPECT_LE(w.footer()->geometry().bottom(), w.height());

    w.setRow(PermissionKind::camera, deviceRowState(PermissionKind::camera, PermissionState::authorized, false));
    EXPECT_EQ(w.statusLabel(PermissionKind::camera)->text(), "✓ Allowed");
    EXPECT_EQ(w.rowButton(PermissionKind::camera)->text(), "Done");
    EXPECT_FALSE(w.rowButton(PermissionKind::camera)->isEnabled());
    w.setRow(PermissionKind::camera, deviceRowState(PermissionKind::camera, PermissionState::denied, false));
    // isHidden() reads the button's own flag, whereas isVisible() would also depend on the windows
    // above it.
    EXPECT_TRUE(w.rowButton(PermissionKind::camera)->isHidden());
    // With the last argument true, a denied permission offers a way to the settings. The button
    // was hidden by the previous state, so setRow() has to bring it back.
    w.setRow(PermissionKind::camera, deviceRowState(PermissionKind::camera, PermissionState::denied, true));
    EXPECT_FALSE(w.rowButton(PermissionKind::camera)->isHidden());
    EXPECT_EQ(w.rowButton(PermissionKind::camera)->text(), "Open Settings…");
    w.setRowWaiting(PermissionKind::microphone);
    EXPECT_EQ(w.rowButton(PermissionKind::microphone)->text(), "Waiting…");
    EXPECT_FALSE(w.rowButton(PermissionKind::microphone)->isEnabled());
}

// Return (and the keypad's Enter) presses Continue wherever the focus is in the window, and
// only while Continue is enabled.
TEST(OnboardingWindow, ReturnPressesContinue) {
    ensureApp();
    OnboardingWindow w;
    int continues = 0, rowPresses = 0;
    QObject::connect(w.continueButton(), &QPushButton::clicked, [&] { ++continues; });
    // Counted over all cases and never reset, so a single stray press in any of them shows up at
    // the end.
    QObject::connect(w.rowButton(PermissionKind::camera), &QPushButton::clicked, [&] { ++rowPresses; });
    w.rowButton(PermissionKind::camera)->setText("Allow Camera…");
    w.show();
    w.activateWindow();
    // Focus and default-button handling depend on the window being active, so the cases must not
    // start earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        const char* what;
        QWidget* focus;
        bool continueEnabled;
        Qt::Key key;
        int continues;
    };
    const Case cases[] = {
        {"nothing focused", nullptr, true, Qt::Key_Return, 1},
        {"keypad Enter", nullptr, true, Qt::Key_Enter, 1},
        {"a row button focused", w.rowButton(PermissionKind::camera), true, Qt::Key_Return, 1},
        {"Continue focused", w.continueButton(), true, Qt::Key_Return, 1},
        {"Continue disabled", nullptr, false, Qt::Key_Return, 0},
    };
    for (const Case& c : cases) {
        continues = 0;
        // Set in every round, so that no case inherits the state left by another.
        w.continueButton()->setEnabled(c.continueEnabled);
        if (c.focus) c.focus->setFocus();
        else if (QWidget* f = w.focusWidget()) f->clearFocus();
        QTest::keyClick(c.focus ? c.focus : static_cast<QWidget*>(&w), c.key);
        QApplication::processEvents();
        EXPECT_EQ(continues, c.continues) << c.what;
    }
    EXPECT_EQ(rowPresses, 0) << "Return never presses the focused row button";
}

TEST(MainMenuBuilder, BuildsEveryItemWithItsShortcutAndSubtitle) {
    ensureApp();
    BuiltMenuBar built = buildMenuBar(mainMenuModel());
    // The result holds the bar as a raw pointer, so the caller has to own it. Its menus and
    // actions are looked up only while this owner lives.
    std::unique_ptr<QMenuBar> owner(built.bar);
    QStringList titles;
    for (QAction* a : built.bar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Vantory", "File", "Edit", "Recording", "Camera", "Window"}));
    // at() throws for a command that has no entry, so a missing action fails the test too.
    EXPECT_EQ(built.actions.at(MenuCommand::toggleRecording)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    EXPECT_EQ(built.actions.at(MenuCommand::togglePause)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_EQ(built.actions.at(MenuCommand::refreshDevices)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(built.actions.at(MenuCommand::togglePause)->toolTip(), "Or press Space while Vantory is in front");
    // QMenu does not show tooltips unless told to, and the subtitle of Pause is carried by one.
    EXPECT_TRUE(built.menus.at("Recording")->toolTipsVisible());
    // The Camera menu: Refresh Devices, a separator, the quality check.
    QStringList camera;
    for (QAction* a : built.menus.at("Camera")->actions()) camera << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(camera, (QStringList{"Refresh Devices", "-", "Capture Quality Check (8 seconds)"}));
}

TEST(MainMenuBuilder, EditCommandsReachTheFocusedField) {
    ensureApp();
    QLineEdit field("take one");
    sendEditCommand(MenuCommand::selectAll, &field);
    // Cutting the whole selection empties the field and leaves "take one" on the clipboard for the
    // two pastes.
    sendEditCommand(MenuCommand::cut, &field);
    EXPECT_EQ(field.text(), "");
    sendEditCommand(MenuCommand::paste, &field);
    sendEditCommand(MenuCommand::paste, &field);
    EXPECT_EQ(field.text(), "take onetake one");
    // Each paste is an undo step of its own, so one undo removes only the second copy.
    sendEditCommand(MenuCommand::undo, &field);
    EXPECT_EQ(field.text(), "take one");
    // Five characters from position 0 are "take " with its space, which leaves "one".
    field.setSelection(0, 5);
    sendEditCommand(MenuCommand::deleteSelection, &field);
    EXPECT_EQ(field.text(), "one");
    sendEditCommand(MenuCommand::copy, nullptr);  // nothing focused: nothing happens
}

TEST(UpdateAlerts, FeedTextIsShownAsPlainTextAndButtonsMapToChoices) {
    ensureApp();
    QString informative;
    // Starts as the opposite of the expected value, so the check below passes only if the timer
    // really read the label.
    Qt::TextFormat format = Qt::RichText;
    QStringList buttons;
    // askAboutUpdate() does not return until the box is answered, so this must be armed before the
    // call. It fires in the event loop that the open box runs.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        // This is the object name that Qt itself gives to the label with the informative text,
        // which QMessageBox does not expose through a getter.
        auto* info = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(info);
        informative = info->text();
        format = info->textFormat();
        QPushButton* skip = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text();
            if (b->text() == "Skip This Version") skip = qobject_cast<QPushButton*>(b);
        }
        ASSERT_TRUE(skip);
        // The click closes the box and lets askAboutUpdate() return with the choice that belongs
        // to this button.
        skip->click();
    });
    UpdateAlerts alerts;
    EXPECT_EQ(alerts.askAboutUpdate("Vantory 2.0 Is Available", "You have 1.0.\n\n<b>Bold</b> & <a href=x>link</a>"),
              UpdateAlertChoice::skip);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(informative, "You have 1.0.\n\n<b>Bold</b> & <a href=x>link</a>");
    // The order of buttons in a message box depends on the platform's style, so the titles are
    // sorted before they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Download", "Remind Me Later", "Skip This Version"}));
}

// The About box is wide enough for its own title beside a window manager's buttons (a box sized
// to "Vantory / Version 0.1.0" alone was 136 wide and its title read "A…y"), shows the
// application's icon, and its texts are plain.
TEST(AboutBox, NameAndVersionInABoxWideEnoughForItsTitle) {
    ensureApp();
    int width = 0;
    QString title, text;
    Qt::TextFormat format = Qt::RichText;
    bool icon = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        // The values are copied out here because the box may be gone once showAboutBox() has
        // returned.
        width = box->width();
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = !box->iconPixmap().isNull();
        ASSERT_EQ(box->buttons().size(), 1);
        // The only button, so clicking it closes the box and unblocks showAboutBox().
        box->buttons().front()->click();
    });
    showAboutBox(nullptr, "0.1.0");
    EXPECT_EQ(title, "About Vantory");
    EXPECT_EQ(text, "Vantory\nVersion 0.1.0");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(icon);
    EXPECT_GE(width, 320);
}
