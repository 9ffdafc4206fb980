/*
 * Checks the helpers that turn numbers, titles, shortcuts, paths and frames into the text of the
 * layout report, called directly and without starting the program. Most tests walk a table of
 * inputs with the expected text and name the row that failed. Those that create actions or widgets
 * need the shared QApplication first, through application() or the WithApplication base. The last
 * test builds a real row of buttons and moves them by hand to produce an overlap.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>

#include "reports/LayoutReportFormat.h"
#include "tests/reports/ReportTestApplication.h"

namespace vantory {
namespace {

namespace F = LayoutReportFormat;

QApplication& application() { return testing::reportTestApplication(); }

TEST(LayoutReportFormat, NumbersKeepOneDigitAfterThePointAndWholePointsTruncate) {
    // At least one digit follows the point: 940 gets ".0" while -12.25 keeps both of its digits.
    // Negative zero loses its sign, and large values are written out without an exponent.
    const std::pair<double, const char*> numbers[] = {
        {940, "940.0"}, {0.5, "0.5"}, {1.6, "1.6"}, {-0.0, "0.0"}, {-12.25, "-12.25"}, {1e21, "1000000000000000000000.0"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(F::number(value), text) << value;
    EXPECT_EQ(F::wholePoints(13.99), "13");
    // Cut towards zero; rounding down would give -14.
    EXPECT_EQ(F::wholePoints(-13.99), "-13");
    EXPECT_EQ(F::rect(0, 0, 940, 780), "(0.0, 0.0, 940.0, 780.0)");
    EXPECT_EQ(F::textList({"Play", "\u00D7"}), "[\"Play\", \"\u00D7\"]");
    EXPECT_EQ(F::textList({}), "[]");
    // A single "&" marks the access key and disappears, a double one stands for a real "&", and
    // one at the very end is dropped.
    const std::pair<const char*, const char*> titles[] = {
        {"Discard && Retake", "Discard & Retake"}, {"&Record", "Record"}, {"Save &As\u2026", "Save As\u2026"}, {"A&", "A"}};
    for (const auto& [title, shown] : titles) EXPECT_EQ(F::shownTitle(QString::fromUtf8(title)), shown) << title;
}

TEST(LayoutReportFormat, ShortcutsReadTheLinuxWay) {
    struct Case {
        F::KeyEquivalent key;
        const char* text;
    };
    // After the key come four switches that give Ctrl, Alt, Meta and Shift in this order. A
    // capital letter brings its own Shift, so "Z" with the first switch and "z" with the first and
    // last read the same.
    const Case cases[] = {
        {{"r", true, true, false, false}, "Ctrl+Alt+R"},   // Option-Command-R
        {{"Z", true, false, false, false}, "Ctrl+Shift+Z"},  // a capital asks for Shift
        {{"z", true, false, false, true}, "Ctrl+Shift+Z"},
        {{"p", true, true, false, false}, "Ctrl+Alt+P"},
        {{"q", false, false, true, false}, "Meta+Q"},       // Control
        {{",", true, false, false, false}, "Ctrl+,"},
        {{"", false, false, false, false}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(F::shortcutText(c.key), c.text) << c.text;
}

TEST(LayoutReportFormat, MenuActionShortcutsComeFromTheirKeySequence) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+Alt+R", "Ctrl+Alt+R"}, {"Ctrl+Shift+Z", "Ctrl+Shift+Z"}, {"Ctrl+R", "Ctrl+R"}, {"Space", "Space"}, {"", ""}};
    // Qt keeps its shortcut handling in the application, so that has to exist before an action
    // gets a key sequence.
    application();
    for (const auto& [sequence, text] : cases) {
        QAction action;
        action.setShortcut(QKeySequence(QString::fromLatin1(sequence)));
        EXPECT_EQ(F::shortcutText(action), text) << sequence;
    }
}

TEST(LayoutReportFormat, SidePicturesReplaceOnlyTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/report.png", "/tmp/report.touchup.png"},
        {"/tmp/report", "/tmp/report.touchup.png"},
        {"/tmp/v1.2/report", "/tmp/v1.2/report.touchup.png"},
        {"shots/report.tar.png", "shots/report.tar.touchup.png"},
    };
    for (const auto& [path, side] : cases) EXPECT_EQ(F::sidePicturePath(path, "touchup.png"), side) << path;
    EXPECT_EQ(F::sidePicturePath("/tmp/report", "prompter-follow.png"), "/tmp/report.prompter-follow.png");
}

TEST(LayoutReportFormat, FramesCountFromTheBottomLeftAndInsetsAreInclusive) {
    // The new y is the height minus the old lower edge: 100 - (0 + 20) = 80.
    EXPECT_EQ(F::bottomLeft(QRectF(10, 0, 30, 20), 100), QRectF(10, 80, 30, 20));
    EXPECT_EQ(F::bottomLeft(QRectF(0, 80, 30, 20), 100), QRectF(0, 0, 30, 20));
    const QRectF stage(0, 0, 200, 100);
    // An inset of 15 leaves x from 15 to 185 and y from 15 to 85. This frame touches all four
    // edges and still counts as inside; one unit further left or wider does not.
    EXPECT_TRUE(F::insetContains(stage, 15, QRectF(15, 15, 170, 70)));
    EXPECT_FALSE(F::insetContains(stage, 15, QRectF(14, 15, 170, 70)));
    EXPECT_FALSE(F::insetContains(stage, 15, QRectF(15, 15, 171, 70)));
    EXPECT_FALSE(F::insetContains(QRectF(0, 0, 20, 20), 15, QRectF(10, 10, 0, 0)));  // inset past empty
}

// A base class is built before the members of the struct derived from it, so the application
// exists before RowFixture creates its first widget. Calling application() in RowFixture's
// constructor body would be too late.
struct WithApplication {
    WithApplication() { application(); }
};

// Two buttons side by side in a row.
struct RowFixture : WithApplication {
    // Declared first because the buttons and the row take its address as their parent; it also
    // deletes them.
    QWidget root;
    QPushButton* left = new QPushButton("Play", &root);
    QPushButton* right = new QPushButton("Rename", &root);
    QHBoxLayout* row = new QHBoxLayout(&root);
    RowFixture() {
        row->addWidget(left);
        row->addWidget(right);
        root.resize(300, 60);
        root.show();
        // Places the buttons at once; otherwise their geometry could wait for an event loop that
        // does not run here.
        row->activate();
    }
};

TEST(LayoutReportFormat, AmbiguityIsAnOverlapBetweenWidgetsOneLayoutPlaces) {
    RowFixture f;
    EXPECT_FALSE(F::hasAmbiguousLayout(f.root));

    // An overlay placed by hand over the row is intended.
    auto* badge = new QWidget(&f.root);
    // Covers both buttons completely but was never added to the row, so it does not count.
    badge->setGeometry(0, 0, 300, 60);
    badge->show();
    EXPECT_FALSE(F::hasAmbiguousLayout(f.root));

    // Two of the row's own widgets on top of each other: what an unsettled layout shows.
    f.right->setGeometry(f.left->geometry().translated(10, 0));
    EXPECT_TRUE(F::hasAmbiguousLayout(f.root));
    // Found below the top too.
    QWidget outer;
    auto* outerLayout = new QHBoxLayout(&outer);
    f.root.setParent(&outer);
    outerLayout->addWidget(&f.root);
    outer.show();
    // Showing the outer window can lay the row out again and undo the first overlap, so it is made
    // once more.
    f.right->setGeometry(f.left->geometry().translated(10, 0));
    EXPECT_TRUE(F::hasAmbiguousLayout(outer));
    // outer is destroyed before f and deletes its children, but root is a member of f and not a
    // heap object, so it has to be taken out first.
    f.root.setParent(nullptr);

    // A hidden view is not laid out and shows nothing.
    f.root.hide();
    EXPECT_FALSE(F::hasAmbiguousLayout(f.root));
}

}  // namespace
}  // namespace vantory
