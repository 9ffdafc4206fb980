/*
 * Builds the permission window once in the constructor and afterwards changes only the texts,
 * colours and buttons of its rows. The constructor creates the status labels and buttons first,
 * because makeRow takes them ready-made and lays them out inside a bordered box beside the title
 * and detail. Later, setRow and setRowWaiting find the same widgets again through the permission
 * kind. The row boxes and the window have fixed sizes, so a changed status or a hidden button
 * moves nothing outside its own row.
 */
#include "app/ui/OnboardingWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vantory {

namespace {

// Secondary follows the palette, while red, green and orange are fixed values that stay the same
// in light and dark themes. A tone with no case of its own falls out of the switch and gets the
// normal text colour.
QColor toneColor(RowTone tone, const QPalette& palette) {
    switch (tone) {
        case RowTone::secondary: return palette.color(QPalette::PlaceholderText);
        case RowTone::red: return QColor(0xd7, 0x00, 0x15);
        case RowTone::green: return QColor(0x24, 0x8a, 0x3d);
        case RowTone::orange: return QColor(0xc9, 0x34, 0x00);
    }
    return palette.color(QPalette::WindowText);
}

// Sizes are in pixels, the window's own unit.
QLabel* label(const QString& text, int pixels, QFont::Weight weight) {
    auto* l = new QLabel(text);
    // Plain text keeps Qt from guessing a format, so a text holding angle brackets appears
    // literally instead of as markup.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

// Shortens a text to a number of wrapped lines, since Qt's own elision handles a single line only.
// For more lines it drops whole words from the end until the rest plus an ellipsis fits.
QString elidedLines(const QString& text, const QFontMetrics& fm, int width, int lines) {
    if (lines <= 1) return fm.elidedText(text, Qt::ElideRight, width);
    auto fits = [&](const QString& t) {
        // The 10000 is only room for wrapping, as the result is the height the text really takes.
        // With a line spacing of 15 and three lines the limit is 45, so a text that wraps to a
        // fourth line, about 60 high, does not fit.
        return fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, t).height() <= fm.lineSpacing() * lines;
    };
    if (fits(text)) return text;
    QStringList words = text.split(' ');
    while (words.size() > 1) {
        words.removeLast();
        const QString candidate = words.join(' ') + QString::fromUtf8("\u2026");
        if (fits(candidate)) return candidate;
    }
    // Reached when even the first word with an ellipsis is too tall: the whole text is then cut to
    // one line.
    return fm.elidedText(text, Qt::ElideRight, width);
}

void setTextColor(QLabel* l, const QColor& c) {
    // Works on a copy with one role replaced, so the label's other palette colours stay as they
    // were.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

}  // namespace

OnboardingWindow::OnboardingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(OnboardingTexts::windowTitle);
    setObjectName("onboardingWindow");

