/*
 * Shows a blocking message box and maps the pressed button back to its index in the request.
 */
#include "app/services/AlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vantory {

int MessageBoxAlertPresenter::present(const AlertRequest& r) {
    QWidget* parent = QApplication::activeWindow();
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(r.message));
    box.setInformativeText(QString::fromStdString(r.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < r.buttons.size(); ++i) {
        auto* b = box.addButton(QString::fromStdString(r.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        buttons.push_back(b);
    }
    box.exec();
    // Qt lets Escape press a lone reject button, so closing a two-button alert gives 1. With an
    // empty button list Qt adds its own OK, which matches nothing and gives -1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace vantory
