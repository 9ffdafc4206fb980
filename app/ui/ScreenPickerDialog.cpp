/*
 * Lets the user pick one window, application or display and hands it to the picker as a filter.
 * installAsPresenter() connects present() to the picker; present() reads the content, fills three
 * lists and opens the dialog. List items store only an index into content_, so the lists must be
 * rebuilt whenever content_ is replaced, and chosenFilter() turns the index back into a filter.
 * The outcome reaches the picker through select(), cancel() or, when the content cannot be read,
 * fail(). reported_ keeps an answered request from being cancelled afterwards.
 */
#include "app/ui/ScreenPickerDialog.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/logic/SessionRules.h"
#include "app/ui/Controls.h"
#include "platform/capture/X11ScreenGrabber.h"

namespace vantory {

namespace {

// Holds the position in the matching content_ vector, not the row. Window rows run backwards and
// skip windows that are off screen: of three windows with the middle one off screen, the rows
// carry 2 and 0.
constexpr int kFilterIndexRole = Qt::UserRole + 1;

QListWidget* makeList() {
    auto* list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(ScreenPickerDialog::kThumbnailWidth, ScreenPickerDialog::kThumbnailHeight));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setSpacing(8);
    list->setWordWrap(true);
    list->setUniformItemSizes(true);
    // The grid cell is larger than the icon by 24 across and 44 down, which leaves room for a
    // wrapped title.
    list->setGridSize(QSize(ScreenPickerDialog::kThumbnailWidth + 24, ScreenPickerDialog::kThumbnailHeight + 44));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Titles come from other programs: shown as plain text, and kept to one readable length.
// The same picture when selected: the list would otherwise tint it with the highlight.
QIcon untinted(const QPixmap& pm) {
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Selected);
    return icon;
}

// Line breaks and runs of spaces become single spaces. The fallback is cut by the same rule: 60
// characters stay whole, while 80 become the first 57 and an ellipsis, 58 in all.
QString plainTitle(const std::string& text, const QString& fallback) {
    QString t = QString::fromStdString(text).simplified();
    if (t.isEmpty()) t = fallback;
    if (t.size() > 60) t = t.left(57) + "…";
    return t;
}

}  // namespace

// The picker must outlive the dialog, because the destructor still calls it.
ScreenPickerDialog::ScreenPickerDialog(ScreenContentPicker& picker, std::string displayName, QWidget* parent)
    : QDialog(parent), picker_(picker), displayName_(std::move(displayName)) {
    setWindowTitle("Choose What to Share");
    setMinimumSize(620, 420);
    auto* tabs = new QTabWidget;
    displays_ = makeList();
    applications_ = makeList();
    windows_ = makeList();
    tabs->addTab(windows_, "Windows");
    tabs->addTab(applications_, "Applications");
    // The Displays tab says why it lists nothing where displays cannot be recorded.
    auto* displaysPage = new QWidget;
    auto* displaysLayout = new QVBoxLayout(displaysPage);
    displaysLayout->setContentsMargins(0, 0, 0, 0);
    displaysNote_ = new QLabel(QString::fromUtf8(kWaylandCaptureSentence));
    displaysNote_->setTextFormat(Qt::PlainText);
    displaysNote_->setWordWrap(true);
    displaysNote_->setContentsMargins(8, 8, 8, 0);
    displaysNote_->hide();
    displaysLayout->addWidget(displaysNote_);
    displaysLayout->addWidget(displays_, 1);
    tabs->addTab(displaysPage, "Displays");
    tabs->setObjectName("screenPickerTabs");
    empty_ = new QLabel;
    empty_->setWordWrap(true);
    empty_->hide();
    auto* buttons = new QDialogButtonBox;
    share_ = buttons->addButton("Share", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    share_->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(empty_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QListWidget* list : {displays_, applications_, windows_}) {
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { selectionChanged(list); });
        // A double click takes the same path as Share, including the check for a valid choice.
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    }
}

ScreenPickerDialog::~ScreenPickerDialog() {
    // The model must not call a dialog that is gone.
    picker_.setPresenter(nullptr);
}

void ScreenPickerDialog::installAsPresenter() {
    picker_.setPresenter([this](ScreenStream* stream, ScreenContentStyle style) { present(stream, style); });
}