    cameraStatus_ = label({}, 12, QFont::Medium);
    microphoneStatus_ = label({}, 12, QFont::Medium);
    speechStatus_ = label({}, 12, QFont::Medium);
    cameraButton_ = new QPushButton;
    microphoneButton_ = new QPushButton;
    speechButton_ = new QPushButton;
    continueButton_ = new QPushButton(OnboardingTexts::continueTitle);
    continueButton_->setDefault(true);
    continueButton_->setAutoDefault(false);
    // Return presses Continue wherever the focus is: a default button acts by itself only in a
    // dialog, and this is a window.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, continueButton_, [this] {
            // click() by itself ignores a disabled button but would still fire a hidden one, so
            // visibility has to be tested here.
            if (continueButton_->isEnabled() && continueButton_->isVisible()) continueButton_->click();
        });
    }
    continueButton_->setFixedWidth(132);
    for (QPushButton* b : {cameraButton_, microphoneButton_, speechButton_}) b->setAutoDefault(false);

    auto* title = label(OnboardingTexts::title, 26, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    auto* intro = label(OnboardingTexts::introduction, 13, QFont::Normal);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setFixedWidth(510);
    setTextColor(intro, palette().color(QPalette::PlaceholderText));
    footer_ = label(OnboardingTexts::footer, 11, QFont::Normal);
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setWordWrap(true);
    footer_->setFixedWidth(520);
    QColor tertiary = palette().color(QPalette::PlaceholderText);
    tertiary.setAlphaF(0.8);
    setTextColor(footer_, tertiary);

    // The position in rows_ must equal the numeric value of the PermissionKind, because row() uses
    // that value as the index. The one-line details get a box 92 high, the three-line detail one
    // of 124.
    rows_[0] = makeRow(OnboardingTexts::cameraTitle, OnboardingTexts::cameraDetail, 1, 92, cameraStatus_, cameraButton_);
    rows_[1] = makeRow(OnboardingTexts::microphoneTitle, OnboardingTexts::microphoneDetail, 1, 92, microphoneStatus_,
                       microphoneButton_);
    rows_[2] = makeRow(OnboardingTexts::speechTitle, OnboardingTexts::speechDetail, 3, 124, speechStatus_, speechButton_);

    // Installing the layout on the window makes it the parent of the widgets added below, which
    // were created without one.
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(18);
    stack->setContentsMargins(32, 28, 32, 24);
    for (QWidget* w : std::initializer_list<QWidget*>{title, intro, rows_[0], rows_[1], rows_[2], continueButton_, footer_})
        stack->addWidget(w, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    setFixedWidth(contentWidth);
    adjustSize();
    // Taken once, after the width is fixed. The rows have fixed heights, so status texts filled in
    // later do not call for a taller window.
    setFixedHeight(sizeHint().height());
}

// Builds one bordered row and takes `status` and `button` into its layout, which makes the box
// their parent. The caller keeps its pointers to them for later updates.
QFrame* OnboardingWindow::makeRow(const char* title, const char* detail, int detailLines, int height, QLabel* status,
                                  QPushButton* button) {
    auto* box = new QFrame;
    // The style sheet selects by this name. QLabel derives from QFrame, so a bare QFrame rule
    // would also draw a border around each label in the row.
    box->setObjectName("permissionRow");
    box->setFixedSize(520, height);
    const QPalette p = palette();
    box->setStyleSheet(QString("QFrame#permissionRow { border: 1px solid %1; border-radius: 10px; background: %2; }")
                           .arg(p.color(QPalette::Mid).name(), p.color(QPalette::Base).name()));
    auto* titleLabel = label(title, 16, QFont::Medium);
    auto* detailLabel = label(detail, 12, QFont::Normal);
    setTextColor(detailLabel, p.color(QPalette::PlaceholderText));
    detailLabel->setWordWrap(detailLines > 1);
    // What is left of the box for texts: 520 less 16 on either side, the 12 gap and the 132 button
    // is 344.
    detailLabel->setMaximumWidth(344);
    // At most `detailLines` lines, cut at the tail with an ellipsis; the whole sentence is then
    // the tooltip.
    const QString full = QString::fromUtf8(detail);
    // Measured with the label's own font, so the font has to be set before this point.
    const QString shown = elidedLines(full, detailLabel->fontMetrics(), 344, detailLines);
    detailLabel->setText(shown);
    if (shown != full) detailLabel->setToolTip(full);
    // With the maximum above, this pins the width to 344, so the label wraps exactly where
    // elidedLines measured. A one-line detail may stay narrower.
    if (detailLines > 1) detailLabel->setMinimumWidth(344);
    detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    button->setFixedWidth(132);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    texts->addWidget(status);
    texts->addStretch(1);
    auto* line = new QHBoxLayout(box);
    // The 1-point border lies inside the box: 16 and 13 from its outer edge.
    line->setContentsMargins(15, 12, 15, 9);
    line->setSpacing(12);
    // The stretch gives the texts all spare width and keeps the button at the right edge.
    line->addLayout(texts, 1);
    line->addWidget(button, 0, Qt::AlignVCenter);
    return box;
}

// The null after the switch covers a value outside the three kinds. setRow uses the result without
// a test, so its callers must pass one of the three.
QLabel* OnboardingWindow::statusLabel(PermissionKind kind) const {
    switch (kind) {
        case PermissionKind::camera: return cameraStatus_;
        case PermissionKind::microphone: return microphoneStatus_;
        case PermissionKind::speech: return speechStatus_;
    }
    return nullptr;
}

QPushButton* OnboardingWindow::rowButton(PermissionKind kind) const {
    switch (kind) {
        case PermissionKind::camera: return cameraButton_;
        case PermissionKind::microphone: return microphoneButton_;
        case PermissionKind::speech: return speechButton_;
    }
    return nullptr;
}

QFrame* OnboardingWindow::row(PermissionKind kind) const { return rows_[static_cast<int>(kind)]; }

// Writes the status and everything about the button, so it also ends the state left by
// setRowWaiting.
void OnboardingWindow::setRow(PermissionKind kind, const PermissionRowState& state) {
    QLabel* status = statusLabel(kind);
    status->setText(QString::fromStdString(state.statusText));
    setTextColor(status, toneColor(state.tone, palette()));
    // A long hint wraps instead of pushing the button out of the row.
    status->setWordWrap(true);
    QPushButton* button = rowButton(kind);
    button->setText(QString::fromStdString(state.buttonTitle));
    button->setEnabled(state.buttonEnabled);
    button->setVisible(state.buttonVisible);
}

// Leaves the status text and the button's visibility alone. The button stays disabled until the
// next setRow gives it a title and enabled state again.
void OnboardingWindow::setRowWaiting(PermissionKind kind) {
    QPushButton* button = rowButton(kind);
    button->setEnabled(false);
    button->setText(OnboardingTexts::waiting);
}

}  // namespace vantory
