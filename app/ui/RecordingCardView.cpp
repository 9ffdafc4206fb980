/*
 * Shows the card for one take and passes its actions to the owner's callbacks. show() stores the
 * path, moves generation_ on and asks for a poster, which applyPosterFrame() takes only while that
 * generation is current. beginRenaming() swaps the name label for an editor, and finishRenaming()
 * swaps it back, with or without sending the typed name to onRename. The action buttons end a
 * rename before their callback runs, so the owner reads a settled url(). A change of visibility,
 * url_ or renaming_ must be followed by applyShortcutRule(), or Esc acts on the old state.
 */
#include "app/ui/RecordingCardView.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "app/logic/TakeTexts.h"
#include "app/ui/Controls.h"
#include "app/ui/RecordingDragHandle.h"

namespace vantory {

namespace {
// Names stand in order of preference: the first one the theme knows wins. With no match the icon
// is null and a button shows its title alone.
QIcon themeIcon(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        QIcon icon = QIcon::fromTheme(n);
        if (!icon.isNull()) return icon;
    }
    return {};
}

QPushButton* cardButton(QWidget* parent, const QString& title, QIcon icon, const QString& tip) {
    auto* b = new QPushButton(icon, title, parent);
    b->setToolTip(tip);
    // Tab focus only, so a click leaves the focus in the name editor. With click focus, pressing
    // Done would commit through editingFinished and the click would then start a new rename, and
    // pressing Discard would commit a name that should be dropped.
    b->setFocusPolicy(Qt::TabFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}
}  // namespace

RecordingCardView::RecordingCardView(QWidget* parent) : QFrame(parent) {
    setObjectName("recordingCard");
    setAccessibleName("Recording saved");
    // Leaves the corners outside the rounded shape of paintEvent() clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // The card is always dark, whatever the desktop's appearance.
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(45, 45, 45));
    dark.setColor(QPalette::Button, QColor(64, 64, 64));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    setPalette(dark);

    thumbnail_ = new RecordingDragHandle(this);
    thumbnail_->setFixedSize(kThumbnailWidth, kThumbnailHeight);

    nameLabel_ = new QLabel(this);
    nameLabel_->setTextFormat(Qt::PlainText);  // file names are never markup
    QFont nameFont = nameLabel_->font();
    nameFont.setPointSizeF(10);
    nameFont.setWeight(QFont::DemiBold);
    nameLabel_->setFont(nameFont);
    nameLabel_->setAccessibleName("File name");
    // The same 280 is the upper bound of the text column in sizeHint().
    nameLabel_->setMaximumWidth(280);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setFont(nameFont);
    nameEdit_->setAcceptDrops(false);
    nameEdit_->setMaximumWidth(280);
    nameEdit_->setAccessibleName("File name");
    nameEdit_->hide();
    // Lets eventFilter() see Esc and Return before the window's shortcuts can take them.
    nameEdit_->installEventFilter(this);
    // Return emits editingFinished as well; whichever call comes second finds renaming_ false and
    // does nothing.
    connect(nameEdit_, &QLineEdit::returnPressed, this, [this] { finishRenaming(true); });
    connect(nameEdit_, &QLineEdit::editingFinished, this, [this] {
        // A menu opening (Edit → Paste) takes the focus for a moment: the name is still being
        // typed, and the focus comes back when the menu closes.
        if (qobject_cast<QMenu*>(QApplication::activePopupWidget()) || qobject_cast<QMenu*>(QApplication::activeWindow()))
            return;
        finishRenaming(true);
    });

    detailLabel_ = new ElidingLabel(QString(), this);
    QFont detailFont = detailLabel_->font();
    detailFont.setPointSizeF(8.5);
    detailFont.setStyleHint(QFont::Monospace);
    detailLabel_->setFont(detailFont);
    QPalette secondary = detailLabel_->palette();
    secondary.setColor(QPalette::WindowText, QColor(170, 170, 170));
    detailLabel_->setPalette(secondary);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(nameLabel_);
    text->addWidget(nameEdit_);
    text->addWidget(detailLabel_);

    play_ = cardButton(this, "Play", themeIcon({"media-playback-start"}), "Watch the take in the player");
    rename_ = cardButton(this, "Rename", themeIcon({"document-edit", "edit-rename"}), "Rename the file");
    finder_ = cardButton(this, "Show in Files", themeIcon({"folder", "folder-open"}), "Reveal the file in Files");
    discard_ = cardButton(this, "Discard && Retake", themeIcon({"edit-undo", "view-refresh"}),
                          "Move this take to the Trash and get ready to record it again");
    QPalette red = discard_->palette();
    red.setColor(QPalette::ButtonText, QColor(255, 69, 58));
    discard_->setPalette(red);
    close_ = new QPushButton(QString::fromUtf8("\u00d7"), this);
    close_->setFlat(true);
    close_->setFixedSize(20, 20);
    close_->setToolTip("Keep the take and close this card (Esc)");
    close_->setAccessibleName("Close");
    close_->setFocusPolicy(Qt::TabFocus);
    close_->setProperty("focusRingRadius", 10);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(thumbnail_);
    // addSpacing() comes on top of the row's own spacing of 8, so 12 - 8 adds 4 for a gap of 12.
    // The gaps of 14 and 10 below work the same way, and sizeHint() counts these numbers again:
    // change both together.
    row->addSpacing(12 - 8);
    row->addLayout(text, 1);
    row->addSpacing(14 - 8);
    row->addWidget(play_);
    row->addWidget(rename_);
    row->addWidget(finder_);
    row->addWidget(discard_);
    row->addSpacing(10 - 8);
    row->addWidget(close_);
    // 10 + 76 + 12 + 150 + 14 + 12 = 274, with the buttons left out; refit() makes room for them
    // through the layout's minimum size.
    setMinimumWidth(10 + kThumbnailWidth + 12 + 150 + 14 + 12);