void ScreenPickerDialog::present(ScreenStream* stream, ScreenContentStyle style) {
    stream_ = stream;
    // Arms the report again, since the same dialog object serves one request after another.
    reported_ = false;
    auto content = picker_.content(displayName_);
    if (!content) {
        // Without content the dialog is not opened, and the picker gets the error in place of a
        // choice.
        picker_.fail(content.error());
        return;
    }
    content_ = std::move(*content);
    populate();
    auto* tabs = findChild<QTabWidget*>("screenPickerTabs");
    // The displays list sits inside a page with its note, so the tab to select is the list's
    // parent; the other two lists are tabs themselves.
    if (tabs) tabs->setCurrentWidget(style == ScreenContentStyle::display       ? displays_->parentWidget()
                                     : style == ScreenContentStyle::application ? applications_
                                                                                : windows_);
    // open() returns at once; the answer comes later through accept() or reject().
    open();
    raise();
    activateWindow();
}

void ScreenPickerDialog::populate() {
    for (QListWidget* list : {displays_, applications_, windows_}) {
        // content_ is already the new one while the old items go, so a selection signal here would
        // look up old indexes in new data. With the signals blocked, Share has to be disabled by
        // hand below.
        QSignalBlocker block(list);
        list->clear();
    }
    share_->setEnabled(false);
    // The grabber is kept for later fillings. If no connection can be made, the thumbnails are
    // plain dark tiles and the next filling tries again.
    if (!grabber_) {
        if (auto display = X11Display::connect(displayName_)) {
            if (auto g = X11ScreenGrabber::create(*display)) grabber_ = std::move(*g);
        }
    }
    displaysNote_->setVisible(!content_.displaysCapturable);
    // The flag is part of the loop condition, so where displays cannot be captured the list stays
    // empty and only the note shows.
    for (size_t i = 0; content_.displaysCapturable && i < content_.displays.size(); ++i) {
        const auto& d = content_.displays[i];
        auto* item = new QListWidgetItem(plainTitle(d.name, QString("Display %1").arg(i + 1)), displays_);
        item->setIcon(untinted(thumbnail(ScreenContentPicker::filterForDisplay(d, displayName_), d.frame)));
        item->setData(kFilterIndexRole, static_cast<int>(i));
    }
    for (size_t i = 0; i < content_.applications.size(); ++i) {
        const auto& a = content_.applications[i];
        auto* item = new QListWidgetItem(plainTitle(a.name, QString::fromStdString(a.applicationIdentifier)), applications_);
        // The application's first window stands for it.
        auto w = std::find_if(content_.windows.begin(), content_.windows.end(),
                              [&](const ScreenWindow& sw) { return !a.windowIDs.empty() && sw.windowID == a.windowIDs.front(); });
        // An application with no window IDs, or whose first window is not in the content, is
        // listed without a picture.
        if (w != content_.windows.end()) item->setIcon(untinted(thumbnail(ScreenContentPicker::filterForWindow(*w, displayName_), w->frame)));
        item->setData(kFilterIndexRole, static_cast<int>(i));
    }
    // Top of the stack first, as a person expects the newest windows.
    for (size_t k = content_.windows.size(); k-- > 0;) {
        const auto& w = content_.windows[k];
        if (!w.isOnScreen) continue;
        auto* item = new QListWidgetItem(plainTitle(w.title, QString::fromStdString(w.className)), windows_);
        item->setIcon(untinted(thumbnail(ScreenContentPicker::filterForWindow(w, displayName_), w.frame)));
        item->setData(kFilterIndexRole, static_cast<int>(k));
        item->setToolTip(plainToolTip(plainTitle(w.title, QString::fromStdString(w.className))));
    }
    const bool nothing = displays_->count() + applications_->count() + windows_->count() == 0;
    empty_->setText("Nothing can be shared on this display.");
    empty_->setVisible(nothing);
}

