#include "app/ui/UpdateAlerts.h"

#include <QApplication>
#include <QGridLayout>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/logic/MainMenuModel.h"
#include "app/ui/Icons.h"

namespace vantory {

namespace {

// A message box whose every text is plain: QMessageBox reads its informative text as markup
// when it looks like markup, whatever the main text's format.
void makePlain(QMessageBox& box, const std::string& message, const std::string& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informative));
    if (auto* info = box.findChild<QLabel*>("qt_msgbox_informativelabel")) info->setTextFormat(Qt::PlainText);
}

int runFront(QMessageBox& box) {
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.raise();
    box.activateWindow();
    return box.exec();
}

QWidget* alertParent() { return QApplication::activeWindow(); }

constexpr int kAboutBoxWidth = 320;

}  // namespace

void UpdateAlerts::showMessage(const std::string& message, const std::string& informative) {
    QMessageBox box(alertParent());
    box.setWindowTitle("Vantory");
    makePlain(box, message, informative);
    box.addButton("OK", QMessageBox::AcceptRole);
    runFront(box);
}

UpdateAlertChoice UpdateAlerts::askAboutUpdate(const std::string& message, const std::string& informative) {
    QMessageBox box(alertParent());
    box.setWindowTitle("Vantory");
    makePlain(box, message, informative);
    QPushButton* download = box.addButton("Download", QMessageBox::AcceptRole);
    QPushButton* later = box.addButton("Remind Me Later", QMessageBox::RejectRole);
    QPushButton* skip = box.addButton("Skip This Version", QMessageBox::DestructiveRole);
    box.setDefaultButton(download);
    box.setEscapeButton(later);
    runFront(box);
    if (box.clickedButton() == download) return UpdateAlertChoice::download;
    if (box.clickedButton() == skip) return UpdateAlertChoice::skip;
    return UpdateAlertChoice::remindLater;
}

bool UpdateAlerts::openDownload(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void showAboutBox(QWidget* parent, const std::string& version) {
    QMessageBox box(parent);
    box.setWindowTitle("About Vantory");
    box.setIconPixmap(Icons::applicationIcon().pixmap(64, 64));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(aboutText(version)));
    box.addButton("OK", QMessageBox::AcceptRole);
    // Sized to its two short lines the box is narrower than its own title beside the window
    // manager's buttons. QMessageBox sets its own size, so the width goes in as a spacer row.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(kAboutBoxWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    runFront(box);
}

}  // namespace vantory