    connect(play_, &QPushButton::clicked, this, [this] {
        finishRenaming(true);
        if (onPlay) onPlay();
    });
    connect(finder_, &QPushButton::clicked, this, [this] {
        finishRenaming(true);
        if (onShowInFinder) onShowInFinder();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        finishRenaming(true);
        if (onDismiss) onDismiss();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        // The typed name is dropped here: a take on its way out needs no rename first.
        finishRenaming(false);
        if (onDiscard) onDiscard();
    });
    connect(rename_, &QPushButton::clicked, this, [this] {
        if (renaming_) finishRenaming(true);
        else beginRenaming();
    });
    thumbnail_->onOpen = [this] {
        finishRenaming(true);
        if (onPlay) onPlay();
    };

    // Esc belongs to the card's own window only, so the teleprompter's editor keeps its own Esc.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] {
        // Going through the button gives Esc the same steps as a click: commit the name, then
        // onDismiss.
        if (escapeClosesCard()) close_->click();
    });
    applyShortcutRule();
    // The parent's Resize events reach eventFilter(), which places the card anew.
    if (parent) parent->installEventFilter(this);
}

// Cuts at the last dot only: "Take.2.mov" gives "Take.2", so a dot inside the name survives a
// rename.
QString RecordingCardView::baseName(const QString& path) { return QFileInfo(path).completeBaseName(); }
QString RecordingCardView::fileName(const QString& path) { return QFileInfo(path).fileName(); }

// isHidden() tells whether the card itself was hidden, so the answer does not depend on the window
// around it being on screen.
bool RecordingCardView::escapeClosesCard() const { return !isHidden() && !renaming_ && !url_.isEmpty(); }

// A disabled shortcut claims no key, which leaves Esc to the name editor during a rename and to
// other widgets while the card is hidden.
void RecordingCardView::applyShortcutRule() { escape_->setEnabled(escapeClosesCard()); }

// Also removes the poster of the previous take; without a theme icon the thumbnail is left empty.
void RecordingCardView::placeholder() {
    QIcon icon = themeIcon({"video-x-generic", "video"});
    thumbnail_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
}

void RecordingCardView::show(const QString& path, const QString& detail) {
    // Must come before url_ changes, or the name typed for the old take would be applied to the
    // new one.
    finishRenaming(false);
    ++generation_;
    url_ = path;
    thumbnail_->setFileURL(path);
    placeholder();
    shownName_ = fileName(path);
    showNameAsLabel();
    nameLabel_->setToolTip(plainToolTip(path));
    detailLabel_->setFullText(detail);
    refit();
    QFrame::show();
    applyShortcutRule();
    // Comes last, so an owner that answers at once finds the new generation in place and its
    // poster is not covered by the placeholder.
    if (onPosterWanted) onPosterWanted(path, generation_);
}

void RecordingCardView::hide() {
    // Commits while url_ still holds the path, since finishRenaming() asks for no rename once it
    // is empty. Moving the generation on afterwards makes a poster still being loaded arrive too
    // late.
    finishRenaming(true);
    ++generation_;
    url_.clear();
    thumbnail_->setFileURL({});
    QFrame::hide();
    applyShortcutRule();
}