// Returns a tile of one fixed size in every case; a missing grabber, a frame under 1 in either
// direction or a failed grab leaves it dark.
QPixmap ScreenPickerDialog::thumbnail(const ScreenContentFilter& filter, const ScreenRect& frame) {
    QPixmap blank(kThumbnailWidth, kThumbnailHeight);
    blank.fill(QColor(40, 40, 40));
    if (!grabber_ || frame.width < 1 || frame.height < 1) return blank;
    // The smaller ratio keeps the whole frame in view, and the cap of 1.0 keeps small windows from
    // being enlarged.
    const double s = std::min({kThumbnailWidth / frame.width, kThumbnailHeight / frame.height, 1.0});
    ScreenStreamConfiguration config;
    // Rounds down to an even number, at least 2: 135.7 becomes 135 and then 134, and a height of 1
    // becomes 0 and then 2.
    config.width = std::max(2, static_cast<int>(frame.width * s) & ~1);
    config.height = std::max(2, static_cast<int>(frame.height * s) & ~1);
    config.destinationRect = {0, 0, double(config.width), double(config.height)};
    config.showsCursor = false;
    config.showMouseClicks = false;
    auto grabbed = grabber_->grab(filter, config);
    if (!grabbed) return blank;
    const PixelBuffer& px = **grabbed;
    // The image only refers to the grabbed pixels, so it must be drawn while the grabbed buffer is
    // still alive.
    QImage image(px.data(), px.width(), px.height(), static_cast<qsizetype>(px.bytesPerRow()),
                 QImage::Format_RGB32);  // 24-bit windows leave the alpha byte undefined
    QPainter p(&blank);
    p.drawImage(QPoint((kThumbnailWidth - px.width()) / 2, (kThumbnailHeight - px.height()) / 2), image);
    return blank;
}

// Keeps one selection across the three lists. The others are cleared with their signals blocked,
// so this handler is not entered again for them.
void ScreenPickerDialog::selectionChanged(QListWidget* from) {
    if (!from->selectedItems().isEmpty()) {
        for (QListWidget* other : {displays_, applications_, windows_})
            if (other != from) {
                QSignalBlocker block(other);
                other->clearSelection();
            }
    }
    share_->setEnabled(chosenFilter().has_value());
}

// Checks each index against the current content_ and gives nothing when no list has a usable
// selection, which keeps Share disabled.
std::optional<ScreenContentFilter> ScreenPickerDialog::chosenFilter() const {
    auto index = [](QListWidget* list) -> std::optional<size_t> {
        const auto items = list->selectedItems();
        if (items.isEmpty()) return std::nullopt;
        return static_cast<size_t>(items.first()->data(kFilterIndexRole).toInt());
    };
    if (auto i = index(windows_); i && *i < content_.windows.size())
        return ScreenContentPicker::filterForWindow(content_.windows[*i], displayName_);
    if (auto i = index(applications_); i && *i < content_.applications.size())
        return ScreenContentPicker::filterForApplication(content_.applications[*i], content_, displayName_);
    if (auto i = index(displays_); i && *i < content_.displays.size() && content_.displaysCapturable)
        return ScreenContentPicker::filterForDisplay(content_.displays[*i], displayName_);
    return std::nullopt;
}

// Returns false for a window without an item, which includes one that is off screen. Selecting the
// item fires the same signal as a click, so the other lists are cleared and Share is enabled.
bool ScreenPickerDialog::selectWindow(uint32_t windowID) {
    for (int r = 0; r < windows_->count(); ++r) {
        QListWidgetItem* item = windows_->item(r);
        const size_t k = static_cast<size_t>(item->data(kFilterIndexRole).toInt());
        if (k < content_.windows.size() && content_.windows[k].windowID == windowID) {
            windows_->setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

void ScreenPickerDialog::accept() {
    auto filter = chosenFilter();
    // Without a valid choice the dialog stays open and nothing is reported.
    if (!filter) return;
    reported_ = true;
    // Closes before reporting, so the dialog is already gone from the screen when the picker acts
    // on the choice.
    QDialog::accept();
    picker_.select(*filter, stream_);
}

void ScreenPickerDialog::reject() {
    // Cancel, Esc and closing the window end up here. The old value is saved and the flag set
    // before closing, so a nested or repeated call does not cancel the same request twice.
    const bool report = !reported_;
    reported_ = true;
    QDialog::reject();
    if (report) picker_.cancel(stream_);
}

}  // namespace vantory