void RecordingCardView::applyPosterFrame(qint64 generation, const QImage& image) {
    // A late or failed load leaves the current picture alone.
    if (generation != generation_ || image.isNull()) return;
    // Fits the whole frame into 76 by 44 without distortion: 1920 by 1080 becomes 76 by 42.
    thumbnail_->setPixmap(QPixmap::fromImage(
        image.scaled(thumbnail_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void RecordingCardView::beginRenaming() {
    if (url_.isEmpty() || renaming_) return;
    // Set before any widget changes, so a resize on the way does not let resizeEvent() bring the
    // label back. The shortcut goes off next, and Esc then belongs to the editor.
    renaming_ = true;
    applyShortcutRule();
    rename_->setText("Done");
    nameEdit_->setText(baseName(url_));
    nameLabel_->hide();
    nameEdit_->show();
    nameEdit_->setFocus(Qt::OtherFocusReason);
    nameEdit_->selectAll();
}

// Does nothing outside a rename, so callers may call it freely. With commit false, or when
// renameRequest() yields no name or the owner refuses it, url_ stays and the old name returns.
void RecordingCardView::finishRenaming(bool commit) {
    if (!renaming_) return;
    renaming_ = false;  // first, so the end of editing that follows finds nothing to do
    const QString typed = nameEdit_->text();
    if (nameEdit_->hasFocus()) nameEdit_->clearFocus();
    applyShortcutRule();
    rename_->setText("Rename");
    const QString held = url_;
    if (!held.isEmpty() && commit) {
        auto name = renameRequest(typed.toStdString(), baseName(held).toStdString());
        if (name && onRename) {
            if (auto renamed = onRename(QString::fromStdString(*name))) {
                // The owner's answer is the new path, not the typed text, so the drag handle and
                // tooltip follow the file the owner reports.
                url_ = *renamed;
                thumbnail_->setFileURL(url_);
                nameLabel_->setToolTip(plainToolTip(url_));
            }
        }
    }
    // onRename runs the owner's code, which may hide the card and so empty url_; the path held
    // from the start then supplies the name.
    shownName_ = fileName(url_.isEmpty() ? held : url_);
    showNameAsLabel();
}

void RecordingCardView::showNameAsLabel() {
    nameEdit_->hide();
    nameLabel_->show();
    // Shortens from the full shownName_ each time, so a card that grows again regains the letters
    // it lost. The floor of 40 covers a label that has no real width yet.
    const int width = std::max(40, nameLabel_->width());
    nameLabel_->setText(nameLabel_->fontMetrics().elidedText(shownName_, Qt::ElideMiddle, width));
}

void RecordingCardView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (!renaming_) showNameAsLabel();
}

QSize RecordingCardView::sizeHint() const {
    // Measures the full name, not the shortened label text, or a card once narrowed would keep
    // asking for the narrow width.
    const int name = nameLabel_->fontMetrics().horizontalAdvance(shownName_) + 4;
    const int detail = detailLabel_->sizeHint().width() + 4;
    // A name of 120 and a detail of 200 give max(124, 204) = 204, within 150 to 280. The width is
    // then 10 + 76 + 12 + 204 + 14 + 10 + 20 + 12 = 358 plus the buttons.
    const int text = std::clamp(std::max(name, detail), 150, 280);
    int buttons = 0;
    for (const QPushButton* b : {play_, rename_, finder_, discard_}) buttons += b->sizeHint().width() + 8;
    const int width = 10 + kThumbnailWidth + 12 + text + 14 + buttons + 10 + 20 + 12;
    const int height = 10 + std::max({kThumbnailWidth > 0 ? kThumbnailHeight : 0, play_->sizeHint().height(),
                                      nameLabel_->sizeHint().height() + 2 + detailLabel_->sizeHint().height()}) + 10;
    return {width, height};
}

void RecordingCardView::refit() {
    QWidget* stage = parentWidget();
    if (!stage) return;
    QSize size = sizeHint().boundedTo(QSize(std::max(0, stage->width() - 32), stage->height()));
    // The layout's minimum beats the stage's limit. On a stage 800 by 600, a hint of 900 by 64 is
    // cut to 768 and lands at x 16, y 520; a minimum of 820 would win instead and put x at -10.
    size = size.expandedTo(layout()->minimumSize());
    setGeometry((stage->width() - size.width()) / 2, stage->height() - 16 - size.height(), size.width(), size.height());
}

bool RecordingCardView::event(QEvent* e) {
    followParent(this, e);
    // A new title ("Done"), name or font changes what the card needs.
    if (e->type() == QEvent::LayoutRequest && !isHidden()) refit();
    return QFrame::event(e);
}

// During a rename this is the raw text of the editor, which starts without the extension;
// otherwise it is the full file name.
QString RecordingCardView::displayedName() const { return renaming_ ? nameEdit_->text() : shownName_; }
QString RecordingCardView::detailText() const { return detailLabel_->fullText(); }
QString RecordingCardView::detailShownText() const { return detailLabel_->shownText(); }

QStringList RecordingCardView::buttonTitles() const {
    // "&&" is how a button shows an ampersand rather than a mnemonic.
    return {play_->text(), rename_->text(), finder_->text(), discard_->text().replace("&&", "&"), QString::fromUtf8("\u00d7")};
}

bool RecordingCardView::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when this event arrives, so refit() can measure it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) refit();
    if (watched == nameEdit_ && renaming_) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Return and Enter belong to the name being typed, never to a window shortcut.
            if (event->type() == QEvent::ShortcutOverride && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                event->accept();
                return true;
            }
            // Esc comes twice: accepting the ShortcutOverride keeps shortcuts off it, and the
            // KeyPress that follows cancels the rename. Cancelling on the first would clear
            // renaming_, and the KeyPress would then slip past this filter.
            if (key->key() == Qt::Key_Escape) {
                event->accept();
                if (event->type() == QEvent::KeyPress) finishRenaming(false);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void RecordingCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inward centres the 1 wide border on the outermost pixels, so its outer half is
    // not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, QColor::fromRgbF(0.11, 0.11, 0.11, 0.94));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12), 1));
    p.drawPath(path);
}

}  // namespace vantory
